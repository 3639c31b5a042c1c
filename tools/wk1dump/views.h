// The worksheet views of wk1dump: the grid a spreadsheet shows (--sheet) and
// the cells as JSON (--json). Both write as they go: the grid a line at a
// time, the JSON a cell at a time as its record is read.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "records.h"
#include "sheet.h"

namespace wk1 {

struct grid_options {
    // Rows and columns to show, 0-based and inclusive. Without them the grid
    // shows rows 1 to the last row of the range or of any cell, and columns A
    // to the last column of the range, of any cell or reached by label text
    // that runs on into empty cells.
    bool rows_given = false, cols_given = false;
    unsigned row1 = 0, row2 = 0, col1 = 0, col2 = 0;
    bool terminal = false;  // labels dim, unprotected cells underlined
};

void write_grid(std::ostream& out, const worksheet& sheet, const grid_options& options);
std::string grid_view(const worksheet& sheet, const grid_options& options);

// The --json view, fed the records as the reader gives them. The document
// opens with the first record, holds each cell record's cell in file order
// (with its formula and the text result of the STRING record after it), and
// closes with the worksheet's layout as read and the fault, if any.
class json_writer {
public:
    explicit json_writer(std::ostream& out) : out_(out) {}
    void add(const record& r, unsigned version);
    // Ends the document, when a record opened it.
    void finish(const fault_info& fault);
    size_t cells() const { return cells_; }

private:
    void flush_formula();
    void write_cell(const cell& c, const std::string* formula);

    std::ostream& out_;
    worksheet layout_;  // the layout read so far; its cells stay empty
    unsigned version_ = 0;
    bool open_ = false;
    size_t cells_ = 0;
    std::optional<cell> formula_;  // a FORMULA cell that waits for its STRING record
    std::string formula_text_;
};

}  // namespace wk1
