// The cells of a line: number and label cells as the document rules make
// them, and the single character that waits for the cell after it. Each cell
// is made once and handed to the sink of the format being written.
#include <algorithm>
#include <cstring>

#include "colmap/colmap.h"
#include "writer/writer.h"

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

void wk_set_format(writer_ctx& cv, sheet_format format) {
    cv.format = format;
    if (format == sheet_format::wk1) {
        cv.sink = make_wk1_sink();
        cv.sheet_last_row = WK_LAST_ROW;
        cv.sheet_last_col = WK_LAST_COL;
        cv.row_cap = WK_ROW_CAP;
        return;
    }
    // The sheets of today's spreadsheets: 1 048 576 rows, 16 384 columns.
    cv.sheet_last_row = 1048575;
    cv.sheet_last_col = 16383;
    cv.row_cap = 1048576;
    cv.sink = format == sheet_format::xlsx ? make_xlsx_sink(cv) : make_csv_sink(cv);
}

// A row past the last one the sheet holds: nothing of the cell happens.
static bool row_dropped(writer_ctx& cv) {
    if (cv.wk_state->row <= cv.sheet_last_row) return false;
    ++cv.wk_rows_dropped;
    return true;
}

// Hands the cell to the sink unless its column lies past the sheet's last
// (or has wrapped negative); such a cell is only counted.
static void send_cell(writer_ctx& cv, const sheet_cell& cell) {
    if (cell.col < 0 || cell.col > cv.sheet_last_col) {
        ++cv.wk_cols_dropped;
        return;
    }
    cv.sink->put(cv, cell);
    ++cv.wk_cells_written;
    cv.wk_top_row = std::max(cv.wk_top_row, cell.row);
    cv.wk_top_col = std::max(cv.wk_top_col, cell.col);
}

uint8_t wk_format_byte(writer_ctx& cv, wk_cell* cell) {
    if (cell->decimals > 15) cell->decimals = 15;
    unsigned base;
    if (cell->flags & CELL_PERCENT)
        base = 0xB0;
    else if (cell->flags & CELL_CURRENCY)
        base = 0xA0;
    else if (cell->flags & (CELL_THOUSANDS | CELL_CLOSE_PAREN))
        base = 0xC0;
    else
        base = 0x80;
    auto format = static_cast<uint8_t>(base + static_cast<unsigned>(cell->decimals));
    if ((cell->flags & CELL_UNPROT) && !wk_switch_off(cv)) format &= 0x7F;
    return format;
}

// Negative when exactly one of the minus sign and the closing parenthesis
// was seen.
static bool cell_negative(const wk_cell* cell) {
    return ((cell->flags & CELL_MINUS) != 0) != ((cell->flags & CELL_CLOSE_PAREN) != 0);
}

// What the number and integer cells have in common: the column widened for
// the number, its format, its place, and the label before it ended.
static sheet_cell begin_value_cell(writer_ctx& cv, wk_cell* cell, cell_kind kind) {
    widen_column(cv, cell->width);
    sheet_cell c{};
    c.kind = kind;
    c.format = wk_format_byte(cv, cell);
    c.col = cv.wk_state->col;
    if (cv.wk_state->label_col != -1) record_label_span(cv, cv.wk_state->col);
    cv.wk_state->last_col = cv.wk_state->col;
    c.row = cv.wk_state->row;
    return c;
}

int16_t wk_number_cell(writer_ctx& cv, wk_cell* cell) {
    if (row_dropped(cv)) return 0;
    sheet_cell c = begin_value_cell(cv, cell, cell_kind::number);
    if (cell_negative(cell)) cell->dvalue = -cell->dvalue;
    c.dvalue = cell->dvalue;
    send_cell(cv, c);
    return 0;
}

int16_t wk_integer_cell(writer_ctx& cv, wk_cell* cell) {
    if (row_dropped(cv)) return 0;
    sheet_cell c = begin_value_cell(cv, cell, cell_kind::integer);
    if (cell_negative(cell)) cell->ivalue = i16(-cell->ivalue);
    c.ivalue = cell->ivalue;
    send_cell(cv, c);
    return 0;
}

int16_t wk_label_cell(writer_ctx& cv, int16_t start, int16_t count) {
    if (count < 1) return 0;
    if (row_dropped(cv)) return 0;
    wk_state_rec* w = cv.wk_state;
    const unsigned char* text = w->line + start;

    // A line of dashes or of underscores is right-aligned, so that it fills
    // the cell; every other label is left-aligned.
    const bool dashes = std::all_of(text, text + count, [](unsigned char ch) { return ch == '-'; });
    const bool underscores = std::all_of(text, text + count, [](unsigned char ch) { return ch == '_'; });
    const char* prefix = (dashes || underscores) ? "\"" : "' ";
    const int16_t prefix_len = i16(static_cast<int>(std::strlen(prefix)));

    advance_col(cv);
    const int16_t col = w->col;
    const bool with_pending = w->pend_col == col;
    const bool with_indent = !with_pending && col == 0 && w->indent > 0;
    int16_t body = i16(count + prefix_len + 6);
    if (with_pending)
        body = i16(body + 2);
    else if (with_indent)
        body = i16(body + w->indent);

    std::string& bytes = cv.label_bytes;
    bytes.assign(prefix);
    if (with_pending) {
        bytes.push_back(static_cast<char>(w->pend_char));
        bytes.push_back(' ');
    } else if (with_indent) {
        bytes.append(static_cast<size_t>(w->indent), ' ');
    }
    bytes.append(reinterpret_cast<const char*>(text), static_cast<size_t>(count));

    sheet_cell c{};
    c.kind = cell_kind::label;
    c.format = !wk_switch_off(cv) && w->unprot != 0 ? 0x7F : 0xFF;
    c.col = col;
    c.row = w->row;
    c.label = reinterpret_cast<const unsigned char*>(bytes.data());
    c.label_len = bytes.size();
    c.prefix_len = static_cast<size_t>(prefix_len);
    send_cell(cv, c);

    if (w->label_col != -1) record_label_span(cv, col);
    w->last_col = col;
    w->label_len = i16(body - 6);
    if (with_pending) {
        w->label_len = i16(w->label_len + 2);
        w->pend_col = -1;
    }
    w->label_col = col;
    return 0;
}

int16_t wk_flush_pending_char(writer_ctx& cv, int16_t force) {
    wk_state_rec* w = cv.wk_state;
    if (w->pend_col == -1) return 0;
    if (w->pend_col >= w->col && force == 0) return 0;

    const int16_t saved_col = w->col;
    const int16_t saved_unprot = w->unprot;
    const unsigned char saved_first = w->line[0];

    w->pend_col = std::max(w->pend_col, i16(w->last_col + 1));
    w->col = w->pend_col;
    w->unprot = w->pend_unprot;
    w->line[0] = w->pend_char;
    w->pend_col = -1;
    wk_label_cell(cv, 0, 1);

    w->col = saved_col;
    advance_col(cv);
    w->unprot = saved_unprot;
    w->line[0] = saved_first;
    return 0;
}
