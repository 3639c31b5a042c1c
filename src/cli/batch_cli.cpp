// The batch mode of the command line: many documents into one folder, with
// a progress line on a terminal, a line per failure, a summary and a report
// of one JSON object per document.
#include <malloc.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "api/output_file.h"
#include "cli/command.h"
#include "qx2wk1/batch.h"

using qx2wk1::detail::output_file;
using qx2wk1::detail::output_look;
using qx2wk1::detail::output_place;
using qx2wk1::detail::output_sync_folder;

namespace {

constexpr double MB = 1024.0 * 1024.0;

// The system's words for an error number (strerror_r: the callbacks that
// print it run on the workers' threads).
std::string reason(int err) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);
}

// How the batch shows itself on standard error.
struct Screen {
    bool failures = true;   // a line per failed document
    bool warnings = true;   // a line per document that lost cells or yields none
    bool progress = false;  // the progress line, redrawn in place
    bool summary = true;    // the line at the end
    bool drawn = false;     // a progress line is on the screen

    void clear_progress() {
        if (drawn) std::fputs("\r\x1b[K", stderr);
        drawn = false;
    }

    void draw(const qx2wk1::BatchProgress& p) {
        if (!progress) return;
        std::string line = progress_text(p);
        // A line wider than the terminal would wrap, and \r would then
        // redraw only its end.
        struct winsize ws {};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && line.size() >= ws.ws_col)
            line.resize(ws.ws_col - 1U);
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        std::fflush(stderr);
        drawn = true;
    }

    // Whole seconds, rounded up: what is left is never shown as nothing.
    static std::string duration_text(double seconds) {
        auto s = static_cast<long>(std::ceil(seconds));
        char text[32];
        if (s >= 3600)
            std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
        else
            std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
        return text;
    }

    // "120/5000 done, 1 failed, 0.5 MB read, 12.3 MB/s, 0:41 left"
    static std::string progress_text(const qx2wk1::BatchProgress& p) {
        double rate = p.seconds > 0 ? static_cast<double>(p.bytes_read) / p.seconds : 0;
        std::string left = "--:--";
        if (p.done == p.total) {
            left = "0:00";
        } else if (p.seconds >= 0.5 && p.bytes_total > 0 && rate > 0) {
            left = duration_text(static_cast<double>(std::max(p.bytes_total - p.bytes_read, 0LL)) / rate);
        } else if (p.seconds >= 0.5 && p.done > 0) {
            left = duration_text(p.seconds * static_cast<double>(p.total - p.done) /
                                 static_cast<double>(p.done));
        }
        char text[160];
        std::snprintf(text, sizeof text, "%zu/%zu done, %zu failed, %.1f MB read, %.1f MB/s, %s left", p.done,
                      p.total, p.failed, static_cast<double>(p.bytes_read) / MB, rate / MB, left.c_str());
        return text;
    }

    // "qx2wk1: PATH: message", once with the path when the message begins
    // with it already (as the message of a file that cannot be read does, or
    // "PATH:LINE:COLUMN: " of an error in the document).
    void failure(const std::string& input, const std::string& message, const qx2wk1::BatchProgress& p) {
        if (!failures) return;
        bool drew = drawn;
        clear_progress();
        const std::string prefix = input + ": ";
        if (message.compare(0, prefix.size() - 1, prefix, 0, prefix.size() - 1) == 0)
            std::fprintf(stderr, "qx2wk1: %s\n", message.c_str());
        else
            std::fprintf(stderr, "qx2wk1: %s%s\n", prefix.c_str(), message.c_str());
        if (drew) draw(p);
    }
};

// A JSON string of the bytes: bytes that are not UTF-8 become U+FFFD, so
// that every line is valid JSON whatever bytes the paths hold.
void append_json_string(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (b < 0x20) {
                        char esc[8];
                        std::snprintf(esc, sizeof esc, "\\u%04x", b);
                        out += esc;
                    } else {
                        out += static_cast<char>(b);
                    }
            }
            i++;
            continue;
        }
        // A sequence as UTF-8 allows it: no overlong forms, no surrogates,
        // nothing past U+10FFFF.
        size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool valid = len > 0 && i + len <= s.size();
        uint32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (size_t k = 1; valid && k < len; k++) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (valid)
            valid = (len == 2 && cp >= 0x80) || (len == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
                    (len == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
        if (valid) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i++;
        }
    }
    out += '"';
}

// A number as JSON writes it: the shortest text that reads back to it, with
// a fraction even when it is whole ("2.0").
void append_json_number(std::string& out, double v) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, v);
    std::string number(text, r.ptr);
    if (number.find_first_of(".e") == std::string::npos) number += ".0";
    out += number;
}

// The report: one JSON object per line and document, written as each
// document finishes. A report in a file goes to a file without a name in its
// folder (or a temporary file with a short name there) and is put in place
// of the report's path once the batch has run to its end: a failed or
// interrupted batch leaves an existing report as it was.
class Report {
public:
    Report() = default;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report() { discard(); }

    // Opens the report's file ("-": standard output); 0 or the errno.
    int open(const std::string& path) {
        path_ = path;
        if (path == "-") {
            out_ = stdout;
            return 0;
        }
        output_look(file_, path, qx2wk1::PathState{});
        if (file_.exists && S_ISDIR(file_.found_mode)) return EISDIR;
        if (file_.exists && !S_ISREG(file_.found_mode)) {
            // A pipe or a terminal is written as it is.
            out_ = std::fopen(path.c_str(), "w");
            return out_ != nullptr ? 0 : errno;
        }
        const std::string& target = file_.target;
        const size_t slash = target.find_last_of('/');
        const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const mode_t mode = file_.exists ? file_.found_mode & 07777 : 0666;
        fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            temp_ = dir + ".qx2wk1-XXXXXX";
            fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
            if (fd_ < 0) temp_.clear();
        }
        if (fd_ < 0) return errno;
        // The permissions of the report it replaces, or a new file's.
        if (file_.exists || !temp_.empty()) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::fchmod(fd_, file_.exists ? mode : mode & ~mask) != 0) return errno;
        }
        out_ = ::fdopen(::dup(fd_), "w");
        return out_ != nullptr ? 0 : errno;
    }

    bool failed() const { return failed_; }
    // The report's file itself, when it is to be put in place ("" when not).
    std::string placed_path() const { return fd_ >= 0 ? path_ : std::string(); }

    // Returns false when the line could not be written (the first time only).
    bool write(const qx2wk1::BatchDocument& doc, int* err) {
        if (out_ == nullptr || failed_) return true;
        const qx2wk1::Result& r = doc.result;
        const qx2wk1::BatchItem& item = *doc.item;
        try {
            std::string line = "{\"input\":";
            append_json_string(line, item.input);
            line += ",\"output\":";
            if (item.output.empty())
                line += "null";
            else
                append_json_string(line, item.output);
            line += ",\"status\":" + std::to_string(r.status);
            line += ",\"cells_written\":" + std::to_string(r.cells_written);
            line += ",\"cells_dropped_rows\":" + std::to_string(r.cells_dropped_rows);
            line += ",\"cells_dropped_cols\":" + std::to_string(r.cells_dropped_cols);
            line += ",\"error\":";
            if (r.mnemonic.empty())
                line += "null";
            else
                append_json_string(line, r.mnemonic);
            line += ",\"message\":";
            if (r.message.empty())
                line += "null";
            else
                append_json_string(line, r.message);
            // Where the error was met, and the warnings ("NOCELLS": no cell at all).
            line += ",\"line\":" + (r.error_line > 0 ? std::to_string(r.error_line) : std::string("null"));
            line +=
                ",\"column\":" + (r.error_column > 0 ? std::to_string(r.error_column) : std::string("null"));
            line += ",\"warnings\":[";
            for (size_t k = 0; k < r.warnings.size(); k++) {
                if (k > 0) line += ',';
                append_json_string(line, r.warnings[k].mnemonic);
            }
            line += "]";
            line += ",\"input_bytes\":";
            line += item.input_bytes >= 0 ? std::to_string(item.input_bytes) : std::string("null");
            line += ",\"milliseconds\":";
            append_json_number(line, std::round(doc.milliseconds * 1000) / 1000);
            line += "}\n";
            if (std::fwrite(line.data(), 1, line.size(), out_) == line.size() && std::fflush(out_) == 0)
                return true;
            *err = errno;
        } catch (const std::bad_alloc&) {
            *err = ENOMEM;
        }
        failed_ = true;
        return false;
    }

    // Puts the finished report in place; 0 or the errno.
    int commit() {
        if (out_ == nullptr || out_ == stdout) return 0;
        FILE* f = out_;
        out_ = nullptr;
        int err = std::fclose(f) == 0 ? 0 : errno;
        if (fd_ < 0) return err;
        if (err == 0 && ::fsync(fd_) != 0) err = errno;
        if (err == 0) err = output_place(temp_.empty() ? fd_ : -1, temp_, file_.target, file_.exists);
        if (err == 0) {
            temp_.clear();
            err = output_sync_folder(file_.target);
        }
        discard();
        return err;
    }

    // Drops the report (an existing one stays as it was).
    void discard() {
        if (out_ != nullptr && out_ != stdout) std::fclose(out_);
        out_ = nullptr;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

    const std::string& path() const { return path_; }

private:
    FILE* out_ = nullptr;
    std::string path_;
    output_file file_;  // what the report's path names
    int fd_ = -1;       // the report's file while it is written
    std::string temp_;  // its name, where it has one
    bool failed_ = false;
};

// The signal that wakes a worker waiting on a pipe once the batch is to
// stop: its handler does nothing, but the wait returns (no SA_RESTART) and
// the worker sees the stop flag. By default the signal is ignored, and
// nothing else in the program uses it.
constexpr int WAKE_SIGNAL = SIGURG;

void on_wake_signal(int /*sig*/) {}

void catch_wake_signal() {
    struct sigaction sa {};
    sa.sa_handler = on_wake_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(WAKE_SIGNAL, &sa, nullptr);
}

// Worksheets waiting for their sync keep their files open: the batch may
// open as many files as the system lets the process.
void allow_open_files() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int run_batch_command(const command_line& cl, const qx2wk1::Options& base, qx2wk1::Display display) {
    Screen screen;
    const bool terminal = display == qx2wk1::Display::terminal ||
                          (display == qx2wk1::Display::automatic && ::isatty(STDERR_FILENO) != 0);
    if (display == qx2wk1::Display::silent) {
        screen.failures = false;
        screen.summary = false;
        screen.warnings = false;
    } else if (cl.quiet) {
        screen.summary = false;
        screen.warnings = false;
    } else {
        screen.progress = terminal;
    }

    std::error_code ec;
    std::filesystem::create_directories(cl.out_dir, ec);
    if (ec && !std::filesystem::is_directory(cl.out_dir)) {
        if (screen.failures)
            std::fprintf(stderr, "qx2wk1: %s: cannot create the folder: %s\n", cl.out_dir.c_str(),
                         ec.message().c_str());
        return qx2wk1::EXIT_FATAL;
    }
    Report report;
    if (!cl.report.empty()) {
        if (int err = report.open(cl.report); err != 0) {
            if (screen.failures)
                std::fprintf(stderr, "qx2wk1: %s: cannot write the report: %s\n", cl.report.c_str(),
                             reason(err).c_str());
            return qx2wk1::EXIT_FATAL;
        }
    }

    qx2wk1::BatchOptions options;
    options.conversion = base;
    // The catalogs are read once for all documents. When they cannot be,
    // each conversion reads them itself and fails as a run of its own would.
    qx2wk1::CatalogLoad load = qx2wk1::load_catalogs(base.home_dirs, base.convert_dirs);
    if (load.ok) options.conversion.catalogs = load.catalogs;
    options.jobs = cl.jobs != 0 ? cl.jobs : std::max(std::thread::hardware_concurrency(), 1U);
    // The callbacks below write to files opened before the batch starts.
    options.private_descriptors = true;
    catch_wake_signal();
    options.wake_signal = WAKE_SIGNAL;
    // The progress line is all that needs the figures between documents.
    if (screen.progress) options.on_progress = [&screen](const qx2wk1::BatchProgress& p) { screen.draw(p); };
    options.on_document = [&](const qx2wk1::BatchDocument& doc, const qx2wk1::BatchProgress& p) {
        if (doc.result.status == qx2wk1::EXIT_FATAL) {
            screen.failure(doc.item->input, doc.result.message, p);
        } else if (screen.warnings) {
            // Cells left out, or no cell at all: the document's own line.
            for (const qx2wk1::Warning& w : doc.result.warnings)
                if (!w.message.empty()) screen.failure(doc.item->input, w.message, p);
        }
        int err = 0;
        if (!report.write(doc, &err) && err != EPIPE)
            screen.failure(report.path(), "cannot write the report: " + reason(err), p);
    };

    // The report may not take the place of a document or a profile.
    if (std::string placed = report.placed_path(); !placed.empty()) options.also_written.push_back(placed);
    allow_open_files();
    // The workers' heaps grow 4 MiB at a time instead of 128 KiB: each step
    // changes the address space, which holds up the page faults of every
    // thread meanwhile. What is not used takes no memory.
    mallopt(M_TOP_PAD, 4 << 20);
    qx2wk1::BatchSummary summary = qx2wk1::convert_batch(cl.operands, cl.out_dir, options);
    // A batch that ran to its end has its report put in place; one that
    // failed as a whole or was stopped leaves the old one.
    if (summary.error.empty() && summary.stopped == 0) {
        if (int err = report.commit(); err != 0) {
            screen.failure(report.path(), "cannot write the report: " + reason(err), summary.totals);
            summary.status = qx2wk1::EXIT_FATAL;
        }
    } else {
        report.discard();
    }

    screen.clear_progress();
    const qx2wk1::BatchProgress& t = summary.totals;
    if (screen.summary)
        std::fprintf(stderr, "qx2wk1: %zu converted (%zu with dropped cells), %zu failed, %.2f s\n",
                     t.done - t.failed, t.dropped, t.failed, t.seconds);
    if (!summary.error.empty() && display != qx2wk1::Display::silent)
        std::fprintf(stderr, "qx2wk1: %s\n", summary.error.c_str());
    if (summary.stopped != 0) {
        if (display != qx2wk1::Display::silent)
            std::fprintf(stderr, "qx2wk1: %s\n", strsignal(summary.stopped));
        return 128 + summary.stopped;
    }
    return report.failed() ? qx2wk1::EXIT_FATAL : summary.status;
}
