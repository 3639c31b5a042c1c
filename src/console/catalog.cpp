#include "console/catalog.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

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

// Handles one line read from a catalog: false when it is malformed.
static bool catalog_add_line(catalog& cat, const char* line) {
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
    if (key_len > CATALOG_KEY_MAX) return false;

    while (is_white(*p)) p++;
    if (*p != '"') return false;
    p++;
    const char* text = p;
    size_t text_len = 0;
    for (;;) {
        if (text_len == CATALOG_TEXT_MAX) break;  // the rest of the line is ignored
        char c = text[text_len];
        if (c == '\0' || c == '\n' || c == '\r') return false;
        if (c == '"') break;
        text_len++;
    }

    cat.entries.push_back({std::string(key, key_len), std::string(text, text_len)});
    return true;
}

// Adds every line of the stream, up to the first malformed one.
static int16_t append_lines(catalog& cat, FILE* f) {
    char line[94];
    bool error = false;
    int16_t result = 0;
    while (text_fgets(line, sizeof line, f, &error)) {
        if (!catalog_add_line(cat, line)) {
            result = -1;
            break;
        }
    }
    if (error) result = -1;
    std::fclose(f);
    return result;
}

int16_t catalog_append(catalog& cat, const char* path) {
    if (is_directory(path)) return -1;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    return append_lines(cat, f);
}

int16_t catalog_load(catalog& cat, const char* path) {
    cat.entries.clear();
    return catalog_append(cat, path);
}

int16_t catalog_append_text(catalog& cat, const char* text, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<char*>(text), size, "r");
    if (f == nullptr) return -1;
    return append_lines(cat, f);
}

// The first folder's file that exists ("" when none does).
static std::string find_catalog(const std::vector<std::string>& dirs, const char* name) {
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        std::string path = dir + name;
        if (::access(path.c_str(), F_OK) == 0) return path;
    }
    return {};
}

static int16_t append_found_or_builtin(catalog& cat, const std::vector<std::string>& dirs, const char* name,
                                       const unsigned char* builtin, size_t builtin_size) {
    std::string path = find_catalog(dirs, name);
    if (!path.empty()) return catalog_append(cat, path.c_str());
    return catalog_append_text(cat, reinterpret_cast<const char*>(builtin), builtin_size);
}

int16_t catalog_load_standard(catalog& cat, const std::vector<std::string>& home_dirs,
                              const std::vector<std::string>& convert_dirs) {
    cat.entries.clear();
    if (append_found_or_builtin(cat, home_dirs, "bmenus.msg", builtin_bmenus, builtin_bmenus_size) == -1)
        return -1;
    return append_found_or_builtin(cat, convert_dirs, "udf.msg", builtin_udf, builtin_udf_size);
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
