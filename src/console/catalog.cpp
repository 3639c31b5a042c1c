#include "console/catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/services.h"
#include "console/builtin.h"

namespace qx2wk1::detail {

const char* catalog_lookup(const catalog& cat, const char* key) {
    for (const catalog_entry& e : cat.entries)
        if (e.key == key) return e.text.c_str();
    return nullptr;
}

static bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string catalog_problem::text() const {
    if (reason.empty()) return {};
    if (line > 0) return path + ": line " + std::to_string(line) + ": " + reason;
    return path + ": " + reason;
}

// A key as a message shows it: bytes that are not printable become '?'.
static std::string shown_key(const char* key, size_t len) {
    std::string k(key, len);
    for (char& c : k)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return k;
}

// Handles one line read from a catalog: true when it is good (or white, or
// of a key already defined); false when it is malformed, with what is wrong
// with it in *why.
static bool catalog_add_line(catalog& cat, const char* line, std::string* why) {
    if (line[0] == '\n') return true;
    const char* p = line;
    while (is_white(*p)) p++;
    if (*p == '\0') return true;  // white space only: nothing to add
    const char* key = p;
    while (*p != '\0' && !is_white(*p)) p++;
    size_t key_len = static_cast<size_t>(p - key);

    // The first definition of a key wins, whatever form a later line has.
    if (key_len <= CATALOG_KEY_MAX) {
        char k[CATALOG_KEY_MAX + 1];
        std::memcpy(k, key, key_len);
        k[key_len] = '\0';
        if (catalog_lookup(cat, k) != nullptr) return true;
    }
    if (key_len > CATALOG_KEY_MAX) {
        *why = "the key " + shown_key(key, key_len) + " is longer than " + std::to_string(CATALOG_KEY_MAX) +
               " characters";
        return false;
    }

    while (is_white(*p)) p++;
    if (*p != '"') {
        *why = *p == '\0' ? "the key " + shown_key(key, key_len) + " has no text"
                          : "the text of " + shown_key(key, key_len) + " does not begin with '\"'";
        return false;
    }
    p++;
    const char* text = p;
    size_t text_len = 0;
    for (;;) {
        if (text_len == CATALOG_TEXT_MAX) break;  // the rest of the line is ignored
        char c = text[text_len];
        if (c == '\r') {
            *why = "the text of " + shown_key(key, key_len) + " holds a carriage return";
            return false;
        }
        if (c == '\0' || c == '\n') {
            *why = "the text of " + shown_key(key, key_len) + " has no closing '\"'";
            return false;
        }
        if (c == '"') break;
        text_len++;
    }

    cat.entries.push_back({std::string(key, key_len), std::string(text, text_len)});
    return true;
}

// Fills *problem, when given, with a failure of the file as a whole.
static int16_t file_failed(catalog_problem* problem, const std::string& path, int err) {
    if (problem != nullptr) {
        *problem = catalog_problem{};
        problem->path = path;
        problem->error = err;
        problem->reason = system_reason(err);
    }
    errno = err;
    return -1;
}

// A catalog that is refused as a whole: too large, or its load stopped.
static int16_t file_refused(catalog_problem* problem, const std::string& path, int err,
                            const std::string& why) {
    if (problem != nullptr) {
        *problem = catalog_problem{};
        problem->path = path;
        problem->error = err;
        problem->reason = why;
    }
    return -1;
}

static std::string too_large() {
    return "larger than " + std::to_string(CATALOG_MAX_BYTES >> 20) + " MiB, more than a catalog holds";
}

// Adds every line of the stream, up to the first malformed one; name is the
// catalog's name in a problem.
static int16_t append_lines(catalog& cat, FILE* f, const std::string& name, catalog_problem* problem,
                            const std::atomic<int>* stop) {
    constexpr int LINE_BUFFER = 94;
    // Bytes the reader has not written keep this value, so the last NUL of
    // the buffer is the one that ends what was read, even when the line
    // holds NUL bytes of its own.
    constexpr char UNWRITTEN = 1;
    char line[LINE_BUFFER];
    bool error = false;
    int16_t result = 0;
    int line_no = 0;
    bool line_done = true;  // the last piece read ended its line
    std::string why;
    long bytes = 0;
    size_t taken = 0;
    std::memset(line, UNWRITTEN, sizeof line);
    while (text_fgets(line, sizeof line, f, &error, nullptr, &taken)) {
        bytes += static_cast<long>(taken);
        if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
            std::fclose(f);
            return file_refused(problem, name, EINTR, "stopped");
        }
        if (bytes > CATALOG_MAX_BYTES) {
            std::fclose(f);
            return file_refused(problem, name, EFBIG, too_large());
        }
        // A line longer than the buffer comes in pieces, each read as a line
        // of its own; they all have the number of the line they are from.
        const bool continued = !line_done;
        if (line_done) line_no++;
        size_t end = sizeof line - 1;
        while (end > 0 && line[end] != '\0') end--;
        line_done = end > 0 && line[end - 1] == '\n';
        const bool good = catalog_add_line(cat, line, &why);
        std::memset(line, UNWRITTEN, sizeof line);
        if (!good) {
            if (continued) why = "longer than " + std::to_string(LINE_BUFFER - 1) + " characters";
            if (problem != nullptr) {
                *problem = catalog_problem{};
                problem->path = name;
                problem->line = line_no;
                problem->reason = why;
            }
            result = -1;
            break;
        }
    }
    if (error) {
        int err = errno != 0 ? errno : EIO;
        std::fclose(f);
        return file_failed(problem, name, err);
    }
    std::fclose(f);
    return result;
}

int16_t catalog_append(catalog& cat, const char* path, catalog_problem* problem,
                       const std::atomic<int>* stop) {
    if (is_directory(path)) return file_failed(problem, path, EISDIR);
    errno = 0;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return file_failed(problem, path, errno != 0 ? errno : EIO);
    struct stat st;
    if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > CATALOG_MAX_BYTES) {
        std::fclose(f);
        return file_refused(problem, path, EFBIG, too_large());
    }
    return append_lines(cat, f, path, problem, stop);
}

int16_t catalog_load(catalog& cat, const char* path, catalog_problem* problem, const std::atomic<int>* stop) {
    cat.entries.clear();
    return catalog_append(cat, path, problem, stop);
}

int16_t catalog_append_text(catalog& cat, const char* text, size_t size, catalog_problem* problem,
                            const char* name) {
    if (size == 0) return 0;
    errno = 0;
    FILE* f = fmemopen(const_cast<char*>(text), size, "r");
    if (f == nullptr) return file_failed(problem, name, errno != 0 ? errno : ENOMEM);
    return append_lines(cat, f, name, problem, nullptr);
}

// The first folder's file that exists ("" when none does). A folder named
// without its trailing '/' gets one.
static std::string find_catalog(const std::vector<std::string>& dirs, const char* name) {
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        std::string path = dir;
        if (path.back() != '/') path += '/';
        path += name;
        if (::access(path.c_str(), F_OK) == 0) return path;
    }
    return {};
}

static int16_t append_found_or_builtin(catalog& cat, const std::vector<std::string>& dirs, const char* name,
                                       const unsigned char* builtin, size_t builtin_size,
                                       catalog_problem* problem, const std::atomic<int>* stop) {
    std::string path = find_catalog(dirs, name);
    if (!path.empty()) return catalog_append(cat, path.c_str(), problem, stop);
    const std::string builtin_name = std::string("built-in ") + name;
    return catalog_append_text(cat, reinterpret_cast<const char*>(builtin), builtin_size, problem,
                               builtin_name.c_str());
}

int16_t catalog_load_standard(catalog& cat, const std::vector<std::string>& home_dirs,
                              const std::vector<std::string>& convert_dirs, catalog_problem* problem,
                              const std::atomic<int>* stop) {
    cat.entries.clear();
    if (problem != nullptr) *problem = catalog_problem{};
    if (append_found_or_builtin(cat, home_dirs, "bmenus.msg", builtin_bmenus, builtin_bmenus_size, problem,
                                stop) == -1)
        return -1;
    return append_found_or_builtin(cat, convert_dirs, "udf.msg", builtin_udf, builtin_udf_size, problem,
                                   stop);
}

// The quoted text of the first line of the catalog bytes whose key is key.
static bool find_in_builtin(const unsigned char* bytes, size_t n, const char* key, char* buf, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const size_t key_len = std::strlen(key);
    for (size_t at = 0; at < n;) {
        size_t end = at;
        while (end < n && text[end] != '\n') end++;
        size_t p = at;
        while (p < end && is_white(text[p])) p++;
        size_t k = p;
        while (k < end && !is_white(text[k])) k++;
        if (k - p == key_len && std::strncmp(text + p, key, key_len) == 0) {
            while (k < end && text[k] != '"') k++;
            size_t len = 0;
            for (size_t q = k + 1; q < end && text[q] != '"' && len + 1 < size; q++) buf[len++] = text[q];
            buf[len] = '\0';
            return k < end;
        }
        at = end + 1;
    }
    return false;
}

bool builtin_catalog_text(const char* key, char* buf, size_t size) {
    if (size == 0) return false;
    return find_in_builtin(builtin_bmenus, builtin_bmenus_size, key, buf, size) ||
           find_in_builtin(builtin_udf, builtin_udf_size, key, buf, size);
}

}  // namespace qx2wk1::detail
