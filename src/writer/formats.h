// The output formats: one row each, with everything that differs between
// them. A new format is a sink of its own and one row here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "writer/sink.h"

namespace qx2wk1::detail {

struct format_row {
    const char* name;     // as -f names it, and the file name extension
    const char* summary;  // for the help text
    int32_t last_row;     // cells past these are left out and counted
    int32_t last_col;
    int32_t row_cap;  // where the row counter stops growing
    // The warnings for cells left out: catalog key and the text used
    // without one.
    const char* row_limit_key;
    const char* row_limit_text;
    const char* col_limit_key;
    const char* col_limit_text;
    // Whether the format holds column widths: the writer works them out
    // only for one that does.
    bool column_widths;
    std::unique_ptr<cell_sink> (*make_sink)(const sink_setup& setup);
};

std::unique_ptr<cell_sink> make_wk1_sink(const sink_setup& setup);
std::unique_ptr<cell_sink> make_xlsx_sink(const sink_setup& setup);
std::unique_ptr<cell_sink> make_csv_sink(const sink_setup& setup);
std::unique_ptr<cell_sink> make_callback_sink(const sink_setup& setup);

// Every format, the first one the default. Indexed like qx2wk1::Format.
std::span<const format_row> formats();
const format_row& format_at(size_t index);
// The format of a name, any case (nullptr when none).
const format_row* format_by_name(std::string_view name);

// Cells handed to the caller's receiver instead of a file: a row beside the
// registry, not in it (no -f names it, no file has its extension), with the
// large sheet's limits.
const format_row& callback_format();

}  // namespace qx2wk1::detail
