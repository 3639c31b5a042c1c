// Message catalogs: key and quoted-text lines from "bmenus.msg" and "udf.msg".
// A catalog is loaded once and then only read, so that many conversions may
// share one.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qx2wk1::detail {

constexpr int CATALOG_KEY_MAX = 9;
constexpr int CATALOG_TEXT_MAX = 81;
// The most a catalog file may hold: far more than every text of the program
// in every form, and a bound on the time a file that never ends is read.
constexpr long CATALOG_MAX_BYTES = 1L << 20;

struct catalog_entry {
    std::string key;
    std::string text;
};

struct catalog {
    std::vector<catalog_entry> entries;  // in file order
};

// What is wrong with a catalog that was found but cannot be used: the
// catalog's path, the malformed line, and what is wrong with it.
struct catalog_problem {
    std::string path;    // the catalog ("built-in NAME" for a built-in copy)
    int line = 0;        // the malformed line, from 1; 0 when the file as a whole failed
    std::string reason;  // what is wrong with the line, or the system's reason
    int error = 0;       // the errno of a file that failed (0 for a malformed line)

    bool empty() const { return reason.empty(); }
    // "PATH: line N: REASON", or "PATH: REASON" for a file that failed
    // ("" when nothing is wrong).
    std::string text() const;
};

// Empties the catalog, then loads the file. 0, or -1 when the file cannot be
// opened, is larger than CATALOG_MAX_BYTES or a line is malformed (entries
// before that line stay); then *problem, when given, says which file and
// line and what is wrong. A stop flag, when given, is looked at on every
// line: once it is set the load ends with -1 (with EINTR in problem->error).
int16_t catalog_load(catalog& cat, const char* path, catalog_problem* problem = nullptr,
                     const std::atomic<int>* stop = nullptr);
// Adds a second file; keys already present win.
int16_t catalog_append(catalog& cat, const char* path, catalog_problem* problem = nullptr,
                       const std::atomic<int>* stop = nullptr);
// As catalog_append, for catalog text held in memory; a problem names it
// with name.
int16_t catalog_append_text(catalog& cat, const char* text, size_t size, catalog_problem* problem = nullptr,
                            const char* name = "catalog text");
// The shipped catalogs, looked for in order: "bmenus.msg" in the first of
// home_dirs that holds it, "udf.msg" in the first of convert_dirs that holds
// it (a '/' is put between a folder and the name when the folder does not
// end in one); a catalog found in none of them is the built-in copy. 0, or
// -1 when a file that was found cannot be read or is malformed (entries
// before the fault stay, and *problem says what is wrong).
int16_t catalog_load_standard(catalog& cat, const std::vector<std::string>& home_dirs,
                              const std::vector<std::string>& convert_dirs,
                              catalog_problem* problem = nullptr, const std::atomic<int>* stop = nullptr);

// The text of a key in the built-in catalogs, copied into buf (at most
// size - 1 bytes, terminated); false when they have no such key. It
// allocates nothing, so it works when memory has run out.
bool builtin_catalog_text(const char* key, char* buf, size_t size);

// The text of the key, or null.
const char* catalog_lookup(const catalog& cat, const char* key);

}  // namespace qx2wk1::detail
