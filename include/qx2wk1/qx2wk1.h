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

// How a conversion shows its status line and errors on standard error.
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

struct Progress {
    int percent = 0;  // of the input read
    long long bytes_read = 0;
    long long bytes_total = 0;  // the input's size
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
    Display display = Display::silent;
    // Called whenever the progress figure changes.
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
};

constexpr int EXIT_DONE = 0;           // written in full
constexpr int EXIT_DROPPED_CELLS = 1;  // written, cells past the sheet's limits left out
constexpr int EXIT_FATAL = 255;        // failed; an existing output is left as it was

// A finished worksheet waiting in its temporary file (Options.defer_commit).
struct PendingOutput {
    std::string temp_path;  // empty: nothing waits
    std::string target;     // the path it is renamed to
    unsigned mode = 0;      // the permissions the finished file gets
};

// A kind of problem a conversion met in the document and carried on from.
struct Warning {
    int code = 0;                 // the negative code of the problem
    std::string mnemonic;         // e.g. "NOPPD"
    long count = 0;               // how often it was met
    long long first_offset = -1;  // where in the input it was met first (-1: not in the document)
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
    long error_line = -1;         // its line, from 1 (-1: not known)
    long error_column = 0;        // its column, from 1 (0: not known)
    std::vector<Warning> warnings;
    int stopped = 0;        // the stop flag's value when the run was stopped
    PendingOutput pending;  // with Options.defer_commit: the worksheet to commit

    ErrorCode error() const { return static_cast<ErrorCode>(error_code); }
};

// Runs one conversion.
QX2WK1_API Result convert(const Options& options);

// Puts a pending worksheet in place of its target: gives it its permissions
// and renames it over the target. Its data must be on disk already (fsync of
// the file, or syncfs of its file system). Returns 0, or the errno of the
// step that failed, after which the temporary file is removed. Either way
// the pending output is cleared.
QX2WK1_API int commit_pending(PendingOutput& pending);
// Removes a pending worksheet's temporary file and clears it.
QX2WK1_API void discard_pending(PendingOutput& pending);

}  // namespace qx2wk1

// Conversions from and to memory, with settings that can grow.
#include "qx2wk1/converter.h"  // IWYU pragma: export
