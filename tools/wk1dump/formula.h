// A FORMULA record's code as text. The code is postfix: operands (numbers,
// integers, strings, cell references and ranges) are pushed, and operators
// and @functions take theirs from the top; a return ends it.
#pragma once

#include <cstddef>
#include <string>

namespace wk1 {

// The formula as a worksheet shows it, without the leading '+' of entry:
// "B4*2+$C$1", "@SUM(A1..A5)", "@IF(A1>0,\"yes\",\"no\")". A reference is
// absolute ($) or relative to the cell at `col`, `row`; a relative row has
// 13 bits in a WK1 file and 11 in a WKS one (BOF version 0x0404), the
// worksheet's rows wrapping as they do in the program that wrote it.
// Parentheses are those of the code, and any more that the order of its
// operators needs. An opcode this tool does not know, or an operand cut off
// by the end of the code, ends the text as "op 0xNN" ("op 0xNN cut off"),
// after what was read before it, and a code that would make a text of more
// than a million characters is cut off as "(formula text too long)"; string
// constants keep their worksheet bytes.
std::string formula_text(const unsigned char* code, size_t size, unsigned col, unsigned row,
                         unsigned version);

}  // namespace wk1
