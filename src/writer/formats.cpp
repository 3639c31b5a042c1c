#include "writer/formats.h"

#include <array>

namespace qx2wk1::detail {

namespace {

// clang-format off
constexpr std::array<format_row, 3> FORMATS = {{
    {"wk1", "the classic worksheet (the default)", 8190, 255, 8191,
     "ROWLIMIT", "Cells past the worksheet's last row (8191) were left out",
     "COLLIMIT", "Cells past the worksheet's last column (IV) were left out", true, make_wk1_sink},
    // The sheets of today's spreadsheets: 1 048 576 rows, 16 384 columns.
    {"xlsx", "a workbook for today's spreadsheets", 1048575, 16383, 1048576,
     "ROWLIMITX", "Cells past the sheet's last row (1048576) were left out",
     "COLLIMITX", "Cells past the sheet's last column (XFD) were left out", true, make_xlsx_sink},
    {"csv", "comma-separated values, UTF-8", 1048575, 16383, 1048576,
     "ROWLIMITX", "Cells past the sheet's last row (1048576) were left out",
     "COLLIMITX", "Cells past the sheet's last column (XFD) were left out", false, make_csv_sink},
}};
// The cells as the caller's callback takes them: the large sheet's limits,
// as XLSX and CSV have them.
constexpr format_row CALLBACK_FORMAT = {"cells", "the cells, one call each", 1048575, 16383, 1048576,
     "ROWLIMITX", "Cells past the sheet's last row (1048576) were left out",
     "COLLIMITX", "Cells past the sheet's last column (XFD) were left out", true, make_callback_sink};
// clang-format on

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::span<const format_row> formats() { return FORMATS; }

const format_row& callback_format() { return CALLBACK_FORMAT; }

const format_row& format_at(size_t index) { return FORMATS[index < FORMATS.size() ? index : 0]; }

const format_row* format_by_name(std::string_view name) {
    for (const format_row& f : FORMATS) {
        std::string_view n = f.name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; i++) same = lower(name[i]) == n[i];
        if (same) return &f;
    }
    return nullptr;
}

}  // namespace qx2wk1::detail
