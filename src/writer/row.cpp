// Row assembly: the text of one cell position is collected in the line
// buffer and, when the position is left, written as up to five number cells
// or as one label.
#include <cstdlib>
#include <cstring>

#include "writer/writer.h"

void wk_reset_line(writer_ctx& cv) {
    cv.wk_state->unprot = 0;
    cv.wk_state->line_len = 0;
    cv.wk_state->pend_col = -1;
}

void wk_reset_row(writer_ctx& cv) {
    cv.wk_state->col = 0;
    cv.wk_state->last_col = -1;
    cv.wk_state->pend_col = -1;
    cv.wk_state->label_col = -1;
    cv.wk_state->indent = 0;
}

// A full line goes out as a cell of its own; what follows continues in the
// next column of the same row.
static void spill_full_line(writer_ctx& cv) {
    wk_emit_line(cv, 0);
    cv.wk_state->label_len = 0;
    advance_col(cv);
}

void wk_append_char(writer_ctx& cv, unsigned char c) {
    if (cv.wk_state->line_len >= WK_LINE_MAX) spill_full_line(cv);
    if (c == ' ' && cv.wk_state->line_len == 0 && cv.wk_state->col != 0) return;
    cv.wk_state->line[cv.wk_state->line_len] = c;
    cv.wk_state->line_len = static_cast<int16_t>(cv.wk_state->line_len + 1);
}

void wk_append_string(writer_ctx& cv, const char* text) {
    size_t n = std::strlen(text);
    if (cv.wk_state->line_len + n > static_cast<size_t>(WK_LINE_MAX)) spill_full_line(cv);
    if (cv.wk_state->line_len == 0 && text[0] == ' ' && cv.wk_state->col > 0) {
        while (*text == ' ') text++;
        n = std::strlen(text);
    }
    size_t room = static_cast<size_t>(WK_LINE_MAX - cv.wk_state->line_len);
    if (n > room) n = room;
    std::memcpy(cv.wk_state->line + cv.wk_state->line_len, text, n);
    cv.wk_state->line_len = static_cast<int16_t>(cv.wk_state->line_len + n);
}

// True when every character of the line so far is a space.
static bool line_all_spaces(writer_ctx& cv) {
    for (int16_t i = 0; i < cv.wk_state->line_len; i++) {
        if (cv.wk_state->line[i] != ' ') return false;
    }
    return true;
}

// The characters that go into the line as they are: everything below 0x7F
// but the space (which has rules of its own) and the few characters the
// translation replaces.
struct plain_char_table {
    bool plain[256] = {};
    constexpr plain_char_table() {
        for (int c = 1; c < 0x7F; c++) plain[c] = c != ' ' && c != 0x14 && c != 0x15 && c != 0x1F;
    }
};
constexpr plain_char_table PLAIN_CHAR;

void wk_append_text(writer_ctx& cv, const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    wk_state_rec* w = cv.wk_state;
    for (size_t i = 0; s[i] != '\0'; i++) {
        unsigned char c = s[i];
        if (PLAIN_CHAR.plain[c]) {
            // A run of plain characters is copied as far as the line has
            // room; the character that finds it full goes one by one, so
            // that the line spills where it fills up.
            const size_t room = static_cast<size_t>(WK_LINE_MAX - w->line_len);
            size_t n = 0;
            while (n < room && PLAIN_CHAR.plain[s[i + n]]) n++;
            if (n > 0) {
                std::memcpy(w->line + w->line_len, s + i, n);
                w->line_len = static_cast<int16_t>(w->line_len + n);
                i += n - 1;
                continue;
            }
            wk_append_char(cv, c);
            continue;
        }
        if (wk_translate_char(cv, c)) continue;
        if (c != ' ') {
            wk_append_char(cv, c);
            continue;
        }
        bool after_space = i > 0 && s[i - 1] == ' ';
        if (w->col == 0) {
            // Leading indentation in the first column survives whole; runs of
            // spaces inside the text shrink to one.
            if (!after_space || line_all_spaces(cv)) wk_append_char(cv, c);
        } else if (i == 0) {
            if (w->line_len > 0) wk_append_char(cv, c);
        } else if (!after_space) {
            wk_append_char(cv, c);
        }
    }
}

static bool is_leader_char(unsigned char c) {
    return c == '.' || c == '\'' || c == '`' || c == '!' || c == ';' || c == ':' || c == ',';
}

static void trim_trailing_spaces(writer_ctx& cv) {
    while (cv.wk_state->line_len > 0 && cv.wk_state->line[cv.wk_state->line_len - 1] == ' ')
        cv.wk_state->line_len = static_cast<int16_t>(cv.wk_state->line_len - 1);
}

// Removes trailing spaces and a trailing run of leader punctuation.
static void trim_line(writer_ctx& cv) {
    trim_trailing_spaces(cv);
    int16_t n = cv.wk_state->line_len;
    if (n >= 2 && cv.wk_state->line[n - 1] == cv.wk_state->line[n - 2]) {
        while (cv.wk_state->line_len > 0 && is_leader_char(cv.wk_state->line[cv.wk_state->line_len - 1]))
            cv.wk_state->line_len = static_cast<int16_t>(cv.wk_state->line_len - 1);
    }
    trim_trailing_spaces(cv);
}

void wk_emit_line(writer_ctx& cv, int16_t force) {
    trim_line(cv);
    wk_row row;
    wk_scan_numbers(cv, &row);
    wk_flush_pending_char(cv, 0);
    if (cv.wk_state->line_len == 0) {
        if (force != 0) {
            wk_flush_pending_char(cv, 1);
            wk_reset_line(cv);
        }
        return;
    }
    if (row.count > 0) {
        for (int16_t k = 0; k < row.count; k++) {
            advance_col(cv);
            if (row.cells[k].flags & CELL_DOUBLE)
                wk_number_cell(cv, &row.cells[k]);
            else
                wk_integer_cell(cv, &row.cells[k]);
        }
    } else {
        wk_label_cell(cv, 0, cv.wk_state->line_len);
    }
    wk_reset_line(cv);
}

static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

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

// Characters a number holds at most (the accumulator keeps a terminator).
constexpr int16_t NUMBER_TEXT_MAX = 99;

void wk_scan_numbers(writer_ctx& cv, wk_row* row) {
    row->count = 0;
    wk_numtext acc;
    acc.active = 1;
    acc.split = 0;
    acc.len = 0;
    acc.point = 0;
    acc.comma = 0;
    acc.text[0] = '\0';
    int16_t n = cv.wk_state->line_len;
    if (n == 0) return;

    if (n == 1 && !is_digit(cv.wk_state->line[0])) {
        // A lone character waits: a following number may take a "$" as its
        // currency format, a following label takes it in front of its text.
        wk_flush_pending_char(cv, 1);
        cv.wk_state->pend_col = cv.wk_state->col;
        cv.wk_state->pend_char = cv.wk_state->line[0];
        cv.wk_state->pend_unprot = cv.wk_state->unprot != 0 ? 1 : 0;
        cv.wk_state->line_len = 0;
        return;
    }
    if (cv.wk_state->pend_col == cv.wk_state->col && cv.wk_state->pend_char != '$')
        wk_flush_pending_char(cv, 1);
    // A line whose first character can begin no number is a label: the scan
    // below would stop at that very character, changing nothing.
    if (!NUMBER_LEAD.lead[cv.wk_state->line[0]]) {
        row->count = 0;
        return;
    }
    int16_t saved_pend_col = cv.wk_state->pend_col;

    uint16_t base_flags = (!wk_switch_off(cv) && cv.wk_state->unprot != 0) ? CELL_UNPROT : 0;
    for (wk_cell& cell : row->cells) {
        cell.flags = base_flags;
        cell.ivalue = 0;
        cell.dvalue = 0.0;
        cell.decimals = 0;
        cell.width = 0;
    }

    // The line and the cell being read, held here: the accumulator's
    // character stores would otherwise make the compiler fetch both anew for
    // every character. Only wk_finish_number moves to the next cell.
    const unsigned char* const line = cv.wk_state->line;
    wk_cell* current = &row->cells[row->count];
    bool numeric = true;
    for (int16_t i = 0; i < n && numeric; i++) {
        unsigned char c = line[i];
        bool starts = is_digit(c) || c == '.' || c == ',' || c == '$' || c == '+' || c == '-' || c == '(';
        if (starts && acc.split != 0) {
            // The character starts the next number: finish the one before it.
            acc.split = 0;
            acc.active = 1;
            const bool finished = wk_finish_number(cv, current, &acc, row) != 0;
            current = &row->cells[row->count < 5 ? row->count : 4];
            if (!finished || row->count == 5) {
                numeric = false;
                break;
            }
            acc.len = 0;
            acc.point = 0;
            acc.comma = 0;
        }
        wk_cell& cell = *current;
        if (is_digit(c)) {
            if (acc.active == 0 || acc.len >= NUMBER_TEXT_MAX) {
                numeric = false;
                break;
            }
            acc.text[acc.len] = static_cast<char>(c);
            acc.len = static_cast<int16_t>(acc.len + 1);
            if (!(cell.flags & CELL_DOUBLE)) {
                if (acc.len == 5) cell.flags |= CELL_DOUBLE;
                if (acc.len == 2 && acc.text[0] == '0') numeric = false;
            }
        } else if (c == '.') {
            if (acc.point != 0 || acc.active == 0 || acc.len >= NUMBER_TEXT_MAX) {
                numeric = false;
                break;
            }
            cell.flags |= CELL_DOUBLE;
            acc.text[acc.len] = '.';
            acc.len = static_cast<int16_t>(acc.len + 1);
            acc.point = acc.len;
        } else if (c == ',') {
            if (acc.active == 0 || ((cell.flags & CELL_THOUSANDS) && acc.comma + 3 > acc.len) ||
                acc.len == 0) {
                numeric = false;
                break;
            }
            acc.comma = acc.len;
            cell.flags |= CELL_THOUSANDS;
        } else if (c == '$') {
            if (acc.active == 0 || (cell.flags & CELL_CURRENCY) || acc.point != 0 || acc.len > 0) {
                numeric = false;
                break;
            }
            cell.flags |= CELL_CURRENCY;
        } else if (c == '+' || c == '-') {
            if (acc.active == 0 || (cell.flags & (CELL_MINUS | CELL_PLUS)) || acc.point != 0 || acc.len > 0) {
                numeric = false;
                break;
            }
            cell.flags |= c == '+' ? CELL_PLUS : CELL_MINUS;
        } else if (c == '(') {
            if (acc.active == 0 || (cell.flags & CELL_OPEN_PAREN) || acc.point != 0 || acc.len > 0) {
                numeric = false;
                break;
            }
            cell.flags |= CELL_OPEN_PAREN;
        } else if (c == '%') {
            acc.active = 0;
            if ((cell.flags & CELL_PERCENT) || acc.len == 0) {
                numeric = false;
                break;
            }
            cell.flags |= CELL_PERCENT | CELL_DOUBLE;
        } else if (c == ')') {
            acc.active = 0;
            if ((cell.flags & CELL_CLOSE_PAREN) || acc.len == 0 || !(cell.flags & CELL_OPEN_PAREN)) {
                numeric = false;
                break;
            }
            cell.flags |= CELL_CLOSE_PAREN;
        } else if (c == ' ') {
            if (acc.len > 0 || acc.point != 0) acc.active = 0;
            uint16_t parens = cell.flags & (CELL_OPEN_PAREN | CELL_CLOSE_PAREN);
            if (parens == (CELL_OPEN_PAREN | CELL_CLOSE_PAREN))
                acc.split = 1;
            else if (parens == 0 && acc.len > 0)
                acc.split = 1;
        } else {
            numeric = false;
        }
    }

    if (numeric) {
        if (row->count == 5 && acc.len > 0) {
            numeric = false;
        } else if (acc.len > 0) {
            if (!wk_finish_number(cv, &row->cells[row->count], &acc, row)) numeric = false;
        } else if (row->count > 0 && (row->cells[row->count].flags &
                                      (CELL_CURRENCY | CELL_PLUS | CELL_MINUS | CELL_OPEN_PAREN))) {
            // A sign, currency sign or parenthesis after the last number with
            // no digits of its own would be lost from the cells: the line is
            // written as a label instead.
            numeric = false;
        }
    }
    if (!numeric) row->count = 0;

    if (row->count == 0)
        cv.wk_state->pend_col = saved_pend_col;
    else if (cv.wk_state->pend_col != -1)
        wk_flush_pending_char(cv, 1);
}

int16_t wk_finish_number(writer_ctx& cv, wk_cell* cell, wk_numtext* acc, wk_row* row) {
    if (row->count == 0 && cv.wk_state->pend_col != -1 && cv.wk_state->pend_char == '$' &&
        !(cell->flags & CELL_CURRENCY)) {
        cell->flags |= CELL_CURRENCY;
        cv.wk_state->pend_col = -1;
    }
    acc->text[acc->len] = '\0';
    if ((cell->flags & CELL_OPEN_PAREN) && !(cell->flags & CELL_CLOSE_PAREN)) return 0;
    if ((cell->flags & CELL_THOUSANDS) && acc->comma + 3 > acc->len) return 0;
    if (acc->point > 0 && acc->len - acc->point < 1) return 0;

    // A row past the sheet's last one is only counted: its values are never
    // written, so they are not worked out.
    const bool written = cv.wk_state->row <= cv.sheet_last_row;
    if (cell->flags & CELL_DOUBLE) {
        if (written) cell->dvalue = std::strtod(acc->text, nullptr);
        cell->decimals = acc->point > 0 ? static_cast<int16_t>(acc->len - acc->point) : 0;
        if (cell->flags & CELL_PERCENT) cell->dvalue /= 100.0;
    } else {
        if (written) cell->ivalue = static_cast<int16_t>(std::atoi(acc->text));
        cell->decimals = 0;
    }

    // The text holds digits and a point only: its length is the count.
    int16_t width = acc->len;
    if (acc->text[0] == '.') width = static_cast<int16_t>(width + 1);
    if (cell->flags & (CELL_PERCENT | CELL_CURRENCY | CELL_THOUSANDS | CELL_CLOSE_PAREN)) {
        int16_t t = static_cast<int16_t>(width - cell->decimals - 1);
        if (cell->decimals > 0) t = static_cast<int16_t>(t - 1);
        if (t < 0) t = 0;
        width = static_cast<int16_t>(width + t / 3);
    }
    if (cell->flags & CELL_CURRENCY) width = static_cast<int16_t>(width + 1);
    if (cell->flags & (CELL_CLOSE_PAREN | CELL_MINUS)) width = static_cast<int16_t>(width + 1);
    cell->width = width;

    row->count = static_cast<int16_t>(row->count + 1);
    return 1;
}
