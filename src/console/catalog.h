// Message catalogs: key and quoted-text lines from "bmenus.msg" and "udf.msg".
#pragma once
#include <cstdint>

constexpr int CATALOG_KEY_MAX = 9;
constexpr int CATALOG_TEXT_MAX = 81;

struct catalog_entry {
    catalog_entry* next;
    char* text;
    char key[CATALOG_KEY_MAX + 1];
};

// Empties the catalog, then loads the file. 0, or -1 when the file cannot be
// opened or a line is malformed (entries before that line stay).
int16_t catalog_load(const char* path);
// Adds a second file; keys already present win.
int16_t catalog_append(const char* path);
// The text of the key, or null.
const char* catalog_lookup(const char* key);

void catalog_reset();
