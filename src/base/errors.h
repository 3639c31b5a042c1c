// Error codes, their texts, and the record of what went wrong in one run:
// fatal reports end the run by throwing, warnings are counted for the result.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace qx2wk1::detail {

class stream_cache;

// Where in the code a fatal error was raised. std::source_location where the
// compiler has it; elsewhere (clang before 15 with this standard library) the
// same facts from the builtins it is made of.
#if defined(__cpp_lib_source_location)
using code_location = std::source_location;
#else
struct code_location {
    static constexpr code_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE()) {
        code_location l;
        l.file_ = file;
        l.function_ = function;
        l.line_ = line;
        return l;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr const char* function_name() const { return function_; }
    constexpr unsigned line() const { return line_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    unsigned line_ = 0;
};
#endif

// Error codes: 0 is success, every failure is a small negative number whose
// mnemonic is the key of its message in the catalog.
enum : int16_t {
    ERR_OK = 0,
    ERR_QXPARSE = -1,
    ERR_BADFIL = -2,
    ERR_EOF = -3,
    ERR_FLSYSER = -4,
    ERR_SYSTEM = -5,
    ERR_FLXSTS = -6,
    ERR_VERSION = -7,
    ERR_NOTAB = -8,
    ERR_NOFONT = -9,
    ERR_PASTMARG = -10,
    ERR_NOPPD = -11,
    ERR_BADJUST = -12,
    ERR_BADFONTW = -13,
    ERR_BADTABT = -14,
    ERR_BADTABC = -15,
    ERR_USAGE = -16,
    ERR_NOSOURCE = -17,
    ERR_NOHANDLER = -18,
    ERR_NOQXCP = -19,
    ERR_QXCPPARS = -20,
    ERR_BADLNSP = -21,
    ERR_LNSPGVSP = -22,
    ERR_BADUNIT = -23,
    ERR_SAMEFONT = -24,
    ERR_BADCOLW = -25,
    ERR_TWOROW = -26,
    // Warnings the user is told of.
    ERR_NOCELLS = -27,   // the document yields no cell
    ERR_LONGLINE = -28,  // a profile line longer than the parser's line
    ERR_ROWLIMIT = -29,  // cells past the sheet's last row left out
    ERR_COLLIMIT = -30,  // cells past the sheet's last column left out
};

constexpr int ERROR_TABLE_SIZE = 31;

struct error_entry {
    const char* description;
    const char* mnemonic;  // null for code 0
};

// Indexed by the negated code.
extern const error_entry error_table[ERROR_TABLE_SIZE];

// The mnemonic and description of a code, or null for a code outside the table.
const char* error_mnemonic(int16_t code);
const char* error_description(int16_t code);

// Thrown by a fatal report. The conversion that runs the code catches it,
// shows the error and ends the run; unwinding closes and removes whatever
// the run had open.
struct fatal_exit {
    int16_t code;
};

// Thrown when the caller asked the run to stop (a signal, say): the run ends
// at once, like a fatal error but without one to show.
struct run_stopped {
    int value;  // what the caller's stop flag held
};

// A kind of problem the run met and carried on from: how often, and where in
// the input it was first met (-1 when not in the document); for a problem
// in another file (the profile), that file and its line.
struct warning_record {
    int16_t code = 0;
    long count = 0;
    long long first_offset = -1;
    std::string file;
    long long line = 0;
};

// What every layer of one run shares: the paths it was given, the caller's
// stop flag, and the record of its errors and warnings.
struct run_state {
    std::string in_name;   // the input document's path as given
    std::string out_name;  // the output worksheet's path as given
    // Nonzero when the caller wants the run to stop; looked at between blocks
    // of work.
    const std::atomic<int>* stop = nullptr;
    // Streams kept from one run to the next by the caller (null: each file
    // gets a stream of its own).
    stream_cache* streams = nullptr;

    // The reader's count of input bytes taken, so that a report made while
    // the document is read knows where it is (null before the document).
    const long long* input_offset = nullptr;

    // Warnings by code, in the order first met.
    std::vector<warning_record> warnings;
    int16_t last_warning = 0;  // the code of the latest warning

    // The fatal error that ended the run: its code, where in the code it was
    // raised, the input position when the document is to blame (-1 when
    // not), and what it was about when a file is to blame ("docs/a.qxt: No
    // such file or directory").
    int16_t fatal_code = 0;
    code_location fatal_origin;
    long long fatal_offset = -1;
    std::string error_detail;
    // Where in a file's text the fatal error was met, when one is to blame:
    // the file as messages name it, its line and column from 1 (0: none).
    // Then error_detail, when set, is what is wrong there.
    std::string fatal_file;
    long long fatal_line = 0;
    long long fatal_column = 0;

    run_state() = default;
    run_state(const run_state&) = delete;
    run_state& operator=(const run_state&) = delete;

    // The current input position, -1 outside the document.
    long long input_position() const { return input_offset != nullptr ? *input_offset : -1; }
    // Warnings of all kinds so far.
    long warning_count() const;
};

// Ends the run with the fatal error code.
[[noreturn]] void fail(run_state& run, int16_t code, code_location where = code_location::current());
// A fatal error about a file: records the path and the system's reason for
// errno value err (a want of memory is reported as such), then fails.
[[noreturn]] void fail_file(run_state& run, int16_t code, const std::string& path, int err,
                            code_location where = code_location::current());
// A fatal error in the document at the input position where it was met;
// detail, when given, says what is wrong there.
[[noreturn]] void fail_in_document(run_state& run, int16_t code, const std::string& detail = {},
                                   code_location where = code_location::current());
// A fatal error at a line of a file (the profile's): what is wrong there.
[[noreturn]] void fail_at_line(run_state& run, int16_t code, const std::string& file, long long line,
                               const std::string& detail, code_location where = code_location::current());

// Records a problem the run carries on from, and hands the code back.
int16_t warn(run_state& run, int16_t code);
// The same for a problem at a line of a file other than the document (the
// profile's); the first one met is kept.
int16_t warn_at_line(run_state& run, int16_t code, const std::string& file, long long line);

// The input's and the output's names in messages: the path as given, or
// "standard input" and "standard output" for "-".
std::string input_label(const run_state& run);
std::string output_label(const run_state& run);

// The system's text for an errno value.
std::string system_reason(int err);

// Ends the run with run_stopped when the caller asked it to stop.
inline void check_stop(const run_state& run) {
    if (run.stop != nullptr) {
        int v = run.stop->load(std::memory_order_relaxed);
        if (v != 0) throw run_stopped{v};
    }
}

}  // namespace qx2wk1::detail
