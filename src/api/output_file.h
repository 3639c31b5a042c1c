// The output worksheet's file: where the writer's bytes go while a run goes
// on, and how the finished worksheet is put in place of the output path.
//
// A regular file (or a path that names none yet) is written to a file
// without a name in the output's folder (O_TMPFILE), or, where the file
// system has no such files, to a temporary file with a short name there. The
// finished file gets its permissions, its data is synced, and only then is
// it linked (or renamed) into place and the folder synced: a failed or
// interrupted run leaves an existing output as it was and nothing else, and
// a nameless file leaves nothing even when the process is killed. Outputs
// that are not regular files (a FIFO, a terminal, /dev/stdout) are written
// directly.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <semaphore>
#include <string>

#include "base/errors.h"
#include "qx2wk1/qx2wk1.h"

namespace qx2wk1::detail {

struct output_file {
    FILE* stream = nullptr;  // where the worksheet is written, while it is
    // What the output path named when the run began (links followed).
    bool exists = false;
    mode_t found_mode = 0;  // its type and permissions
    dev_t device = 0;       // its device, or its folder's (0: not known)
    ino_t inode = 0;
    int look_error = 0;  // the errno of the lookup, when it failed otherwise than ENOENT

    std::string target;     // the path the finished worksheet goes to
    int fd = -1;            // the file being written (nameless, or temp_path)
    std::string temp_path;  // the named temporary file, where there is one
    mode_t mode = 0;        // the permissions to give it before it is closed (0: it has them)
    bool direct = false;    // written straight to the output path

    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
};

// A stream of its own on one of the process's standard streams, so that
// closing it leaves the process's descriptor open. Failures are fatal.
FILE* standard_stream(run_state& run, int fd, const char* mode, const char* name);

// Looks the output path up once: what it names (links followed), or the
// state a caller found already. Reports nothing: output_open does.
void output_look(output_file& out, const std::string& path, const qx2wk1::PathState& known);

// True when the output path names an existing file of this device and inode.
bool output_is(const output_file& out, dev_t device, ino_t inode);

// Opens the stream for the output path ("-": standard output) looked up by
// output_look. umask is the process's, or -1 when not known. Failures are
// fatal (BADFIL, with the path and the system's reason). When make_turn is
// given, it is held while the output's file is made.
void output_open(run_state& run, output_file& out, const std::string& path, int umask,
                 std::binary_semaphore* make_turn = nullptr);

// Flushes and closes the stream, gives the file its permissions and, unless
// the commit is deferred (its caller syncs the file system), syncs its data.
// Failures are fatal (SYSTEM).
void output_close(run_state& run, output_file& out, bool defer);

// Puts the finished worksheet in place of the output path and syncs the
// folder; a deferred one stays as it is, for the caller to commit once its
// data is on disk. The last moment a stop keeps an existing worksheet as it
// was.
void output_commit(run_state& run, output_file& out, bool defer);

// Hands a finished, deferred worksheet over to the caller.
qx2wk1::PendingOutput output_release(output_file& out);

// Closes the stream and drops the file, if any.
void output_discard(output_file& out);

// Puts the file open as fd (or, when fd is -1, the named temporary file) in
// place of target: linked to it when replace is false and nothing is there,
// else linked to a hidden name beside it that is renamed over it. Returns 0
// or the errno of the failure (the target is then as it was).
int output_place(int fd, const std::string& temp_path, const std::string& target, bool replace);

// Gives a waiting worksheet its permissions and puts it in place of its
// target, as commit_pending does, but leaves its file open for
// discard_pending to close. Returns 0 or the errno of the failure; either
// way nothing is left to remove by name.
int place_pending(qx2wk1::PendingOutput& pending);

// Syncs the folder holding path: its entries then last. 0 or the errno.
int output_sync_folder(const std::string& path);

}  // namespace qx2wk1::detail
