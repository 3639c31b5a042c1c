#include "writer/sinks/text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace qx2wk1::detail {

namespace {

constexpr double POW10[18] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                              1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
constexpr uint64_t POW10_INT[18] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL};

// The count of decimal digits of m (1 for 0): the bit width gives the
// count's floor of the logarithm, or one more, which one comparison settles.
int digit_count(uint64_t m) {
    const uint64_t n = m | 1;
    const int t = (std::bit_width(n) * 1233) >> 12;
    return t + 1 - (n < POW10_INT[t] ? 1 : 0);
}

// "00" to "99": the digits are put two at a time.
struct digit_pairs {
    char text[200] = {};
    constexpr digit_pairs() {
        for (int i = 0; i < 100; i++) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr digit_pairs DIGIT_PAIRS;

// The digits of m (below 10^width, width at most 10), zero-padded to width,
// at out.
void put_digits32(char* out, uint32_t m, int width) {
    char* p = out + width;
    for (; p - out >= 2; m /= 100) {
        p -= 2;
        const auto pair = static_cast<size_t>(m % 100);
        p[0] = DIGIT_PAIRS.text[2 * pair];
        p[1] = DIGIT_PAIRS.text[2 * pair + 1];
    }
    if (p > out) *--p = static_cast<char>('0' + m % 10);
}

// The digits of m (below 10^width, width at most 18), zero-padded to width,
// at out; returns their end. Eight digits at a time in 32 bits, which
// divide faster.
char* put_digits(char* out, uint64_t m, int width) {
    if (width > 8) {
        put_digits32(out, static_cast<uint32_t>(m / 100000000), width - 8);
        put_digits32(out + width - 8, static_cast<uint32_t>(m % 100000000), 8);
    } else {
        put_digits32(out, static_cast<uint32_t>(m), width);
    }
    return out + width;
}

}  // namespace

char* shortest_number_text(char* buf, char* last, double v, int decimals) {
    // The values of the cells are mostly decimals of a few digits: when m /
    // 10^k gives v back (m below 2^53, the division of two exact doubles
    // rounded once, as reading the text rounds it), m with its trailing
    // zeros dropped names the value with the fewest decimals, and with at
    // most 15 significant digits no other text of as few digits reads back
    // as it. Written in full unless the exponent form is shorter; everything
    // else goes to to_chars.
    const double a = std::fabs(v);
    int k = decimals;
    if (a < 1e15 && k >= 0 && k < 18 && a * POW10[k] < 9007199254740992.0) {
        const double scaled = a * POW10[k];
        auto m = static_cast<uint64_t>(scaled);
        if (scaled - static_cast<double>(m) >= 0.5) m++;
        if (static_cast<double>(m) / POW10[k] == a) {
            for (; k > 0 && m % 10 == 0; k--) m /= 10;
            const int digits = digit_count(m);
            // Trailing zeros are left only in a whole number.
            int significant = digits;
            if (k == 0)
                for (uint64_t t = m; significant > 1 && t % 10 == 0; t /= 10) significant--;
            // The value's decimal exponent, and the lengths of both forms.
            const int exponent = m == 0 ? 0 : digits - 1 - k;
            const int whole = digits > k ? digits - k : 1;
            const int fixed = whole + (k > 0 ? 1 + k : 0);
            const int scientific =
                significant + (significant > 1 ? 1 : 0) + 2 + (std::abs(exponent) >= 100 ? 3 : 2);
            if (significant <= 15 && fixed <= scientific) {
                char* out = buf;
                if (std::signbit(v)) *out++ = '-';
                if (k == 0) return put_digits(out, m, digits);
                // The decimals from the last, then the point and the whole
                // part (0 for a fraction).
                char* end = out + whole + 1 + k;
                char* p = end;
                for (int i = 0; i < k; i++, m /= 10) *--p = static_cast<char>('0' + m % 10);
                *--p = '.';
                put_digits(out, m, whole);
                return end;
            }
        }
    }
    return std::to_chars(buf, last, v).ptr;
}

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
