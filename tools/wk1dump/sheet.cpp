// Builds the worksheet from its records; names of columns and cells; label
// prefixes; the character set.
#include "sheet.h"

namespace wk1 {

unsigned worksheet::width(unsigned col) const {
    auto it = widths.find(col);
    return it != widths.end() ? it->second : default_width;
}

const cell* worksheet::at(unsigned row, unsigned col) const {
    auto it = cells.find({row, col});
    return it != cells.end() ? &it->second : nullptr;
}

void apply_layout(worksheet& sheet, const record& r) {
    const bytes& b = r.body;
    switch (r.opcode) {
        case op::range: {
            unsigned c1 = word_at(b, 0), r1 = word_at(b, 2), c2 = word_at(b, 4), r2 = word_at(b, 6);
            sheet.has_range =
                !(c1 == 0xFFFF && c2 == 0xFFFF) && c1 <= c2 && r1 <= r2 && c2 <= max_col && r2 <= max_row;
            if (sheet.has_range) {
                sheet.range_col1 = c1, sheet.range_row1 = r1, sheet.range_col2 = c2, sheet.range_row2 = r2;
            }
            break;
        }
        case op::window1:
            // The reader refuses a default width past 255.
            sheet.default_format = b[4];
            if (word_at(b, 6) != 0) sheet.default_width = word_at(b, 6);
            break;
        case op::colw1: sheet.widths[word_at(b, 0)] = b[2]; break;
        case op::hidcol:
            for (size_t i = 0; i < b.size() && i < 32; i++)
                for (unsigned bit = 0; bit < 8; bit++)
                    if (b[i] >> bit & 1) sheet.hidden.set(i * 8 + bit);
            break;
        default: break;
    }
}

bool cell_of(const record& r, cell& c) {
    const bytes& b = r.body;
    switch (r.opcode) {
        case op::blank: c.type = cell_type::blank; break;
        case op::integer: c.type = cell_type::integer; break;
        case op::number: c.type = cell_type::number; break;
        case op::label: c.type = cell_type::label; break;
        case op::formula: c.type = cell_type::formula; break;
        default: return false;
    }
    // The reader has checked each body's size and the cell's place.
    c.format = b[0];
    c.col = word_at(b, 1);
    c.row = word_at(b, 3);
    c.text_result = false;
    c.value = 0;
    c.text.clear();
    if (r.opcode == op::integer) c.value = sword_at(b, 5);
    if (r.opcode == op::number || r.opcode == op::formula) c.value = double_at(b, 5);
    if (r.opcode == op::label) c.text.assign(b.begin() + 5, b.end() - 1);
    return true;
}

bool string_result(const record& r, const cell& f, std::string& text) {
    const bytes& b = r.body;
    if (r.opcode != op::string || f.type != cell_type::formula || word_at(b, 1) != f.col ||
        word_at(b, 3) != f.row)
        return false;
    text.assign(b.begin() + 5, b.end() - 1);
    return true;
}

void sheet_builder::add(const record& r) {
    cell* formula = formula_;
    formula_ = nullptr;
    apply_layout(sheet_, r);
    cell c;
    if (cell_of(r, c)) {
        cell& placed = sheet_.cells[{c.row, c.col}] = std::move(c);
        if (placed.type == cell_type::formula) formula_ = &placed;
    } else if (formula != nullptr && string_result(r, *formula, formula->text)) {
        formula->text_result = true;
    }
}

bool build(const std::vector<record>& records, worksheet& sheet, std::string& fault, size_t& fault_offset) {
    sheet_builder builder(sheet);
    for (const record& r : records) builder.add(r);
    fault.clear();
    fault_offset = 0;
    return true;
}

bool shows_text(const cell& c) {
    return c.type == cell_type::label || (c.type == cell_type::formula && c.text_result);
}

std::string column_name(unsigned col) {
    std::string name;
    if (col >= 26) name += static_cast<char>('A' + col / 26 - 1);
    name += static_cast<char>('A' + col % 26);
    return name;
}

std::string address(unsigned col, unsigned row) { return column_name(col) + std::to_string(row + 1); }

bool parse_column(const std::string& name, unsigned& col) {
    if (name.empty() || name.size() > 2) return false;
    unsigned v = 0;
    for (char ch : name) {
        char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
        if (up < 'A' || up > 'Z') return false;
        v = v * 26 + static_cast<unsigned>(up - 'A' + 1);
    }
    if (v == 0 || v - 1 > max_col) return false;
    col = v - 1;
    return true;
}

label_parts split_label(const std::string& raw) {
    label_parts p;
    size_t n = 0;
    if (!raw.empty()) {
        switch (raw[0]) {
            case '\'': n = raw.size() > 1 && raw[1] == ' ' ? 2 : 1; break;
            case '"': p.how = align::right, n = 1; break;
            case '^': p.how = align::center, n = 1; break;
            case '\\': p.how = align::repeat, n = 1; break;
            case '|':  // printed rows skip it; on screen it is a left-aligned label
                n = 1;
                break;
            default: break;
        }
    }
    p.prefix = raw.substr(0, n);
    p.text = raw.substr(n);
    return p;
}

label_parts text_of(const cell& c) {
    if (c.type == cell_type::label) return split_label(c.text);
    label_parts p;
    p.text = c.text;
    return p;
}

const char* align_name(align how) {
    switch (how) {
        case align::right: return "right";
        case align::center: return "center";
        case align::repeat: return "repeat";
        case align::left: break;
    }
    return "left";
}

std::u32string decode_text(const std::string& raw, bool for_display) {
    std::u32string out;
    out.reserve(raw.size());
    for (char ch : raw) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0xA0)
            out += U'\u0192';
        else if (for_display && (c < 0x20 || (c >= 0x7F && c < 0xA0)))
            out += U'\uFFFD';
        else
            out += static_cast<char32_t>(c);
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string to_utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

}  // namespace wk1
