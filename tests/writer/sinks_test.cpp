// The XLSX and CSV sinks: cells in row order, the CSV layout, the label
// characters, the number formats, and what the XLSX sink looks at before
// its close.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/services.h"
#include "support/fresh.h"
#include "writer/formats.h"
#include "writer/sink.h"
#include "writer/sinks/text.h"

namespace {

class Sinks : public ::testing::Test {
protected:
    TempDir dir;
    run_state run;
    unique_file out{std::tmpfile()};

    void SetUp() override { ASSERT_NE(out, nullptr); }

    // The CSV a sink of its own makes of the cells, put in their order.
    std::string csv_of_cells(const std::vector<sheet_cell>& cells, bool safe = false) {
        unique_file file{std::tmpfile()};
        if (file == nullptr) {
            ADD_FAILURE() << "no temporary file";
            return "";
        }
        sink_setup setup{run, file.get(), "out", dir.path(), "Sheet1"};
        setup.csv_safe = safe;
        std::unique_ptr<cell_sink> sink = make_csv_sink(setup);
        for (const sheet_cell& c : cells) sink->put(c);
        sink->finish(sheet_extent{});
        return contents_of(file.get());
    }
    // The sink of the format, writing to the test's output.
    std::unique_ptr<cell_sink> sink_of(const char* format) {
        const format_row* f = format_by_name(format);
        EXPECT_NE(f, nullptr) << format;
        return f->make_sink({run, out.get(), "out", dir.path(), "Sheet1"});
    }
    static sheet_cell number(int32_t row, int16_t col, double v) {
        sheet_cell c{};
        c.row = row;
        c.col = col;
        c.kind = cell_kind::number;
        c.format = 0x82;
        c.dvalue = v;
        return c;
    }
    // A label cell of the bytes, its prefix ("' " or "\"") first.
    static sheet_cell label(int32_t row, int16_t col, const std::string& bytes) {
        sheet_cell c{};
        c.row = row;
        c.col = col;
        c.kind = cell_kind::label;
        c.format = 0xFF;
        const size_t prefix = bytes.rfind("' ", 0) == 0 ? 2 : 1;
        c.prefix = std::string_view(bytes).substr(0, prefix);
        c.text = std::string_view(bytes).substr(prefix);
        return c;
    }
    std::string output() { return contents_of(out.get()); }
};

// Both sinks write a row once it is left: a cell for a row above would be
// lost, so it ends the run instead.
TEST_F(Sinks, CellsAboveTheCurrentRowEndTheRun) {
    for (const char* f : {"xlsx", "csv"}) {
        run_state other;
        std::unique_ptr<cell_sink> sink =
            format_by_name(f)->make_sink({other, out.get(), "out", dir.path(), "Sheet1"});
        sink->put(number(5, 0, 1));
        sink->put(number(5, 3, 2));  // the same row, any column order
        sink->put(number(5, 1, 3));
        EXPECT_EQ(fatal_code_of([&] { sink->put(number(4, 0, 4)); }), ERR_SYSTEM) << f;
    }
}

// The close of an XLSX workbook compresses the whole sheet in one call of
// the XLSX library, which nothing cuts short: a stop that came while the
// cells were written ends the run before it, and nothing reaches the output
// (the spool folder holds the cells' records until the sink is gone).
TEST_F(Sinks, XlsxStopsBeforeItsClose) {
    std::atomic<int> stop{0};
    run_state r;
    r.stop = &stop;
    const std::string spool = dir.file("spool");
    std::filesystem::create_directory(spool);
    std::unique_ptr<cell_sink> sink = format_by_name("xlsx")->make_sink({r, out.get(), "out", spool, "S"});
    for (int32_t row = 0; row < 100; row++) sink->put(label(row, 0, "' text"));
    stop = 2;
    sheet_extent extent;
    extent.row_counter = 100;
    extent.top_row = 99;
    extent.widths.assign(1, 9);
    int stop_value = 0;
    try {
        sink->finish(extent);
    } catch (const run_stopped& s) {
        stop_value = s.value;
    }
    EXPECT_EQ(stop_value, 2);
    EXPECT_EQ(output(), "");
}

TEST_F(Sinks, CsvLinesHaveTheWidestRowsFieldsAndQuoteWhatNeedsIt) {
    std::unique_ptr<cell_sink> sink = sink_of("csv");
    const std::string a = "' plain", b = "' comma, here", c = "' say \"hi\"", d = "\"-----";
    const std::string e = "' tab\x01\xE9\xA0";
    sink->put(label(1, 0, a));
    sink->put(number(1, 2, 0.125));
    sink->put(label(3, 1, b));
    sink->put(label(3, 3, c));
    sink->put(label(4, 0, d));
    sink->put(number(4, 1, -31400));
    sink->put(label(5, 0, e));
    sheet_extent extent;
    extent.row_counter = 6;
    extent.top_row = 5;
    extent.last_col = 3;
    extent.widths.assign(4, 7);
    sink->finish(extent);
    EXPECT_EQ(output(),
              ",,,\r\n"
              "plain,,0.125,\r\n"
              ",,,\r\n"
              ",\"comma, here\",,\"say \"\"hi\"\"\"\r\n"
              "-----,-31400,,\r\n"
              "tab\x01\xC3\xA9\xC6\x92,,,\r\n");
}

// The cells of a row may come in any column order: the line has them in
// column order, and of two cells of one place the later one.
TEST_F(Sinks, CsvRowsTakeTheirCellsInAnyColumnOrder) {
    std::unique_ptr<cell_sink> sink = sink_of("csv");
    const std::string a = "' a", b = "' b", c = "' c", d = "' d";
    sink->put(label(0, 2, c));
    sink->put(label(0, 0, a));
    sink->put(number(0, 2, 5));
    sink->put(label(1, 0, d));
    sink->put(label(2, 3, b));
    sink->put(label(2, 1, a));
    sheet_extent extent;
    extent.last_col = 3;
    extent.widths.assign(4, 7);
    sink->finish(extent);
    EXPECT_EQ(output(), "a,,5,\r\nd,,,\r\n,a,,b\r\n");
}

// A line of the sheet as a model of the CSV lines has it: its fields by
// column, of two cells of one column the later one.
using model_rows = std::map<int32_t, std::map<int32_t, std::string>>;

// The CSV text of the model: every row up to the last one with a cell, each
// padded to the widest row's fields.
std::string csv_of(const model_rows& rows) {
    size_t widest = 0;
    for (const auto& [row, fields] : rows)
        widest = std::max(widest, static_cast<size_t>(fields.rbegin()->first) + 1);
    std::string text;
    for (int32_t row = 0; !rows.empty() && row <= rows.rbegin()->first; row++) {
        const auto it = rows.find(row);
        for (size_t col = 0; col < widest; col++) {
            if (col > 0) text += ',';
            if (it == rows.end()) continue;
            const auto field = it->second.find(static_cast<int32_t>(col));
            if (field != it->second.end()) text += field->second;
        }
        text += "\r\n";
    }
    return text;
}

// Rows whose cells come out of column order, among them cells of one
// column twice, empty labels, quoted fields with commas and doubled quotes
// in them, and gaps: the lines are those of the model, whatever the order.
TEST_F(Sinks, CsvRowsOutOfOrderGiveTheLinesOfTheLaterCells) {
    struct cell {
        int32_t row;
        int16_t col;
        std::string label;  // its bytes, or "" for the number 7
        std::string field;
    };
    const std::vector<std::vector<cell>> cases = {
        {{0, 0, "' a", "a"}, {0, 2, "' b,c", "\"b,c\""}, {0, 1, "' x", "x"}},
        {{0, 1, "' say \"hi\", ok", "\"say \"\"hi\"\", ok\""}, {0, 3, "' d", "d"}, {0, 1, "' new", "new"}},
        {{0, 0, "' a", "a"}, {0, 2, "' b", "b"}, {0, 0, "' ", ""}},
        {{0, 0, "' ", ""}, {0, 1, "' b", "b"}, {0, 0, "' z", "z"}},
        {{0, 3, "' d", "d"}, {0, 1, "' b", "b"}},
        {{0, 2, "' c", "c"}, {0, 0, "' a", "a"}, {0, 1, "' b", "b"}, {0, 5, "' f", "f"}, {1, 0, "' n", "n"}},
        {{1, 1, "' \",\"", "\"\"\",\"\"\""},
         {1, 2, "' ", ""},
         {1, 1, "", "7"},
         {1, 2, "' q", "q"},
         {3, 4, "", "7"},
         {3, 0, "' ,", "\",\""},
         {3, 4, "' ,,", "\",,\""}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        std::vector<sheet_cell> cells;
        model_rows model;
        for (const cell& c : cases[i]) {
            cells.push_back(c.label.empty() ? number(c.row, c.col, 7) : label(c.row, c.col, c.label));
            model[c.row][c.col] = c.field;
        }
        EXPECT_EQ(csv_of_cells(cells), csv_of(model)) << "case " << i;
    }
}

// A row of more cells than the spool's buffer holds is cut into pieces that
// go to the spool's file; cells that then come out of order, in the row's
// first piece and in its last, are read back from the file in their places.
TEST_F(Sinks, CsvRowOfManyCellsOutOfOrderFromTheSpoolFile) {
    std::unique_ptr<cell_sink> sink = sink_of("csv");
    model_rows model;
    const auto put = [&](int32_t row, int16_t col, const std::string& text, const std::string& field) {
        sink->put(label(row, col, "' " + text));
        model[row][col] = field;
    };
    // Over 1.2 MB of fields: more than the buffer holds.
    const std::string filler(400, 'x');
    for (int16_t col = 0; col < 6000; col += 2) {
        const std::string n = std::to_string(col);
        put(1, col, "cell " + n + ", of many " + filler, "\"cell " + n + ", of many " + filler + "\"");
    }
    put(1, 3, "between", "between");
    put(1, 5998, "last", "last");
    put(1, 0, "first \"one\"", "\"first \"\"one\"\"\"");
    put(1, 7000, "far", "far");
    put(2, 0, "next", "next");
    sink->finish(sheet_extent{});
    EXPECT_EQ(output(), csv_of(model));
}

// A label's field whatever leads its text (a waiting character and a space,
// or indent spaces) and whatever bytes it holds, with --csv-safe and
// without: printable text goes as it is, quoted when it holds a comma; any
// other as UTF-8, quoted when it holds a quote, CR or LF.
TEST_F(Sinks, CsvLabelFieldsOfEveryLeadAndByte) {
    struct {
        int lead_char;
        int16_t lead_spaces;
        std::string text;
        std::string plain;  // the field without --csv-safe
        std::string safe;   // with it
    } const cases[] = {
        {',', 0, "x", "\", x\"", "\", x\""},
        {'=', 0, "x", "= x", "'= x"},
        {'"', 0, "x", "\"\"\" x\"", "\"\"\" x\""},
        {0xE9, 0, "y", "\xC3\xA9 y", "\xC3\xA9 y"},
        {'\t', 0, "y", "\t y", "'\t y"},
        {-1, 3, "-1", "   -1", "   -1"},
        {-1, 0, "", "", ""},
        {-1, 0, "-12345678,9", "\"-12345678,9\"", "\"'-12345678,9\""},
        {-1, 0, "twelve chars\"in", "\"twelve chars\"\"in\"", "\"twelve chars\"\"in\""},
        {-1, 0, "eight ok\x7F and more", "eight ok\x7F and more", "eight ok\x7F and more"},
        {-1, 0, "eight ok\x1F", "eight ok\x1F", "eight ok\x1F"},
        {-1, 0, "line\nbreak here", "\"line\nbreak here\"", "\"line\nbreak here\""},
        {-1, 0, "@sum of \xA0 money", "@sum of \xC6\x92 money", "'@sum of \xC6\x92 money"},
        {-1, 2, "+a,b", "\"  +a,b\"", "\"  +a,b\""},
    };
    for (bool safe : {false, true}) {
        std::vector<sheet_cell> cells;
        std::string want;
        int32_t row = 0;
        for (const auto& c : cases) {
            sheet_cell cell = label(row++, 0, "' ");
            cell.lead_char = c.lead_char;
            cell.lead_spaces = c.lead_spaces;
            cell.text = c.text;
            cells.push_back(cell);
            want += (safe ? c.safe : c.plain) + "\r\n";
        }
        EXPECT_EQ(csv_of_cells(cells, safe), want) << "csv_safe " << safe;
    }
}

// A workbook is made of the cells of rows in any column order; the folder of
// the XLSX library's temporary files is the conversion's, and goes with the
// sink.
TEST_F(Sinks, XlsxWorkbookOfCellsInAnyColumnOrder) {
    std::unique_ptr<cell_sink> sink = sink_of("xlsx");
    const std::string a = "' a", b = "' b\x01";
    sink->put(label(0, 2, a));
    sink->put(number(0, 0, 1.5));
    sink->put(label(0, 2, b));
    sink->put(number(3, 1, -2));
    sheet_extent extent;
    extent.last_col = 2;
    extent.widths.assign(3, 7);
    sink->finish(extent);
    EXPECT_EQ(output().substr(0, 4), "PK\x03\x04");
    sink.reset();
    DIR* d = ::opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> left;
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") left.emplace_back(e->d_name);
    ::closedir(d);
    EXPECT_TRUE(left.empty()) << left[0];
}

// The library's temporary files go to the conversion's folder: a folder that
// is gone fails the workbook, named in the message.
TEST_F(Sinks, XlsxTemporaryFolderIsTheConversionsAndNamed) {
    const std::string folder = dir.file("gone");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    run_state other;
    std::unique_ptr<cell_sink> sink =
        format_by_name("xlsx")->make_sink({other, out.get(), "out", folder, "Sheet1"});
    sink->put(number(0, 0, 1));
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    sheet_extent extent;
    extent.widths.assign(1, 7);
    EXPECT_EQ(fatal_code_of([&] { sink->finish(extent); }), ERR_SYSTEM);
    EXPECT_EQ(other.error_detail, "XLSX temporary files in " + folder + ": No such file or directory");
}

// --csv-safe: a label beginning with a character that starts a formula in a
// spreadsheet gets a leading apostrophe; other labels and numbers stay as
// they are. Without it, every label stays as it is.
TEST_F(Sinks, CsvSafeGuardsLabelsThatLookLikeFormulas) {
    struct {
        std::string label;
        std::string field;
    } const cases[] = {
        {"' =1+2", "'=1+2"},         {"' +x", "'+x"},   {"\"-----", "'-----"},
        {"' @SUM(A1)", "'@SUM(A1)"}, {"' \tx", "'\tx"}, {"' \rx", "\"'\rx\""},
        {"' =A1,B1", "\"'=A1,B1\""}, {"' a=b", "a=b"},  {"'  =indented", " =indented"},
        {"' 'quoted", "'quoted"},
    };
    for (bool safe : {false, true}) {
        std::vector<sheet_cell> cells;
        std::string want;
        int32_t row = 0;
        for (const auto& c : cases) {
            cells.push_back(label(row++, 0, c.label));
            const std::string plain = c.label.substr(c.label[0] == '"' ? 1 : 2);
            const bool quoted = plain.find_first_of(",\"\r\n") != std::string::npos;
            want += (safe ? c.field : quoted ? "\"" + plain + "\"" : plain) + ",\r\n";
        }
        cells.push_back(number(row, 1, -31400));
        want += ",-31400\r\n";
        EXPECT_EQ(csv_of_cells(cells, safe), want) << "csv_safe " << safe;
    }
}

TEST_F(Sinks, LabelBytesBecomeUtf8) {
    struct {
        std::string bytes;
        std::string utf8;
    } const cases[] = {
        {"Caf\xE9", "Caf\xC3\xA9"},  // ISO 8859-1
        {"\xA3"
         "150",
         "\xC2\xA3"
         "150"},               // pound sign
        {"\xA0", "\xC6\x92"},  // the florin sign, U+0192
        {"\xFF\x80", "\xC3\xBF\xC2\x80"},
        {"a\x01z\r\n\x1F", "a\x01z\r\n\x1F"},  // control characters stay
        {"\x7E\x7F", "\x7E\x7F"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_label_utf8(out, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(out, c.utf8) << c.bytes;
    }
}

// A CSV number is the shortest text that reads back as its value, as
// std::to_chars writes it, whatever count of decimals it is told: the
// decimals of the document, the values of percentages, whole numbers whose
// exponent form is shorter, the signed zero and values of more digits than
// a decimal of the document has.
TEST_F(Sinks, NumberTextIsTheShortestThatReadsBack) {
    struct {
        double value;
        int decimals;  // those the value was written with
        std::string text;
    } const cases[] = {
        {0.0, 0, "0"},
        {-0.0, 0, "-0"},
        {7, 0, "7"},
        {61415, 0, "61415"},
        {100000, 0, "1e+05"},  // the exponent form is shorter
        {120000, 0, "120000"},
        {1234567.25, 2, "1234567.25"},
        {1.5, 3, "1.5"},  // written as 1.500
        {-5586.86, 2, "-5586.86"},
        {0.194, 3, "0.194"},
        {19.4 / 100.0, 3, "0.19399999999999998"},  // a percentage's value
        {0.001, 3, "0.001"},                       // as long as "1e-03": the full form
        {0.0001, 4, "1e-04"},
        {1.5e-7, 8, "1.5e-07"},
        {123456789012345.0, 0, "123456789012345"},
        {999999999999999.9, 1, "999999999999999.9"},
        {1e15, 0, "1e+15"},
        {1.0 / 3.0, 15, "0.3333333333333333"},
        {1e300, 0, "1e+300"},
        // Digit counts about each power of ten, and the eight digits put at
        // a time.
        {9, 0, "9"},
        {10, 0, "10"},
        {99999999, 0, "99999999"},
        {100000001, 0, "100000001"},
        {999999999, 0, "999999999"},
        {1000000001, 0, "1000000001"},
        {100000000, 0, "1e+08"},
        {12345678.9, 1, "12345678.9"},
        {99999999.99, 2, "99999999.99"},
        {-1000.5, 1, "-1000.5"},
        {10.01, 2, "10.01"},
        {0.05, 2, "0.05"},
        {-0.5, 1, "-0.5"},
        {1234567890123.45, 2, "1234567890123.45"},
    };
    for (const auto& c : cases) {
        char want[64];
        const std::string shortest(want, std::to_chars(want, want + sizeof want, c.value).ptr);
        EXPECT_EQ(shortest, c.text);
        for (int decimals : {c.decimals, 0, c.decimals + 1, 17, 40, -1}) {
            char buf[64];
            char* end = shortest_number_text(buf, buf + sizeof buf, c.value, decimals);
            EXPECT_EQ(std::string(buf, end), c.text) << c.text << " told of " << decimals << " decimals";
        }
    }
}

// A label's characters in the XML of a workbook: entities, the escapes of
// the control characters, and the escaped '_' of text that reads as one.
TEST_F(Sinks, LabelTextBecomesXmlCharacterData) {
    using namespace std::string_literals;
    struct {
        std::string text;
        std::string xml;
        bool preserve;
    } const cases[] = {
        {"plain", "plain", false},
        {"a & b <c> \"d\" 'e'", "a &amp; b &lt;c&gt; \"d\" 'e'", false},
        {"\x01\x08\x0B\x0C\x0D\x1B\x1F", "_x0001__x0008__x000B__x000C__x000D__x001B__x001F_", false},
        {"tab\there\nline", "tab\there\nline", false},
        {"_x0041_ and _x00e9_", "_x005F_x0041_ and _x005F_x00e9_", false},
        {"_x004_ _xZZZZ_ x0041_ _X0041_", "_x004_ _xZZZZ_ x0041_ _X0041_", false},
        {"caf\xC3\xA9", "caf\xC3\xA9", false},
        {"  indented", "  indented", true},
        {"trailing ", "trailing ", true},
        {"\rcr", "_x000D_cr", true},
        {"", "", false},
    };
    for (const auto& c : cases) {
        std::string out = "<";
        append_xml_text(out, c.text);
        EXPECT_EQ(out, "<" + c.xml) << c.text;
        EXPECT_EQ(xml_space_matters(c.text), c.preserve) << c.text;
    }
}

TEST_F(Sinks, FormatBytesBecomeNumberFormats) {
    struct {
        uint8_t format;
        const char* code;
    } const cases[] = {
        {0x80, "0"},
        {0x82, "0.00"},
        {0x02, "0.00"},  // unprotected: the same format
        {0xA2, "$#,##0.00_);($#,##0.00)"},
        {0xA0, "$#,##0_);($#,##0)"},
        {0xC2, "#,##0.00_);(#,##0.00)"},
        {0xC0, "#,##0_);(#,##0)"},
        {0xB2, "0.00%"},
        {0xB0, "0%"},
        {0x88, "0.00000000"},  // the decimals are the low four bits: up to 15
        {0x8F, "0.000000000000000"},
        {0xAF, "$#,##0.000000000000000_);($#,##0.000000000000000)"},
        {0xFF, ""},  // the default: general
    };
    for (const auto& c : cases) EXPECT_EQ(number_format_code(c.format), c.code) << int(c.format);
}

}  // namespace
