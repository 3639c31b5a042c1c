// Checked run-time services: file operations that report their own failures
// (fatal ones end the run), and small helpers on paths.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/errors.h"

// Files. Opening fails with BADFIL (also for a directory); pushing back,
// writing and closing failures with SYSTEM.
FILE* tr_fopen(base_ctx& cv, const char* name, const char* mode);
int16_t tr_fclose(base_ctx& cv, FILE* stream);
int16_t tr_ungetc(base_ctx& cv, int c, FILE* stream);
// Reads one line as a DOS text-mode stream delivers it ("\r\n" becomes "\n")
// into buf, at most size - 1 characters. Returns 0, or ERR_EOF when there was
// no further line (buf is then unchanged). A read error is fatal.
int16_t tr_fgets(base_ctx& cv, char* buf, int size, FILE* stream);
int16_t tr_stat(base_ctx& cv, const char* name, struct stat* st);
int16_t tr_fstat(base_ctx& cv, FILE* stream, struct stat* st);
// Writes to an output stream; a failure is fatal.
int16_t tr_fwrite(base_ctx& cv, FILE* out, const void* buf, size_t count);
int16_t tr_putchar(base_ctx& cv, FILE* out, int c);

// The text-mode line reader behind tr_fgets, without reports: returns false
// when no character could be read. Sets *error when the stream failed.
bool text_fgets(char* buf, int size, FILE* stream, bool* error);

// The process's file mode creation mask, read without changing it (changing
// it, even for a moment, would race with other threads creating files).
mode_t current_umask();

// True when the path names a directory.
bool is_directory(const char* name);

// True when both paths name one existing file.
bool same_file(const char* a, const char* b);

// The path without its last extension: cut at the last '.' of the last path
// part ('/' and '\' both separate parts), unless that '.' is the part's first
// character ("q3.final.qxt" gives "q3.final", ".hidden.qxt" ".hidden" and
// ".hidden" itself).
std::string cut_extension(const std::string& path);
