#include "model/services.h"

#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include "driver/errors.h"
#include "model/model.h"
#include "reader/reader.h"

// Every live block from tr_malloc/tr_realloc, so that a reset can release
// what a run left behind (a run itself never releases its model records).
static std::unordered_set<void*>& live_blocks() {
    static std::unordered_set<void*> blocks;
    return blocks;
}

void* tr_malloc(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) report_error(SEV_FATAL, "tr_malloc", ERR_FLSYSER);
    live_blocks().insert(p);
    return p;
}

void* tr_realloc(void* block, size_t size) {
    void* p = std::realloc(block, size == 0 ? 1 : size);
    if (p == nullptr) report_error(SEV_FATAL, "tr_realloc", ERR_FLSYSER);
    if (block != nullptr) live_blocks().erase(block);
    live_blocks().insert(p);
    return p;
}

void tr_free_block(void* block) {
    if (block == nullptr) return;
    live_blocks().erase(block);
    std::free(block);
}

void tr_release_all() {
    for (void* p : live_blocks()) std::free(p);
    live_blocks().clear();
}

size_t tr_live_blocks() { return live_blocks().size(); }

bool is_directory(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

FILE* tr_fopen(const char* name, const char* mode) {
    // A directory opens as a stream on Linux but holds nothing to read or
    // write: it fails like any file that cannot be opened.
    FILE* f = is_directory(name) ? nullptr : std::fopen(name, mode);
    if (f == nullptr) report_error(SEV_FATAL, "tr_fopen", ERR_BADFIL);
    return f;
}

int16_t tr_fclose(FILE* stream) {
    if (std::fclose(stream) == EOF) report_error(SEV_FATAL, "tr_fclose", ERR_SYSTEM);
    return 0;
}

int tr_fgetc(FILE* stream) {
    int c = std::fgetc(stream);
    if (c == EOF) {
        if (std::ferror(stream)) report_error(SEV_FATAL, "tr_fgetc", ERR_SYSTEM);
        end_of_input();
    }
    return c;
}

int16_t tr_ungetc(int c, FILE* stream) {
    if (std::ungetc(c, stream) == EOF) report_error(SEV_FATAL, "tr_ungetc", ERR_SYSTEM);
    return 0;
}

bool text_fgets(char* buf, int size, FILE* stream, bool* error) {
    *error = false;
    if (size < 2) return false;
    int n = 0;
    while (n < size - 1) {
        int c = std::getc(stream);
        if (c == EOF) break;
        if (c == '\r') {
            // Text mode delivers "\r\n" as one newline; a lone "\r" stays.
            int next = std::getc(stream);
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

int16_t tr_fgets(char* buf, int size, FILE* stream) {
    bool error = false;
    if (text_fgets(buf, size, stream, &error)) return 0;
    // A read error would otherwise end the profile early without a word.
    if (error) report_error(SEV_FATAL, "tr_fgets", ERR_SYSTEM);
    return ERR_EOF;
}

int16_t tr_stat(const char* name, struct stat* st) {
    if (::stat(name, st) < 0) {
        int saved = errno;
        int16_t code = report_error(SEV_STATUS, "tr_stat", ERR_SYSTEM);
        errno = saved;
        return code;
    }
    return 0;
}

int16_t tr_fstat(FILE* stream, struct stat* st) {
    if (::fstat(fileno(stream), st) < 0) {
        int saved = errno;
        int16_t code = report_error(SEV_STATUS, "tr_fstat", ERR_SYSTEM);
        errno = saved;
        return code;
    }
    return 0;
}

int16_t tr_fwrite(const void* buf, size_t count) {
    FILE* out = doc_state->out_file;
    if (count > 0 && std::fwrite(buf, count, 1, out) != 1 && std::ferror(out))
        report_error(SEV_FATAL, "tr_fwrite", ERR_SYSTEM);
    return 0;
}

int16_t tr_putchar(int c) {
    FILE* out = doc_state->out_file;
    if (std::fputc(c, out) == EOF && std::ferror(out))
        report_error(SEV_FATAL, "tr_putchar", ERR_SYSTEM);
    return 0;
}
