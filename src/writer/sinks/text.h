// What the XLSX and CSV sheets make of a WK1 cell: label bytes as UTF-8, the
// alignment of a label's prefix, and number format codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx2wk1::detail {

// Appends the label bytes as UTF-8: bytes below 0x80 as they are, from 0x80
// up the worksheet character set (ISO 8859-1, except 0xA0, the florin sign
// U+0192). Control characters below 0x20 become U+FFFD when controls_replaced.
void append_label_utf8(std::string& out, const unsigned char* bytes, size_t n, bool controls_replaced);

enum class label_align : uint8_t { left, right, centre };
// The alignment a label prefix character asks for: ' left, " right, ^ centre.
label_align align_of_prefix(unsigned char prefix);

// The spreadsheet number format code of a WK1 format byte ("" for general).
std::string number_format_code(uint8_t format);

}  // namespace qx2wk1::detail
