// What the XLSX and CSV sheets make of a WK1 cell: label bytes as UTF-8, the
// alignment of a label's prefix, and number format codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx2wk1::detail {

// Appends the label bytes as UTF-8: bytes below 0x80 as they are (control
// characters too), from 0x80 up the worksheet character set (ISO 8859-1,
// except 0xA0, the florin sign U+0192).
void append_label_utf8(std::string& out, const unsigned char* bytes, size_t n);

// Appends UTF-8 text as the character data of an XML element of a workbook:
// '&', '<' and '>' as entities; the control characters XML cannot hold
// (0x01-0x08, 0x0B-0x1F) as the workbook's escapes _xHHHH_, and the '_' that
// begins text of that form as _x005F_, so that a reader gives every
// character back as it was. TAB and LF stay as they are.
void append_xml_text(std::string& out, std::string_view text);
// Whether the text's first or last character is white space, which XML keeps
// only when told to (xml:space="preserve").
bool xml_space_matters(std::string_view text);

enum class label_align : uint8_t { left, right, centre };
// The alignment a label prefix character asks for: ' left, " right, ^ centre.
label_align align_of_prefix(unsigned char prefix);

// The shortest text that reads back as v, as std::to_chars(buf, last, v)
// writes it (room for 32 characters at least); returns its end. The count
// of decimals v was written with makes it quick; any other count gives the
// same text, only slower.
char* shortest_number_text(char* buf, char* last, double v, int decimals);

// The spreadsheet number format code of a WK1 format byte ("" for general).
std::string number_format_code(uint8_t format);

}  // namespace qx2wk1::detail
