// Error codes, the error table and the one error reporter.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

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
};

constexpr int ERROR_TABLE_SIZE = 27;

struct error_entry {
    const char* description;
    const char* mnemonic;  // null for code 0
};

// Indexed by the negated code.
extern const error_entry error_table[ERROR_TABLE_SIZE];

// Severity 1 ends the run; 2 and 3 only hand the code back.
enum : int16_t { SEV_FATAL = 1, SEV_STATUS = 2, SEV_INPUT = 3 };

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

// The error record of one conversion: the last non-fatal report (origin and
// code), how many were made, and the code of the fatal error that ended the
// run (0 if none).
struct error_log_state {
    const char* last_origin = nullptr;
    int16_t last_code = 0;
    long count = 0;
    int16_t fatal_code = 0;
};

// The part of a conversion every layer shares: its error record and the
// paths it was given. The state of each higher layer builds on it.
struct base_ctx {
    error_log_state error_log;
    std::string in_name;   // the input document's path as given
    std::string out_name;  // the output worksheet's path as given
    // Nonzero when the caller wants the run to stop; looked at between blocks
    // of work.
    const std::atomic<int>* stop = nullptr;
    // What a fatal error was about, when a file is to blame: its path and
    // the system's reason ("docs/a.qxt: No such file or directory").
    std::string error_detail;

    base_ctx() = default;
    base_ctx(const base_ctx&) = delete;
    base_ctx& operator=(const base_ctx&) = delete;
};

// Reports an error. Severity 1 records the code and throws fatal_exit; any
// other severity is recorded and the code is handed back unchanged.
int16_t report_error(base_ctx& cv, int16_t severity, const char* origin, int16_t code);

// A fatal report about a file: records the path and the system's reason for
// errno value err, then reports the code (and does not return).
int16_t report_file_error(base_ctx& cv, const char* origin, int16_t code, const std::string& path, int err);
// The system's text for an errno value.
std::string system_reason(int err);

// Ends the run with run_stopped when the caller asked it to stop.
inline void check_stop(const base_ctx& cv) {
    if (cv.stop != nullptr) {
        int v = cv.stop->load(std::memory_order_relaxed);
        if (v != 0) throw run_stopped{v};
    }
}

// The mnemonic and description of a code, or null for a code outside the table.
const char* error_mnemonic(int16_t code);
const char* error_description(int16_t code);
