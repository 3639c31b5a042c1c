#include "api/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"
#include "base/services.h"
#include "console/catalog.h"
#include "console/status.h"
#include "model/profile.h"
#include "reader/reader.h"
#include "writer/writer.h"

void discard_output_temp(Conversion& cv) {
    cv.doc_state->out_file = nullptr;
    output_discard(cv.output);
}

Conversion::~Conversion() { discard_output_temp(*this); }

static void warn_dropped(Conversion& cv, const char* key, const char* fallback, long count) {
    if (count <= 0) return;
    const char* text = catalog_text(cv, key);
    std::string line = text != nullptr ? text : fallback;
    line += ": " + std::to_string(count) + (count == 1 ? " cell" : " cells");
    present_warning(cv, line.c_str());
}

static sheet_format sheet_format_of(qx2wk1::Format f) {
    switch (f) {
        case qx2wk1::Format::xlsx: return sheet_format::xlsx;
        case qx2wk1::Format::csv: return sheet_format::csv;
        case qx2wk1::Format::wk1: break;
    }
    return sheet_format::wk1;
}

// The sheet's name: the document's file name without its extension, without
// the characters a sheet name may not hold, at most 31 characters (bytes
// that are not UTF-8 become '_').
static std::string sheet_name_of(const std::string& base) {
    size_t slash = base.find_last_of("/\\");
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < name.size() && chars < 31;) {
        const auto b = static_cast<unsigned char>(name[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool valid = len > 0 && i + len <= name.size();
        for (size_t k = 1; valid && k < len; k++)
            valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            out.push_back('_');
            i++;
        } else if (len == 1 && (std::strchr("[]:*?/\\", name[i]) != nullptr || b < 0x20)) {
            i++;
            continue;
        } else {
            out.append(name, i, len);
            i += len;
        }
        chars++;
    }
    // A name may not begin or end with an apostrophe.
    while (!out.empty() && out.front() == '\'') out.erase(0, 1);
    while (!out.empty() && out.back() == '\'') out.pop_back();
    return out.empty() ? "Sheet1" : out;
}

// While it lives, the output's name is hidden from the run's steps (when
// asked to); it is back however the scope is left.
struct output_name_hidden {
    Conversion& cv;
    std::string name;
    output_name_hidden(Conversion& c, bool hide) : cv(c) {
        if (hide) name.swap(cv.out_name);
    }
    ~output_name_hidden() {
        if (!name.empty()) name.swap(cv.out_name);
    }
    output_name_hidden(const output_name_hidden&) = delete;
    output_name_hidden& operator=(const output_name_hidden&) = delete;
};

// The input document, opened for reading: a directory is no document, and
// the output may not be the input (writing over it would destroy the user's
// document).
static FILE* open_input(Conversion& cv, const qx2wk1::PathState& known) {
    FILE* f = std::fopen(cv.in_name.c_str(), "rb");
    if (f == nullptr) {
        int err = errno;
        if (err == ENOENT) report_file_error(cv, "main", ERR_NOSOURCE, cv.in_name, ENOENT);
        report_file_error(cv, "tr_fopen", ERR_BADFIL, cv.in_name, err);
    }
    struct stat st {};
    if (known.known && known.exists) {
        st.st_mode = static_cast<mode_t>(known.mode);
        st.st_dev = static_cast<dev_t>(known.device);
        st.st_ino = static_cast<ino_t>(known.inode);
    } else if (::fstat(fileno(f), &st) != 0) {
        int err = errno;
        std::fclose(f);
        report_file_error(cv, "tr_fopen", ERR_BADFIL, cv.in_name, err);
    }
    if (S_ISDIR(st.st_mode)) {
        std::fclose(f);
        report_file_error(cv, "tr_fopen", ERR_BADFIL, cv.in_name, EISDIR);
    }
    if (output_is(cv.output, st.st_dev, st.st_ino)) {
        std::fclose(f);
        cv.error_detail = cv.out_name + ": the worksheet would replace the input document";
        report_error(cv, SEV_FATAL, "main", ERR_BADFIL);
    }
    return f;
}

static void load_own_catalogs(Conversion& cv, const qx2wk1::Options& options) {
    errno = 0;
    if (catalog_load_standard(cv.own_catalog, options.home_dirs, options.convert_dirs) == -1)
        report_error(cv, SEV_FATAL, "main", errno == ENOMEM ? ERR_FLSYSER : ERR_BADFIL);
}

int run_steps(Conversion& cv, const qx2wk1::Options& options) {
    if (options.catalogs != nullptr)
        cv.catalogs = &options.catalogs->cat;
    else
        load_own_catalogs(cv, options);

    if (options.input.empty() || options.output.empty()) report_error(cv, SEV_FATAL, "main", ERR_USAGE);
    cv.in_name = options.input;
    cv.out_name = options.output;
    const bool from_stdin = cv.in_name == "-";
    // Standard input has no name to find a profile beside.
    if (from_stdin && options.profile.empty()) report_error(cv, SEV_FATAL, "main", ERR_USAGE);

    status_screen(cv);

    // Each path is looked up once; a caller may have done it already.
    output_look(cv.output, cv.out_name, options.output_state);
    if (from_stdin)
        set_input(cv, standard_stream(cv, STDIN_FILENO, "rb", "standard input"));
    else
        set_input(cv, open_input(cv, options.input_state));
    // The reader takes the input in large blocks of its own.
    std::setvbuf(cv.in_file, nullptr, _IONBF, 0);
    output_open(cv, cv.output, cv.out_name, options.umask);
    cv.doc_state->out_file = cv.output.stream;

    std::string base = cut_extension(cv.in_name);
    cv.sheet_name = sheet_name_of(from_stdin ? std::string() : base);
    wk_set_format(cv, sheet_format_of(options.format));
    tr_pre_process(cv);
    {
        // The profile may not be the output. An output that does not exist
        // is no file the profile could be: the parser's check then has no
        // name to look up (a lookup in a folder that other runs are writing
        // to waits for them).
        output_name_hidden hide(cv, !cv.output.exists && !cv.output.direct);
        if (options.profile.empty())
            parse_qxcp(cv, base);
        else
            parse_qxcp_file(cv, options.profile);
    }
    register_reader_handlers(cv);
    // Nobody looks at the progress figure without a display or a callback:
    // the reader need not ask the system where it stands.
    if (options.display == qx2wk1::Display::silent && !options.progress)
        cv.stats_hook = nullptr;
    else
        tr_report_stats(cv, 2);
    parse_document(cv);
    wk_finish(cv);
    cv.doc_state->out_file = nullptr;
    output_close(cv, cv.output, options.defer_commit);
    output_commit(cv, cv.output, options.defer_commit);
    present_finish(cv);

    if (cv.format == sheet_format::wk1) {
        warn_dropped(cv, "ROWLIMIT", "Cells past the worksheet's last row (8191) were left out",
                     cv.wk_rows_dropped);
        warn_dropped(cv, "COLLIMIT", "Cells past the worksheet's last column (IV) were left out",
                     cv.wk_cols_dropped);
    } else {
        warn_dropped(cv, "ROWLIMITX", "Cells past the sheet's last row (1048576) were left out",
                     cv.wk_rows_dropped);
        warn_dropped(cv, "COLLIMITX", "Cells past the sheet's last column (XFD) were left out",
                     cv.wk_cols_dropped);
    }
    return cv.wk_rows_dropped > 0 || cv.wk_cols_dropped > 0 ? qx2wk1::EXIT_DROPPED_CELLS : qx2wk1::EXIT_DONE;
}

static presenter_mode mode_of(qx2wk1::Display d) {
    switch (d) {
        case qx2wk1::Display::plain: return PRESENT_PLAIN;
        case qx2wk1::Display::terminal: return PRESENT_TERMINAL;
        case qx2wk1::Display::automatic: return PRESENT_AUTO;
        case qx2wk1::Display::silent: break;
    }
    return PRESENT_SILENT;
}

namespace qx2wk1 {

static std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

Format format_for_path(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::wk1;
    std::string ext = lower(path.substr(dot + 1));
    if (ext == "xlsx") return Format::xlsx;
    if (ext == "csv") return Format::csv;
    return Format::wk1;
}

const char* extension_of(Format format) {
    switch (format) {
        case Format::xlsx: return "xlsx";
        case Format::csv: return "csv";
        case Format::wk1: break;
    }
    return "wk1";
}

bool format_named(const std::string& word, Format* format) {
    std::string w = lower(word);
    for (Format f : {Format::wk1, Format::xlsx, Format::csv}) {
        if (w == extension_of(f)) {
            *format = f;
            return true;
        }
    }
    return false;
}

CatalogLoad load_catalogs(const std::vector<std::string>& home_dirs,
                          const std::vector<std::string>& convert_dirs) {
    auto loaded = std::make_shared<Catalogs>();
    CatalogLoad result;
    result.ok = catalog_load_standard(loaded->cat, home_dirs, convert_dirs) == 0;
    result.catalogs = std::move(loaded);
    return result;
}

Result convert(const Options& options) {
    Result result;
    try {
        auto cv = std::make_unique<Conversion>();
        cv->configured_mode = mode_of(options.display);
        cv->spool_dir = options.temp_dir;
        cv->insert_value = options.insert_text;
        cv->switch_value = options.protect_switch;
        cv->stop = options.stop;
        if (options.progress) {
            cv->on_progress = [&options](int percent, long long pos, long long size) {
                options.progress(Progress{percent, pos, size});
            };
        }
        int16_t code = 0;
        try {
            result.status = run_steps(*cv, options);
        } catch (const fatal_exit& e) {
            code = e.code;
        } catch (const std::bad_alloc&) {
            code = ERR_FLSYSER;
        } catch (const run_stopped& stop) {
            // Nothing to show: the caller asked for the end. The destructor
            // removes the temporary files.
            result.status = EXIT_FATAL;
            result.stopped = stop.value;
        }
        if (code != 0) {
            result.status = EXIT_FATAL;
            result.error_code = code;
            // Memory is the only thing to blame for this one, whatever call
            // found it short.
            if (code == ERR_FLSYSER) cv->error_detail.clear();
            // The error is shown while the run's state is still there; the
            // conversion's destructor then closes and removes its files.
            result.message = fatal_error_screen(*cv, code);
            const char* mnemonic = error_mnemonic(code);
            result.mnemonic = mnemonic != nullptr ? mnemonic : "";
        }
        result.cells_written = cv->wk_cells_written;
        result.cells_dropped_rows = cv->wk_rows_dropped;
        result.cells_dropped_cols = cv->wk_cols_dropped;
        // The finished worksheet is the caller's now: the destructor leaves it.
        if (options.defer_commit && result.status != EXIT_FATAL) result.pending = output_release(cv->output);
    } catch (const std::bad_alloc&) {
        // Too little memory even to show the error the usual way (the
        // conversion is gone, and its files with it): one fixed line.
        result.status = EXIT_FATAL;
        result.error_code = ERR_FLSYSER;
        result.pending = {};
        if (options.display != Display::silent) std::fputs("qx2wk1: Out of memory\n", stderr);
    }
    return result;
}

}  // namespace qx2wk1
