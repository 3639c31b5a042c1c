// The XLSX and CSV sinks: cells in row order, the CSV layout, the label
// characters, the number formats, and what the XLSX sink looks at before
// its close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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
    std::string output() {
        std::fflush(out.get());
        std::rewind(out.get());
        std::string s;
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, out.get())) > 0) s.append(buf, got);
        return s;
    }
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

// The size of the file the process holds open in the folder (its nameless
// files among them), -1 when it holds none.
long long size_of_open_file_in(const std::string& folder) {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (ec || target.rfind(folder + "/", 0) != 0) continue;
        struct stat st {};
        if (::stat(fd.path().c_str(), &st) == 0) return st.st_size;
    }
    return -1;
}

// The close of an XLSX workbook compresses the whole sheet in one call of
// the XLSX library, which nothing cuts short: a stop that came while the
// cells were written ends the run before it. The workbook's file in the
// spool folder stays empty, and nothing reaches the output.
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
    EXPECT_EQ(size_of_open_file_in(spool), 0);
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

TEST_F(Sinks, LabelBytesBecomeUtf8) {
    struct {
        std::string bytes;
        bool replaced;
        std::string utf8;
    } const cases[] = {
        {"Caf\xE9", false, "Caf\xC3\xA9"},  // ISO 8859-1
        {"\xA3"
         "150",
         false,
         "\xC2\xA3"
         "150"},                      // pound sign
        {"\xA0", false, "\xC6\x92"},  // the florin sign, U+0192
        {"\xFF\x80", false, "\xC3\xBF\xC2\x80"},
        {"a\x01z", false, "a\x01z"},         // CSV keeps control characters
        {"a\x01z", true, "a\xEF\xBF\xBDz"},  // XLSX cannot hold them
        {"\x7E\x7F", true, "\x7E\x7F"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_label_utf8(out, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
                          c.replaced);
        EXPECT_EQ(out, c.utf8) << c.bytes;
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
        {0xFF, ""},  // the default: general
    };
    for (const auto& c : cases) EXPECT_EQ(number_format_code(c.format), c.code) << int(c.format);
}

}  // namespace
