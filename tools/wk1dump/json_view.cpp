// The --json view: the worksheet's range, column widths and every cell as
// one JSON document.
//
// Rows and columns are 0-based as in the file; "address" is the cell's name
// as a spreadsheet shows it ("B3" is column 1, row 2). A label's "value" is
// its text without the prefix and "prefix" is what was taken off, so the two
// together are the label's bytes; every byte keeps a code point of its own
// (ISO 8859-1, 0xA0 as U+0192; control bytes stay controls, which JSON
// escapes). Numbers carry "display", the text the grid shows in the cell.
#include <nlohmann/json.hpp>

#include "numfmt.h"
#include "views.h"

namespace wk1 {

namespace {

using json = nlohmann::ordered_json;

json format_fields(unsigned char fmt) {
    json j;
    j["format"] = format_name(fmt);
    j["decimals"] = format_has_decimals(fmt) ? json(format_decimals(fmt)) : json(nullptr);
    j["protected"] = format_protected(fmt);
    j["format_byte"] = fmt;
    return j;
}

const char* type_name(cell_type type) {
    switch (type) {
        case cell_type::label: return "label";
        case cell_type::number: return "number";
        case cell_type::integer: return "integer";
        case cell_type::formula: return "formula";
        case cell_type::blank: break;
    }
    return "blank";
}

}  // namespace

std::string json_view(const worksheet& sheet) {
    json doc;
    if (sheet.has_range) {
        doc["range"] = {{"from", address(sheet.range_col1, sheet.range_row1)},
                        {"to", address(sheet.range_col2, sheet.range_row2)},
                        {"first_row", sheet.range_row1},
                        {"first_column", sheet.range_col1},
                        {"last_row", sheet.range_row2},
                        {"last_column", sheet.range_col2}};
    } else {
        doc["range"] = nullptr;
    }
    doc["default_width"] = sheet.default_width;
    doc["default_format"] = format_fields(sheet.default_format);
    json widths = json::object();
    for (const auto& [col, width] : sheet.widths)
        if (col <= max_col) widths[column_name(col)] = width;
    doc["column_widths"] = widths;
    json hidden = json::array();
    for (unsigned col = 0; col <= max_col; col++)
        if (sheet.hidden[col]) hidden.push_back(column_name(col));
    doc["hidden_columns"] = hidden;

    json cells = json::array();
    for (const auto& [where, c] : sheet.cells) {
        json j;
        j["address"] = address(c.col, c.row);
        j["row"] = c.row;
        j["column"] = c.col;
        j["type"] = type_name(c.type);
        if (c.type == cell_type::label) {
            label_parts parts = split_label(c.text);
            j["value"] = to_utf8(decode_text(parts.text, false));
            j["prefix"] = parts.prefix;
            j["align"] = align_name(parts.how);
        } else if (c.type == cell_type::integer) {
            j["value"] = static_cast<int>(c.value);
        } else if (c.type != cell_type::blank) {
            j["value"] = c.value;  // not finite: null
        }
        j.update(format_fields(c.format));
        if (c.type == cell_type::number || c.type == cell_type::integer || c.type == cell_type::formula) {
            std::string shown = number_cell_text(c.value, effective_format(c.format, sheet.default_format),
                                                 sheet.hidden[c.col] ? 0 : sheet.width(c.col));
            size_t first = shown.find_first_not_of(' '), last = shown.find_last_not_of(' ');
            j["display"] = first == std::string::npos ? "" : shown.substr(first, last - first + 1);
        }
        cells.push_back(std::move(j));
    }
    doc["cells"] = std::move(cells);
    return doc.dump(2) + "\n";
}

}  // namespace wk1
