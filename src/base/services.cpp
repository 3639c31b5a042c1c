#include "base/services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    for (size_t i = part; i < path.size(); i++) {
        if (path[i] == '.' && (i + 1 == path.size() || path[i + 1] != '.')) return path.substr(0, i);
    }
    return path;
}

FILE* tr_fopen(base_ctx& cv, const char* name, const char* mode) {
    // A directory opens as a stream on Linux but holds nothing to read or
    // write: it fails like any file that cannot be opened.
    if (is_directory(name)) report_file_error(cv, "tr_fopen", ERR_BADFIL, name, EISDIR);
    FILE* f = std::fopen(name, mode);
    if (f == nullptr) report_file_error(cv, "tr_fopen", ERR_BADFIL, name, errno);
    return f;
}

int16_t tr_fclose(base_ctx& cv, FILE* stream) {
    if (std::fclose(stream) == EOF) report_error(cv, SEV_FATAL, "tr_fclose", ERR_SYSTEM);
    return 0;
}

int16_t tr_ungetc(base_ctx& cv, int c, FILE* stream) {
    if (std::ungetc(c, stream) == EOF) report_error(cv, SEV_FATAL, "tr_ungetc", ERR_SYSTEM);
    return 0;
}

bool text_fgets(char* buf, int size, FILE* stream, bool* error) {
    *error = false;
    if (size < 2) return false;
    int n = 0;
    while (n < size - 1) {
        // Every stream read here belongs to one conversion, or to the one
        // thread loading a catalog: no other thread touches it.
        int c = getc_unlocked(stream);
        if (c == EOF) break;
        if (c == '\r') {
            // Text mode delivers "\r\n" as one newline; a lone "\r" stays.
            int next = getc_unlocked(stream);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (std::ferror(stream)) {
        *error = true;
        return false;
    }
    if (n == 0) return false;
    buf[n] = '\0';
    return true;
}

int16_t tr_fgets(base_ctx& cv, char* buf, int size, FILE* stream) {
    bool error = false;
    if (text_fgets(buf, size, stream, &error)) return 0;
    // A read error would otherwise end the profile early without a word.
    if (error) report_error(cv, SEV_FATAL, "tr_fgets", ERR_SYSTEM);
    return ERR_EOF;
}

int16_t tr_stat(base_ctx& cv, const char* name, struct stat* st) {
    if (::stat(name, st) < 0) {
        int saved = errno;
        int16_t code = report_error(cv, SEV_STATUS, "tr_stat", ERR_SYSTEM);
        errno = saved;
        return code;
    }
    return 0;
}

int16_t tr_fstat(base_ctx& cv, FILE* stream, struct stat* st) {
    if (::fstat(fileno(stream), st) < 0) {
        int saved = errno;
        int16_t code = report_error(cv, SEV_STATUS, "tr_fstat", ERR_SYSTEM);
        errno = saved;
        return code;
    }
    return 0;
}

// The name a write failure of the output is reported under.
static std::string output_name(const base_ctx& cv) {
    return cv.out_name.empty() || cv.out_name == "-" ? "standard output" : cv.out_name;
}

int16_t tr_fwrite(base_ctx& cv, FILE* out, const void* buf, size_t count) {
    // The output stream is the conversion's own: no other thread writes it.
    if (count > 0 && fwrite_unlocked(buf, count, 1, out) != 1 && std::ferror(out))
        report_file_error(cv, "tr_fwrite", ERR_SYSTEM, output_name(cv), errno);
    return 0;
}

int16_t tr_putchar(base_ctx& cv, FILE* out, int c) {
    if (putc_unlocked(c, out) == EOF && std::ferror(out))
        report_file_error(cv, "tr_putchar", ERR_SYSTEM, output_name(cv), errno);
    return 0;
}
