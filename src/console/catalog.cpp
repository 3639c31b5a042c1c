#include "console/catalog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/services.h"

static catalog_entry* catalog_head = nullptr;
static catalog_entry** catalog_tail = &catalog_head;

void catalog_reset() {
    while (catalog_head != nullptr) {
        catalog_entry* next = catalog_head->next;
        std::free(catalog_head->text);
        std::free(catalog_head);
        catalog_head = next;
    }
    catalog_tail = &catalog_head;
}

const char* catalog_lookup(const char* key) {
    for (catalog_entry* e = catalog_head; e != nullptr; e = e->next)
        if (std::strcmp(e->key, key) == 0) return e->text;
    return nullptr;
}

static bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Handles one line read from a catalog: false when it is malformed.
static bool catalog_add_line(const char* line) {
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
        if (catalog_lookup(k) != nullptr) return true;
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

    auto* e = static_cast<catalog_entry*>(std::malloc(sizeof(catalog_entry)));
    char* t = static_cast<char*>(std::malloc(text_len + 1));
    if (e == nullptr || t == nullptr) {
        std::free(e);
        std::free(t);
        return false;
    }
    std::memcpy(t, text, text_len);
    t[text_len] = '\0';
    e->next = nullptr;
    e->text = t;
    std::memcpy(e->key, key, key_len);
    e->key[key_len] = '\0';
    *catalog_tail = e;
    catalog_tail = &e->next;
    return true;
}

int16_t catalog_append(const char* path) {
    if (is_directory(path)) return -1;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    char line[94];
    bool error = false;
    int16_t result = 0;
    while (text_fgets(line, sizeof line, f, &error)) {
        if (!catalog_add_line(line)) {
            result = -1;
            break;
        }
    }
    if (error) result = -1;
    std::fclose(f);
    return result;
}

int16_t catalog_load(const char* path) {
    catalog_reset();
    return catalog_append(path);
}
