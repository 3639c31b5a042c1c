// The --sheet view: the worksheet as a grid of characters, the way a
// spreadsheet lays out its cells. Numbers are right-aligned with one blank
// column at the right; labels follow their prefix and a left-aligned label
// runs on into empty cells to its right, as does the text result of a
// formula; hidden columns are left out. The grid is written a line at a
// time, so that its memory is that of one row.
#include <algorithm>
#include <sstream>
#include <vector>

#include "numfmt.h"
#include "views.h"

namespace wk1 {

namespace {

struct glyph {
    char32_t ch = U' ';
    bool dim = false;    // part of a label's text
    bool under = false;  // inside an unprotected cell
};

unsigned shown_width(const worksheet& sheet, unsigned col) {
    return sheet.hidden[col] ? 0 : sheet.width(col);
}

// A cell that stops label text running on; a BLANK cell does not.
bool occupied(const worksheet& sheet, unsigned row, unsigned col) {
    const cell* c = sheet.at(row, col);
    return c != nullptr && c->type != cell_type::blank;
}

// A right-aligned label as long as its column, or a centred one longer,
// is laid out as a left-aligned one.
align layout_align(align how, size_t length, unsigned width) {
    if (how == align::right && length >= width) return align::left;
    if (how == align::center && length > width) return align::left;
    return how;
}

// The last column that a label's text reaches.
unsigned reach(const worksheet& sheet, const cell& c) {
    label_parts parts = text_of(c);
    size_t length = decode_text(parts.text, true).size();
    unsigned width = shown_width(sheet, c.col);
    if (width == 0 || layout_align(parts.how, length, width) != align::left || length <= width) return c.col;
    size_t left = length - width;
    unsigned last = c.col;
    for (unsigned col = c.col + 1; left > 0 && col <= max_col && !occupied(sheet, c.row, col); col++) {
        left -= std::min<size_t>(left, shown_width(sheet, col));
        last = col;
    }
    return last;
}

// One row laid out over columns 0..last; x[col] is where a column starts.
std::vector<glyph> lay_out_row(const worksheet& sheet, unsigned row, unsigned last,
                               const std::vector<size_t>& x) {
    std::vector<glyph> line(x[last + 1]);
    auto put = [&](size_t at, char32_t ch, bool dim) {
        if (at < line.size()) {
            line[at].ch = ch;
            line[at].dim = dim;
        }
    };
    for (auto it = sheet.cells.lower_bound({row, 0}); it != sheet.cells.end() && it->first.first == row;
         ++it) {
        const cell& c = it->second;
        if (c.col > last) break;
        unsigned width = shown_width(sheet, c.col);
        if (width == 0) continue;
        size_t start = x[c.col];
        if (!format_protected(c.format))
            for (size_t i = 0; i < width; i++) line[start + i].under = true;
        if (c.type == cell_type::blank) continue;
        if (!shows_text(c)) {
            std::string text =
                number_cell_text(c.value, effective_format(c.format, sheet.default_format), width);
            for (size_t i = 0; i < text.size(); i++)
                put(start + width - text.size() + i, static_cast<unsigned char>(text[i]), false);
            continue;
        }
        label_parts parts = text_of(c);
        std::u32string text = decode_text(parts.text, true);
        switch (layout_align(parts.how, text.size(), width)) {
            case align::repeat:
                for (size_t i = 0; i < width && !text.empty(); i++)
                    put(start + i, text[i % text.size()], true);
                break;
            case align::right:
                for (size_t i = 0; i < text.size(); i++)
                    put(start + width - 1 - text.size() + i, text[i], true);
                break;
            case align::center:
                for (size_t i = 0; i < text.size(); i++)
                    put(start + (width - text.size()) / 2 + i, text[i], true);
                break;
            case align::left: {
                size_t end = start + width;
                for (unsigned col = c.col + 1; col <= last && !occupied(sheet, row, col); col++)
                    end = x[col + 1];
                for (size_t i = 0; i < text.size() && start + i < end; i++) put(start + i, text[i], true);
                break;
            }
        }
    }
    return line;
}

void append_line(std::string& out, const std::vector<glyph>& line, size_t from, size_t to, bool terminal) {
    while (to > from && line[to - 1].ch == U' ' && !(terminal && line[to - 1].under)) to--;
    bool dim = false, under = false;
    for (size_t i = from; i < to; i++) {
        const glyph& g = line[i];
        if (terminal && (g.dim != dim || g.under != under)) {
            if (dim || under) out += "\x1b[0m";
            if (g.dim) out += "\x1b[2m";
            if (g.under) out += "\x1b[4m";
            dim = g.dim, under = g.under;
        }
        append_utf8(out, g.ch);
    }
    if (dim || under) out += "\x1b[0m";
    while (!out.empty() && out.back() == ' ') out.pop_back();  // the gutter's space on an empty row
    out += '\n';
}

}  // namespace

void write_grid(std::ostream& out, const worksheet& sheet, const grid_options& options) {
    bool any_row = sheet.has_range || !sheet.cells.empty();
    unsigned last_row = sheet.has_range ? sheet.range_row2 : 0,
             last_col = sheet.has_range ? sheet.range_col2 : 0;
    for (const auto& [where, c] : sheet.cells) {
        last_row = std::max(last_row, c.row);
        last_col = std::max(last_col, shows_text(c) ? reach(sheet, c) : c.col);
    }
    unsigned row1 = options.rows_given ? options.row1 : 0,
             row2 = options.rows_given ? options.row2 : last_row;
    unsigned col1 = options.cols_given ? options.col1 : 0,
             col2 = options.cols_given ? options.col2 : last_col;
    if (!options.rows_given && !any_row) row1 = 1, row2 = 0;  // nothing to show but the header

    std::vector<size_t> x(col2 + 2, 0);
    for (unsigned col = 0; col <= col2; col++) x[col + 1] = x[col] + shown_width(sheet, col);

    size_t gutter = std::to_string(std::max(row2, row1) + 1).size();
    std::string line(gutter + 1, ' ');
    std::vector<glyph> header(x[col2 + 1]);
    for (unsigned col = col1; col <= col2; col++) {
        std::string name = column_name(col);
        unsigned width = shown_width(sheet, col);
        size_t pad = name.size() < width ? (width - name.size()) / 2 : 0;
        for (size_t i = 0; i < name.size() && pad + i < width; i++)
            header[x[col] + pad + i].ch = static_cast<char32_t>(name[i]);
    }
    append_line(line, header, x[col1], x[col2 + 1], false);
    out << line;
    for (unsigned row = row1; row <= row2 && row1 <= row2 && out; row++) {
        std::string number = std::to_string(row + 1);
        line.assign(gutter - number.size(), ' ');
        line += number + ' ';
        append_line(line, lay_out_row(sheet, row, col2, x), x[col1], x[col2 + 1], options.terminal);
        out << line;
        if (row == max_row) break;
    }
}

std::string grid_view(const worksheet& sheet, const grid_options& options) {
    std::ostringstream out;
    write_grid(out, sheet, options);
    return out.str();
}

}  // namespace wk1
