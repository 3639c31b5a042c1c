// Reading the values of a profile line: a keyword with its "=", numbers and
// words, each as sscanf reads a "%hd" or a "%99s" (whitespace before each
// skipped, a number's digits read in full), one after the other until one
// is not there. A value not read leaves its variable as it was.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

namespace qx2wk1::detail {

class line_scanner {
public:
    explicit line_scanner(const char* line) : at_(line) {}

    // The text itself, exactly.
    bool literal(const char* text) {
        if (!ok_) return false;
        const char* p = at_;
        for (; *text != '\0'; ++text, ++p)
            if (*p != *text) return ok_ = false;
        at_ = p;
        return true;
    }

    // A decimal number, its sign optional, kept in 16 bits as sscanf keeps
    // it: the low bits of the long it reads, which a number past a long's
    // range makes LONG_MAX or LONG_MIN.
    bool number(int16_t* out) {
        if (!ok_) return false;
        const char* p = skip_space(at_);
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        if (!is_digit(*p)) return ok_ = false;
        const unsigned long long limit = negative ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
        unsigned long long magnitude = 0;
        bool past = false;
        for (; is_digit(*p); ++p) {
            const auto digit = static_cast<unsigned>(*p - '0');
            if (past || magnitude > (limit - digit) / 10)
                past = true;
            else
                magnitude = magnitude * 10 + digit;
        }
        long value = 0;
        if (past)
            value = negative ? LONG_MIN : LONG_MAX;
        else
            value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
        *out = static_cast<int16_t>(value);
        at_ = p;
        return true;
    }

    // A word: up to width characters other than whitespace, then a NUL
    // (out has room for width + 1).
    bool word(char* out, size_t width) {
        if (!ok_) return false;
        const char* p = skip_space(at_);
        size_t n = 0;
        while (n < width && p[n] != '\0' && !is_space(p[n])) {
            out[n] = p[n];
            n++;
        }
        if (n == 0) return ok_ = false;
        out[n] = '\0';
        at_ = p + n;
        return true;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static const char* skip_space(const char* p) {
        while (is_space(*p)) ++p;
        return p;
    }

    const char* at_;
    bool ok_ = true;
};

}  // namespace qx2wk1::detail
