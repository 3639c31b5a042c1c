// The worksheet as the views show it: its range, column widths, hidden
// columns, default format and cells, built record by record from the
// checked records of a file, as far as they were read.
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records.h"

namespace wk1 {

enum class cell_type { label, number, integer, formula, blank };

struct cell {
    unsigned col = 0, row = 0;  // 0-based, as in the file
    unsigned char format = 0;   // the format byte
    cell_type type = cell_type::blank;
    bool text_result = false;  // a formula whose stored result is text (in `text`)
    double value = 0;          // numbers, integers and the stored result of a formula
    // A label's bytes, prefix included, without the closing 0x00; a
    // formula's text result, from the STRING record after it.
    std::string text;
};

struct worksheet {
    bool has_range = false;  // a RANGE record that is not the empty range
    unsigned range_col1 = 0, range_row1 = 0, range_col2 = 0, range_row2 = 0;
    unsigned default_width = 9;                           // WINDOW1's column width, else 9
    unsigned char default_format = 0x71;                  // WINDOW1's format byte, else general
    std::map<unsigned, unsigned> widths;                  // COLW1 widths by column
    std::bitset<max_col + 1> hidden;                      // HIDCOL
    std::map<std::pair<unsigned, unsigned>, cell> cells;  // by (row, column); a later record replaces

    unsigned width(unsigned col) const;
    const cell* at(unsigned row, unsigned col) const;
};

// The layout that a record sets (RANGE, WINDOW1, COLW1, HIDCOL); other
// records leave the worksheet as it is.
void apply_layout(worksheet& sheet, const record& r);
// The cell of a BLANK, INTEGER, NUMBER, LABEL or FORMULA record; false for
// other records.
bool cell_of(const record& r, cell& c);
// Whether `r` is a STRING record for the cell of formula `f`, which holds the
// formula's text result; its text is then `text`.
bool string_result(const record& r, const cell& f, std::string& text);

// Builds a worksheet record by record: layout records change it, a cell
// record sets its cell (a later record for the same cell replaces it), and
// the STRING record right after a FORMULA gives the formula's text result.
class sheet_builder {
public:
    explicit sheet_builder(worksheet& sheet) : sheet_(sheet) {}
    void add(const record& r);

private:
    worksheet& sheet_;
    cell* formula_ = nullptr;  // the cell of the record before, when a FORMULA
};

// The worksheet of checked records, built at once. The reader has already
// refused what cannot be part of a worksheet, so this always succeeds; the
// fault arguments stay for callers written when it could fail.
bool build(const std::vector<record>& records, worksheet& sheet, std::string& fault, size_t& fault_offset);

// A cell shown as text: a label, or a formula whose result is text.
bool shows_text(const cell& c);

// "A".."IV" for columns 0..255; "B3" for column 1, row 2.
std::string column_name(unsigned col);
std::string address(unsigned col, unsigned row);
// Parses a column name (letters, either case); false when not one of A..IV.
bool parse_column(const std::string& name, unsigned& col);

// Label prefixes. The apostrophe takes the one space after it along, so the
// text is what a reader sees; the prefix and the text together are the
// label's bytes.
enum class align { left, right, center, repeat };
struct label_parts {
    std::string prefix;
    align how = align::left;
    std::string text;
};
label_parts split_label(const std::string& raw);
const char* align_name(align how);
// The text a cell shows: a label's parts, or a text result left-aligned.
label_parts text_of(const cell& c);

// Worksheet bytes as Unicode: ISO 8859-1, except 0xA0 which is U+0192 (the
// florin sign of the worksheet character set). With `for_display`, control
// bytes (below 0x20, 0x7F and 0x80..0x9F) become U+FFFD so that they cannot
// reach a terminal; otherwise every byte keeps its own code point.
std::u32string decode_text(const std::string& raw, bool for_display);
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(const std::u32string& text);

}  // namespace wk1
