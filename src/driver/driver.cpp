#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/catalog.h"
#include "console/console.h"
#include "console/status.h"
#include "driver/dispatch.h"
#include "driver/errors.h"
#include "driver/state.h"
#include "model/model.h"
#include "model/profile.h"
#include "model/services.h"
#include "reader/reader.h"
#include "writer/writer.h"

std::string in_name;
std::string out_name;
FILE* in_file = nullptr;

// The output worksheet is written to a temporary file beside the output path
// and renamed over it only when complete; outputs that are not regular files
// (a FIFO, a terminal, /dev/stdout) are written directly.
static std::string out_target;     // the path the finished worksheet goes to
static std::string out_temp_path;  // the temporary file while it is written
static mode_t out_mode = 0;        // the permissions the finished file gets

static void discard_output_temp() {
    if (doc_state->out_file != nullptr) {
        std::fclose(doc_state->out_file);
        doc_state->out_file = nullptr;
    }
    if (!out_temp_path.empty()) {
        ::unlink(out_temp_path.c_str());
        out_temp_path.clear();
    }
}

void driver_reset() {
    if (in_file != nullptr) {
        std::fclose(in_file);
        in_file = nullptr;
    }
    discard_output_temp();
    in_name.clear();
    out_name.clear();
    out_target.clear();
    out_mode = 0;
}

std::string get_home_dir() {
    const char* v = std::getenv("OKV");
    return v != nullptr ? v : "/OKV/";
}

std::string get_convert_dir() {
    const char* v = std::getenv("CONVERT");
    return v != nullptr ? v : "/OKV/CONVERT/";
}

std::string cut_extension(const std::string& path) {
    size_t part = path.find_last_of("/\\");
    part = part == std::string::npos ? 0 : part + 1;
    for (size_t i = part; i < path.size(); i++) {
        if (path[i] == '.' && (i + 1 == path.size() || path[i + 1] != '.')) return path.substr(0, i);
    }
    return path;
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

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
            if (slash != std::string::npos) target = p.substr(0, slash + 1) + target;
        }
        p = target;
    }
    return p;
}

static void open_output() {
    if (is_directory(out_name.c_str())) report_error(SEV_FATAL, "tr_fopen", ERR_BADFIL);
    // What the path names, links followed: a pipe behind /dev/stdout is no
    // file to rename anything over.
    struct stat st;
    bool exists = ::stat(out_name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        out_temp_path.clear();
        doc_state->out_file = tr_fopen(out_name.c_str(), "wb");
        return;
    }
    out_target = resolve_links(out_name);
    if (exists) {
        out_mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        out_mode = 0666 & ~mask;
    }
    size_t slash = out_target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : out_target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? out_target : out_target.substr(slash + 1);
    std::string templ = dir + "." + base + ".qx2wk1-XXXXXX";
    int fd = ::mkstemp(templ.data());
    if (fd < 0) report_error(SEV_FATAL, "tr_fopen", ERR_BADFIL);
    out_temp_path = templ;
    doc_state->out_file = ::fdopen(fd, "w+b");
    if (doc_state->out_file == nullptr) {
        ::close(fd);
        report_error(SEV_FATAL, "tr_fopen", ERR_BADFIL);
    }
}

// Puts the finished worksheet in place of the output path.
static void commit_output() {
    if (out_temp_path.empty()) return;
    if (::chmod(out_temp_path.c_str(), out_mode) != 0 ||
        ::rename(out_temp_path.c_str(), out_target.c_str()) != 0)
        report_error(SEV_FATAL, "commit_output", ERR_SYSTEM);
    out_temp_path.clear();
}

static void close_output() {
    FILE* out = doc_state->out_file;
    // Data that never reached the disk must not be renamed over a good file.
    if (std::fflush(out) != 0 || (!out_temp_path.empty() && ::fsync(fileno(out)) != 0)) {
        report_error(SEV_FATAL, "tr_fclose", ERR_SYSTEM);
    }
    doc_state->out_file = nullptr;
    tr_fclose(out);
}

static void warn_dropped(const char* key, const char* fallback, long count) {
    if (count <= 0) return;
    const char* text = catalog_lookup(key);
    std::string line = text != nullptr ? text : fallback;
    line += ": " + std::to_string(count) + (count == 1 ? " cell" : " cells");
    present_warning(line.c_str());
}

static void print_help() {
    std::printf(
        "Usage: qx2wk1 INPUT OUTPUT\n"
        "Converts the qx_text document INPUT, with its profile INPUT-without-extension.@qx\n"
        "(or .@tf), into the WK1 worksheet OUTPUT.\n"
        "\n"
        "Environment:\n"
        "  OKV       directory holding bmenus.msg, with its trailing '/' (default /OKV/)\n"
        "  CONVERT   directory holding udf.msg, with its trailing '/' (default /OKV/CONVERT/)\n"
        "  WK1ILCST  text inserted at every entry field (0xHH.. for bytes)\n"
        "  WK1ILHSW  OFF keeps every cell protected\n"
        "\n"
        "Exit status: 0 done, 1 done but cells past the worksheet's limits were left out,\n"
        "255 failed (the output is left as it was).\n");
}

static int run_steps(int argc, char** argv) {
    std::string path = get_home_dir() + "bmenus.msg";
    if (catalog_load(path.c_str()) == -1) report_error(SEV_FATAL, "main", ERR_BADFIL);
    path = get_convert_dir() + "udf.msg";
    if (catalog_append(path.c_str()) == -1) report_error(SEV_FATAL, "main", ERR_BADFIL);

    if (argc < 3 || argv[1] == nullptr || argv[2] == nullptr) report_error(SEV_FATAL, "main", ERR_USAGE);
    in_name = argv[1];
    out_name = argv[2];

    status_screen();

    struct stat st;
    if (tr_stat(in_name.c_str(), &st) < 0 && errno == ENOENT) report_error(SEV_FATAL, "main", ERR_NOSOURCE);
    // Writing over the input would destroy the user's document.
    if (same_file(in_name.c_str(), out_name.c_str())) report_error(SEV_FATAL, "main", ERR_BADFIL);

    in_file = tr_fopen(in_name.c_str(), "rb");
    open_output();

    std::string base = cut_extension(in_name);
    tr_pre_process();
    parse_qxcp(base);
    register_reader_handlers();
    tr_report_stats(2);
    parse_document();
    wk_finish();
    close_output();
    commit_output();
    present_finish();

    warn_dropped("ROWLIMIT", "Cells past the worksheet's last row (8191) were left out", wk_rows_dropped);
    warn_dropped("COLLIMIT", "Cells past the worksheet's last column (IV) were left out", wk_cols_dropped);
    return wk_rows_dropped > 0 || wk_cols_dropped > 0 ? EXIT_DROPPED_CELLS : EXIT_DONE;
}

int run_conversion(int argc, char** argv) {
    if (argc == 2 && argv[1] != nullptr) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            print_help();
            return EXIT_DONE;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("qx2wk1 %s\n", QX2WK1_VERSION);
            return EXIT_DONE;
        }
    }
    reset_all_state();
    try {
        return run_steps(argc, argv);
    } catch (const fatal_exit&) {
        // The error has been shown; only the run's temporary files go.
        discard_output_temp();
        wk_discard_temp();
        return EXIT_FATAL;
    }
}
