// The output worksheet's file: where the writer's bytes go while a run goes
// on, and how the finished worksheet is put in place of the output path.
//
// A regular file (or a path that names none yet) is written to a temporary
// file beside it and renamed over it only when complete, so that a failed or
// interrupted run leaves an existing output as it was. Outputs that are not
// regular files (a FIFO, a terminal, /dev/stdout) are written directly.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "base/errors.h"

struct output_file {
    FILE* stream = nullptr;  // where the worksheet is written, while it is
    std::string target;      // the path the finished worksheet goes to
    std::string temp_path;   // the temporary file while it is written
    mode_t mode = 0;         // the permissions the finished file gets
};

// A stream of its own on one of the process's standard streams, so that
// closing it leaves the process's descriptor open. Failures are fatal.
FILE* standard_stream(base_ctx& cv, int fd, const char* mode, const char* name);

// Opens the stream for the output path ("-": standard output). Failures are
// fatal (BADFIL, with the path and the system's reason).
void output_open(base_ctx& cv, output_file& out, const std::string& path);

// Flushes and closes the stream; the data of a temporary file is synced to
// disk first, unless the commit is deferred (its caller syncs it). Failures
// are fatal (SYSTEM).
void output_close(base_ctx& cv, output_file& out, bool defer);

// Puts the finished worksheet in place of the output path; a deferred one
// stays in its temporary file, for the caller to commit after syncing it.
// The last moment a stop keeps an existing worksheet as it was.
void output_commit(base_ctx& cv, output_file& out, bool defer);

// Closes the stream and removes the temporary file, if any.
void output_discard(output_file& out);
