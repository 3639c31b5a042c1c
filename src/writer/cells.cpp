// The cells of a line: number and label cells as the document rules make
// them, and the single character that waits for the cell after it. Each cell
// is made once and handed to the sink of the output format.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colmap/colmap.h"
#include "writer/writer.h"

namespace qx2wk1::detail {

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

// A row past the last one the sheet holds: nothing of the cell happens.
bool sheet_writer::row_dropped() {
    if (w_.row <= w_.last_row) return false;
    ++w_.rows_dropped;
    return true;
}

// Hands the cell to the sink unless its column lies past the sheet's last
// (or has wrapped negative); such a cell is only counted.
void sheet_writer::send_cell(const sheet_cell& cell) {
    if (cell.col < 0 || cell.col > w_.last_sheet_col) {
        ++w_.cols_dropped;
        return;
    }
    w_.sink->put(cell);
    ++w_.cells_written;
    w_.top_row = std::max(w_.top_row, cell.row);
    w_.top_col = std::max(w_.top_col, cell.col);
}

uint8_t sheet_writer::format_byte(const line_number& n) const {
    unsigned base;
    if (n.flags & NUM_PERCENT)
        base = 0xB0;
    else if (n.flags & NUM_CURRENCY)
        base = 0xA0;
    else if (n.flags & (NUM_THOUSANDS | NUM_CLOSE_PAREN))
        base = 0xC0;
    else
        base = 0x80;
    const int decimals = std::min<int>(n.decimals(), 15);
    auto format = static_cast<uint8_t>(base + static_cast<unsigned>(decimals));
    if (w_.unprot != 0 && !w_.switch_off) format &= 0x7F;
    return format;
}

void sheet_writer::number_cell(const line_number& n, bool as_integer) {
    if (row_dropped()) return;
    if (w_.column_widths) widen_column(map_, w_.col, n.width());
    sheet_cell c;
    c.kind = as_integer ? cell_kind::integer : cell_kind::number;
    c.format = format_byte(n);
    c.col = w_.col;
    c.row = w_.row;
    // The label before the number ends here.
    if (w_.label_col != -1 && w_.col < SHEET_COLUMNS) {
        if (w_.column_widths) record_label_span(map_, w_.label_col, w_.col, w_.label_len);
        w_.label_len = 0;
        w_.label_col = -1;
    }
    w_.last_col = w_.col;
    if (as_integer) {
        const auto v = static_cast<int16_t>(std::atoi(n.text));
        c.ivalue = n.negative() ? i16(-v) : v;
    } else {
        double v = n.value();
        if (n.flags & NUM_PERCENT) v /= 100.0;
        c.dvalue = n.negative() ? -v : v;
    }
    send_cell(c);
}

void sheet_writer::label_cell(int16_t start, int16_t count) {
    if (count < 1) return;
    if (row_dropped()) return;
    const unsigned char* text = w_.line + start;

    // A line of dashes or of underscores is right-aligned, so that it fills
    // the cell; every other label is left-aligned.
    const bool dashes = std::all_of(text, text + count, [](unsigned char ch) { return ch == '-'; });
    const bool underscores = std::all_of(text, text + count, [](unsigned char ch) { return ch == '_'; });
    const std::string_view prefix = (dashes || underscores) ? "\"" : "' ";
    const auto prefix_len = static_cast<int16_t>(prefix.size());

    advance_col();
    const int16_t col = w_.col;
    const bool with_pending = w_.pend_col == col;
    const bool with_indent = !with_pending && col == 0 && w_.indent > 0;
    int16_t body = i16(count + prefix_len + 6);
    if (with_pending)
        body = i16(body + 2);
    else if (with_indent)
        body = i16(body + w_.indent);

    sheet_cell c;
    c.kind = cell_kind::label;
    c.format = !w_.switch_off && w_.unprot != 0 ? 0x7F : 0xFF;
    c.col = col;
    c.row = w_.row;
    c.prefix = prefix;
    if (with_pending)
        c.lead_char = w_.pend_char;
    else if (with_indent)
        c.lead_spaces = w_.indent;
    c.text = std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
    send_cell(c);

    if (w_.label_col != -1 && col < SHEET_COLUMNS) {
        if (w_.column_widths) record_label_span(map_, w_.label_col, col, w_.label_len);
        w_.label_len = 0;
        w_.label_col = -1;
    }
    w_.last_col = col;
    w_.label_len = i16(body - 6);
    if (with_pending) {
        w_.label_len = i16(w_.label_len + 2);
        w_.pend_col = -1;
    }
    w_.label_col = col;
}

void sheet_writer::write_pending_char() {
    const int16_t saved_col = w_.col;
    const int16_t saved_unprot = w_.unprot;
    const unsigned char saved_first = w_.line[0];

    w_.pend_col = std::max(w_.pend_col, i16(w_.last_col + 1));
    w_.col = w_.pend_col;
    w_.unprot = w_.pend_unprot;
    w_.line[0] = w_.pend_char;
    w_.pend_col = -1;
    label_cell(0, 1);

    w_.col = saved_col;
    advance_col();
    w_.unprot = saved_unprot;
    w_.line[0] = saved_first;
}

sheet_extent sheet_writer::extent() const {
    sheet_extent e;
    e.row_counter = w_.row;
    e.top_row = w_.top_row;
    e.last_col = std::clamp<int32_t>(std::max<int32_t>(w_.max_col, w_.top_col), 0, w_.last_sheet_col);
    e.widths.resize(static_cast<size_t>(e.last_col) + 1);
    for (int c = 0; c <= e.last_col; c++)
        e.widths[static_cast<size_t>(c)] = static_cast<uint8_t>(column_width(map_, c));
    return e;
}

void sheet_writer::finish() {
    if (w_.column_widths) fit_label_spans(map_, w_.max_col);
    w_.sink->finish(extent());
}

}  // namespace qx2wk1::detail
