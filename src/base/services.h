// Checked run-time services: file operations that report their own failures
// (fatal ones end the run), and small helpers on paths.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "base/errors.h"

namespace qx2wk1::detail {

// Closes a stream when its owner goes.
struct file_closer {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using unique_file = std::unique_ptr<FILE, file_closer>;

// Opens a file for reading, as open_for_reading does; a failure (a
// directory among them) ends the run with BADFIL.
FILE* open_file(run_state& run, const char* name);
// Opens a file for reading, one of the run's cached streams when it has
// them, looking its path up once; nullptr with errno when it cannot be
// opened. A directory opens on Linux but holds nothing to read: it is
// refused with EISDIR.
FILE* open_for_reading(run_state& run, const char* name);
// Closes a stream (one of the run's cached streams goes back to the cache);
// a failure ends the run with SYSTEM.
void close_file(run_state& run, FILE* stream);
// Closes a stream whose failures no longer matter (one read to its end, or
// a run's leftover), handing a cached one back to the cache.
void drop_stream(run_state& run, unique_file& stream);
// The descriptor under a stream, a cached one's among them.
int stream_descriptor(const run_state& run, FILE* stream);

// Reads one line as a DOS text-mode stream delivers it ("\r\n" becomes "\n")
// into buf, at most size - 1 characters. False when there was no further
// line (buf is then unchanged). A read error ends the run. *taken, when
// given, gets the bytes the line took from the stream.
bool read_text_line(run_state& run, char* buf, int size, FILE* stream, size_t* taken = nullptr);
// The line reader behind read_text_line, without reports: false when no
// character could be read; *error is set when the stream failed. *length,
// when given, gets the number of characters read into buf (NUL bytes among
// them); *taken the bytes taken from the stream ("\r\n" is two).
bool text_fgets(char* buf, int size, FILE* stream, bool* error, size_t* length = nullptr,
                size_t* taken = nullptr);

// Writes to an output stream named name in messages; a failure ends the run
// with the file and the system's reason.
void write_bytes(run_state& run, FILE* out, const void* buf, size_t count, const std::string& name);

// Writes size bytes to fd, going on after short writes and interruptions:
// the bytes written, fewer only when a write failed (errno says why).
size_t write_fully(int fd, const char* buf, size_t size);

// Copies the rest of from (read from its start) to out, looking at the stop
// flag between blocks; a read failure ends the run with SYSTEM. The blocks
// go through buffer when one is given.
void copy_stream(run_state& run, FILE* from, FILE* out, const std::string& out_name,
                 std::span<char> buffer = {});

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

// A private temporary file in the folder, without a name on disk, open for
// reading and writing; a failure ends the run naming the folder.
FILE* nameless_stream(run_state& run, const std::string& folder);
// The same for a spool that is written, then read once from its start: a
// stream of the run's cache when it has one.
FILE* spool_stream(run_state& run, const std::string& folder);

}  // namespace qx2wk1::detail
