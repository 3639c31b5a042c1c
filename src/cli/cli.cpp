#include "cli/cli.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/conversion.h"
#include "cli/command.h"
#include "console/catalog.h"

using qx2wk1::detail::catalog;
using qx2wk1::detail::catalog_load_standard;
using qx2wk1::detail::catalog_lookup;

namespace {

// The signal that asked the run to stop (0 while none did). A signal handler
// can only reach the run through state of the process.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores into it");

void on_stop_signal(int sig) { stop_signal.store(sig); }

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// While a run goes on, the stop signals end it cleanly instead of killing
// the process with its temporary file. Calls are not restarted after such a
// signal, so a read from a pipe or a write to one returns and the run stops.
void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : STOP_SIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal the caller chose to ignore stays ignored (nohup, say).
        if (old.sa_handler == SIG_IGN && sig != SIGPIPE) continue;
        sigaction(sig, &sa, nullptr);
    }
}

void print_help() {
    std::printf(
        "Usage: qx2wk1 [OPTIONS] INPUT OUTPUT\n"
        "       qx2wk1 [OPTIONS] -d DIR [-j N] [--report FILE] INPUT...\n"
        "Converts the qx_text document INPUT, with its profile, into the worksheet OUTPUT;\n"
        "with -d, converts every INPUT into DIR/NAME.EXT (NAME: the input's file name\n"
        "without its last extension, EXT: the format's). A folder given as INPUT is walked\n"
        "for its *.qxt files, and its layout is kept under DIR.\n"
        "\n"
        "Options:\n"
        "  -p, --profile FILE  the profile (default: INPUT without its extension, plus .@qx,\n"
        "                      else .@tf); with -d, for every INPUT\n"
        "  -f, --format FMT    wk1, xlsx or csv (default: from OUTPUT's extension; with -d, wk1)\n"
        "  -d, --out-dir DIR   many documents, each into DIR (created if missing)\n"
        "  -j, --jobs N        with -d: documents converted at once (default: the processors)\n"
        "      --report FILE   with -d: one JSON object per line and document (- for standard\n"
        "                      output)\n"
        "  -q, --quiet         no status line, no progress and no key wait\n"
        "  -h, --help          show this help and exit\n"
        "      --version       show the version and exit\n"
        "\n"
        "INPUT - reads standard input (then --profile is needed); OUTPUT - writes standard\n"
        "output (not a terminal).\n"
        "\n"
        "Environment:\n"
        "  OKV       directory holding bmenus.msg, with its trailing '/'\n"
        "  CONVERT   directory holding udf.msg, with its trailing '/'\n"
        "            (without them, or without the file there: the installed catalogs,\n"
        "            else the built-in ones)\n"
        "  WK1ILCST  text inserted at every entry field (0xHH.. for bytes)\n"
        "  WK1ILHSW  OFF keeps every cell protected\n"
        "  TMPDIR    directory of the cell spool (default /tmp)\n"
        "\n"
        "Exit status: 0 done, 1 done but cells past the worksheet's limits were left out,\n"
        "255 failed (the output is left as it was), 128+N stopped by signal N; with -d, the\n"
        "highest status of any document.\n");
}

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// The data folder of an installed copy: <prefix>/share/qx2wk1/ beside the
// program's bin/ folder, then the folder the build was configured for.
std::vector<std::string> installed_dirs() {
    std::vector<std::string> dirs;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) dirs.push_back(path.substr(0, slash) + "/../share/qx2wk1/");
    }
    dirs.emplace_back(QX2WK1_DATADIR);
    return dirs;
}

// The folders a catalog is looked for in: the environment's folder first,
// when set.
std::vector<std::string> catalog_dirs(const char* variable) {
    std::vector<std::string> dirs;
    if (auto v = env_value(variable)) dirs.push_back(*v);
    for (std::string& d : installed_dirs()) dirs.push_back(std::move(d));
    return dirs;
}

// A count of jobs: a decimal number from 1 up; 0 when the word is none.
unsigned jobs_of(const std::string& word) {
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<unsigned>(std::stoul(word));
}

command_line parse_arguments(int argc, char** argv) {
    command_line cl;
    bool options_done = false;
    for (int i = 1; i < argc && argv[i] != nullptr; i++) {
        std::string a = argv[i];
        if (options_done || a == "-" || a.empty() || a[0] != '-') {
            cl.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        // The value of an option: "--name=value", "-pvalue", or the next word.
        auto value_of_name = [&](const std::string& name) -> std::optional<std::string> {
            if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0 && name.size() > 2)
                return a.substr(name.size() + 1);
            if (name.size() == 2 && a.size() > 2 && a.compare(0, 2, name) == 0) return a.substr(2);
            if (a != name) return std::nullopt;
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                cl.problem = "option '" + name + "' needs a value";
                return std::string();
            }
            return std::string(argv[++i]);
        };
        auto value_of = [&](const std::string& name, const std::string& long_name = "") {
            std::optional<std::string> v = value_of_name(name);
            return v || long_name.empty() ? v : value_of_name(long_name);
        };
        if (a == "-h" || a == "--help") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a == "-q" || a == "--quiet") {
            cl.quiet = true;
        } else if (auto p = value_of("-p", "--profile"); p) {
            cl.profile = *p;
        } else if (auto f = value_of("-f", "--format"); f) {
            cl.format = *f;
            qx2wk1::Format format;
            if (cl.problem.empty() && !qx2wk1::format_named(*f, &format))
                cl.problem = "unknown format '" + *f + "' (wk1, xlsx or csv)";
        } else if (auto d = value_of("-d", "--out-dir"); d) {
            cl.out_dir = *d;
            cl.batch = true;
            if (cl.problem.empty() && d->empty()) cl.problem = "the folder of -d is empty";
        } else if (auto j = value_of("-j", "--jobs"); j) {
            cl.jobs = jobs_of(*j);
            if (cl.problem.empty() && cl.jobs == 0)
                cl.problem = "'" + *j + "' is no number of jobs (1 or more)";
        } else if (auto r = value_of("--report"); r) {
            cl.report = *r;
            if (cl.problem.empty() && r->empty()) cl.problem = "the file of --report is empty";
        } else {
            cl.problem =
                (a.compare(0, 2, "--") == 0 ? "unrecognized option '" : "invalid option '") + a + "'";
        }
        if (!cl.problem.empty()) break;
    }
    return cl;
}

// A wrong command line: what is wrong, the usage text and where to look.
int usage_error(const std::string& problem) {
    catalog cat;
    catalog_load_standard(cat, catalog_dirs("OKV"), catalog_dirs("CONVERT"));
    if (!problem.empty()) std::fprintf(stderr, "qx2wk1: %s\n", problem.c_str());
    const char* usage = catalog_lookup(cat, "USAGE");
    std::fprintf(stderr, "%s\n", usage != nullptr ? usage : "Usage: qx2wk1 [OPTIONS] INPUT OUTPUT");
    std::fprintf(stderr, "       qx2wk1 [OPTIONS] -d DIR [-j N] [--report FILE] INPUT...\n");
    std::fprintf(stderr, "Try 'qx2wk1 --help' for more information.\n");
    return qx2wk1::EXIT_FATAL;
}

}  // namespace

int run_cli(int argc, char** argv, qx2wk1::Display display) {
    command_line cl = parse_arguments(argc, argv);
    if (!cl.problem.empty()) return usage_error(cl.problem);
    if (cl.help) {
        print_help();
        return qx2wk1::EXIT_DONE;
    }
    if (cl.version) {
        std::printf("qx2wk1 %s\n", QX2WK1_VERSION);
        return qx2wk1::EXIT_DONE;
    }
    if (!cl.batch && cl.jobs != 0) return usage_error("-j goes with -d DIR");
    if (!cl.batch && !cl.report.empty()) return usage_error("--report goes with -d DIR");

    qx2wk1::Options options;
    options.profile = cl.profile;
    if (cl.batch) {
        if (cl.operands.empty()) return usage_error("-d DIR needs at least one INPUT");
        for (const std::string& input : cl.operands) {
            if (input.empty()) return usage_error("a file name is empty");
            if (input == "-") return usage_error("standard input cannot be converted with -d");
        }
    } else {
        // Further operands are ignored, as they always were.
        if (cl.operands.size() < 2) return usage_error("");
        options.input = cl.operands[0];
        options.output = cl.operands[1];
        if (options.input.empty() || options.output.empty()) return usage_error("a file name is empty");
        if (options.input == "-" && options.profile.empty())
            return usage_error("reading standard input needs --profile FILE");
        if (options.output == "-" && ::isatty(STDOUT_FILENO))
            return usage_error("a worksheet is binary: not written to a terminal (redirect standard output)");
    }
    // The format named, else the output's extension; with -d, WK1.
    if (cl.format.empty() || !qx2wk1::format_named(cl.format, &options.format))
        options.format = cl.batch ? qx2wk1::Format::wk1 : qx2wk1::format_for_path(options.output);

    options.home_dirs = catalog_dirs("OKV");
    options.convert_dirs = catalog_dirs("CONVERT");
    options.insert_text = env_value("WK1ILCST");
    options.protect_switch = env_value("WK1ILHSW");
    std::string tmp = env_value("TMPDIR").value_or("");
    options.temp_dir = tmp.empty() ? "/tmp" : tmp;

    stop_signal.store(0);
    options.stop = &stop_signal;
    catch_stop_signals();
    if (cl.batch) return run_batch_command(cl, options, display);

    options.display = cl.quiet && display != qx2wk1::Display::silent ? qx2wk1::Display::plain : display;
    qx2wk1::Result result = qx2wk1::convert(options);
    if (result.stopped != 0) {
        std::fprintf(stderr, "qx2wk1: %s\n", strsignal(result.stopped));
        return 128 + result.stopped;
    }
    return result.status;
}
