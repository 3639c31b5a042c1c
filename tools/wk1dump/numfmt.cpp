// Number formats: see numfmt.h.
#include "numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace wk1 {

namespace {

enum special : unsigned {
    plus_minus = 0,
    general = 1,
    date_dmy = 2,
    date_dm = 3,
    date_my = 4,
    text = 5,
    hidden = 6,
    time_hms_ampm = 7,
    time_hm_ampm = 8,
    date_long_intl = 9,
    date_short_intl = 10,
    time_hms = 11,
    time_hm = 12,
    default_format = 15,
};

// The shortest decimal digits that read back as `a` (a >= 0) and the
// exponent of the first: a = d0.d1d2... * 10^exp.
struct decimal {
    std::string digits;
    int exp = 0;
};

decimal shortest(double a) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    decimal d;
    for (size_t i = 0; i < e; i++)
        if (s[i] != '.') d.digits += s[i];
    d.exp = std::stoi(s.substr(e + 1));
    return d;
}

// Keeps the first `count` digits of `digits`, rounding half away from zero;
// true when rounding carried into a new leading digit.
bool round_digits(std::string& digits, long count) {
    if (count < 0) {
        digits.clear();
        return false;
    }
    bool up = static_cast<size_t>(count) < digits.size() && digits[static_cast<size_t>(count)] >= '5';
    if (static_cast<size_t>(count) < digits.size()) digits.resize(static_cast<size_t>(count));
    while (digits.size() < static_cast<size_t>(count)) digits += '0';
    if (!up) return false;
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            digits[i]++;
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// a * 10^shift (a >= 0) with `decimals` decimals, e.g. "1234.50".
std::string fixed_digits(double a, int decimals, int shift = 0) {
    decimal d = shortest(a);
    long whole = static_cast<long>(d.exp) + shift + 1;  // digits before the point
    std::string n = d.digits;
    if (whole + decimals < 0) {
        n = "0";
    } else {
        round_digits(n, whole + decimals);
        if (n.empty()) n = "0";
    }
    size_t lead = n.find_first_not_of('0');
    n = lead == std::string::npos ? "0" : n.substr(lead);
    if (n.size() < static_cast<size_t>(decimals) + 1)
        n.insert(0, static_cast<size_t>(decimals) + 1 - n.size(), '0');
    if (decimals > 0) n.insert(n.size() - static_cast<size_t>(decimals), ".");
    return n;
}

// a (a >= 0) as d.ddE+XX with `decimals` decimals.
std::string scientific_digits(double a, int decimals) {
    decimal d = shortest(a);
    if (a == 0) d.exp = 0;
    if (round_digits(d.digits, decimals + 1)) {
        d.digits.pop_back();
        d.exp++;
    }
    std::string out(1, d.digits[0]);
    if (decimals > 0) out += "." + d.digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", d.exp < 0 ? '-' : '+', std::abs(d.exp));
    return out + e;
}

bool is_zero(const std::string& digits) { return digits.find_first_of("123456789") == std::string::npos; }

std::string grouped(const std::string& digits) {
    size_t point = digits.find('.');
    size_t whole = point == std::string::npos ? digits.size() : point;
    std::string out;
    for (size_t i = 0; i < whole; i++) {
        if (i > 0 && (whole - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + digits.substr(whole);
}

std::string strip_zeros(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// General: the shortest form that reads back as the number, else as many
// decimals as fit in `room` characters, else scientific notation.
std::optional<std::string> general_text(double v, size_t room) {
    double a = std::fabs(v);
    std::string sign = v < 0 ? "-" : "";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed);
    std::string plain(buf, r.ptr);
    if (sign.size() + plain.size() <= room) return sign + plain;
    size_t whole = plain.find('.');
    if (whole == std::string::npos) whole = plain.size();
    if (a >= 1 && sign.size() + whole <= room) {
        size_t left = room - sign.size() - whole;
        std::string t = strip_zeros(fixed_digits(a, left >= 2 ? static_cast<int>(left - 1) : 0));
        if (sign.size() + t.size() <= room) return sign + t;
    } else if (a < 1 && sign.size() + 3 <= room) {
        std::string t = strip_zeros(fixed_digits(a, static_cast<int>(room - sign.size() - 2)));
        if (!is_zero(t)) return sign + t;
    }
    int most = static_cast<int>(shortest(a).digits.size()) - 1;
    for (int p = most; p >= 0; p--) {
        std::string t = scientific_digits(a, p);
        size_t e = t.find('E');
        t = strip_zeros(t.substr(0, e)) + t.substr(e);
        if (sign.size() + t.size() <= room) return sign + t;
    }
    return std::nullopt;
}

// Serial day numbers count from 1 for 1 January 1900 and include
// 29 February 1900 (day 60), as worksheets of this kind do. The day of a
// number is its whole part; a number outside 1 to 73050 (31 December 2099),
// of any size, or not a number, is no date, and is refused before it is made
// an integer, which it might not fit.
bool serial_to_date(double value, int& year, int& month, int& day) {
    if (!(value >= 1 && value < 73051)) return false;
    auto serial = static_cast<long>(std::floor(value));
    if (serial == 60) {
        year = 1900, month = 2, day = 29;
        return true;
    }
    long days = serial < 60 ? serial : serial - 1;  // days since 31 December 1899
    // Civil date from days since 1970-01-01.
    long z = days - 25568 + 719468;
    long era = z / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return true;
}

std::optional<std::string> special_text(double v, unsigned which, size_t room) {
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    switch (which) {
        case plus_minus: {
            double n = std::trunc(v);
            if (n == 0) return std::string(".");
            // More signs than a column holds are as good as 257 of them; the
            // count is made an integer only when it fits.
            size_t count = std::fabs(n) > 256 ? 257 : static_cast<size_t>(std::fabs(n));
            return std::string(count, n > 0 ? '+' : '-');
        }
        case date_dmy:
        case date_dm:
        case date_my:
        case date_long_intl:
        case date_short_intl: {
            int y, m, d;
            if (!serial_to_date(v, y, m, d)) return std::nullopt;
            if (which == date_dmy) std::snprintf(buf, sizeof buf, "%02d-%s-%02d", d, months[m - 1], y % 100);
            if (which == date_dm) std::snprintf(buf, sizeof buf, "%02d-%s", d, months[m - 1]);
            if (which == date_my) std::snprintf(buf, sizeof buf, "%s-%02d", months[m - 1], y % 100);
            if (which == date_long_intl) std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, y % 100);
            if (which == date_short_intl) std::snprintf(buf, sizeof buf, "%02d/%02d", m, d);
            return std::string(buf);
        }
        case time_hms_ampm:
        case time_hm_ampm:
        case time_hms:
        case time_hm: {
            if (!(v >= 0)) return std::nullopt;
            // The fraction of the day, 0 <= f < 1, in seconds: at most 86400.
            double seconds = std::round((v - std::floor(v)) * 86400);
            if (!(seconds >= 0 && seconds <= 86400)) return std::nullopt;
            long secs = static_cast<long>(seconds) % 86400;
            int h = static_cast<int>(secs / 3600), mi = static_cast<int>(secs / 60 % 60),
                s = static_cast<int>(secs % 60);
            int h12 = h % 12 == 0 ? 12 : h % 12;
            const char* half = h < 12 ? "AM" : "PM";
            if (which == time_hms_ampm) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", h12, mi, s, half);
            if (which == time_hm_ampm) std::snprintf(buf, sizeof buf, "%02d:%02d %s", h12, mi, half);
            if (which == time_hms) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
            if (which == time_hm) std::snprintf(buf, sizeof buf, "%02d:%02d", h, mi);
            return std::string(buf);
        }
        default:  // general, text, and the kinds without a meaning of their own
            return general_text(v, room);
    }
}

std::optional<std::string> number_text(double v, unsigned char fmt, size_t room) {
    if (!std::isfinite(v)) return std::string("ERR");
    if (v == 0) v = 0;  // no negative zero
    unsigned kind = format_kind(fmt);
    int decimals = static_cast<int>(format_decimals(fmt));
    double a = std::fabs(v);
    switch (kind) {
        case 0: {
            std::string t = fixed_digits(a, decimals);
            return (v < 0 && !is_zero(t) ? "-" : "") + t;
        }
        case 1: {
            std::string t = scientific_digits(a, decimals);
            return (v < 0 ? "-" : "") + t;
        }
        case 2:
        case 4: {
            std::string t = grouped(fixed_digits(a, decimals));
            if (kind == 2) t = "$" + t;
            return v < 0 && !is_zero(t) ? "(" + t + ")" : t;
        }
        case 3: {
            std::string t = fixed_digits(a, decimals, 2);
            return (v < 0 && !is_zero(t) ? "-" : "") + t + "%";
        }
        case 7: return special_text(v, format_decimals(fmt), room);
        default: return general_text(v, room);
    }
}

}  // namespace

unsigned format_kind(unsigned char fmt) { return fmt >> 4 & 7; }
unsigned format_decimals(unsigned char fmt) { return fmt & 15; }
bool format_protected(unsigned char fmt) { return (fmt & 0x80) != 0; }
bool format_has_decimals(unsigned char fmt) { return format_kind(fmt) <= 4; }

const char* format_name(unsigned char fmt) {
    static const char* const kinds[7] = {"fixed", "scientific", "currency", "percent",
                                         "comma", "kind5",      "kind6"};
    static const char* const specials[16] = {
        "+/-",   "general", "day-month-year", "day-month", "month-year", "text",      "hidden",    "time1",
        "time2", "date4",   "date5",          "time3",     "time4",      "special13", "special14", "default"};
    unsigned kind = format_kind(fmt);
    return kind == 7 ? specials[format_decimals(fmt)] : kinds[kind];
}

unsigned char effective_format(unsigned char fmt, unsigned char default_format) {
    if (format_kind(fmt) == 7 && format_decimals(fmt) == special::default_format) {
        fmt = static_cast<unsigned char>((fmt & 0x80) | (default_format & 0x7F));
        if (format_kind(fmt) == 7 && format_decimals(fmt) == special::default_format)
            fmt = static_cast<unsigned char>((fmt & 0x80) | 0x71);
    }
    return fmt;
}

std::string number_cell_text(double value, unsigned char fmt, unsigned width) {
    if (format_kind(fmt) == 7 && format_decimals(fmt) == special::hidden) return "";
    std::optional<std::string> t = number_text(value, fmt, width > 0 ? width - 1 : 0);
    if (t) {
        std::string shown = !t->empty() && t->back() == ')' ? *t : *t + " ";
        if (shown.size() <= width) return shown;
    }
    return std::string(width, '*');
}

}  // namespace wk1
