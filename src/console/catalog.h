// Message catalogs: key and quoted-text lines from "bmenus.msg" and "udf.msg".
// A catalog is loaded once and then only read, so that many conversions may
// share one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx2wk1::detail {

constexpr int CATALOG_KEY_MAX = 9;
constexpr int CATALOG_TEXT_MAX = 81;

struct catalog_entry {
    std::string key;
    std::string text;
};

struct catalog {
    std::vector<catalog_entry> entries;  // in file order
};

// Empties the catalog, then loads the file. 0, or -1 when the file cannot be
// opened or a line is malformed (entries before that line stay).
int16_t catalog_load(catalog& cat, const char* path);
// Adds a second file; keys already present win.
int16_t catalog_append(catalog& cat, const char* path);
// As catalog_append, for catalog text held in memory.
int16_t catalog_append_text(catalog& cat, const char* text, size_t size);
// The shipped catalogs, looked for in order: "bmenus.msg" in the first of
// home_dirs that holds it, "udf.msg" in the first of convert_dirs that holds
// it (each folder used as given, with its trailing '/'); a catalog found in
// none of them is the built-in copy. 0, or -1 when a file that was found
// cannot be read or is malformed (entries before the fault stay).
int16_t catalog_load_standard(catalog& cat, const std::vector<std::string>& home_dirs,
                              const std::vector<std::string>& convert_dirs);

// The text of a key in the built-in catalogs, copied into buf (at most
// size - 1 bytes, terminated); false when they have no such key. It
// allocates nothing, so it works when memory has run out.
bool builtin_catalog_text(const char* key, char* buf, size_t size);

// The text of the key, or null.
const char* catalog_lookup(const catalog& cat, const char* key);

}  // namespace qx2wk1::detail
