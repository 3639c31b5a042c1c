// qx2wk1: converts qx_text documents into worksheets.
//
// The library keeps all state of a conversion in one object that lives for
// the call, so conversions may run at the same time in different threads.
// It reads no environment variables and exits nothing: the caller fills the
// options, and gets the result back.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx2wk1/error_codes.h"
#include "qx2wk1/export.h"
#include "qx2wk1/version.h"

namespace qx2wk1 {

// Message catalogs, loaded once and shared read-only by any number of
// conversions.
struct Catalogs;

struct CatalogLoad {
    std::shared_ptr<const Catalogs> catalogs;
    bool ok = true;       // false when a catalog file was missing or malformed
    std::string problem;  // then which one and what is wrong ("PATH: line N: ...")
};

// Loads "bmenus.msg" from the first of home_dirs that holds it and "udf.msg"
// from the first of convert_dirs that holds it (each folder used as given,
// with its trailing '/'); a catalog found in no folder is the built-in copy
// of the shipped one.
[[nodiscard]] QX2WK1_API CatalogLoad load_catalogs(const std::vector<std::string>& home_dirs,
                                                   const std::vector<std::string>& convert_dirs);

// How a program shows a conversion on standard error. The library itself
// shows nothing and reads no key: it hands the status line to
// Options.progress and the error and warnings back in the Result. Kept for
// programs that name it; Options.display is no longer read.
enum class Display {
    silent,     // nothing at all
    plain,      // no status line; an error is one line
    terminal,   // the status line redrawn in place; an error waits for a key
    automatic,  // terminal when standard error is one, else plain
};

// The worksheet formats: WK1 (the default), XLSX and CSV (RFC 4180, UTF-8).
enum class Format { wk1, xlsx, csv };

// The format an output's name asks for: ".xlsx" or ".csv" (any case), else
// WK1.
QX2WK1_API Format format_for_path(const std::string& path);
// The file name extension of a format, without the dot: "wk1", "xlsx", "csv".
QX2WK1_API const char* extension_of(Format format);
// The format named by a word ("wk1", "xlsx", "csv", any case); false when
// the word names none.
QX2WK1_API bool format_named(const std::string& word, Format* format);
// Every format with a line about it, in the order of Format.
struct FormatInfo {
    Format format;
    std::string name;     // as format_named takes it, and the file name extension
    std::string summary;  // what it is, in a few words
};
QX2WK1_API std::vector<FormatInfo> formats();
// The names of the formats for a message: "wk1, xlsx or csv".
QX2WK1_API std::string format_choices();

struct Progress {
    int percent = 0;  // of the input read (0 when its size is not known)
    long long bytes_read = 0;
    long long bytes_total = 0;  // the input's size, -1 when not known (a pipe)
    // The status line composed from the catalogs' words, for a program to
    // draw: the document's name and the percentage, or the bytes read.
    std::string status_line;
};

// What a caller has already found out about a path, so that the run does not
// ask the system again (a batch looks at every input and output while it
// plans). Unknown, the run looks the path up itself.
struct PathState {
    bool known = false;
    bool exists = false;
    unsigned mode = 0;  // as lstat gives it for an output, stat for an input: type and permissions
    // The file's device and inode; for an output that does not exist yet,
    // the device of the folder it would be made in (0: not known).
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

struct Options {
    std::string input;    // the qx_text document
    std::string output;   // the worksheet to write
    std::string profile;  // empty: beside the input (its name without the extension, + ".@qx", else ".@tf")
    Format format = Format::wk1;

    // Catalogs: shared ones when given, else loaded as load_catalogs does
    // from these folders (none: the built-in catalogs).
    std::shared_ptr<const Catalogs> catalogs;
    std::vector<std::string> home_dirs;
    std::vector<std::string> convert_dirs;

    // The two settings: text inserted at every entry field ("0x" followed by
    // upper-case hex digits gives bytes), and the switch whose value "OFF"
    // keeps every cell protected. Unset when empty.
    std::optional<std::string> insert_text;
    std::optional<std::string> protect_switch;

    std::string temp_dir = "/tmp";  // where the cell spool goes
    // CSV: a label whose text begins with '=', '+', '-', '@', TAB or CR gets a
    // leading "'", so that a spreadsheet opening the file takes it for text,
    // never for a formula (for CSV of documents from elsewhere). Off: every
    // label as it is.
    bool csv_safe = false;
    // No longer read: the library shows nothing.
    Display display = Display::silent;
    // Called once the input and its profile are open (the first call), then
    // whenever the progress figure changes.
    std::function<void(const Progress&)> progress;
    // When set and nonzero (a signal handler may store into it), the run
    // stops at the next block of input, leaving an existing output as it
    // was and no temporary file.
    const std::atomic<int>* stop = nullptr;
    // When set, a worksheet written through a temporary file is neither
    // synced to disk nor renamed: Result.pending names it, and the caller
    // puts it in place with commit_pending once its data is on disk (one
    // sync of the file system for many outputs) or drops it with
    // discard_pending.
    bool defer_commit = false;

    // Known already: the input's and the output's state, and the process's
    // umask (-1: read when a file needs it).
    PathState input_state;
    PathState output_state;
    int umask = -1;
};

constexpr int EXIT_DONE = 0;           // written in full
constexpr int EXIT_DROPPED_CELLS = 1;  // written, cells past the sheet's limits left out
constexpr int EXIT_FATAL = 255;        // failed; an existing output is left as it was

// A finished worksheet waiting for its commit (Options.defer_commit): a file
// without a name, open as fd, or where the file system has no such files a
// temporary file with a name.
struct PendingOutput {
    std::string temp_path;          // the named temporary file, if any
    std::string target;             // the path it is put in place of
    unsigned mode = 0;              // the permissions commit_pending gives it (0: it has them already)
    int fd = -1;                    // the open file (-1: none; a named one is then found by its name)
    bool replace = false;           // the target existed when the run began
    unsigned long long device = 0;  // the file system it is on (0: not known)

    bool waiting() const { return fd >= 0 || !temp_path.empty(); }
};

// A kind of problem a conversion met and carried on from.
struct Warning {
    int code = 0;                 // the negative code of the problem
    std::string mnemonic;         // e.g. "NOPPD"
    long count = 0;               // how often it was met
    long long first_offset = -1;  // where in the input it was met first (-1: not in the document)
    // What to tell the user, for the warnings a user is told of ("" for the
    // others, only counted): cells left out, "report.qxt: the document yields
    // no cell: ...", "report.@qx:14: the line is over 99 characters ...".
    std::string message;
};

struct Result {
    int status = EXIT_DONE;
    long cells_written = 0;
    long cells_dropped_rows = 0;  // past the last row
    long cells_dropped_cols = 0;  // past the last column
    int error_code = 0;           // 0, or the negative code of the error
    std::string mnemonic;         // the error's mnemonic, e.g. "BADFIL"
    std::string message;          // the text shown for the error
    long long error_offset = -1;  // where in the input the error was met (-1: not in the document)
    // The line and column (in bytes) of the error, from 1: in the input when
    // error_offset is set, else in the profile (column 0); 0 when the error
    // is at no place in a file's text.
    long long error_line = 0;
    long long error_column = 0;
    std::vector<Warning> warnings;
    int stopped = 0;        // the stop flag's value when the run was stopped
    PendingOutput pending;  // with Options.defer_commit: the worksheet to commit

    ErrorCode error() const { return static_cast<ErrorCode>(error_code); }
};

// Runs one conversion.
QX2WK1_API Result convert(const Options& options);

// Puts a pending worksheet in place of its target: gives it its permissions,
// then links it into place (a target that exists is replaced at once, by a
// rename). Its data must be on disk already (fsync of the file, or syncfs of
// its file system); the folder's new entry is not synced here. Returns 0, or
// the errno of the step that failed, after which the worksheet is dropped.
// Either way the pending output is cleared.
QX2WK1_API int commit_pending(PendingOutput& pending);
// Drops a pending worksheet (closes it, removes its temporary file) and
// clears it.
QX2WK1_API void discard_pending(PendingOutput& pending);

}  // namespace qx2wk1

// Conversions from and to memory, with settings that can grow.
#include "qx2wk1/converter.h"  // IWYU pragma: export
