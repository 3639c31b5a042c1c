// wk1dump on any bytes: the record reader splits them into records that
// tile the file up to the first fault, the listing describes each, and the
// records read, of a well-formed file or before a fault, build a worksheet
// that the grid shows and that the JSON view writes as a valid JSON document
// of a cell for each cell record, with the fault, if any, at its end.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

void check_records(const wk1::bytes& file, const std::vector<wk1::record>& records,
                   const wk1::fault_info& fault) {
    size_t at = 0;
    for (const wk1::record& r : records) {
        FUZZ_CHECK(r.offset == at, "record at " + std::to_string(r.offset) + " where " + std::to_string(at) +
                                       " was expected");
        FUZZ_CHECK(r.body.size() <= 0xFFFF && at + 4 + r.body.size() <= file.size(), "record past the file");
        FUZZ_CHECK(std::equal(r.body.begin(), r.body.end(), file.begin() + static_cast<long>(at + 4)),
                   "record body differs from the file");
        at += 4 + r.body.size();
    }
    if (fault.empty()) {
        FUZZ_CHECK(at == file.size(), "a well-formed file with bytes past its records");
        FUZZ_CHECK(!records.empty() && records.front().opcode == wk1::op::bof &&
                       records.back().opcode == wk1::op::eof,
                   "a well-formed file without BOF first and EOF last");
    } else {
        FUZZ_CHECK(fault.kind == wk1::fault_kind::malformed && !fault.reason.empty(),
                   "a fault of a kind that bytes in memory cannot have");
        FUZZ_CHECK(fault.offset == at, "the fault is not where the records stop");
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

void check_json(const std::string& text, size_t cell_records, const wk1::fault_info& fault) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(!doc.is_discarded(), "the JSON view is not JSON");
    FUZZ_CHECK(doc.is_object() && doc.contains("cells") && doc["cells"].is_array() && doc.contains("fault"),
               "the JSON view has no cells or no fault");
    FUZZ_CHECK(doc["cells"].size() == cell_records, "the JSON view shows " +
                                                        std::to_string(doc["cells"].size()) + " cells of " +
                                                        std::to_string(cell_records) + " cell records");
    FUZZ_CHECK(doc["fault"].is_null() == fault.empty(), "the JSON view's fault is not the reader's");
}

}  // namespace

int wk1dump_one(const uint8_t* data, size_t size) {
    const wk1::bytes file(data, data + size);
    wk1::memory_source source(file.data(), file.size());
    wk1::reader in(source);
    std::vector<wk1::record> records;
    std::ostringstream list, json_text;
    wk1::worksheet sheet;
    wk1::sheet_builder builder(sheet);
    wk1::json_writer json(json_text);
    size_t cell_records = 0;
    for (wk1::record r; in.next(r);) {
        wk1::write_listing_line(list, r, in.version());
        builder.add(r);
        json.add(r, in.version());
        wk1::cell c;
        if (wk1::cell_of(r, c)) cell_records++;
        records.push_back(r);
    }
    json.finish(in.fault());
    check_records(file, records, in.fault());
    FUZZ_CHECK(records.empty() == list.str().empty(), "the listing and the records disagree");
    FUZZ_CHECK(json.cells() == cell_records, "the JSON view wrote " + std::to_string(json.cells()) +
                                                 " cells of " + std::to_string(cell_records) +
                                                 " cell records");
    if (records.empty()) {
        FUZZ_CHECK(json_text.str().empty(), "a JSON document of no records");
        return 0;
    }
    for (const auto& [where, c] : sheet.cells)
        FUZZ_CHECK(
            c.row <= wk1::max_row && c.col <= wk1::max_col && where.first == c.row && where.second == c.col,
            "a cell outside the worksheet or away from its place");

    const std::string grid = wk1::grid_view(sheet, grid_for(sheet, size % 2 == 1));
    FUZZ_CHECK(!grid.empty() && grid.back() == '\n', "the grid does not end its last line");
    check_json(json_text.str(), cell_records, in.fault());
    return 0;
}

}  // namespace fuzz
