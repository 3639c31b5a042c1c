// The worksheet views of wk1dump: the grid a spreadsheet shows (--sheet) and
// the cells as JSON (--json).
#pragma once

#include <string>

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

std::string grid_view(const worksheet& sheet, const grid_options& options);
std::string json_view(const worksheet& sheet);

}  // namespace wk1
