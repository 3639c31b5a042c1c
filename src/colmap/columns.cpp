// Column positions and widths: from a document position to a worksheet
// column, the rule that moves to the next free column, and the widths that
// numbers and run-on labels need.
#include <algorithm>

#include "colmap/colmap.h"
#include "writer/writer.h"

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

static bool in_sheet(int c) { return c >= 0 && c < SHEET_COLUMNS; }

// The absolute value as a 16-bit machine computes it.
static int16_t abs16(int16_t v) { return v < 0 ? i16(-v) : v; }

int16_t column_at_or_after(int16_t x) {
    const int16_t t = pos_to_char(x);
    for (int16_t c = 0; c < SHEET_COLUMNS; ++c) {
        if (sheet_columns[c].first == -1) {
            // Columns after the last one the map built lie one character
            // apart; without a map column 0 starts at character 0.
            sheet_columns[c].first = c == 0 ? 0 : i16(sheet_columns[c - 1].first + 1);
        }
        if (sheet_columns[c].first >= t) return c;
    }
    return SHEET_COLUMNS;
}

int16_t nearest_column(int16_t x) {
    const int16_t t = pos_to_char(x);
    const int16_t c = column_at_or_after(x);
    if (c > 0) {
        const int16_t before = abs16(i16(t - sheet_columns[c - 1].first));
        const int16_t after = abs16(i16(sheet_columns[c].first - t));
        if (before < after) return i16(c - 1);
    }
    return c;
}

void advance_col() { wk_state->col = std::max(wk_state->col, i16(wk_state->last_col + 1)); }

int16_t widen_column(int16_t w) {
    const int16_t c = wk_state->col;
    if (in_sheet(c)) sheet_columns[c].width = std::max(sheet_columns[c].width, w);
    return 1;
}

void record_label_span(int16_t c) {
    // A cell beyond the columns with extents leaves the label pending.
    if (c >= SHEET_COLUMNS) return;
    const int16_t a = wk_state->label_col;
    if (in_sheet(a) && in_sheet(c)) label_spans[a][c] = std::max(label_spans[a][c], wk_state->label_len);
    wk_state->label_len = 0;
    wk_state->label_col = -1;
}

int16_t column_room(int16_t a, int16_t b) {
    int16_t room = 0;
    for (int c = a; c < b; ++c) {
        // A column without an extent keeps the start width of 5.
        const int16_t width = in_sheet(c) ? sheet_columns[c].width : 5;
        room = i16(room + width + 2);
    }
    return room;
}

void add_column_width(int16_t c, int16_t d) {
    if (in_sheet(c)) sheet_columns[c].width = i16(sheet_columns[c].width + d);
}

void fit_label_spans() {
    for (int16_t b = 1; b <= wk_state->max_col && b < SHEET_COLUMNS; ++b) {
        for (int16_t a = 0; a < b; ++a) {
            if (label_spans[a][b] <= 0) continue;
            const int16_t d = i16(label_spans[a][b] - column_room(a, b) - 1);
            if (d > 0) add_column_width(i16(b - 1), d);
        }
    }
}
