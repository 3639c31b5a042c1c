#include "writer/sinks/text.h"

namespace qx2wk1::detail {

void append_label_utf8(std::string& out, const unsigned char* bytes, size_t n) {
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
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b == 0xA0) {
            out += "\xC6\x92";  // U+0192, which the character translation writes as 0xA0
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether the text at i reads as an escape _xHHHH_.
bool escape_at(std::string_view text, size_t i) {
    if (text.size() - i < 7 || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    for (size_t k = i + 2; k < i + 6; k++)
        if (!is_hex(text[k])) return false;
    return true;
}

}  // namespace

void append_xml_text(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); i++) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '\t':
            case '\n': out.push_back(static_cast<char>(c)); continue;
            default: break;
        }
        if (c < 0x20 || (c == '_' && escape_at(text, i))) {
            out += "_x00";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
            out.push_back('_');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

bool xml_space_matters(std::string_view text) {
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !text.empty() && (white(text.front()) || white(text.back()));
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
