// Where the cells go: the narrow contract every output format implements.
// A sink takes the cells one at a time in the order they come, then the
// extent and the column widths at the end; it knows nothing else of the
// writer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace qx2wk1::detail {

enum class cell_kind : uint8_t { integer, number, label };

// One cell: its place, its kind, its value or label text, and the format
// byte (bit 7 protection, bits 4-6 the kind of number format, bits 0-3 its
// decimals; 0xFF or 0x7F for a label).
struct sheet_cell {
    int32_t row = 0;
    int32_t col = 0;
    cell_kind kind = cell_kind::label;
    uint8_t format = 0;
    int16_t ivalue = 0;  // integer
    double dvalue = 0;   // number
    // A label's bytes: its alignment prefix ("' " left, "\"" right), then
    // what leads its text (a waiting single character and a space, or
    // indent spaces), then the text itself.
    std::string_view prefix;
    int lead_char = -1;       // the waiting character, -1 when none
    int16_t lead_spaces = 0;  // indent spaces, when no character waits
    std::string_view text;

    // The bytes after the prefix.
    size_t body_size() const { return (lead_char >= 0 ? 2 : static_cast<size_t>(lead_spaces)) + text.size(); }
    void append_body(std::string& out) const {
        if (lead_char >= 0) {
            out.push_back(static_cast<char>(lead_char));
            out.push_back(' ');
        } else {
            out.append(static_cast<size_t>(lead_spaces), ' ');
        }
        out.append(text);
    }
};

// The finished sheet.
struct sheet_extent {
    int32_t row_counter = 0;      // the writer's row counter at the end
    int32_t top_row = -1;         // the highest row a cell was written in (-1 before any)
    int32_t last_col = 0;         // the last column the sheet spans, within the format's limits
    std::vector<uint8_t> widths;  // columns 0 to last_col, in characters
};

class cell_sink {
public:
    virtual ~cell_sink() = default;
    virtual void put(const sheet_cell& cell) = 0;
    // Writes the finished sheet to the output.
    virtual void finish(const sheet_extent& extent) = 0;
};

class cell_receiver;

// What a sink is made with.
struct sink_setup {
    run_state& run;
    FILE* out;               // the output stream
    std::string out_name;    // its name in messages
    std::string spool_dir;   // where temporary files go
    std::string sheet_name;  // the sheet's name, where the format has one
    // The caller's receiver, for the sink that hands the cells to it instead
    // of writing a file (writer/sinks/callback.h).
    cell_receiver* receiver = nullptr;
    bool csv_safe = false;  // CSV: labels a spreadsheet would take for a formula get a leading '
};

}  // namespace qx2wk1::detail
