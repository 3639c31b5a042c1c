#include "api/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "api/endpoints.h"
#include "base/errors.h"
#include "base/services.h"
#include "base/stream_cache.h"
#include "console/catalog.h"
#include "console/console.h"
#include "console/status.h"
#include "model/profile.h"
#include "reader/reader.h"
#include "writer/formats.h"
#include "writer/writer.h"

namespace qx2wk1::detail {

void discard_output_temp(Conversion& cv) { output_discard(cv.output); }

Conversion::~Conversion() {
    // Cached streams go back to their cache, for the caller's next run.
    if (run.streams != nullptr) {
        if (run.streams->owns(output.stream)) {
            run.streams->release(output.stream);
            output.stream = nullptr;
        }
        drop_stream(run, reader.in_file);
        drop_stream(run, model.profile.stream);
    }
    discard_output_temp(*this);
}

// Cells left out are a warning the user is told of, with their count.
static void warn_dropped(run_state& run, int16_t code, long count) {
    if (count <= 0) return;
    warn(run, code);
    run.warnings.back().count = count;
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
        if (hide) name.swap(cv.run.out_name);
    }
    ~output_name_hidden() {
        if (!name.empty()) name.swap(cv.run.out_name);
    }
    output_name_hidden(const output_name_hidden&) = delete;
    output_name_hidden& operator=(const output_name_hidden&) = delete;
};

// The input document, opened for reading: a directory is no document, and
// the output may not be the input (writing over it would destroy the user's
// document).
static FILE* open_input(Conversion& cv, const qx2wk1::PathState& known) {
    run_state& run = cv.run;
    FILE* f = run.streams != nullptr ? run.streams->open_path(stream_cache::kind::input, run.in_name.c_str())
                                     : std::fopen(run.in_name.c_str(), "rb");
    if (f == nullptr) {
        int err = errno;
        if (err == ENOENT) fail_file(run, ERR_NOSOURCE, run.in_name, ENOENT);
        fail_file(run, ERR_BADFIL, run.in_name, err);
    }
    unique_file opened(f);
    struct stat st {};
    if (known.known && known.exists) {
        st.st_mode = static_cast<mode_t>(known.mode);
        st.st_dev = static_cast<dev_t>(known.device);
        st.st_ino = static_cast<ino_t>(known.inode);
    } else if (::fstat(stream_descriptor(run, f), &st) != 0) {
        int err = errno;
        drop_stream(run, opened);
        fail_file(run, ERR_BADFIL, run.in_name, err);
    }
    if (S_ISDIR(st.st_mode)) {
        drop_stream(run, opened);
        fail_file(run, ERR_BADFIL, run.in_name, EISDIR);
    }
    if (output_is(cv.output, st.st_dev, st.st_ino)) {
        drop_stream(run, opened);
        run.error_detail = run.out_name + ": the worksheet would replace the input document";
        fail(run, ERR_BADFIL);
    }
    return opened.release();
}

static void load_own_catalogs(Conversion& cv, const qx2wk1::Options& options) {
    errno = 0;
    catalog_problem problem;
    if (catalog_load_standard(cv.console.own_catalog, options.home_dirs, options.convert_dirs, &problem,
                              options.stop) == -1) {
        // A load the caller stopped (or a signal cut short) ends the run as stopped.
        check_stop(cv.run);
        if (errno == ENOMEM || problem.error == ENOMEM) fail(cv.run, ERR_FLSYSER);
        // The catalog that cannot be used, and what is wrong with it.
        cv.run.error_detail = problem.text();
        fail(cv.run, ERR_BADFIL);
    }
}

// The caller hears where the reader stands, with the status line composed.
static void report_progress_to(Conversion& cv, long long offset) {
    console_state& con = cv.console;
    qx2wk1::Progress p;
    p.percent = show_progress(con, offset);
    p.bytes_read = offset < 0 ? 0 : offset;
    p.bytes_total = con.input_size;
    p.status_line = status_line_text(con);
    cv.on_progress(p);
}

static void progress_to_caller(void* context, long long offset) {
    report_progress_to(*static_cast<Conversion*>(context), offset);
}

void convert_document(Conversion& cv) {
    sheet_writer writer(cv.run, cv.model, cv.columns, cv.writer);
    reader r{cv.run, cv.model, cv.reader, writer, {}};
    if (cv.on_progress) r.progress = {progress_to_caller, &cv};
    read_document_as(r, writer);
    cv.run.input_offset = nullptr;
    writer.finish();
}

// The size of the input for the percentage (-1 for a pipe or a reader) and
// the status line, made only when someone is told of the progress; the first
// report, once the input and its profile are open.
static void start_progress(Conversion& cv, const source_record* document) {
    if (!cv.on_progress) return;
    console_state& con = cv.console;
    if (document != nullptr) {
        con.input_size = source_size(*document);
    } else {
        struct stat st;
        if (::fstat(stream_descriptor(cv.run, cv.reader.in_file.get()), &st) != 0) fail(cv.run, ERR_SYSTEM);
        con.input_size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
    }
    status_screen(con, cv.run.in_name);
    report_progress_to(cv, 0);
}

int run_steps(Conversion& cv, const qx2wk1::Options& options, run_io* io) {
    if (options.catalogs != nullptr)
        cv.console.catalogs = &options.catalogs->cat;
    else
        load_own_catalogs(cv, options);

    // A document, profile or worksheet that is no path comes with io.
    const source_record* document = io != nullptr ? io->document : nullptr;
    const source_record* profile = io != nullptr ? io->profile : nullptr;
    const destination_record* output = io != nullptr ? io->output : nullptr;
    const bool to_cells = output != nullptr && output->how == destination_record::kind::cells;
    cv.run.in_name = document != nullptr ? source_name(*document, "document") : options.input;
    cv.run.out_name = output == nullptr ? options.output : to_cells ? "cell callback" : "worksheet buffer";
    if (cv.run.in_name.empty() || cv.run.out_name.empty()) fail(cv.run, ERR_USAGE);
    const bool from_stdin = document == nullptr && cv.run.in_name == "-";
    // Standard input has no name to find a profile beside.
    if (from_stdin && options.profile.empty() && profile == nullptr) fail(cv.run, ERR_USAGE);
    // Nor have memory and readers.
    if (document != nullptr && options.profile.empty() && profile == nullptr) {
        cv.run.error_detail = cv.run.in_name + ": a document from memory or a reader needs a profile";
        fail(cv.run, ERR_USAGE);
    }

    if (document != nullptr) {
        set_input(cv.reader, open_source(*io, cv.run, *document, cv.run.in_name));
    } else {
        // Each path is looked up once; a caller may have done it already.
        if (output == nullptr) output_look(cv.output, cv.run.out_name, options.output_state);
        if (from_stdin)
            set_input(cv.reader, standard_stream(cv.run, STDIN_FILENO, "rb", "standard input"));
        else
            set_input(cv.reader, open_input(cv, options.input_state));
        // The reader takes the input in large blocks of its own (a stream over
        // memory or a reader, or a cached one, keeps the block-sized buffer it
        // was made with).
        if (cv.run.streams == nullptr) {
            FILE* in = cv.reader.in_file.get();
            std::setvbuf(in, nullptr, _IONBF, 0);
            // A run that can be stopped waits for a pipe's or a terminal's
            // bytes in a way a stop can end.
            struct stat st {};
            if (cv.run.stop != nullptr && ::fstat(::fileno(in), &st) == 0 && !S_ISREG(st.st_mode) &&
                !S_ISBLK(st.st_mode))
                cv.reader.input.wait_fd = ::fileno(in);
        }
    }
    if (output == nullptr) {
        if (document != nullptr) output_look(cv.output, cv.run.out_name, options.output_state);
        output_open(cv.run, cv.output, cv.run.out_name, options.umask,
                    io != nullptr ? io->make_turn : nullptr);
    } else if (!to_cells) {
        // A worksheet in memory is written straight into its buffer.
        cv.output.stream = open_buffer_output(*io, cv.run);
        cv.output.direct = true;
    }

    std::string base = cut_extension(cv.run.in_name);
    // A document without a name gives the sheet none either.
    const bool unnamed = from_stdin || (document != nullptr && document->name.empty());
    const format_row& format = to_cells ? callback_format() : format_at(static_cast<size_t>(options.format));
    set_format(cv.writer, format);
    cv.writer.sink = format.make_sink({cv.run, cv.output.stream, cv.run.out_name, options.temp_dir,
                                       sheet_name_of(unnamed ? std::string() : base),
                                       to_cells ? io->receiver : nullptr, options.csv_safe});
    prepare_writer(cv.writer, cv.columns, cv.model, cv.run);
    if (profile != nullptr) {
        const std::string name = source_name(*profile, "profile");
        read_profile_stream(cv.model, cv.run, open_source(*io, cv.run, *profile, name), name);
    } else {
        // The profile may not be the output. An output that does not exist
        // is no file the profile could be: the parser's check then has no
        // name to look up (a lookup in a folder that other runs are writing
        // to waits for them).
        output_name_hidden hide(cv, output != nullptr || (!cv.output.exists && !cv.output.direct));
        if (options.profile.empty())
            read_profile_beside(cv.model, cv.run, base);
        else
            read_profile(cv.model, cv.run, options.profile);
    }
    start_progress(cv, document);
    convert_document(cv);
    if (!to_cells) {
        output_close(cv.run, cv.output, options.defer_commit);
        output_commit(cv.run, cv.output, options.defer_commit);
    }

    const writer_state& w = cv.writer;
    warn_dropped(cv.run, ERR_ROWLIMIT, w.rows_dropped);
    warn_dropped(cv.run, ERR_COLLIMIT, w.cols_dropped);
    if (w.cells_written == 0 && w.rows_dropped == 0 && w.cols_dropped == 0) warn(cv.run, ERR_NOCELLS);
    return w.rows_dropped > 0 || w.cols_dropped > 0 ? qx2wk1::EXIT_DROPPED_CELLS : qx2wk1::EXIT_DONE;
}

// The text of a catalog key: the catalogs', else the built-in catalog's
// (for a catalog of an older release), else the words given.
static std::string text_of(const Conversion& cv, const char* key, const char* fallback) {
    if (const char* text = catalog_text(cv.console, key)) return text;
    char builtin[CATALOG_TEXT_MAX + 1];
    if (builtin_catalog_text(key, builtin, sizeof builtin)) return builtin;
    return fallback;
}

// What the user is told of a warning ("" for the warnings only counted).
static std::string warning_message(const Conversion& cv, const warning_record& w, const format_row& format) {
    switch (w.code) {
        case ERR_ROWLIMIT:
        case ERR_COLLIMIT: {
            // Without the catalogs' words, the format's own.
            const bool rows = w.code == ERR_ROWLIMIT;
            const char* text = catalog_text(cv.console, rows ? format.row_limit_key : format.col_limit_key);
            std::string line = text != nullptr ? text : rows ? format.row_limit_text : format.col_limit_text;
            return line + ": " + std::to_string(w.count) + (w.count == 1 ? " cell" : " cells");
        }
        case ERR_NOCELLS:
            return input_label(cv.run) + ": " + text_of(cv, "NOCELLS", error_description(ERR_NOCELLS));
        case ERR_LONGLINE: {
            std::string line = w.file + ":" + std::to_string(w.line) + ": " +
                               text_of(cv, "LONGLINE", error_description(ERR_LONGLINE));
            if (w.count > 1) line += " (" + std::to_string(w.count) + " such lines)";
            return line;
        }
        default: return {};
    }
}

// Where in a file's text the fatal error was met: a document error's line
// and column from the reader.
static void place_fatal_error(Conversion& cv) {
    run_state& run = cv.run;
    if (run.fatal_offset < 0) return;
    const text_position at = input_line_column(cv.reader, run.fatal_offset);
    run.fatal_file = input_label(run);
    run.fatal_line = at.line;
    run.fatal_column = at.column;
}

}  // namespace qx2wk1::detail

namespace qx2wk1 {

using namespace detail;

static std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

Format format_for_path(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::wk1;
    const format_row* f = format_by_name(lower(path.substr(dot + 1)));
    return f != nullptr ? static_cast<Format>(f - detail::formats().data()) : Format::wk1;
}

const char* extension_of(Format format) { return format_at(static_cast<size_t>(format)).name; }

bool format_named(const std::string& word, Format* format) {
    const format_row* f = format_by_name(word);
    if (f == nullptr) return false;
    *format = static_cast<Format>(f - detail::formats().data());
    return true;
}

std::vector<FormatInfo> formats() {
    std::vector<FormatInfo> all;
    for (const format_row& f : detail::formats())
        all.push_back({static_cast<Format>(&f - detail::formats().data()), f.name, f.summary});
    return all;
}

std::string format_choices() {
    std::string text;
    const auto all = detail::formats();
    for (size_t i = 0; i < all.size(); i++) {
        if (i > 0) text += i + 1 == all.size() ? " or " : ", ";
        text += all[i].name;
    }
    return text;
}

CatalogLoad load_catalogs(const std::vector<std::string>& home_dirs,
                          const std::vector<std::string>& convert_dirs) {
    auto loaded = std::make_shared<Catalogs>();
    CatalogLoad result;
    catalog_problem problem;
    result.ok = catalog_load_standard(loaded->cat, home_dirs, convert_dirs, &problem) == 0;
    result.problem = problem.text();
    result.catalogs = std::move(loaded);
    return result;
}

Result convert(const Options& options) { return run_conversion(options, nullptr); }

Result detail::run_conversion(const Options& options, run_io* io) {
    Result result;
    try {
        auto cv = std::make_unique<Conversion>();
        cv->writer.insert_value = options.insert_text;
        cv->writer.switch_value = options.protect_switch;
        cv->run.stop = options.stop;
        if (io != nullptr) cv->run.streams = io->streams;
        cv->on_progress = options.progress;
        int16_t code = 0;
        try {
            result.status = run_steps(*cv, options, io);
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
            if (code == ERR_FLSYSER) cv->run.error_detail.clear();
            // The message is made while the run's state is still there; the
            // conversion's destructor then closes and removes its files.
            place_fatal_error(*cv);
            result.message = fatal_error_screen(cv->console, cv->run, code);
            result.error_offset = cv->run.fatal_offset;
            result.error_line = cv->run.fatal_line;
            result.error_column = cv->run.fatal_column;
            const char* mnemonic = error_mnemonic(code);
            result.mnemonic = mnemonic != nullptr ? mnemonic : "";
        }
        result.cells_written = cv->writer.cells_written;
        result.cells_dropped_rows = cv->writer.rows_dropped;
        result.cells_dropped_cols = cv->writer.cols_dropped;
        const format_row& format = format_at(static_cast<size_t>(options.format));
        for (const warning_record& w : cv->run.warnings) {
            const char* mnemonic = error_mnemonic(w.code);
            result.warnings.push_back({w.code, mnemonic != nullptr ? mnemonic : "", w.count, w.first_offset,
                                       warning_message(*cv, w, format)});
        }
        // The finished worksheet is the caller's now: the destructor leaves it.
        if (options.defer_commit && result.status != EXIT_FATAL) result.pending = output_release(cv->output);
    } catch (const std::bad_alloc&) {
        // Too little memory even to make the message the usual way (the
        // conversion is gone, and its files with it): fixed words, short
        // enough to need no memory of their own.
        result.status = EXIT_FATAL;
        result.error_code = ERR_FLSYSER;
        result.mnemonic = "FLSYSER";
        result.message = "Out of memory";
        result.pending = {};
    }
    return result;
}

}  // namespace qx2wk1
