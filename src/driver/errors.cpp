#include "driver/errors.h"

#include <cstring>
#include <string>

#include "console/catalog.h"
#include "console/console.h"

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
};

error_log_state error_log = {nullptr, 0, 0, 0};

void errors_reset() { error_log = {nullptr, 0, 0, 0}; }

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

int16_t report_error(int16_t severity, const char* origin, int16_t code) {
    if (severity == SEV_FATAL) fatal_error_screen(code);
    error_log.last_origin = origin;
    error_log.last_code = code;
    error_log.count++;
    return code;
}

// Clears 78 columns of a row from column 1 and leaves the cursor at column 1.
static void clear_line(int16_t row) {
    con_goto(row, 1);
    for (int i = 0; i < 78; i++) con_putc(' ');
    con_goto(row, 1);
}

void fatal_error_screen(int16_t code) {
    error_log.fatal_code = code;
    con_open();
    clear_line(3);
    const char* mnemonic = error_mnemonic(code);
    const char* text = mnemonic != nullptr ? catalog_lookup(mnemonic) : nullptr;
    if (text != nullptr) {
        con_bright();
        con_puts(text);
        con_normal();
    }
    clear_line(2);
    con_bright();
    const char* prompt = catalog_lookup("CONTINUE");
    if (prompt != nullptr) con_puts(prompt);
    con_normal();

    // A user always learns what went wrong: without a catalog text the line
    // on standard error names the error from the table.
    std::string message;
    if (text != nullptr) {
        message = text;
    } else {
        const char* description = error_description(code);
        message = description != nullptr ? description : "Unknown error";
        if (mnemonic != nullptr) message += std::string(" (") + mnemonic + ")";
    }
    present_fatal(message.c_str());
    if (presenter_waits_for_key()) con_wait_key();
    con_close();
    throw fatal_exit{code};
}
