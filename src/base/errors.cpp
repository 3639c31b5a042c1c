#include "base/errors.h"

#include <cerrno>
#include <cstring>

namespace qx2wk1::detail {

const error_entry error_table[ERROR_TABLE_SIZE] = {
    {"Function completed successfully", nullptr},
    {"Qx text Parsing error encountered", "QXPARSE"},
    {"File or object does not exist", "BADFIL"},
    {"Unexpected end of file", "EOF"},
    {"System is out of memory", "FLSYSER"},
    {"Format conversion system falure", "SYSTEM"},
    {"File or object already exists", "FLXSTS"},
    {"Incompatible version of .@qx file/qx_text file or conversion program", "VERSION"},
    {"Tab stop does not exist in tab set", "NOTAB"},
    {"Font id not found in font list", "NOFONT"},
    {"Current x position at or past left margin", "PASTMARG"},
    {"PPD id not in document", "NOPPD"},
    {"Illeagal paragraph justification value", "BADJUST"},
    {"Font width is zero", "BADFONTW"},
    {"Illegal tab type", "BADTABT"},
    {"Maximum number of tabs exceeded", "BADTABC"},
    {"Usage: input document output document", "USAGE"},
    {"Source doucment does not exist", "NOSOURCE"},
    {"No handler for qx_txt command", "NOHANDLER"},
    {"Qxcp (.@qx) file does not exist", "NOQXCP"},
    {"Error parsing qxcp file", "QXCPPARS"},
    {"Line spacing is zero", "BADLNSP"},
    {"Line spacing is greater than vertical spacing", "LNSPGVSP"},
    {"Illegal unit type", "BADUNIT"},
    {"Font change to the same font", "SAMEFONT"},
    {"Column width of zero", "BADCOLW"},
    {"Two start entiities in a row", "TWOROW"},
    {"The document yields no cell", "NOCELLS"},
    {"A profile line is longer than 99 characters", "LONGLINE"},
    {"Cells past the sheet's last row were left out", "ROWLIMIT"},
    {"Cells past the sheet's last column were left out", "COLLIMIT"},
};

static const error_entry* entry_of(int16_t code) {
    int index = -static_cast<int>(code);
    if (index < 0 || index >= ERROR_TABLE_SIZE) return nullptr;
    return &error_table[index];
}

const char* error_mnemonic(int16_t code) {
    const error_entry* e = entry_of(code);
    return e != nullptr ? e->mnemonic : nullptr;
}

const char* error_description(int16_t code) {
    const error_entry* e = entry_of(code);
    return e != nullptr ? e->description : nullptr;
}

long run_state::warning_count() const {
    long n = 0;
    for (const warning_record& w : warnings) n += w.count;
    return n;
}

void fail(run_state& run, int16_t code, code_location where) {
    // A call cut short by a signal fails like any other; when the caller
    // asked the run to stop, that is what ends it.
    check_stop(run);
    run.fatal_code = code;
    run.fatal_origin = where;
    throw fatal_exit{code};
}

void fail_in_document(run_state& run, int16_t code, const std::string& detail, code_location where) {
    run.fatal_offset = run.input_position();
    run.error_detail = detail;
    fail(run, code, where);
}

void fail_at_line(run_state& run, int16_t code, const std::string& file, long long line,
                  const std::string& detail, code_location where) {
    run.fatal_file = file;
    run.fatal_line = line;
    run.error_detail = detail;
    fail(run, code, where);
}

// The record of a code, made when the code is first met.
static warning_record& record_of(run_state& run, int16_t code, bool* first) {
    run.last_warning = code;
    for (warning_record& w : run.warnings) {
        if (w.code == code) {
            w.count++;
            *first = false;
            return w;
        }
    }
    *first = true;
    return run.warnings.emplace_back(warning_record{code, 1, run.input_position(), {}, 0});
}

int16_t warn(run_state& run, int16_t code) {
    bool first;
    record_of(run, code, &first);
    return code;
}

int16_t warn_at_line(run_state& run, int16_t code, const std::string& file, long long line) {
    bool first;
    warning_record& w = record_of(run, code, &first);
    if (first) {
        w.first_offset = -1;
        w.file = file;
        w.line = line;
    }
    return code;
}

std::string input_label(const run_state& run) { return run.in_name == "-" ? "standard input" : run.in_name; }

std::string output_label(const run_state& run) {
    return run.out_name == "-" ? "standard output" : run.out_name;
}

std::string system_reason(int err) {
    char buf[256];
#ifdef __EMSCRIPTEN__
    // The C library of WebAssembly builds has the POSIX strerror_r, which
    // fills the buffer.
    return strerror_r(err, buf, sizeof buf) == 0 ? buf : "error " + std::to_string(err);
#else
    return strerror_r(err, buf, sizeof buf);
#endif
}

void fail_file(run_state& run, int16_t code, const std::string& path, int err, code_location where) {
    // A call that failed for want of memory says nothing about the file.
    if (err == ENOMEM) fail(run, ERR_FLSYSER, where);
    run.error_detail = path + ": " + system_reason(err);
    fail(run, code, where);
}

}  // namespace qx2wk1::detail
