#include "writer/sinks/text.h"

namespace qx2wk1::detail {

void append_label_utf8(std::string& out, const unsigned char* bytes, size_t n, bool controls_replaced) {
    for (size_t i = 0; i < n; i++) {
        // Printable ASCII, the bulk of any label, goes in runs.
        size_t run = i;
        while (run < n && bytes[run] >= 0x20 && bytes[run] < 0x80) run++;
        if (run > i) {
            out.append(reinterpret_cast<const char*>(bytes + i), run - i);
            i = run - 1;
            continue;
        }
        const unsigned char b = bytes[i];
        if (b < 0x20 && controls_replaced) {
            out += "\xEF\xBF\xBD";  // U+FFFD
        } else if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b == 0xA0) {
            out += "\xC6\x92";  // U+0192, which the character translation writes as 0xA0
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

label_align align_of_prefix(unsigned char prefix) {
    if (prefix == '"') return label_align::right;
    if (prefix == '^') return label_align::centre;
    return label_align::left;
}

std::string number_format_code(uint8_t format) {
    const unsigned kind = (format >> 4) & 0x07;
    const unsigned decimals = format & 0x0F;
    const std::string places = decimals > 0 ? "." + std::string(decimals, '0') : "";
    switch (kind) {
        case 0: return "0" + places;                                     // fixed
        case 2: return "$#,##0" + places + "_);($#,##0" + places + ")";  // currency
        case 3: return "0" + places + "%";                               // percent
        case 4: return "#,##0" + places + "_);(#,##0" + places + ")";    // comma
        case 1: return "0" + places + "E+00";                            // scientific
        default: return "";                                              // general
    }
}

}  // namespace qx2wk1::detail
