// Row assembly: the text of one cell position is collected in the line and,
// when the position is left, written as up to five number cells or as one
// label. The number recogniser reads each character as it is appended, so
// that writing the line needs no second look at it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "writer/writer.h"

namespace qx2wk1::detail {

namespace {

// The characters that go into the line as they are: everything below 0x7F
// but the space (which has rules of its own), NUL, and the few characters the
// translation replaces.
struct plain_char_table {
    bool plain[256] = {};
    constexpr plain_char_table() {
        for (int c = 1; c < 0x7F; c++) plain[c] = c != ' ' && c != 0x14 && c != 0x15 && c != 0x1F;
    }
};
constexpr plain_char_table PLAIN_CHAR;

// How the writer takes each byte of a run of text. NUL is skipped like the
// layout bytes: the text around it is kept.
enum class text_class : uint8_t { other, plain, space, layout };
struct text_class_table {
    text_class of[256] = {};
    constexpr text_class_table() {
        for (int c = 0; c < 256; c++) of[c] = PLAIN_CHAR.plain[c] ? text_class::plain : text_class::other;
        of[static_cast<unsigned char>(' ')] = text_class::space;
        for (unsigned char c : {'\0', '\n', '\f', '\t', '\r'}) of[c] = text_class::layout;
    }
};
constexpr text_class_table TEXT_CLASS;

// Document characters 0x80 to 0xFF in the worksheet's character set; 0 means
// the character is dropped.
constexpr unsigned char HIGH_CHARS[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 0x8_
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFD, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0,    0xA0,  // 0x9_
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x52, 0,    0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // 0xA_
    0x2C, 0xB4, 0,    0x22, 0x2D, 0xC1, 0xC2, 0xC0, 0xA9, 0,    0,    0,    0,    0xA2, 0xA5, 0,     // 0xB_
    0,    0,    0,    0,    0,    0,    0xE3, 0xC3, 0,    0,    0,    0,    0,    0,    0,    0,     // 0xC_
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0,    0xCD, 0xCE, 0xCF, 0,    0,    0,    0,    0,    0xCC, 0,     // 0xD_
    0xD3, 0xDF, 0xD4, 0xD5, 0xF5, 0xD5, 0,    0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0x79, 0x59, 0,    0x27,  // 0xE_
    0,    0,    0,    0,    0,    0,    0,    0,    0xB0, 0,    0xB7, 0,    0,    0,    0,    0,     // 0xF_
};

// How many of the sixteen bytes from s on a copy of plain text takes: it
// stops at any byte outside 0x20..0x7E and at a space followed by another
// space (only the first space of a run is copied); s[16] must be readable,
// as the follower of the last. 16 when it stops at none of them. Vectors of
// sixteen bytes compare them all at once: each comparison gives -1 in the
// bytes where it holds.
inline size_t plain_stride(const unsigned char* s) {
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    using words2 = uint64_t __attribute__((vector_size(16)));
    bytes16 x;
    bytes16 next;
    std::memcpy(&x, s, sizeof x);
    std::memcpy(&next, s + 1, sizeof next);
    const auto stops = (x < 0x20) | (x > 0x7E) | ((x == 0x20) & (next == 0x20));
    const auto w = reinterpret_cast<words2>(stops);
    if (w[0] != 0) return static_cast<size_t>(__builtin_ctzll(w[0]) / 8);
    if (w[1] != 0) return 8 + static_cast<size_t>(__builtin_ctzll(w[1]) / 8);
    return 16;
}

// Copies plain characters from s[i] on into out (room bytes at most), each
// one followed by a single space when one comes, the spaces after that one
// skipped; stops at any other character, at the end of s or when out is
// full. Returns the bytes written; i is moved past the characters taken.
// Sixteen bytes are taken at a time where they fit: plain characters, and
// single spaces after them (s[i] is plain, and a stride stops at a space
// that a space follows, so a space in one is never the second of a run).
size_t copy_plain(unsigned char* out, size_t room, const unsigned char* s, size_t& i, size_t len) {
    size_t n = 0;
    size_t j = i;
    for (;;) {
        while (n + 16 <= room && j + 17 <= len) {
            const size_t k = plain_stride(s + j);
            std::memcpy(out + n, s + j, 16);
            n += k;
            j += k;
            if (k < 16) break;
        }
        const size_t most = std::min(room - n, len - j);
        size_t k = 0;
        while (k < most && TEXT_CLASS.of[s[j + k]] == text_class::plain) {
            out[n + k] = s[j + k];
            k++;
        }
        n += k;
        j += k;
        if (n == room || j == len || s[j] != ' ') break;
        out[n++] = ' ';
        for (j++; j < len && s[j] == ' ';) j++;
        if (n == room || j == len || TEXT_CLASS.of[s[j]] != text_class::plain) break;
    }
    i = j;
    return n;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The characters a line of numbers can begin with: digits, the point, the
// currency sign, the signs, the opening parenthesis and the space.
struct number_lead_table {
    bool lead[256] = {};
    constexpr number_lead_table() {
        for (int c = '0'; c <= '9'; c++) lead[c] = true;
        for (unsigned char c : {'.', '$', '+', '-', '(', ' '}) lead[c] = true;
    }
};
constexpr number_lead_table NUMBER_LEAD;

bool is_leader_char(unsigned char c) {
    return c == '.' || c == '\'' || c == '`' || c == '!' || c == ';' || c == ':' || c == ',';
}

}  // namespace

void sheet_writer::reset_line() {
    w_.unprot = 0;
    w_.line_len = 0;
    w_.pend_col = -1;
}

void sheet_writer::reset_row() {
    w_.col = 0;
    w_.last_col = -1;
    w_.pend_col = -1;
    w_.label_col = -1;
    w_.indent = 0;
}

// A full line goes out as a cell of its own; what follows continues in the
// next column of the same row.
void sheet_writer::spill_full_line() {
    emit_line(false);
    w_.label_len = 0;
    advance_col();
}

void sheet_writer::append_char(unsigned char c) {
    if (w_.line_len >= LINE_ROOM) spill_full_line();
    if (c == ' ' && w_.line_len == 0 && w_.col != 0) return;
    put_char(c);
}

void sheet_writer::append_string(const char* text) {
    size_t n = std::strlen(text);
    if (w_.line_len + n > static_cast<size_t>(LINE_ROOM)) spill_full_line();
    if (w_.line_len == 0 && text[0] == ' ' && w_.col > 0) {
        while (*text == ' ') text++;
        n = std::strlen(text);
    }
    const size_t room = static_cast<size_t>(LINE_ROOM - w_.line_len);
    if (n > room) n = room;
    for (size_t i = 0; i < n; i++) put_char(static_cast<unsigned char>(text[i]));
}

bool sheet_writer::line_all_spaces() const {
    for (int16_t i = 0; i < w_.line_len; i++)
        if (w_.line[i] != ' ') return false;
    return true;
}

bool sheet_writer::append_translated(unsigned char c) {
    switch (c) {
        case 0x14: append_char(0xB6); return true;
        case 0x15: append_char(0xA7); return true;
        case 0x1F: append_char(0x2D); return true;
        case 0x7F: append_char(0x7E); return true;
        case ' ': return false;
        default: break;
    }
    if (c < 0x80) {
        append_char(c);
        return true;
    }
    const unsigned char t = HIGH_CHARS[c - 0x80];
    if (t != 0) append_char(t);
    return true;
}

void sheet_writer::take_text(const unsigned char* s, size_t len, bool run_start) {
    if (run_start) {
        // The usual run, a cell's text: plain characters only, the first of
        // the line, with room for them all. It goes in as it is. (A single
        // plain number, whose characters are all plain, went in already
        // when the run came whole.)
        if (w_.line_len == 0 && len > 0 && len <= static_cast<size_t>(LINE_ROOM)) {
            size_t k = 0;
            while (k < len && TEXT_CLASS.of[s[k]] == text_class::plain) k++;
            if (k == len) {
                std::memcpy(w_.line, s, len);
                w_.numbers.reset();
                w_.numbers.feed_run(w_.line, len);
                w_.line_len = static_cast<int16_t>(len);
                w_.run_index = len;
                w_.run_prev = s[len - 1];
                return;
            }
        }
        w_.run_index = 0;
        w_.run_prev = 0;
    }
    size_t i = 0;
    while (i < len) {
        const unsigned char c = s[i];
        switch (TEXT_CLASS.of[c]) {
            case text_class::plain: {
                // Plain characters, and a single space after one of them,
                // go into the line as they are, as far as it has room; the
                // spaces after that space are dropped, as the space rules
                // have it. The character that finds the line full goes one
                // by one, so that the line spills where it fills up.
                const size_t room = static_cast<size_t>(LINE_ROOM - w_.line_len);
                if (room == 0) {
                    append_char(c);
                    break;
                }
                if (w_.line_len == 0) w_.numbers.reset();
                unsigned char* out = w_.line + w_.line_len;
                const size_t from = i;
                const size_t n = copy_plain(out, room, s, i, len);
                w_.run_index += i - from;
                if (w_.numbers.alive()) w_.numbers.feed_run(out, n);
                w_.line_len = static_cast<int16_t>(w_.line_len + n);
                w_.run_prev = s[i - 1];
                continue;
            }
            case text_class::space: {
                const bool after_space = w_.run_index > 0 && w_.run_prev == ' ';
                if (w_.col == 0) {
                    // Leading indentation in the first column survives whole;
                    // runs of spaces inside the text shrink to one.
                    if (!after_space || line_all_spaces()) append_char(c);
                } else if (w_.run_index == 0) {
                    if (w_.line_len > 0) append_char(c);
                } else if (!after_space) {
                    append_char(c);
                }
                break;
            }
            case text_class::layout:
                // Line ends, form feeds, tabs and NUL bytes carry no meaning
                // in a run.
                i++;
                continue;
            case text_class::other: append_translated(c); break;
        }
        w_.run_prev = c;
        w_.run_index++;
        i++;
    }
}

void sheet_writer::append_text(const char* text) {
    // The string's NUL ends it, as a '[' ends a run in the input.
    on_run(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

// Removes trailing spaces and a trailing run of leader punctuation.
[[gnu::always_inline]] inline void sheet_writer::trim_line() {
    // The usual line ends in neither a space nor a doubled character.
    const int16_t len = w_.line_len;
    if (len >= 2 && w_.line[len - 1] != ' ' && w_.line[len - 1] != w_.line[len - 2]) return;
    while (w_.line_len > 0 && w_.line[w_.line_len - 1] == ' ') w_.line_len--;
    const int16_t n = w_.line_len;
    if (n >= 2 && w_.line[n - 1] == w_.line[n - 2]) {
        while (w_.line_len > 0 && is_leader_char(w_.line[w_.line_len - 1])) w_.line_len--;
        if (w_.line_len != n) {
            // The recogniser saw the characters that went: it reads the line
            // again.
            w_.numbers.reset();
            for (int16_t i = 0; i < w_.line_len; i++) w_.numbers.feed(w_.line[i]);
        }
    }
    while (w_.line_len > 0 && w_.line[w_.line_len - 1] == ' ') w_.line_len--;
}

[[gnu::always_inline]] inline int sheet_writer::scan_numbers() {
    const int16_t n = w_.line_len;
    if (n == 0) return 0;
    if (n == 1 && !is_digit(w_.line[0])) {
        // A lone character waits: a following number may take a "$" as its
        // currency format, a following label takes it in front of its text.
        flush_pending_char(true);
        w_.pend_col = w_.col;
        w_.pend_char = w_.line[0];
        w_.pend_unprot = w_.unprot != 0 ? 1 : 0;
        w_.line_len = 0;
        return 0;
    }
    if (w_.pend_col == w_.col && w_.pend_char != '$') flush_pending_char(true);
    // A line whose first character can begin no number is a label.
    if (!NUMBER_LEAD.lead[w_.line[0]]) return 0;
    const int count = w_.numbers.finish();
    if (count == 0) return 0;
    // A waiting "$" is the currency sign of the first number.
    line_number& first = w_.numbers.number(0);
    if (w_.pend_col != -1 && w_.pend_char == '$' && !(first.flags & NUM_CURRENCY)) {
        first.flags |= NUM_CURRENCY;
        w_.pend_col = -1;
    }
    if (w_.pend_col != -1) flush_pending_char(true);
    return count;
}

void sheet_writer::emit_line(bool force) {
    trim_line();
    const int count = scan_numbers();
    flush_pending_char(false);
    if (w_.line_len == 0) {
        if (force) {
            flush_pending_char(true);
            reset_line();
        }
        return;
    }
    if (w_.row > w_.last_row) {
        // A row past the sheet's last: its cells are only counted, as
        // number_cell and label_cell would count them (the column moves on
        // once, as it would before the first of them).
        if (count > 0) advance_col();
        w_.rows_dropped += count > 0 ? count : 1;
    } else if (count > 0) {
        for (int k = 0; k < count; k++) {
            advance_col();
            const line_number& num = w_.numbers.number(k);
            number_cell(num, !(num.flags & NUM_DOUBLE));
        }
    } else {
        label_cell(0, w_.line_len);
    }
    reset_line();
}

}  // namespace qx2wk1::detail
