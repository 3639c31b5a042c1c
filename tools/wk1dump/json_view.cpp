// The --json view: the worksheet's cells, range, column widths and fault as
// one JSON document, written a cell at a time as the records are read, so
// that its memory is that of one cell whatever the size of the file.
//
// The document holds "kind" ("WK1", "WKS" or "unknown") and "version" (the
// BOF's, "0x0406"), "cells" in file order, then the layout as read:
// "range", "default_width", "default_format", "column_widths",
// "hidden_columns", and last "fault": null, or the offset and reason of the
// fault that ended the reading (the cells before it are all there).
//
// Rows and columns are 0-based as in the file; "address" is the cell's name
// as a spreadsheet shows it ("B3" is column 1, row 2). A label's "value" is
// its text without the prefix and "prefix" is what was taken off, so the two
// together are the label's bytes; every byte keeps a code point of its own
// (ISO 8859-1, 0xA0 as U+0192; control bytes stay controls, which JSON
// escapes). A formula's "value" is its stored result, a number or the text
// of the STRING record after it, and "formula" its code as text. Numbers
// carry "display", the text the grid shows in the cell, with the column
// widths and default format read before the cell.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "formula.h"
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

// Worksheet bytes as a JSON string's text.
std::string text_value(const std::string& raw) { return to_utf8(decode_text(raw, false)); }

// A value as the document's indented text, `depth` levels in.
std::string dump(const json& value, int depth) {
    std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
    std::string out;
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    for (char ch : text) {
        out += ch;
        if (ch == '\n') out += indent;  // JSON strings hold no raw newline
    }
    return out;
}

}  // namespace

void json_writer::add(const record& r, unsigned version) {
    if (!open_) {
        open_ = true;
        version_ = version;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", version & 0xFFFF);
        const char* kind = version == version_wk1 ? "WK1" : version == version_wks ? "WKS" : "unknown";
        out_ << "{\n  \"kind\": \"" << kind << "\",\n  \"version\": \"" << hex << "\",\n  \"cells\": [";
    }
    if (formula_) {
        std::string text;
        if (string_result(r, *formula_, text)) {
            formula_->text_result = true;
            formula_->text = std::move(text);
        }
        flush_formula();
    }
    apply_layout(layout_, r);
    cell c;
    if (!cell_of(r, c)) return;
    if (c.type == cell_type::formula) {
        // Its text result, if any, is in the next record.
        formula_text_ = formula_text(r.body.data() + 15, word_at(r.body, 13), c.col, c.row, version_);
        formula_ = std::move(c);
        return;
    }
    write_cell(c, nullptr);
}

void json_writer::flush_formula() {
    if (!formula_) return;
    write_cell(*formula_, &formula_text_);
    formula_.reset();
}

void json_writer::write_cell(const cell& c, const std::string* formula) {
    json j;
    j["address"] = address(c.col, c.row);
    j["row"] = c.row;
    j["column"] = c.col;
    j["type"] = type_name(c.type);
    if (c.type == cell_type::label) {
        label_parts parts = split_label(c.text);
        j["value"] = text_value(parts.text);
        j["prefix"] = parts.prefix;
        j["align"] = align_name(parts.how);
    } else if (c.type == cell_type::integer) {
        j["value"] = static_cast<int>(c.value);  // an INTEGER record's 16 bits
    } else if (c.text_result) {
        j["value"] = text_value(c.text);
    } else if (c.type != cell_type::blank) {
        j["value"] = c.value;  // not finite: null
    }
    if (formula != nullptr) j["formula"] = text_value(*formula);
    j.update(format_fields(c.format));
    if (c.type != cell_type::label && c.type != cell_type::blank && !c.text_result) {
        std::string shown = number_cell_text(c.value, effective_format(c.format, layout_.default_format),
                                             layout_.hidden[c.col] ? 0 : layout_.width(c.col));
        size_t first = shown.find_first_not_of(' '), last = shown.find_last_not_of(' ');
        j["display"] = first == std::string::npos ? "" : shown.substr(first, last - first + 1);
    }
    out_ << (cells_ == 0 ? "\n    " : ",\n    ") << dump(j, 2);
    cells_++;
}

void json_writer::finish(const fault_info& fault) {
    if (!open_) return;
    flush_formula();
    out_ << (cells_ == 0 ? "]" : "\n  ]");
    auto member = [this](const char* key, const json& value) {
        out_ << ",\n  \"" << key << "\": " << dump(value, 1);
    };
    if (layout_.has_range) {
        member("range", {{"from", address(layout_.range_col1, layout_.range_row1)},
                         {"to", address(layout_.range_col2, layout_.range_row2)},
                         {"first_row", layout_.range_row1},
                         {"first_column", layout_.range_col1},
                         {"last_row", layout_.range_row2},
                         {"last_column", layout_.range_col2}});
    } else {
        member("range", nullptr);
    }
    member("default_width", layout_.default_width);
    member("default_format", format_fields(layout_.default_format));
    json widths = json::object();
    for (const auto& [col, width] : layout_.widths)
        if (col <= max_col) widths[column_name(col)] = width;
    member("column_widths", widths);
    json hidden = json::array();
    for (unsigned col = 0; col <= max_col; col++)
        if (layout_.hidden[col]) hidden.push_back(column_name(col));
    member("hidden_columns", hidden);
    if (fault.empty()) {
        member("fault", nullptr);
    } else {
        member("fault", {{"offset", fault.offset}, {"reason", fault.reason}});
    }
    out_ << "\n}\n";
}

}  // namespace wk1
