// qx2wk1: the codes of the errors and warnings a conversion reports, and
// their texts.
#pragma once

#include "qx2wk1/export.h"

namespace qx2wk1 {

// 0 is success; every problem is a small negative number, named here after
// its mnemonic in lower case. The mnemonic is the key of the problem's text
// in the message catalogs, and what Result::mnemonic and Warning::mnemonic
// hold.
enum class ErrorCode : int {
    ok = 0,
    qxparse = -1,     // QXPARSE: the document cannot be parsed
    badfil = -2,      // BADFIL: a file cannot be opened, read or used
    eof = -3,         // EOF: the input ended early
    flsyser = -4,     // FLSYSER: out of memory
    system = -5,      // SYSTEM: the conversion system failed (a read, a write)
    flxsts = -6,      // FLXSTS: the file already exists
    version = -7,     // VERSION: a profile or document version the converter lacks
    notab = -8,       // NOTAB: a tab stop the tab set does not have
    nofont = -9,      // NOFONT: a font the profile does not have
    pastmarg = -10,   // PASTMARG: a position at or past the left margin
    noppd = -11,      // NOPPD: a PPD the profile does not have
    badjust = -12,    // BADJUST: a paragraph justification that is none
    badfontw = -13,   // BADFONTW: a font width of zero
    badtabt = -14,    // BADTABT: a tab type that is none
    badtabc = -15,    // BADTABC: too many tab stops
    usage = -16,      // USAGE: the conversion lacks an input or an output
    nosource = -17,   // NOSOURCE: the input document does not exist
    nohandler = -18,  // NOHANDLER: a command letter that names no command
    noqxcp = -19,     // NOQXCP: no profile beside the document
    qxcppars = -20,   // QXCPPARS: a profile line that cannot be read
    badlnsp = -21,    // BADLNSP: a line spacing of zero
    lnspgvsp = -22,   // LNSPGVSP: a line spacing above the vertical spacing
    badunit = -23,    // BADUNIT: a unit that is none
    samefont = -24,   // SAMEFONT: a change to the font in use
    badcolw = -25,    // BADCOLW: a column width of zero
    tworow = -26,     // TWOROW: two starts of one entity in a row
    nocells = -27,    // NOCELLS: the document yields no cell (a warning)
    longline = -28,   // LONGLINE: a profile line longer than the parser reads at once (a warning)
    rowlimit = -29,   // ROWLIMIT: cells past the sheet's last row were left out (a warning)
    collimit = -30,   // COLLIMIT: cells past the sheet's last column were left out (a warning)
};

// The mnemonic of a code ("QXPARSE"); "" for ok and for a number that is no
// code.
[[nodiscard]] QX2WK1_API const char* error_mnemonic(ErrorCode code);
// The error table's text of a code ("File or object does not exist"): the
// words a conversion shows when no catalog has the mnemonic. "" for a number
// that is no code.
[[nodiscard]] QX2WK1_API const char* error_text(ErrorCode code);

}  // namespace qx2wk1
