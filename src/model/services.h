// Checked run-time services: allocation and file operations that report their
// own failures (fatal ones end the run).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

// Heap blocks. Every block handed out is remembered, so that a reset of the
// program's state can release what a run left behind.
void* tr_malloc(size_t size);
void* tr_realloc(void* block, size_t size);
void tr_free_block(void* block);
template <typename T>
void tr_free(T** var) {
    if (*var != nullptr) {
        tr_free_block(static_cast<void*>(*var));
        *var = nullptr;
    }
}
// Doubles the capacity, then resizes the block to it.
template <typename T>
int16_t tr_grow_buffer(T** var, size_t* cap) {
    *cap *= 2;
    *var = static_cast<T*>(tr_realloc(static_cast<void*>(*var), *cap));
    return 0;
}
// Releases every block still remembered (used by the state reset).
void tr_release_all();
size_t tr_live_blocks();

// Files. Opening fails with BADFIL (also for a directory); reading, pushing
// back, writing and closing failures with SYSTEM.
FILE* tr_fopen(const char* name, const char* mode);
int16_t tr_fclose(FILE* stream);
// Reads one byte; at the end of the file it runs the reader's end-of-input
// step and returns EOF.
int tr_fgetc(FILE* stream);
int16_t tr_ungetc(int c, FILE* stream);
// Reads one line as a DOS text-mode stream delivers it ("\r\n" becomes "\n")
// into buf, at most size - 1 characters. Returns 0, or ERR_EOF when there was
// no further line (buf is then unchanged). A read error is fatal.
int16_t tr_fgets(char* buf, int size, FILE* stream);
int16_t tr_stat(const char* name, struct stat* st);
int16_t tr_fstat(FILE* stream, struct stat* st);
// Output writers: they write to doc_state->out_file.
int16_t tr_fwrite(const void* buf, size_t count);
int16_t tr_putchar(int c);

// The text-mode line reader behind tr_fgets, without reports: returns false
// when no character could be read. Sets *error when the stream failed.
bool text_fgets(char* buf, int size, FILE* stream, bool* error);

// True when the path names a directory.
bool is_directory(const char* name);
