// The catalog loader: any text gives entries whose keys and texts keep the
// catalog's limits, the first definition of a key wins, lookups find what
// was loaded, and the text read from memory loads as the same file does.
#include <string>
#include <vector>

#include "console/catalog.h"
#include "targets/support.h"
#include "targets/targets.h"

namespace fuzz {

using namespace qx2wk1::detail;

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void check_entries(const catalog& cat) {
    for (size_t i = 0; i < cat.entries.size(); ++i) {
        const catalog_entry& e = cat.entries[i];
        FUZZ_CHECK(!e.key.empty() && e.key.size() <= CATALOG_KEY_MAX,
                   "key of " + std::to_string(e.key.size()) + " bytes");
        for (char c : e.key) FUZZ_CHECK(!white(c) && c != '\0', "white space or NUL in a key");
        FUZZ_CHECK(e.text.size() <= CATALOG_TEXT_MAX, "text of " + std::to_string(e.text.size()) + " bytes");
        for (char c : e.text)
            FUZZ_CHECK(c != '"' && c != '\n' && c != '\r' && c != '\0', "a quote, line end or NUL in a text");
        // Keys are unique, so the lookup gives this very entry.
        FUZZ_CHECK(catalog_lookup(cat, e.key.c_str()) == e.text.c_str(),
                   "key " + e.key + " looks up elsewhere");
    }
}

bool same_entries(const catalog& a, const catalog& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].key != b.entries[i].key || a.entries[i].text != b.entries[i].text) return false;
    return true;
}

}  // namespace

int catalog_one(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    catalog cat;
    int16_t status = catalog_append_text(cat, text, size);
    FUZZ_CHECK(status == 0 || status == -1, "catalog status " + std::to_string(status));
    check_entries(cat);

    // Loading the text again adds nothing: every key is already there.
    catalog twice = cat;
    int16_t again = catalog_append_text(twice, text, size);
    FUZZ_CHECK(again == status, "the second load of the same text ends otherwise");
    FUZZ_CHECK(same_entries(cat, twice), "the second load of the same text changed the catalog");

    // The same bytes as a file.
    const std::string path = scratch_folder() + "/catalog.msg";
    write_file(path, std::string(text, size));
    catalog from_file;
    int16_t file_status = catalog_load(from_file, path.c_str());
    FUZZ_CHECK(file_status == status, "the file loads with " + std::to_string(file_status) +
                                          ", the text with " + std::to_string(status));
    FUZZ_CHECK(same_entries(cat, from_file), "the file loads other entries than the text");

    // A key that cannot be in any catalog, and the keys the program asks for.
    FUZZ_CHECK(catalog_lookup(cat, "") == nullptr, "the empty key was found");
    FUZZ_CHECK(catalog_lookup(cat, "TOO-LONG-KEY") == nullptr, "a key over the limit was found");
    for (const char* key :
         {"SOURCE", "STATUS", "CONVERT", "PERCENT", "CONTINUE", "USAGE", "BADFIL", "FLSYSER"})
        (void)catalog_lookup(cat, key);
    return 0;
}

}  // namespace fuzz
