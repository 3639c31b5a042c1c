// Column positions and widths: from a document position to a worksheet
// column, the rule that moves to the next free column, and the widths that
// numbers and run-on labels need.
#include <algorithm>

#include "colmap/colmap.h"

namespace qx2wk1::detail {

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

static bool in_sheet(int c) { return c >= 0 && c < SHEET_COLUMNS; }

// The absolute value as a 16-bit machine computes it.
static int16_t abs16(int16_t v) { return v < 0 ? i16(-v) : v; }

int16_t column_at_or_after(column_map& cv, int16_t x) {
    const int16_t t = pos_to_char(cv, x);
    for (int16_t c = 0; c < SHEET_COLUMNS; ++c) {
        if (cv.columns[c].first == -1) {
            // Columns after the last one the map built lie one character
            // apart; without a map column 0 starts at character 0.
            cv.columns[c].first = c == 0 ? 0 : i16(cv.columns[c - 1].first + 1);
        }
        if (cv.columns[c].first >= t) return c;
    }
    return SHEET_COLUMNS;
}

int16_t nearest_column(column_map& cv, int16_t x) {
    const int16_t t = pos_to_char(cv, x);
    const int16_t c = column_at_or_after(cv, x);
    if (c > 0) {
        const int16_t before = abs16(i16(t - cv.columns[c - 1].first));
        const int16_t after = abs16(i16(cv.columns[c].first - t));
        if (before < after) return i16(c - 1);
    }
    return c;
}

void widen_column(column_map& cv, int16_t c, int16_t w) {
    if (in_sheet(c)) cv.columns[c].width = std::max(cv.columns[c].width, w);
}

void record_label_span(column_map& cv, int16_t a, int16_t c, int16_t len) {
    if (in_sheet(a) && in_sheet(c)) cv.label_spans[a][c] = std::max(cv.label_spans[a][c], len);
}

int16_t column_room(const column_map& cv, int16_t a, int16_t b) {
    int16_t room = 0;
    for (int c = a; c < b; ++c) {
        // A column without an extent keeps the start width of 5.
        const int16_t width = in_sheet(c) ? cv.columns[c].width : 5;
        room = i16(room + width + 2);
    }
    return room;
}

void add_column_width(column_map& cv, int16_t c, int16_t d) {
    if (in_sheet(c)) cv.columns[c].width = i16(cv.columns[c].width + d);
}

void fit_label_spans(column_map& cv, int16_t max_col) {
    for (int16_t b = 1; b <= max_col && b < SHEET_COLUMNS; ++b) {
        for (int16_t a = 0; a < b; ++a) {
            if (cv.label_spans[a][b] <= 0) continue;
            const int16_t d = i16(cv.label_spans[a][b] - column_room(cv, a, b) - 1);
            if (d > 0) add_column_width(cv, i16(b - 1), d);
        }
    }
}

int column_width(const column_map& cv, int c) {
    if (c >= SHEET_COLUMNS) return 7;
    return std::clamp(cv.columns[c].width + 2, 0, 255);
}

}  // namespace qx2wk1::detail
