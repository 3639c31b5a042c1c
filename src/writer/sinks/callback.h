// The cells handed to a caller instead of a file: the sink that does it
// (make_callback_sink, the registry's callback_format()) and the interface of
// the receiver it hands them to.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writer/sink.h"
#include "writer/sinks/text.h"

namespace qx2wk1::detail {

// One cell as the receiver takes it: the cell as the writer made it, and for
// a label its bytes after the prefix (in the worksheet character set) and the
// same as UTF-8, each NUL-terminated; the alignment its prefix asks for.
struct received_cell {
    const sheet_cell& cell;
    std::string_view raw;
    std::string_view utf8;
    label_align align;
};

// The finished sheet: the last row and column of its range, as the WK1
// header would give it within the sheet's limits (0 and 0 for an empty
// sheet), and the widths of columns 0 to last_col in characters.
struct received_extent {
    int32_t last_row;
    int32_t last_col;
    const std::vector<uint8_t>& widths;
};

class cell_receiver {
public:
    virtual ~cell_receiver() = default;
    virtual void cell(const received_cell& cell) = 0;
    virtual void extent(const received_extent& extent) = 0;
};

}  // namespace qx2wk1::detail
