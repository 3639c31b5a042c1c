#include "cli/cli.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/conversion.h"
#include "cli/command.h"
#include "cli/jobs.h"
#include "cli/screen.h"
#include "console/catalog.h"

using qx2wk1::detail::builtin_catalog_text;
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
// when set, then the installed ones (found once, for both catalogs).
std::vector<std::string> catalog_dirs(const char* variable, const std::vector<std::string>& installed) {
    std::vector<std::string> dirs;
    if (auto v = env_value(variable)) dirs.push_back(*v);
    dirs.insert(dirs.end(), installed.begin(), installed.end());
    return dirs;
}

// The options, for the parser and the help alike.
enum class option_id { profile, format, out_dir, jobs, report, quiet, pause, csv_safe, help, version };

struct option_entry {
    char short_name;         // '\0': none
    const char* long_name;   // without its "--"
    const char* value_name;  // the value's name in the help; nullptr: the option takes none
    option_id id;
    const char* help;  // its lines in the help, '\n' between them
};

constexpr option_entry OPTIONS[] = {
    {'p', "profile", "FILE", option_id::profile,
     "the profile (default: INPUT without its last\n"
     "extension, plus .@qx, else .@tf); with -d, for every\n"
     "INPUT"},
    {'f', "format", "FMT", option_id::format,
     "the format, one of those below (default: from\n"
     "OUTPUT's extension; with -d, wk1)"},
    {'d', "out-dir", "DIR", option_id::out_dir, "many documents, each into DIR (created if missing)"},
    {'j', "jobs", "N", option_id::jobs,
     "with -d: documents converted at once (default: the\n"
     "processors; at most 4 x the processors, and no more\n"
     "than the documents)"},
    {'\0', "report", "FILE", option_id::report,
     "with -d: one JSON object per line and document\n"
     "(- for standard output)"},
    {'q', "quiet", nullptr, option_id::quiet, "no status line and no progress"},
    {'\0', "pause", nullptr, option_id::pause,
     "after a fatal error on a terminal, wait for a key (for\n"
     "a window that closes when the program ends); never by\n"
     "default"},
    {'\0', "csv-safe", nullptr, option_id::csv_safe,
     "CSV cells whose text begins with =, +, -, @, TAB or CR\n"
     "get a leading ' (for opening CSV of documents you did\n"
     "not write in a spreadsheet)"},
    {'h', "help", nullptr, option_id::help, "show this help and exit"},
    {'\0', "version", nullptr, option_id::version, "show the version and exit"},
};

// The column the options' descriptions start in.
constexpr size_t HELP_COLUMN = 22;

std::string options_help() {
    std::string text;
    for (const option_entry& o : OPTIONS) {
        std::string left = "  ";
        left += o.short_name != '\0' ? std::string{'-', o.short_name, ','} : std::string("   ");
        left += std::string(" --") + o.long_name;
        if (o.value_name != nullptr) left += std::string(" ") + o.value_name;
        left.resize(std::max(left.size() + 2, HELP_COLUMN), ' ');
        for (const char* line = o.help; *line != '\0';) {
            const char* end = std::strchr(line, '\n');
            if (end == nullptr) end = line + std::strlen(line);
            text += left;
            text.append(line, end);
            text += '\n';
            left.assign(HELP_COLUMN, ' ');
            line = *end == '\n' ? end + 1 : end;
        }
    }
    return text;
}

// A count of jobs: decimal digits, 1 or more (a count past what an unsigned
// holds is its largest value, which the cap brings down); 0 when the word
// is none.
unsigned jobs_of(const std::string& word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return 0;
    unsigned long long n = 0;
    for (char c : word) {
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > std::numeric_limits<unsigned>::max()) return std::numeric_limits<unsigned>::max();
    }
    return static_cast<unsigned>(n);
}

// Takes one option with its value (empty for an option without one) into
// the command line; a wrong value sets cl.problem.
void take_option(command_line& cl, option_id id, const std::string& value) {
    switch (id) {
        case option_id::profile: cl.profile = value; break;
        case option_id::format: {
            cl.format = value;
            qx2wk1::Format format;
            if (!qx2wk1::format_named(value, &format))
                cl.problem = "unknown format '" + value + "' (" + qx2wk1::format_choices() + ")";
            break;
        }
        case option_id::out_dir:
            cl.out_dir = value;
            cl.batch = true;
            if (value.empty()) cl.problem = "the folder of -d is empty";
            break;
        case option_id::jobs:
            cl.jobs = jobs_of(value);
            if (cl.jobs == 0) cl.problem = "'" + value + "' is no number of jobs (1 or more)";
            break;
        case option_id::report:
            cl.report = value;
            if (value.empty()) cl.problem = "the file of --report is empty";
            break;
        case option_id::quiet: cl.quiet = true; break;
        case option_id::pause: cl.pause = true; break;
        case option_id::csv_safe: cl.csv_safe = true; break;
        case option_id::help: cl.help = true; break;
        case option_id::version: cl.version = true; break;
    }
}

// The option a long name names: the one of that name, else the one it is
// the beginning of. Sets cl.problem, as getopt_long words it, when it names
// none or more than one.
const option_entry* long_option(command_line& cl, const std::string& name, const std::string& word) {
    std::vector<const option_entry*> found;
    for (const option_entry& o : OPTIONS) {
        if (name == o.long_name) return &o;
        if (std::string_view(o.long_name).starts_with(name)) found.push_back(&o);
    }
    if (found.size() == 1) return found[0];
    if (found.empty()) {
        cl.problem = "unrecognized option '" + word + "'";
    } else {
        cl.problem = "option '--" + name + "' is ambiguous; possibilities:";
        for (const option_entry* o : found) cl.problem += std::string(" '--") + o->long_name + "'";
    }
    return nullptr;
}

}  // namespace

command_line parse_arguments(const std::vector<std::string>& args) {
    command_line cl;
    bool options_done = false;
    for (size_t i = 0; i < args.size() && cl.problem.empty(); i++) {
        const std::string& a = args[i];
        // Operands may stand between options, as getopt_long permutes them;
        // "-" is standard input or output, and "--" ends the options.
        if (options_done || a.size() < 2 || a[0] != '-') {
            cl.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        if (a[1] == '-') {
            // --name, --name=value, --name value; a name may be cut short.
            const size_t eq = a.find('=');
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const option_entry* o = long_option(cl, name, a);
            if (o == nullptr) break;
            const std::string full = std::string("--") + o->long_name;
            if (o->value_name == nullptr) {
                if (eq != std::string::npos) {
                    cl.problem = "option '" + full + "' doesn't allow an argument";
                    break;
                }
                take_option(cl, o->id, "");
            } else if (eq != std::string::npos) {
                take_option(cl, o->id, a.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                take_option(cl, o->id, args[++i]);
            } else {
                cl.problem = "option '" + full + "' requires an argument";
            }
            continue;
        }
        // -q, -qf csv, -qfcsv: letters bundled; a letter with a value takes
        // the rest of the word, else the next word.
        for (size_t k = 1; k < a.size() && cl.problem.empty(); k++) {
            const option_entry* o = nullptr;
            for (const option_entry& entry : OPTIONS)
                if (entry.short_name == a[k]) o = &entry;
            if (o == nullptr) {
                cl.problem = std::string("invalid option -- '") + a[k] + "'";
                break;
            }
            if (o->value_name == nullptr) {
                take_option(cl, o->id, "");
                continue;
            }
            if (k + 1 < a.size()) {
                take_option(cl, o->id, a.substr(k + 1));
            } else if (i + 1 < args.size()) {
                take_option(cl, o->id, args[++i]);
            } else {
                cl.problem = std::string("option requires an argument -- '") + a[k] + "'";
            }
            break;
        }
    }
    return cl;
}

command_line parse_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc && argv[i] != nullptr; i++) args.emplace_back(argv[i]);
    return parse_arguments(args);
}

// The formats, from the library's list.
std::string formats_help() {
    std::string text;
    for (const qx2wk1::FormatInfo& f : qx2wk1::formats()) {
        std::string left = "  " + f.name;
        left.resize(std::max(left.size() + 2, HELP_COLUMN), ' ');
        text += left + f.summary + "\n";
    }
    return text;
}

std::string help_text() {
    return "Usage: qx2wk1 [OPTIONS] INPUT OUTPUT\n"
           "       qx2wk1 [OPTIONS] -d DIR [-j N] [--report FILE] INPUT...\n"
           "Converts the qx_text document INPUT, with its profile, into the worksheet\n"
           "OUTPUT; with -d, converts every INPUT into DIR/NAME.EXT (NAME: the input's\n"
           "file name without its last extension, EXT: the format's). A folder given as\n"
           "INPUT is walked for its *.qxt files, and its layout is kept under DIR.\n"
           "\n"
           "Options:\n" +
           options_help() +
           "\n"
           "Short options may be bundled (-qf csv, -fcsv); long ones may be cut short\n"
           "while they stay unambiguous (--prof FILE) and take --name=VALUE; -- ends the\n"
           "options. INPUT - reads standard input (then --profile is needed); OUTPUT -\n"
           "writes standard output (not a terminal).\n"
           "\n"
           "Formats:\n" +
           formats_help() +
           "\n"
           "Environment:\n"
           "  OKV       directory holding bmenus.msg\n"
           "  CONVERT   directory holding udf.msg\n"
           "            (without them, or without the file there: the installed\n"
           "            catalogs, else the built-in ones)\n"
           "  WK1ILCST  text inserted at every entry field (0xHH.. for bytes)\n"
           "  WK1ILHSW  OFF keeps every cell protected\n"
           "  TMPDIR    directory of the cell spool (default /tmp)\n"
           "\n"
           "Exit status: 0 done, 1 done but cells past the worksheet's limits were left\n"
           "out, 255 failed (the output is left as it was), 128+N stopped by signal N;\n"
           "with -d, the highest status of any document.\n";
}

namespace {

// The words of the key wait: the catalogs', else the built-in ones.
std::string pause_prompt() {
    catalog cat;
    const std::vector<std::string> installed = installed_dirs();
    catalog_load_standard(cat, catalog_dirs("OKV", installed), catalog_dirs("CONVERT", installed));
    if (const char* text = catalog_lookup(cat, "CONTINUE")) return text;
    char builtin[qx2wk1::detail::CATALOG_TEXT_MAX + 1];
    return builtin_catalog_text("CONTINUE", builtin, sizeof builtin) ? builtin : "";
}

// A wrong command line: what is wrong, the usage text and where to look.
int usage_error(const std::string& problem) {
    catalog cat;
    const std::vector<std::string> installed = installed_dirs();
    catalog_load_standard(cat, catalog_dirs("OKV", installed), catalog_dirs("CONVERT", installed));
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
        std::fputs(help_text().c_str(), stdout);
        return qx2wk1::EXIT_DONE;
    }
    if (cl.version) {
        std::printf("qx2wk1 %s\n", QX2WK1_VERSION);
        return qx2wk1::EXIT_DONE;
    }
    if (!cl.batch && cl.jobs != 0) return usage_error("-j goes with -d DIR");
    // More workers than 4 x the processors only wait on each other; the
    // batch caps them again at the number of its documents.
    if (cl.batch) cl.jobs = capped_jobs(cl.jobs, std::numeric_limits<size_t>::max());
    if (!cl.batch && !cl.report.empty()) return usage_error("--report goes with -d DIR");

    qx2wk1::Options options;
    options.profile = cl.profile;
    options.csv_safe = cl.csv_safe;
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

    const std::vector<std::string> installed = installed_dirs();
    options.home_dirs = catalog_dirs("OKV", installed);
    options.convert_dirs = catalog_dirs("CONVERT", installed);
    options.insert_text = env_value("WK1ILCST");
    options.protect_switch = env_value("WK1ILHSW");
    std::string tmp = env_value("TMPDIR").value_or("");
    options.temp_dir = tmp.empty() ? "/tmp" : tmp;

    stop_signal.store(0);
    options.stop = &stop_signal;
    catch_stop_signals();
    if (cl.batch) return run_batch_command(cl, options, display);

    // The status line is drawn from the progress reports, the warnings and
    // the error from the result; the library shows nothing itself.
    run_screen screen(display, cl.quiet);
    options.progress = [&screen](const qx2wk1::Progress& p) { screen.progress(p); };
    qx2wk1::Result result = qx2wk1::convert(options);
    // Nothing from here on may need memory: the worksheet may be in place.
    screen.end_status();
    if (result.stopped != 0) {
        // A reader that went away (head, say) ends the program as it would
        // have ended it without a handler: quietly. What the run met on the
        // way is no news to whoever stopped it.
        if (result.stopped != SIGPIPE) screen.stopped(result.stopped);
        return 128 + result.stopped;
    }
    // A run that failed says only why: what it met on the way is moot.
    if (result.status != qx2wk1::EXIT_FATAL)
        for (const qx2wk1::Warning& w : result.warnings)
            if (!w.message.empty()) screen.warning(w.message);
    if (result.status == qx2wk1::EXIT_FATAL) {
        screen.error(result.message);
        if (cl.pause && screen.can_pause()) screen.pause(pause_prompt(), &stop_signal);
    }
    return result.status;
}
