// The fatal-error display: the catalog text of the error and the continue
// prompt on the screen, and the message for the user.
#include <string>

#include "base/errors.h"
#include "console/catalog.h"
#include "console/console.h"

namespace qx2wk1::detail {

// Clears 78 columns of a row from column 1 and leaves the cursor at column 1.
static void clear_line(console_state& cv, int16_t row) {
    con_goto(cv, row, 1);
    for (int i = 0; i < 78; i++) con_putc(cv, ' ');
    con_goto(cv, row, 1);
}

std::string fatal_error_screen(console_state& cv, const run_state& run, int16_t code) {
    con_open(cv);
    clear_line(cv, 3);
    const char* mnemonic = error_mnemonic(code);
    const char* text = mnemonic != nullptr ? catalog_text(cv, mnemonic) : nullptr;
    // Memory can run out before or while the catalogs load: that message
    // comes from the built-in catalog then.
    char builtin[CATALOG_TEXT_MAX + 1];
    if (text == nullptr && code == ERR_FLSYSER && builtin_catalog_text(mnemonic, builtin, sizeof builtin))
        text = builtin;
    if (text != nullptr) {
        con_bright(cv);
        con_puts(cv, text);
        con_normal(cv);
    }
    clear_line(cv, 2);
    con_bright(cv);
    const char* prompt = catalog_text(cv, "CONTINUE");
    if (prompt != nullptr) con_puts(cv, prompt);
    con_normal(cv);

    // A user always learns what went wrong: without a catalog text the line
    // on standard error names the error from the table.
    std::string message;
    if (!run.fatal_file.empty()) {
        // "report.qxt:12:5: ", "report.@qx:14: ": where in the file.
        message = run.fatal_file;
        if (run.fatal_line > 0) message += ":" + std::to_string(run.fatal_line);
        if (run.fatal_line > 0 && run.fatal_column > 0) message += ":" + std::to_string(run.fatal_column);
        message += ": ";
    }
    if (!run.error_detail.empty()) {
        // What the run found wrong (a file's path and the system's reason, a
        // PPD's id) says more than the catalog's general words.
        message += run.error_detail;
    } else if (text != nullptr) {
        message += text;
    } else {
        const char* description = error_description(code);
        message += description != nullptr ? description : "Unknown error";
        if (mnemonic != nullptr) message += std::string(" (") + mnemonic + ")";
    }
    con_close(cv);
    return message;
}

}  // namespace qx2wk1::detail
