// Numbers as a spreadsheet shows them in their cells, by the WK1 format byte:
// bit 7 protection, bits 4-6 the kind (0 fixed, 1 scientific, 2 currency,
// 3 percent, 4 comma, 7 special), bits 0-3 the decimals, or for the special
// kind which one (+/-, general, dates, times, text, hidden, default).
#pragma once

#include <string>

namespace wk1 {

unsigned format_kind(unsigned char fmt);
unsigned format_decimals(unsigned char fmt);  // bits 0-3
bool format_protected(unsigned char fmt);
bool format_has_decimals(unsigned char fmt);  // kinds 0-4
const char* format_name(unsigned char fmt);   // "fixed", "currency", "general", "default", ...

// The format a cell is shown with: its own, or the worksheet's default
// format when the cell has the "default" format.
unsigned char effective_format(unsigned char fmt, unsigned char default_format);

// The text of a number cell in a column `width` characters wide, to be
// right-aligned: the formatted number followed by one blank column, which a
// closing parenthesis of a negative currency or comma figure takes, so that
// the digits of a column line up. A number that does not fit, or a date out
// of range, fills the width with asterisks; the hidden format gives "".
// Rounding is half away from zero on the number's shortest decimal form.
std::string number_cell_text(double value, unsigned char fmt, unsigned width);

}  // namespace wk1
