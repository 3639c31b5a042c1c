// The number recogniser: decides, character by character as a line is put
// together, whether the line reads as a row of up to five numbers, and
// keeps what each number needs to become a cell (its digits, its point, its
// signs and its format marks).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qx2wk1::detail {

// Marks of one number.
constexpr uint16_t NUM_DOUBLE = 0x0001;  // written as a floating value (5 digits or more, a point, a percent)
constexpr uint16_t NUM_PERCENT = 0x0002;
constexpr uint16_t NUM_CURRENCY = 0x0004;
constexpr uint16_t NUM_THOUSANDS = 0x0008;
constexpr uint16_t NUM_OPEN_PAREN = 0x0010;
constexpr uint16_t NUM_CLOSE_PAREN = 0x0020;
constexpr uint16_t NUM_MINUS = 0x0040;
constexpr uint16_t NUM_PLUS = 0x0080;
constexpr uint16_t NUM_UNPROT = 0x0100;  // the cell is open for entry (set by the writer)

constexpr int MAX_NUMBERS = 5;  // a line of more numbers is a label
constexpr int NUMBER_TEXT_MAX = 99;

// One number of the line.
struct line_number {
    uint16_t flags = 0;
    int16_t len = 0;    // characters of text: digits and the point
    int16_t point = 0;  // 1 + the index of the point in text, 0 without one
    int16_t comma = 0;  // characters of text before the last thousands comma
    char text[NUMBER_TEXT_MAX + 1] = {};
    // The digits of text read as one integer, the point left out, when
    // summed: kept by the reader of a plain number as it copies them, so
    // that the value needs no second look at the text.
    bool summed = false;
    uint64_t sum = 0;

    void clear() {
        flags = 0;
        len = 0;
        point = 0;
        comma = 0;
        summed = false;
    }
    // The value of the text (digits and the point).
    double value() const;

    int16_t decimals() const {
        return flags & NUM_DOUBLE && point > 0 ? static_cast<int16_t>(len - point) : 0;
    }
    // The characters the number takes in its column, with its marks.
    int16_t width() const;
    // Negative when exactly one of the minus sign and the closing
    // parenthesis was seen.
    bool negative() const { return ((flags & NUM_MINUS) != 0) != ((flags & NUM_CLOSE_PAREN) != 0); }
};

class number_recognizer {
public:
    // A new line: nothing seen yet.
    void reset() {
        numbers_[0].clear();
        count_ = 0;
        alive_ = true;
        active_ = true;
        split_ = false;
        plain_ = false;
    }
    // Reads a line that is one plain number (signs and currency, digits
    // with commas and a point, percent and parenthesis) as reset and
    // feed_run do; false, with nothing kept, for any other line. The byte
    // after the line, p[count], must be readable and no character a number
    // is made of (a '[', a NUL): it stops the scans without a count.
    bool read_plain_number(const unsigned char* p, size_t count);
    // The next character of the line.
    void feed(unsigned char c) { feed_run(&c, 1); }
    // The next characters of the line, one after the other.
    void feed_run(const unsigned char* p, size_t count);
    // False once the line can no longer be a row of numbers.
    bool alive() const { return alive_; }
    // The end of the line: the count of its numbers (0 when it is no row of
    // numbers).
    int finish() {
        if (!alive_) return 0;
        if (plain_) {
            // As close_number, its checks passed already.
            plain_ = false;
            numbers_[0].text[numbers_[0].len] = '\0';
            count_ = 1;
            numbers_[1].clear();
            return count_;
        }
        const line_number& next = numbers_[count_ < MAX_NUMBERS ? count_ : MAX_NUMBERS - 1];
        if (count_ == MAX_NUMBERS) {
            // Five numbers closed: the line is theirs unless more digits follow.
            // (A sixth number cannot have begun: the fifth closing ended the line.)
            return count_;
        }
        if (next.len > 0) {
            if (!close_number()) return 0;
        } else if (count_ > 0 && (next.flags & (NUM_CURRENCY | NUM_PLUS | NUM_MINUS | NUM_OPEN_PAREN))) {
            // A sign, currency sign or parenthesis after the last number with no
            // digits of its own would be lost from the cells: the line is a label.
            return 0;
        }
        return count_;
    }
    line_number& number(int k) { return numbers_[k]; }
    const line_number& number(int k) const { return numbers_[k]; }

private:
    // Whether a number of these marks and this text is well formed when it
    // ends: parentheses in pairs, three digits after the last thousands
    // comma, a digit after the point.
    static bool closes(uint16_t flags, int len, int point, int comma) {
        if ((flags & NUM_OPEN_PAREN) && !(flags & NUM_CLOSE_PAREN)) return false;
        if ((flags & NUM_THOUSANDS) && comma + 3 > len) return false;
        if (point > 0 && len - point < 1) return false;
        return true;
    }
    // Closes the number being read; false when it is malformed.
    bool close_number() {
        line_number& n = numbers_[count_];
        n.text[n.len] = '\0';
        if (!closes(n.flags, n.len, n.point, n.comma)) return false;
        count_++;
        if (count_ < MAX_NUMBERS) numbers_[count_].clear();
        return true;
    }

    line_number numbers_[MAX_NUMBERS];
    int count_ = 0;  // numbers closed so far
    bool alive_ = true;
    bool active_ = true;  // the number being read takes further digits
    bool split_ = false;  // a space ended it: the next number may begin
    // The line is one number that read_plain_number took whole and found
    // well formed, with nothing fed after it: the line's end closes it
    // without looking at it again.
    bool plain_ = false;
};

// The marks that may stand before a number's digits, by character: the
// currency sign, the signs and the opening parenthesis (0 for any other).
struct leading_mark_table {
    uint16_t of[256] = {};
    constexpr leading_mark_table() {
        of[static_cast<unsigned char>('$')] = NUM_CURRENCY;
        of[static_cast<unsigned char>('-')] = NUM_MINUS;
        of[static_cast<unsigned char>('+')] = NUM_PLUS;
        of[static_cast<unsigned char>('(')] = NUM_OPEN_PAREN;
    }
};
inline constexpr leading_mark_table LEADING_MARK;

// Most cells' text is one plain number or no number at all: read inline
// where the writer takes a cell's text.
inline bool number_recognizer::read_plain_number(const unsigned char* p, size_t count) {
    // A longer text goes the general way, so that the digits below always
    // fit the number's text.
    if (count > static_cast<size_t>(NUMBER_TEXT_MAX)) return false;
    const unsigned char* q = p;
    const unsigned char* const end = p + count;
    uint16_t flags = 0;
    // Before the digits: a currency sign, a sign and an opening parenthesis,
    // each once (the two signs count as one). The byte at end has no mark.
    constexpr uint16_t SIGNS = NUM_MINUS | NUM_PLUS;
    for (;; q++) {
        const uint16_t mark = LEADING_MARK.of[*q];
        const uint16_t kind = (mark & SIGNS) != 0 ? SIGNS : mark;
        if (mark == 0 || (flags & kind) != 0) break;
        flags |= mark;
    }
    // The digits, with thousands commas and a point, go into the text as
    // they come (the commas left out), up to the byte at end at the latest.
    line_number& n = numbers_[0];
    char* const text = n.text;
    char* out = text;
    int point = 0;
    int comma = 0;
    uint64_t sum = 0;  // wraps past 19 digits, and is then not used
    for (;; q++) {
        const unsigned char c = *q;
        if (const unsigned d = static_cast<unsigned>(c - '0'); d < 10u) {
            *out++ = static_cast<char>(c);
            sum = sum * 10 + d;
        } else if (c == '.') {
            if (point != 0) return false;
            *out++ = '.';
            point = static_cast<int>(out - text);
        } else if (c == ',') {
            const auto len = static_cast<int>(out - text);
            if (len == 0 || ((flags & NUM_THOUSANDS) && comma + 3 > len)) return false;
            comma = len;
            flags |= NUM_THOUSANDS;
        } else {
            break;
        }
    }
    const auto len = static_cast<int>(out - text);
    if (len == 0) return false;
    // An integer with a leading zero is no number; a point or five digits
    // make a floating value.
    if (len >= 2 && text[0] == '0' && text[1] != '.') return false;
    if (point != 0 || len >= 5) flags |= NUM_DOUBLE;
    // After the digits: a percent sign and a closing parenthesis, each once.
    const bool active = q == end;
    for (; q < end; q++) {
        if (*q == '%' && !(flags & NUM_PERCENT)) {
            flags |= NUM_PERCENT | NUM_DOUBLE;
        } else if (*q == ')' && !(flags & NUM_CLOSE_PAREN) && (flags & NUM_OPEN_PAREN)) {
            flags |= NUM_CLOSE_PAREN;
        } else {
            return false;
        }
    }
    // A number that would not close is left to the general way as well, so
    // that the line's end can close this one without its checks.
    if (!closes(flags, len, point, comma)) return false;
    n.flags = flags;
    n.len = static_cast<int16_t>(len);
    n.point = static_cast<int16_t>(point);
    n.comma = static_cast<int16_t>(comma);
    n.sum = sum;
    n.summed = true;
    count_ = 0;
    alive_ = true;
    active_ = active;
    split_ = false;
    plain_ = true;
    return true;
}

}  // namespace qx2wk1::detail
