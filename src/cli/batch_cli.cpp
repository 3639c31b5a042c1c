// The batch mode of the command line: many documents into one folder, with
// a progress line on a terminal, a line per failure, a summary and a report
// of one JSON object per document.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>

#include "cli/command.h"
#include "qx2wk1/batch.h"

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

// The report: one JSON object per line and document, written and flushed as
// each document finishes.
class Report {
public:
    Report() = default;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report() {
        if (out_ != nullptr && out_ != stdout) std::fclose(out_);
    }

    // Opens the report's file ("-": standard output); 0 or the errno.
    int open(const std::string& path) {
        path_ = path;
        if (path == "-") {
            out_ = stdout;
            return 0;
        }
        out_ = std::fopen(path.c_str(), "w");
        return out_ != nullptr ? 0 : errno;
    }

    bool active() const { return out_ != nullptr; }
    bool failed() const { return failed_; }

    // Returns false when the line could not be written (the first time only).
    bool write(const qx2wk1::BatchDocument& doc, int* err) {
        if (out_ == nullptr || failed_) return true;
        const qx2wk1::Result& r = doc.result;
        const qx2wk1::BatchItem& item = *doc.item;
        nlohmann::ordered_json line;
        line["input"] = item.input;
        line["output"] = item.output.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(item.output);
        line["status"] = r.status;
        line["cells_written"] = r.cells_written;
        line["cells_dropped_rows"] = r.cells_dropped_rows;
        line["cells_dropped_cols"] = r.cells_dropped_cols;
        line["error"] = r.mnemonic.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.mnemonic);
        line["message"] = r.message.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.message);
        // Where the error was met, and the warnings ("NOCELLS": no cell at all).
        const auto place = [](long long n) {
            return n > 0 ? nlohmann::ordered_json(n) : nlohmann::ordered_json();
        };
        line["line"] = place(r.error_line);
        line["column"] = place(r.error_column);
        line["warnings"] = nlohmann::ordered_json::array();
        for (const qx2wk1::Warning& w : r.warnings) line["warnings"].push_back(w.mnemonic);
        line["input_bytes"] =
            item.input_bytes >= 0 ? nlohmann::ordered_json(item.input_bytes) : nlohmann::ordered_json();
        line["milliseconds"] = std::round(doc.milliseconds * 1000) / 1000;
        // Paths and messages are bytes as the file system and the document
        // gave them: bytes that are not UTF-8 become U+FFFD, so that every
        // line is valid JSON.
        std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        text += '\n';
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
            *err = errno;
            failed_ = true;
            return false;
        }
        return true;
    }

    const std::string& path() const { return path_; }

private:
    FILE* out_ = nullptr;
    std::string path_;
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

}  // namespace

int run_batch_command(const command_line& cl, const qx2wk1::Options& base, qx2wk1::Display display) {
    Screen screen;
    const bool terminal = display == qx2wk1::Display::terminal ||
                          (display == qx2wk1::Display::automatic && ::isatty(STDERR_FILENO) != 0);
    if (display == qx2wk1::Display::silent) {
        screen.failures = false;
        screen.summary = false;
    } else if (cl.quiet) {
        screen.summary = false;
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
    catch_wake_signal();
    options.wake_signal = WAKE_SIGNAL;
    options.on_progress = [&screen](const qx2wk1::BatchProgress& p) { screen.draw(p); };
    options.on_document = [&](const qx2wk1::BatchDocument& doc, const qx2wk1::BatchProgress& p) {
        if (doc.result.status == qx2wk1::EXIT_FATAL) screen.failure(doc.item->input, doc.result.message, p);
        int err = 0;
        if (!report.write(doc, &err) && err != EPIPE)
            screen.failure(report.path(), "cannot write the report: " + reason(err), p);
    };

    std::vector<qx2wk1::BatchItem> items = qx2wk1::plan_batch(cl.operands, cl.out_dir, base.format);
    qx2wk1::BatchSummary summary = qx2wk1::run_batch(items, options);

    screen.clear_progress();
    const qx2wk1::BatchProgress& t = summary.totals;
    if (screen.summary)
        std::fprintf(stderr, "qx2wk1: %zu converted (%zu with dropped cells), %zu failed, %.2f s\n",
                     t.done - t.failed, t.dropped, t.failed, t.seconds);
    if (summary.stopped != 0) {
        if (display != qx2wk1::Display::silent)
            std::fprintf(stderr, "qx2wk1: %s\n", strsignal(summary.stopped));
        return 128 + summary.stopped;
    }
    return report.failed() ? qx2wk1::EXIT_FATAL : summary.status;
}
