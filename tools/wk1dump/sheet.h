// The worksheet as the views show it: its range, column widths, hidden
// columns, default format and cells, built from the records of a
// well-formed file.
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records.h"

namespace wk1 {

constexpr unsigned max_col = 255;   // IV
constexpr unsigned max_row = 8191;  // row 8192 as shown

enum class cell_type { label, number, integer, formula, blank };

struct cell {
    unsigned col = 0, row = 0;  // 0-based, as in the file
    unsigned char format = 0;   // the format byte
    cell_type type = cell_type::blank;
    double value = 0;  // numbers, integers and the stored result of a formula
    std::string text;  // a label's bytes, prefix included, without the closing 0x00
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

// Builds the worksheet. Fails, with the offset of the record, on a cell
// outside the worksheet's columns A..IV and rows 1..8192.
bool build(const std::vector<record>& records, worksheet& sheet, std::string& fault, size_t& fault_offset);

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

// Worksheet bytes as Unicode: ISO 8859-1, except 0xA0 which is U+0192 (the
// florin sign of the worksheet character set). With `for_display`, control
// bytes (below 0x20, 0x7F and 0x80..0x9F) become U+FFFD so that they cannot
// reach a terminal; otherwise every byte keeps its own code point.
std::u32string decode_text(const std::string& raw, bool for_display);
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(const std::u32string& text);

}  // namespace wk1
