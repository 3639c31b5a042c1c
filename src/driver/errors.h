// Error codes, the error table and the one error reporter.
#pragma once
#include <cstdint>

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

// Thrown by the fatal path once the error has been shown; the run's entry
// point catches it, removes the run's temporary files and returns 255.
struct fatal_exit {
    int16_t code;
};

// Reports an error. Severity 1 shows the fatal display and does not return
// (it throws fatal_exit); any other severity returns the code unchanged.
int16_t report_error(int16_t severity, const char* origin, int16_t code);

// Shows the catalog text of the code with the continue prompt, waits for a key
// when someone can press one, and ends the run.
[[noreturn]] void fatal_error_screen(int16_t code);

// The mnemonic and description of a code, or null for a code outside the table.
const char* error_mnemonic(int16_t code);
const char* error_description(int16_t code);

// Test hook: the last non-fatal report (origin and code), how many were made,
// and the code of the fatal error that ended the run (0 if none).
struct error_log_state {
    const char* last_origin;
    int16_t last_code;
    long count;
    int16_t fatal_code;
};
extern error_log_state error_log;
void errors_reset();
