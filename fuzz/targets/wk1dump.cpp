// wk1dump on any bytes: the record reader splits them into records that
// tile the file up to the first fault, the listing describes each, and a
// well-formed file builds a worksheet that the grid shows and the JSON view
// writes as a valid JSON document of all its cells.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

#include "targets/targets.h"
#include "wk1dump/records.h"
#include "wk1dump/sheet.h"
#include "wk1dump/views.h"

namespace fuzz {

namespace {

// The most characters a grid is laid out with: the grid of a worksheet is
// as wide as its columns' widths (up to 65535 each) and as long as its last
// row, which a short file can make huge; wider grids are shown in part.
constexpr size_t MAX_GRID_GLYPHS = size_t{1} << 21;

void check_records(const wk1::bytes& file, const wk1::scan_result& scan) {
    size_t at = 0;
    for (const wk1::record& r : scan.records) {
        FUZZ_CHECK(r.offset == at, "record at " + std::to_string(r.offset) + " where " + std::to_string(at) +
                                       " was expected");
        FUZZ_CHECK(r.body.size() <= 0xFFFF && at + 4 + r.body.size() <= file.size(), "record past the file");
        FUZZ_CHECK(std::equal(r.body.begin(), r.body.end(), file.begin() + static_cast<long>(at + 4)),
                   "record body differs from the file");
        at += 4 + r.body.size();
    }
    if (scan.fault.empty()) {
        FUZZ_CHECK(at == file.size(), "a well-formed file with bytes past its records");
        FUZZ_CHECK(!scan.records.empty() && scan.records.front().opcode == wk1::op::bof &&
                       scan.records.back().opcode == wk1::op::eof,
                   "a well-formed file without BOF first and EOF last");
    } else {
        FUZZ_CHECK(scan.fault_offset == at, "the fault is not where the records stop");
    }
}

// The grid of the whole worksheet when it is small enough, else of the rows
// and columns from its top left corner that fit.
wk1::grid_options grid_for(const wk1::worksheet& sheet, bool terminal) {
    wk1::grid_options options;
    options.terminal = terminal;
    unsigned last_row = sheet.has_range ? sheet.range_row2 : 0;
    for (const auto& [where, c] : sheet.cells) last_row = std::max(last_row, c.row);
    size_t width = 0;  // of columns A..IV, the most a label can reach
    for (unsigned col = 0; col <= wk1::max_col; col++) width += sheet.hidden[col] ? 0 : sheet.width(col);
    if ((size_t{last_row} + 2) * (width + 1) <= MAX_GRID_GLYPHS) return options;
    options.cols_given = true;
    options.col1 = 0;
    options.col2 = 0;
    size_t x = sheet.hidden[0] ? 0 : sheet.width(0);
    while (options.col2 < wk1::max_col) {
        size_t next = sheet.hidden[options.col2 + 1] ? 0 : sheet.width(options.col2 + 1);
        if (x + next > MAX_GRID_GLYPHS / 2) break;
        x += next;
        options.col2++;
    }
    options.rows_given = true;
    options.row1 = 0;
    options.row2 = static_cast<unsigned>(std::min<size_t>(last_row, MAX_GRID_GLYPHS / (x + 1) / 2));
    return options;
}

void check_json(const std::string& text, const wk1::worksheet& sheet) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(!doc.is_discarded(), "the JSON view is not JSON");
    FUZZ_CHECK(doc.is_object() && doc.contains("cells") && doc["cells"].is_array(),
               "the JSON view has no cells");
    FUZZ_CHECK(doc["cells"].size() == sheet.cells.size(),
               "the JSON view shows " + std::to_string(doc["cells"].size()) + " cells of " +
                   std::to_string(sheet.cells.size()));
}

}  // namespace

int wk1dump_one(const uint8_t* data, size_t size) {
    const wk1::bytes file(data, data + size);
    wk1::scan_result scan = wk1::scan(file);
    check_records(file, scan);
    const std::string list = wk1::listing_view(scan);
    FUZZ_CHECK(scan.records.empty() == list.empty(), "the listing and the records disagree");
    if (!scan.fault.empty()) return 0;

    wk1::worksheet sheet;
    std::string fault;
    size_t fault_offset = 0;
    if (!wk1::build(scan.records, sheet, fault, fault_offset)) {
        FUZZ_CHECK(!fault.empty() && fault_offset < size, "a worksheet refused without a fault");
        return 0;
    }
    for (const auto& [where, c] : sheet.cells)
        FUZZ_CHECK(
            c.row <= wk1::max_row && c.col <= wk1::max_col && where.first == c.row && where.second == c.col,
            "a cell outside the worksheet or away from its place");

    const std::string grid = wk1::grid_view(sheet, grid_for(sheet, size % 2 == 1));
    FUZZ_CHECK(!grid.empty() && grid.back() == '\n', "the grid does not end its last line");
    check_json(wk1::json_view(sheet), sheet);
    return 0;
}

}  // namespace fuzz
