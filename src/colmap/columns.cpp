// Column positions and widths: from a document position to a worksheet
// column, the rule that moves to the next free column, and the widths that
// numbers and run-on labels need.
#include <algorithm>

#include "colmap/colmap.h"

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

static bool in_sheet(int c) { return c >= 0 && c < SHEET_COLUMNS; }

// The absolute value as a 16-bit machine computes it.
static int16_t abs16(int16_t v) { return v < 0 ? i16(-v) : v; }

int16_t column_at_or_after(colmap_ctx& cv, int16_t x) {
    const int16_t t = pos_to_char(cv, x);
    for (int16_t c = 0; c < SHEET_COLUMNS; ++c) {
        if (cv.sheet_columns[c].first == -1) {
            // Columns after the last one the map built lie one character
            // apart; without a map column 0 starts at character 0.
            cv.sheet_columns[c].first = c == 0 ? 0 : i16(cv.sheet_columns[c - 1].first + 1);
        }
        if (cv.sheet_columns[c].first >= t) return c;
    }
    return SHEET_COLUMNS;
}

int16_t nearest_column(colmap_ctx& cv, int16_t x) {
    const int16_t t = pos_to_char(cv, x);
    const int16_t c = column_at_or_after(cv, x);
    if (c > 0) {
        const int16_t before = abs16(i16(t - cv.sheet_columns[c - 1].first));
        const int16_t after = abs16(i16(cv.sheet_columns[c].first - t));
        if (before < after) return i16(c - 1);
    }
    return c;
}

void advance_col(colmap_ctx& cv) {
    cv.wk_state->col = std::max(cv.wk_state->col, i16(cv.wk_state->last_col + 1));
}

int16_t widen_column(colmap_ctx& cv, int16_t w) {
    const int16_t c = cv.wk_state->col;
    if (in_sheet(c)) cv.sheet_columns[c].width = std::max(cv.sheet_columns[c].width, w);
    return 1;
}

void record_label_span(colmap_ctx& cv, int16_t c) {
    // A cell beyond the columns with extents leaves the label pending.
    if (c >= SHEET_COLUMNS) return;
    const int16_t a = cv.wk_state->label_col;
    if (in_sheet(a) && in_sheet(c))
        cv.label_spans[a][c] = std::max(cv.label_spans[a][c], cv.wk_state->label_len);
    cv.wk_state->label_len = 0;
    cv.wk_state->label_col = -1;
}

int16_t column_room(colmap_ctx& cv, int16_t a, int16_t b) {
    int16_t room = 0;
    for (int c = a; c < b; ++c) {
        // A column without an extent keeps the start width of 5.
        const int16_t width = in_sheet(c) ? cv.sheet_columns[c].width : 5;
        room = i16(room + width + 2);
    }
    return room;
}

void add_column_width(colmap_ctx& cv, int16_t c, int16_t d) {
    if (in_sheet(c)) cv.sheet_columns[c].width = i16(cv.sheet_columns[c].width + d);
}

void fit_label_spans(colmap_ctx& cv) {
    for (int16_t b = 1; b <= cv.wk_state->max_col && b < SHEET_COLUMNS; ++b) {
        for (int16_t a = 0; a < b; ++a) {
            if (cv.label_spans[a][b] <= 0) continue;
            const int16_t d = i16(cv.label_spans[a][b] - column_room(cv, a, b) - 1);
            if (d > 0) add_column_width(cv, i16(b - 1), d);
        }
    }
}
