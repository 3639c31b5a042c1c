#include "writer/numbers.h"

#include <cstdlib>

namespace qx2wk1::detail {

namespace {

// How each character takes part in a number.
enum class char_class : uint8_t { other, digit, point, comma, currency, sign, open, percent, close, space };

struct char_classes {
    char_class of[256] = {};
    constexpr char_classes() {
        for (int c = '0'; c <= '9'; c++) of[c] = char_class::digit;
        of[static_cast<unsigned char>('.')] = char_class::point;
        of[static_cast<unsigned char>(',')] = char_class::comma;
        of[static_cast<unsigned char>('$')] = char_class::currency;
        of[static_cast<unsigned char>('+')] = char_class::sign;
        of[static_cast<unsigned char>('-')] = char_class::sign;
        of[static_cast<unsigned char>('(')] = char_class::open;
        of[static_cast<unsigned char>('%')] = char_class::percent;
        of[static_cast<unsigned char>(')')] = char_class::close;
        of[static_cast<unsigned char>(' ')] = char_class::space;
    }
};
constexpr char_classes CLASS;

}  // namespace

int16_t line_number::width() const {
    // The text holds digits and a point only: its length is the count.
    int w = len;
    if (text[0] == '.') w += 1;
    if (flags & (NUM_PERCENT | NUM_CURRENCY | NUM_THOUSANDS | NUM_CLOSE_PAREN)) {
        // The thousands commas of the integer part.
        const int d = decimals();
        int t = w - d - 1;
        if (d > 0) t -= 1;
        if (t < 0) t = 0;
        w += t / 3;
    }
    if (flags & NUM_CURRENCY) w += 1;
    if (flags & (NUM_CLOSE_PAREN | NUM_MINUS)) w += 1;
    return static_cast<int16_t>(w);
}

double line_number::value() const {
    // Up to 2^53 with at most 22 decimals, the digits and the power of ten
    // are exact doubles and their quotient is the correctly rounded value,
    // as strtod gives it; longer numbers go to strtod.
    static constexpr double POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t EXACT = uint64_t{1} << 53;
    uint64_t m = 0;
    if (len - (point > 0 ? 1 : 0) <= 15) {
        if (summed) return static_cast<double>(sum) / POW10[point > 0 ? len - point : 0];
        // The usual number: 15 digits stay below 2^53. The digits before
        // the point (at point - 1, when there is one) and those after it.
        const int before = point > 0 ? point - 1 : len;
        for (int i = 0; i < before; i++) m = m * 10 + static_cast<uint64_t>(text[i] - '0');
        for (int i = before + 1; i < len; i++) m = m * 10 + static_cast<uint64_t>(text[i] - '0');
        return static_cast<double>(m) / POW10[point > 0 ? len - point : 0];
    }
    int decimals_seen = 0;
    bool after_point = false;
    for (int i = 0; i < len; i++) {
        const char c = text[i];
        if (c == '.') {
            after_point = true;
            continue;
        }
        m = m * 10 + static_cast<uint64_t>(c - '0');
        if (m > EXACT) return std::strtod(text, nullptr);
        if (after_point) decimals_seen++;
    }
    if (decimals_seen > 22) return std::strtod(text, nullptr);
    return static_cast<double>(m) / POW10[decimals_seen];
}

void number_recognizer::feed_run(const unsigned char* p, size_t count) {
    plain_ = false;              // the number taken whole, if any, goes on
    numbers_[0].summed = false;  // and its digits may grow
    if (!alive_) return;
    // A character that takes no part in a number ends the line's numbers:
    // the usual label, whose first letter comes first, goes no further.
    if (count > 0 && CLASS.of[p[0]] == char_class::other) {
        alive_ = false;
        return;
    }
    // The number being read is held in locals while the characters go by,
    // and written back when it closes or the run ends. Whether it still
    // takes digits (active) and whether a space ended it (split, never while
    // it is active) make one mode, so that each character is one switch.
    enum mode_t : uint8_t { ACTIVE = 0, INACTIVE = 10, SPLIT = 20 };
    line_number* n = &numbers_[count_];
    int len = n->len;
    uint16_t flags = n->flags;
    int point = n->point;
    int comma = n->comma;
    int mode = split_ ? SPLIT : active_ ? ACTIVE : INACTIVE;
    const auto keep = [&] {
        n->len = static_cast<int16_t>(len);
        n->flags = flags;
        n->point = static_cast<int16_t>(point);
        n->comma = static_cast<int16_t>(comma);
        active_ = mode == ACTIVE;
        split_ = mode == SPLIT;
    };
    constexpr auto at = [](int m, char_class k) { return m + static_cast<int>(k); };
    size_t k = 0;
    while (k < count) {
        const unsigned char c = p[k];
        const char_class cls = CLASS.of[c];
        switch (mode + static_cast<int>(cls)) {
            case at(SPLIT, char_class::digit):
            case at(SPLIT, char_class::point):
            case at(SPLIT, char_class::comma):
            case at(SPLIT, char_class::currency):
            case at(SPLIT, char_class::sign):
            case at(SPLIT, char_class::open):
                // The character begins the next number: the one before it
                // closes, and the character is taken again by the new one.
                mode = ACTIVE;
                keep();
                if (!close_number() || count_ == MAX_NUMBERS) {
                    alive_ = false;
                    return;
                }
                n = &numbers_[count_];
                len = 0;
                flags = 0;
                point = 0;
                comma = 0;
                continue;
            case at(ACTIVE, char_class::digit): {
                // This digit and those right after it go on the number.
                size_t end = k + 1;
                while (end < count && static_cast<unsigned>(p[end] - '0') < 10u) end++;
                const int digits = static_cast<int>(end - k);
                if (len + digits > NUMBER_TEXT_MAX) goto dead;
                if (!(flags & NUM_DOUBLE)) {
                    // An integer with a leading zero is no number; five digits
                    // make a floating value.
                    const char first = len > 0 ? n->text[0] : static_cast<char>(c);
                    if (len < 2 && len + digits >= 2 && first == '0') goto dead;
                    if (len + digits >= 5) flags |= NUM_DOUBLE;
                }
                for (char* out = n->text + len; k < end;) *out++ = static_cast<char>(p[k++]);
                len += digits;
                continue;
            }
            case at(ACTIVE, char_class::point):
                if (point != 0 || len >= NUMBER_TEXT_MAX) goto dead;
                flags |= NUM_DOUBLE;
                n->text[len++] = '.';
                point = len;
                break;
            case at(ACTIVE, char_class::comma):
                if (((flags & NUM_THOUSANDS) && comma + 3 > len) || len == 0) goto dead;
                comma = len;
                flags |= NUM_THOUSANDS;
                break;
            // Currency, sign and parenthesis come before the digits, each once.
            case at(ACTIVE, char_class::currency):
                if ((flags & NUM_CURRENCY) || len != 0) goto dead;
                flags |= NUM_CURRENCY;
                break;
            case at(ACTIVE, char_class::sign):
                if ((flags & (NUM_MINUS | NUM_PLUS)) || len != 0) goto dead;
                flags |= c == '+' ? NUM_PLUS : NUM_MINUS;
                break;
            case at(ACTIVE, char_class::open):
                if ((flags & NUM_OPEN_PAREN) || len != 0) goto dead;
                flags |= NUM_OPEN_PAREN;
                break;
            // A percent sign or a closing parenthesis ends the digits.
            case at(ACTIVE, char_class::percent):
            case at(INACTIVE, char_class::percent):
            case at(SPLIT, char_class::percent):
                if ((flags & NUM_PERCENT) || len == 0) goto dead;
                flags |= NUM_PERCENT | NUM_DOUBLE;
                if (mode == ACTIVE) mode = INACTIVE;
                break;
            case at(ACTIVE, char_class::close):
            case at(INACTIVE, char_class::close):
            case at(SPLIT, char_class::close):
                if ((flags & NUM_CLOSE_PAREN) || len == 0 || !(flags & NUM_OPEN_PAREN)) goto dead;
                flags |= NUM_CLOSE_PAREN;
                if (mode == ACTIVE) mode = INACTIVE;
                break;
            // A space after the number's first digit or point ends it; the
            // next number may begin once its parentheses are both there or
            // it has none.
            case at(ACTIVE, char_class::space):
            case at(INACTIVE, char_class::space):
            case at(SPLIT, char_class::space): {
                if (len == 0) break;
                const uint16_t parens = flags & (NUM_OPEN_PAREN | NUM_CLOSE_PAREN);
                if (parens == (NUM_OPEN_PAREN | NUM_CLOSE_PAREN) || parens == 0)
                    mode = SPLIT;
                else if (mode == ACTIVE)
                    mode = INACTIVE;
                break;
            }
            default: goto dead;  // anything else, and what comes after the number's end
        }
        k++;
    }
    keep();
    return;
dead:
    keep();
    alive_ = false;
}

}  // namespace qx2wk1::detail
