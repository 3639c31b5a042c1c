#include "base/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/stream_cache.h"

namespace qx2wk1::detail {

mode_t current_umask() {
    // Read with plain calls: a stdio stream would take the process-wide lock
    // of the stream list, which many conversions at once then wait on.
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0) {
            text[n] = '\0';
            unsigned mask = 0;
            const char* at = std::strstr(text, "\nUmask:");
            if (at != nullptr && std::sscanf(at + 1, "Umask: %o", &mask) == 1)
                return static_cast<mode_t>(mask);
        }
    }
    // Kernels without the field: the classic read-and-restore.
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool is_directory(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    // The second path first: it is the output, which often does not exist
    // yet, and then the first need not be looked up at all. An empty path
    // names no file.
    if (*a == '\0' || *b == '\0') return false;
    if (::stat(b, &sb) != 0 || ::stat(a, &sa) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string cut_extension(const std::string& path) {
    size_t part = path.find_last_of("/\\");
    part = part == std::string::npos ? 0 : part + 1;
    // A '.' that begins the name makes it hidden; it starts no extension.
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= part) return path;
    return path.substr(0, dot);
}

FILE* open_for_reading(run_state& run, const char* name) {
    FILE* f = run.streams != nullptr ? run.streams->open_path(stream_cache::kind::profile, name)
                                     : std::fopen(name, "r");
    if (f == nullptr) return nullptr;
    struct stat st;
    if (::fstat(stream_descriptor(run, f), &st) == 0 && S_ISDIR(st.st_mode)) {
        unique_file dropped(f);
        drop_stream(run, dropped);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

FILE* open_file(run_state& run, const char* name) {
    FILE* f = open_for_reading(run, name);
    if (f == nullptr) fail_file(run, ERR_BADFIL, name, errno);
    return f;
}

void close_file(run_state& run, FILE* stream) {
    if (run.streams != nullptr && run.streams->owns(stream)) {
        if (int err = run.streams->release(stream); err != 0) {
            errno = err;
            fail(run, ERR_SYSTEM);
        }
        return;
    }
    if (std::fclose(stream) == EOF) fail(run, ERR_SYSTEM);
}

void drop_stream(run_state& run, unique_file& stream) {
    if (run.streams != nullptr && run.streams->owns(stream.get())) run.streams->release(stream.release());
    stream.reset();
}

int stream_descriptor(const run_state& run, FILE* stream) {
    if (run.streams != nullptr && run.streams->owns(stream)) return run.streams->descriptor(stream);
    return fileno(stream);
}

bool text_fgets(char* buf, int size, FILE* stream, bool* error, size_t* length, size_t* taken) {
    *error = false;
    if (length != nullptr) *length = 0;
    if (taken != nullptr) *taken = 0;
    if (size < 2) return false;
    int n = 0;
    size_t got = 0;
    while (n < size - 1) {
        // Every stream read here belongs to one conversion, or to the one
        // thread loading a catalog: no other thread touches it.
        int c = getc_unlocked(stream);
        if (c == EOF) break;
        got++;
        if (c == '\r') {
            // Text mode delivers "\r\n" as one newline; a lone "\r" stays.
            int next = getc_unlocked(stream);
            if (next == '\n') {
                c = '\n';
                got++;
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (taken != nullptr) *taken = got;
    if (std::ferror(stream)) {
        *error = true;
        return false;
    }
    if (n == 0) return false;
    buf[n] = '\0';
    if (length != nullptr) *length = static_cast<size_t>(n);
    return true;
}

bool read_text_line(run_state& run, char* buf, int size, FILE* stream, size_t* taken) {
    bool error = false;
    if (text_fgets(buf, size, stream, &error, nullptr, taken)) return true;
    // A read error would otherwise end the profile early without a word.
    if (error) fail(run, ERR_SYSTEM);
    return false;
}

size_t write_fully(int fd, const char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void write_bytes(run_state& run, FILE* out, const void* buf, size_t count, const std::string& name) {
    // The output stream is the conversion's own: no other thread writes it.
    if (count > 0 && fwrite_unlocked(buf, count, 1, out) != 1 && std::ferror(out))
        fail_file(run, ERR_SYSTEM, name.empty() || name == "-" ? "standard output" : name, errno);
}

void copy_stream(run_state& run, FILE* from, FILE* out, const std::string& out_name, std::span<char> buffer) {
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) fail(run, ERR_SYSTEM);
    char own[1 << 15];
    if (buffer.empty()) buffer = own;
    size_t got;
    while ((got = fread_unlocked(buffer.data(), 1, buffer.size(), from)) > 0) {
        check_stop(run);
        write_bytes(run, out, buffer.data(), got, out_name);
    }
    if (std::ferror(from)) fail(run, ERR_SYSTEM);
}

// A file without a name in the folder: nothing is left behind whatever ends
// the process. The kernel makes one directly where it can; elsewhere the
// file is created and its name removed at once.
static int nameless_file(const std::string& dir) {
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string templ = dir + "qx2wk1-cells-XXXXXX";
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(templ.c_str()) != 0) {
        // A spool that keeps its name would outlive the run.
        int err = errno;
        ::close(fd);
        ::unlink(templ.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

FILE* spool_stream(run_state& run, const std::string& folder) {
    if (run.streams == nullptr) return nameless_stream(run, folder);
    std::string dir = folder.empty() ? "/tmp" : folder;
    if (dir.back() != '/') dir += '/';
    if (FILE* kept = run.streams->reuse_spool(dir)) return kept;
    int fd = nameless_file(dir);
    if (fd < 0) fail_file(run, ERR_BADFIL, dir, errno);
    FILE* f = run.streams->open_spool(fd, dir);
    if (f == nullptr) {
        int err = errno;
        close(fd);
        fail_file(run, ERR_BADFIL, dir, err);
    }
    return f;
}

FILE* nameless_stream(run_state& run, const std::string& folder) {
    std::string dir = folder.empty() ? "/tmp" : folder;
    if (dir.back() != '/') dir += '/';
    int fd = nameless_file(dir);
    if (fd < 0) fail_file(run, ERR_BADFIL, dir, errno);
    FILE* f = fdopen(fd, "w+b");
    if (f == nullptr) {
        int err = errno;
        close(fd);
        fail_file(run, ERR_BADFIL, dir, err);
    }
    return f;
}

}  // namespace qx2wk1::detail
