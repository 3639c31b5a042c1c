// What the C++ library of Debian's emscripten (libc++ 13) lacks of C++20 and
// the converter uses: std::make_unique_for_overwrite, and std::to_chars of a
// double (the shortest text that reads back as the number, in general,
// fixed or scientific form). Included before every source of the WebAssembly
// build (-include). The formatting itself (qx2wk1_compat) is there with any
// C++ library, so that tests/web/to_chars_check.cpp can hold it to a
// library's own std::to_chars.
#pragma once

#ifdef __cplusplus
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace qx2wk1_compat {

// The shortest digits that read back as a (finite, > 0), and the exponent of
// the first: a = d0.d1d2... * 10^exp. Of the numbers of the fewest digits
// that read back as a, the one closest to it, as the standard's shortest form
// is: the correctly rounded %e form of that many digits, or, where that one
// does not read back (next to a power of two, where the numbers that read
// back lie closer below a than above), its neighbour in the last digit that
// does. (Two numbers of those digits that read back hold between them the
// correctly rounded one, which then reads back too.)
inline void shortest_digits(double a, char* digits, int* count, int* exp) {
    char buf[64];
    for (int precision = 0; precision < 17; precision++) {
        std::snprintf(buf, sizeof buf, "%.*e", precision, a);
        if (std::strtod(buf, nullptr) == a) break;
        const char* e = std::strchr(buf, 'e');
        unsigned long long mantissa = 0;
        for (const char* p = buf; p < e; p++)
            if (*p != '.') mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        const int place = std::atoi(e + 1) - precision;  // the power of ten of the last digit
        for (const unsigned long long m : {mantissa - 1, mantissa + 1}) {
            char near[64];
            const int length = std::snprintf(near, sizeof near, "%llu", m);
            std::snprintf(near + length, sizeof near - static_cast<size_t>(length), "e%d", place);
            if (std::strtod(near, nullptr) != a) continue;
            int n = 0;
            for (; n < length; n++) digits[n] = near[n];
            while (n > 1 && digits[n - 1] == '0') n--;
            *count = n;
            *exp = place + length - 1;
            return;
        }
    }
    int n = 0;
    const char* p = buf;
    for (; *p != 'e'; p++)
        if (*p != '.') digits[n++] = *p;
    while (n > 1 && digits[n - 1] == '0') n--;
    *count = n;
    *exp = std::atoi(p + 1);
}

inline std::to_chars_result put(char* first, char* last, const char* text, size_t size) {
    if (static_cast<size_t>(last - first) < size) return {last, std::errc::value_too_large};
    std::memcpy(first, text, size);
    return {first + size, std::errc{}};
}

inline std::to_chars_result format_double(char* first, char* last, double value, int form) {
    // form: 0 general (the shorter of the two, fixed on a tie), 1 fixed,
    // 2 scientific.
    char out[400];
    size_t n = 0;
    if (std::signbit(value)) out[n++] = '-';
    const double a = std::fabs(value);
    if (std::isnan(value)) return put(first, last, std::signbit(value) ? "-nan" : "nan", n + 3);
    if (std::isinf(value)) return put(first, last, std::signbit(value) ? "-inf" : "inf", n + 3);
    char digits[20] = {'0'};
    int count = 1, exp = 0;
    if (a != 0) shortest_digits(a, digits, &count, &exp);
    // Scientific: d[.ddd]e+XX, the exponent of at least two digits.
    char sci[40];
    size_t s = 0;
    sci[s++] = digits[0];
    if (count > 1) {
        sci[s++] = '.';
        for (int i = 1; i < count; i++) sci[s++] = digits[i];
    }
    s += static_cast<size_t>(
        std::snprintf(sci + s, sizeof sci - s, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp));
    // Fixed: the digits with the point placed, zeros filled in.
    char fix[360];
    size_t f = 0;
    if (exp < 0) {
        fix[f++] = '0';
        fix[f++] = '.';
        for (int i = 0; i < -exp - 1; i++) fix[f++] = '0';
        for (int i = 0; i < count; i++) fix[f++] = digits[i];
    } else if (exp >= count - 1) {
        // A whole number: all of its digits, as printf gives them exactly.
        f = static_cast<size_t>(std::snprintf(fix, sizeof fix, "%.0f", a));
    } else {
        for (int i = 0; i <= exp || i < count; i++) {
            if (i == exp + 1) fix[f++] = '.';
            fix[f++] = i < count ? digits[i] : '0';
        }
    }
    const bool fixed = form == 1 || (form == 0 && f <= s);
    std::memcpy(out + n, fixed ? fix : sci, fixed ? f : s);
    n += fixed ? f : s;
    return put(first, last, out, n);
}

}  // namespace qx2wk1_compat

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

namespace std {

#ifndef __cpp_lib_smart_ptr_for_overwrite
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t n) {
    return unique_ptr<T>(new remove_extent_t<T>[n]);
}
template <class T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() { return unique_ptr<T>(new T); }
#endif

inline to_chars_result to_chars(char* first, char* last, double value) {
    return qx2wk1_compat::format_double(first, last, value, 0);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
    return qx2wk1_compat::format_double(first, last, value,
                                        format == chars_format::fixed        ? 1
                                        : format == chars_format::scientific ? 2
                                                                             : 0);
}

}  // namespace std

#endif
#endif
