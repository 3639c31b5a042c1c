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
#include "console/catalog.h"
#include "console/status.h"
#include "model/profile.h"
#include "reader/reader.h"
#include "writer/formats.h"
#include "writer/writer.h"

namespace qx2wk1::detail {

void discard_output_temp(Conversion& cv) {
    if (cv.out_file != nullptr) {
        std::fclose(cv.out_file);
        cv.out_file = nullptr;
    }
    if (!cv.out_temp_path.empty()) {
        ::unlink(cv.out_temp_path.c_str());
        cv.out_temp_path.clear();
    }
}

Conversion::~Conversion() { discard_output_temp(*this); }

// The file a path finally names when it is a chain of symbolic links (the
// path itself otherwise); a dangling link names the file it would create.
static std::string resolve_links(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0) return p;
        target.resize(static_cast<size_t>(n));
        if (!target.empty() && target[0] != '/') {
            size_t slash = p.find_last_of('/');
            if (slash != std::string::npos) target.insert(0, p, 0, slash + 1);
        }
        p = target;
    }
    return p;
}

// A stream of its own on one of the process's standard streams, so that
// closing it leaves the process's descriptor open.
static FILE* standard_stream(Conversion& cv, int fd, const char* mode, const char* name) {
    int copy = ::dup(fd);
    FILE* f = copy >= 0 ? ::fdopen(copy, mode) : nullptr;
    if (f == nullptr) {
        int err = errno;
        if (copy >= 0) ::close(copy);
        fail_file(cv.run, ERR_BADFIL, name, err);
    }
    return f;
}

static void open_output(Conversion& cv) {
    const std::string& out_name = cv.run.out_name;
    if (out_name == "-") {
        cv.out_file = standard_stream(cv, STDOUT_FILENO, "wb", "standard output");
        return;
    }
    if (is_directory(out_name.c_str())) fail_file(cv.run, ERR_BADFIL, out_name, EISDIR);
    // What the path names, links followed: a pipe behind /dev/stdout is no
    // file to rename anything over.
    struct stat st;
    bool exists = ::stat(out_name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        cv.out_temp_path.clear();
        cv.out_file = open_file(cv.run, out_name.c_str(), "wb");
        return;
    }
    cv.out_target = resolve_links(out_name);
    if (exists) {
        cv.out_mode = st.st_mode & 07777;
    } else {
        // The permissions a new file would get: 0666 less the umask, which
        // is read from the process's status so that nothing changes it.
        cv.out_mode = 0666 & ~current_umask();
    }
    size_t slash = cv.out_target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : cv.out_target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? cv.out_target : cv.out_target.substr(slash + 1);
    // The name is kept before the file exists, so that whatever ends the run
    // from here on removes it.
    cv.out_temp_path = dir + "." + base + ".qx2wk1-XXXXXX";
    int fd = ::mkstemp(cv.out_temp_path.data());
    if (fd < 0) {
        cv.out_temp_path.clear();
        fail_file(cv.run, ERR_BADFIL, out_name, errno);
    }
    cv.out_file = ::fdopen(fd, "w+b");
    if (cv.out_file == nullptr) {
        int err = errno;
        ::close(fd);
        fail_file(cv.run, ERR_BADFIL, out_name, err);
    }
}

// Puts the finished worksheet in place of the output path; a deferred one
// stays in its temporary file, for the caller to commit after syncing it.
static void commit_output(Conversion& cv, bool defer) {
    if (cv.out_temp_path.empty()) return;
    // The last moment a stop can keep an existing worksheet as it was.
    check_stop(cv.run);
    if (defer) return;
    if (::chmod(cv.out_temp_path.c_str(), cv.out_mode) != 0 ||
        ::rename(cv.out_temp_path.c_str(), cv.out_target.c_str()) != 0)
        fail_file(cv.run, ERR_SYSTEM, cv.out_target, errno);
    cv.out_temp_path.clear();
}

static void close_output(Conversion& cv, bool defer) {
    FILE* out = cv.out_file;
    // Data that never reached the disk must not be renamed over a good file;
    // the caller of a deferred commit syncs it before renaming it.
    const bool sync = !cv.out_temp_path.empty() && !defer;
    if (std::fflush(out) != 0 || (sync && ::fsync(fileno(out)) != 0)) {
        fail_file(cv.run, ERR_SYSTEM, cv.run.out_name, errno);
    }
    cv.out_file = nullptr;
    close_file(cv.run, out);
}

static void warn_dropped(Conversion& cv, const char* key, const char* fallback, long count) {
    if (count <= 0) return;
    const char* text = catalog_text(cv.console, key);
    std::string line = text != nullptr ? text : fallback;
    line += ": " + std::to_string(count) + (count == 1 ? " cell" : " cells");
    present_warning(cv.console, line.c_str());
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

static void load_own_catalogs(Conversion& cv, const qx2wk1::Options& options) {
    errno = 0;
    catalog_problem problem;
    if (catalog_load_standard(cv.console.own_catalog, options.home_dirs, options.convert_dirs, &problem) ==
        -1) {
        if (errno == ENOMEM || problem.error == ENOMEM) fail(cv.run, ERR_FLSYSER);
        // The catalog that cannot be used, and what is wrong with it.
        cv.run.error_detail = problem.text();
        fail(cv.run, ERR_BADFIL);
    }
}

// The console shows the reader's progress.
static void progress_to_console(void* context, long long offset) {
    show_progress(static_cast<Conversion*>(context)->console, offset);
}

void convert_document(Conversion& cv) {
    sheet_writer writer(cv.run, cv.model, cv.columns, cv.writer);
    reader r{cv.run, cv.model, cv.reader, writer, {}};
    if (cv.console.on_progress || presenter_active_mode(cv.console) == PRESENT_TERMINAL)
        r.progress = {progress_to_console, &cv};
    read_document(r);
    cv.run.input_offset = nullptr;
    writer.finish();
}

// The size of the input for the percentage, asked only when someone shows
// it (-1 for a pipe or a reader).
static void learn_input_size(Conversion& cv, const source_spec* document) {
    console_state& con = cv.console;
    if (!con.on_progress && presenter_active_mode(con) != PRESENT_TERMINAL) return;
    if (document != nullptr) {
        con.input_size = source_size(*document);
    } else {
        struct stat st;
        if (::fstat(fileno(cv.reader.in_file.get()), &st) != 0) fail(cv.run, ERR_SYSTEM);
        con.input_size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
    }
    show_progress(con, 0);
}

int run_steps(Conversion& cv, const qx2wk1::Options& options, run_io* io) {
    if (options.catalogs != nullptr)
        cv.console.catalogs = &options.catalogs->cat;
    else
        load_own_catalogs(cv, options);

    // A document, profile or worksheet that is no path comes with io.
    const source_spec* document = io != nullptr ? io->document : nullptr;
    const source_spec* profile = io != nullptr ? io->profile : nullptr;
    const destination_spec* output = io != nullptr ? io->output : nullptr;
    const bool to_cells = output != nullptr && output->how == destination_spec::kind::cells;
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

    status_screen(cv.console, cv.run.in_name);

    if (document != nullptr) {
        set_input(cv.reader, open_source(*io, cv.run, *document, cv.run.in_name));
    } else if (from_stdin) {
        set_input(cv.reader, standard_stream(cv, STDIN_FILENO, "rb", "standard input"));
    } else {
        struct stat st;
        if (::stat(cv.run.in_name.c_str(), &st) < 0 && errno == ENOENT)
            fail_file(cv.run, ERR_NOSOURCE, cv.run.in_name, ENOENT);
        // Writing over the input would destroy the user's document.
        if (same_file(cv.run.in_name.c_str(), cv.run.out_name.c_str())) {
            cv.run.error_detail = cv.run.out_name + ": the worksheet would replace the input document";
            fail(cv.run, ERR_BADFIL);
        }
        set_input(cv.reader, open_file(cv.run, cv.run.in_name.c_str(), "rb"));
    }
    // The reader takes the input in large blocks of its own (a stream over
    // memory or a reader keeps the block-sized buffer it was made with).
    if (document == nullptr) std::setvbuf(cv.reader.in_file.get(), nullptr, _IONBF, 0);
    if (output == nullptr)
        open_output(cv);
    else if (!to_cells)
        cv.out_file = open_buffer_output(*io, cv.run);

    std::string base = cut_extension(cv.run.in_name);
    // A document without a name gives the sheet none either.
    const bool unnamed = from_stdin || (document != nullptr && document->name.empty());
    const format_row& format = to_cells ? callback_format() : format_at(static_cast<size_t>(options.format));
    set_format(cv.writer, format);
    cv.writer.sink =
        format.make_sink({cv.run, cv.out_file, cv.run.out_name, options.temp_dir,
                          sheet_name_of(unnamed ? std::string() : base), to_cells ? io->receiver : nullptr});
    prepare_writer(cv.writer, cv.columns, cv.model, cv.run);
    if (profile != nullptr) {
        const std::string name = source_name(*profile, "profile");
        read_profile_stream(cv.model, cv.run, open_source(*io, cv.run, *profile, name), name);
    } else {
        read_profile(cv.model, cv.run,
                     options.profile.empty() ? find_profile(cv.run, base) : options.profile);
    }
    learn_input_size(cv, document);
    convert_document(cv);
    if (!to_cells) {
        close_output(cv, options.defer_commit);
        commit_output(cv, options.defer_commit);
    }
    present_finish(cv.console);

    warn_dropped(cv, format.row_limit_key, format.row_limit_text, cv.writer.rows_dropped);
    warn_dropped(cv, format.col_limit_key, format.col_limit_text, cv.writer.cols_dropped);
    return cv.writer.rows_dropped > 0 || cv.writer.cols_dropped > 0 ? qx2wk1::EXIT_DROPPED_CELLS
                                                                    : qx2wk1::EXIT_DONE;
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
    return f != nullptr ? static_cast<Format>(f - formats().data()) : Format::wk1;
}

const char* extension_of(Format format) { return format_at(static_cast<size_t>(format)).name; }

bool format_named(const std::string& word, Format* format) {
    const format_row* f = format_by_name(word);
    if (f == nullptr) return false;
    *format = static_cast<Format>(f - formats().data());
    return true;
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
        cv->console.configured_mode = mode_of(options.display);
        cv->writer.insert_value = options.insert_text;
        cv->writer.switch_value = options.protect_switch;
        cv->run.stop = options.stop;
        cv->console.stop = options.stop;
        if (options.progress) {
            cv->console.on_progress = [&options](int percent, long long pos, long long size) {
                options.progress(Progress{percent, pos, size});
            };
        }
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
            // The error is shown while the run's state is still there; the
            // conversion's destructor then closes and removes its files.
            result.message = fatal_error_screen(cv->console, cv->run, code);
            result.error_offset = cv->run.fatal_offset;
            const char* mnemonic = error_mnemonic(code);
            result.mnemonic = mnemonic != nullptr ? mnemonic : "";
        }
        result.cells_written = cv->writer.cells_written;
        result.cells_dropped_rows = cv->writer.rows_dropped;
        result.cells_dropped_cols = cv->writer.cols_dropped;
        for (const warning_record& w : cv->run.warnings) {
            const char* mnemonic = error_mnemonic(w.code);
            result.warnings.push_back({w.code, mnemonic != nullptr ? mnemonic : "", w.count, w.first_offset});
        }
        if (options.defer_commit && result.status != EXIT_FATAL) {
            // The finished temporary file is the caller's now: the destructor
            // leaves it.
            result.pending = {cv->out_temp_path, cv->out_target, static_cast<unsigned>(cv->out_mode)};
            cv->out_temp_path.clear();
        }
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
