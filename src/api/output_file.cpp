#include "api/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/services.h"

void output_discard(output_file& out) {
    if (out.stream != nullptr) {
        std::fclose(out.stream);
        out.stream = nullptr;
    }
    if (!out.temp_path.empty()) {
        ::unlink(out.temp_path.c_str());
        out.temp_path.clear();
    }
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
            if (slash != std::string::npos) target.insert(0, p, 0, slash + 1);
        }
        p = target;
    }
    return p;
}

FILE* standard_stream(base_ctx& cv, int fd, const char* mode, const char* name) {
    int copy = ::dup(fd);
    FILE* f = copy >= 0 ? ::fdopen(copy, mode) : nullptr;
    if (f == nullptr) {
        int err = errno;
        if (copy >= 0) ::close(copy);
        report_file_error(cv, "tr_fopen", ERR_BADFIL, name, err);
    }
    return f;
}

void output_open(base_ctx& cv, output_file& out, const std::string& out_name) {
    if (out_name == "-") {
        out.stream = standard_stream(cv, STDOUT_FILENO, "wb", "standard output");
        return;
    }
    if (is_directory(out_name.c_str())) report_file_error(cv, "tr_fopen", ERR_BADFIL, out_name, EISDIR);
    // What the path names, links followed: a pipe behind /dev/stdout is no
    // file to rename anything over.
    struct stat st;
    bool exists = ::stat(out_name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        out.temp_path.clear();
        out.stream = tr_fopen(cv, out_name.c_str(), "wb");
        return;
    }
    out.target = resolve_links(out_name);
    if (exists) {
        out.mode = st.st_mode & 07777;
    } else {
        // The permissions a new file would get: 0666 less the umask, which
        // is read from the process's status so that nothing changes it.
        out.mode = 0666 & ~current_umask();
    }
    size_t slash = out.target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : out.target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
    // The name is kept before the file exists, so that whatever ends the run
    // from here on removes it.
    out.temp_path = dir + "." + base + ".qx2wk1-XXXXXX";
    int fd = ::mkstemp(out.temp_path.data());
    if (fd < 0) {
        out.temp_path.clear();
        report_file_error(cv, "tr_fopen", ERR_BADFIL, out_name, errno);
    }
    out.stream = ::fdopen(fd, "w+b");
    if (out.stream == nullptr) {
        int err = errno;
        ::close(fd);
        report_file_error(cv, "tr_fopen", ERR_BADFIL, out_name, err);
    }
}

void output_commit(base_ctx& cv, output_file& out, bool defer) {
    if (out.temp_path.empty()) return;
    check_stop(cv);
    if (defer) return;
    if (::chmod(out.temp_path.c_str(), out.mode) != 0 ||
        ::rename(out.temp_path.c_str(), out.target.c_str()) != 0)
        report_file_error(cv, "commit_output", ERR_SYSTEM, out.target, errno);
    out.temp_path.clear();
}

void output_close(base_ctx& cv, output_file& out, bool defer) {
    FILE* f = out.stream;
    // Data that never reached the disk must not be renamed over a good file;
    // the caller of a deferred commit syncs it before renaming it.
    const bool sync = !out.temp_path.empty() && !defer;
    if (std::fflush(f) != 0 || (sync && ::fsync(fileno(f)) != 0)) {
        report_file_error(cv, "tr_fclose", ERR_SYSTEM, cv.out_name, errno);
    }
    out.stream = nullptr;
    tr_fclose(cv, f);
}
