// The WK1 file: the header, the cell records and the end record the WK1
// sink writes to the output, and its private spool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/services.h"
#include "colmap/colmap.h"
#include "model/model.h"
#include "support/fresh.h"
#include "writer/formats.h"
#include "writer/writer.h"

namespace {

// Bytes from a text of hexadecimal pairs ("0F 00 0B 00").
std::string hx(const char* text) {
    std::string out;
    int half = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        int v;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else
            continue;
        if (half < 0) {
            half = v;
        } else {
            out.push_back(static_cast<char>(half * 16 + v));
            half = -1;
        }
    }
    return out;
}

std::string word(int v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

const std::string EMPTY_RANGE = hx("FF FF 00 00 FF FF 00 00");

std::string ranges(int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += EMPTY_RANGE;
    return s;
}

// The header written out from the WK1 header table: widths[c] is the COLW1
// width byte of column c, one per column from 0 to the last column.
std::string expected_header(int last_row, const std::vector<int>& width_bytes) {
    const int last_col = static_cast<int>(width_bytes.size()) - 1;
    std::string h;
    h += hx("00 00 02 00 06 04");                                          // BOF
    h += hx("06 00 08 00 00 00 00 00") + word(last_col) + word(last_row);  // RANGE
    h += hx("96 00") + word(6 * (last_col + 1));                           // CPI
    for (int c = 0; c <= last_col; ++c) h += word(c) + hx("00 00") + word(last_row);
    h += hx("2F 00 01 00 01");  // CALCCOUNT
    h += hx("02 00 01 00 FF");  // CALCMODE
    h += hx("03 00 01 00 00");  // CALCORDER
    h += hx("04 00 01 00 00");  // SPLIT
    h += hx("05 00 01 00 FF");  // SYNC
    h +=
        hx("07 00 20 00  00 00 00 00 71 00  09 00 08 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00"
           "  04 00 04 00 48 00 00 00");  // WINDOW1
    for (int c = 0; c <= last_col; ++c)
        h += hx("08 00 03 00") + word(c) + std::string(1, static_cast<char>(width_bytes[c]));  // COLW1
    h += hx("64 00 20 00") + zeros(32);                                                        // HIDCOL
    h += hx("18 00 19 00 00") + ranges(3);                                                     // TABLE
    h += hx("19 00 19 00") + ranges(3) + hx("00");                                             // QRANGE
    h += hx("1A 00 08 00") + ranges(1);                                                        // PRANGE
    h += hx("30 00 01 00 00");                                                                 // UNFORMATTED
    h += hx("1C 00 08 00") + ranges(1);                                                        // FRANGE
    h += hx("1B 00 08 00") + ranges(1);                                                        // SRANGE
    h += hx("1D 00 09 00") + ranges(1) + hx("00");                                             // KRANGE
    h += hx("23 00 09 00") + ranges(1) + hx("00");                                             // KRANGE2
    h += hx("67 00 19 00") + ranges(3) + hx("00");                                             // RRANGES
    h += hx("69 00 28 00") + ranges(5);                                                        // MATRIXRANGES
    h += hx("20 00 10 00") + ranges(2);                                                        // HRANGE
    h += hx("66 00 10 00") + ranges(2);                                                        // PARSERANGES
    h += hx("24 00 01 00 00");                                                                 // PROTEC
    h += hx("25 00 F2 00") + zeros(242);                                                       // FOOTER
    h += hx("26 00 F2 00") + zeros(242);                                                       // HEADER
    h += hx("27 00 28 00") + zeros(40);                                                        // SETUP
    h += hx("28 00 0A 00 04 00 4C 00 42 00 02 00 02 00");                                      // MARGINS
    h += hx("29 00 01 00 27");                                                                 // LABELFMT
    h += hx("2A 00 10 00") + ranges(2);                                                        // TITLES
    h += hx("2D 00 B7 01") + ranges(13) + hx("04 00 00 03 03 03 03 03 03") + zeros(320) +
         hx("71 71 01 00 00 00");  // GRAPH
    return h;
}

const std::string EOF_RECORD = hx("01 00 00 00");

// The names in a folder.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

// The descriptors open on files in the folder (the spools made there).
std::vector<int> spool_fds(const std::string& dir) {
    std::vector<int> fds;
    const std::string prefix = dir + "/";
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(prefix, 0) == 0) fds.push_back(std::stoi(e.path().filename().string()));
    }
    return fds;
}

// Puts the file in place of the one spool in the folder, behind the sink's
// back; false when that cannot be done.
bool replace_spool(const std::string& dir, const char* path, int flags) {
    const std::vector<int> fds = spool_fds(dir);
    if (fds.size() != 1) return false;
    const int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::dup2(fd, fds[0]) == fds[0];
    ::close(fd);
    return done;
}

// The cell records of a WK1 file: the records after the header's last
// (GRAPH), without the end record.
std::string cells_of(const std::string& file) {
    auto u8 = [&](size_t at) { return static_cast<unsigned char>(file[at]); };
    size_t at = 0;
    while (at + 4 <= file.size()) {
        const int op = u8(at) | u8(at + 1) << 8;
        at += 4 + static_cast<size_t>(u8(at + 2) | u8(at + 3) << 8);
        if (op == 0x002D) break;
    }
    EXPECT_GE(file.size(), at + 4);
    EXPECT_EQ(file.substr(file.size() - 4), EOF_RECORD);
    return file.substr(at, file.size() - 4 - at);
}

// The format byte of each cell record.
std::vector<int> formats_of(const std::string& cells) {
    std::vector<int> formats;
    for (size_t at = 0; at + 5 <= cells.size();) {
        formats.push_back(static_cast<unsigned char>(cells[at + 4]));
        at += 4 + static_cast<size_t>(static_cast<unsigned char>(cells[at + 2]) |
                                      static_cast<unsigned char>(cells[at + 3]) << 8);
    }
    return formats;
}

// A number of the line as the recogniser leaves it: its digits and point,
// and its marks.
line_number number_of(const char* text, uint16_t flags = 0) {
    line_number n;
    n.flags = flags;
    n.len = static_cast<int16_t>(std::strlen(text));
    std::memcpy(n.text, text, static_cast<size_t>(n.len) + 1);
    const char* point = std::strchr(text, '.');
    n.point = point != nullptr ? static_cast<int16_t>(point - text + 1) : 0;
    return n;
}

// One sheet written by a writer through the WK1 sink, into an output file of
// its own, with its spool in the given folder.
struct wk1_sheet {
    run_state run;
    model_state model;
    column_map columns;
    writer_state w;
    sheet_writer writer{run, model, columns, w};
    unique_file out{std::tmpfile()};

    explicit wk1_sheet(const std::string& spool_dir) {
        init_sheet_columns(columns);
        set_format(w, format_at(0));
        if (out == nullptr) throw std::runtime_error("no temporary output file");
        w.sink = make_wk1_sink({run, out.get(), "sheet.wk1", spool_dir, "Sheet1"});
    }
    wk1_sheet(const wk1_sheet&) = delete;
    wk1_sheet& operator=(const wk1_sheet&) = delete;

    // Finishes the sheet and returns the whole file.
    std::string output() {
        writer.finish();
        return contents_of(out.get());
    }
    // Finishes the sheet and returns its cell records.
    std::string spool() { return cells_of(output()); }
    // The line the cells are made of.
    void put_line(const char* text) {
        std::strcpy(reinterpret_cast<char*>(w.line), text);
        w.line_len = static_cast<int16_t>(std::strlen(text));
    }
};

}  // namespace

class Wk1File : public ::testing::Test {
protected:
    TempDir spool_dir;  // where this test's spools are made
    std::unique_ptr<wk1_sheet> sheet = std::make_unique<wk1_sheet>(spool_dir.path());
    run_state& run = sheet->run;
    model_state& model = sheet->model;
    column_map& columns = sheet->columns;
    writer_state& w = sheet->w;
    sheet_writer& writer = sheet->writer;

    std::string output() { return sheet->output(); }
    std::string spool() { return sheet->spool(); }
    void put_line(const char* text) { sheet->put_line(text); }
};

TEST_F(Wk1File, EmptySheetIsTheHeaderAndTheEndRecord) {
    EXPECT_NE(w.sink, nullptr);
    const std::string out = output();
    ASSERT_EQ(out.size(), 1393u + 4u);
    EXPECT_EQ(out, expected_header(0, {7}) + EOF_RECORD);
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
}

TEST_F(Wk1File, SeveralColumnHeaderCarriesExtentAndWidths) {
    w.max_col = 3;
    w.row = 5;
    columns.columns[1].width = 9;    // width byte 11
    columns.columns[2].width = 300;  // capped at 255
    const std::string out = output();
    EXPECT_EQ(out.size(), 1380u + 13u * 4u + 4u);
    EXPECT_EQ(out, expected_header(4, {7, 11, 255, 7}) + EOF_RECORD);
}

TEST_F(Wk1File, ColumnsWithoutExtentHaveWidthByteSeven) {
    w.max_col = 66;
    columns.columns[64].width = 12;
    std::vector<int> widths(67, 7);
    widths[64] = 14;
    EXPECT_EQ(output(), expected_header(0, widths) + EOF_RECORD);
}

TEST_F(Wk1File, HeaderStopsAtColumn255AndRow8190) {
    w.max_col = 300;
    w.row = 9000;
    const std::string out = output();
    EXPECT_EQ(out.size(), 1380u + 13u * 256u + 4u);
    EXPECT_EQ(out, expected_header(8190, std::vector<int>(256, 7)) + EOF_RECORD);
}

TEST_F(Wk1File, HeaderCoversCellsWrittenAfterTheLastRowEnd) {
    // No row end raised max_col or the row counter: the cell at row 2,
    // column 3 still lies inside the sheet's extent.
    w.row = 2;
    w.col = 3;
    put_line("x");
    writer.label_cell(0, 1);
    const std::string cells = hx("0F 00 09 00 FF 03 00 02 00 27 20 78 00");
    EXPECT_EQ(output(), expected_header(2, {7, 7, 7, 7}) + cells + EOF_RECORD);
}

TEST_F(Wk1File, WordsGoLowByteFirst) {
    // The column, row and value words of a cell handed to the sink as it is.
    sheet_cell c;
    c.kind = cell_kind::integer;
    c.format = 0x80;
    c.col = 0x0406;
    c.row = 0x0102;
    c.ivalue = -5;
    w.sink->put(c);
    EXPECT_EQ(spool(), hx("0D 00 07 00 80 06 04 02 01 FB FF"));
}

struct value_case {
    const char* name;
    bool is_double;
    const char* text;  // the number's digits and point
    uint16_t flags;
    const char* bytes;  // the record at column 2, row 3
};
void PrintTo(const value_case& c, std::ostream* os) { *os << (c.name != nullptr ? c.name : "(none)"); }

class Wk1ValueCell : public Wk1File, public ::testing::WithParamInterface<value_case> {};

TEST_P(Wk1ValueCell, RecordBytes) {
    const value_case& c = GetParam();
    w.col = 2;
    w.row = 3;
    if (std::strstr(c.name, "unprotected") != nullptr) w.unprot = 1;
    if (std::strstr(c.name, "off") != nullptr) w.switch_off = true;
    writer.number_cell(number_of(c.text, c.is_double ? static_cast<uint16_t>(c.flags | NUM_DOUBLE) : c.flags),
                       !c.is_double);
    EXPECT_EQ(w.last_col, 2);
    EXPECT_EQ(spool(), hx(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Wk1ValueCell,
    ::testing::Values(
        value_case{"int_plain", false, "5", 0, "0D 00 07 00 80 02 00 03 00 05 00"},
        value_case{"int_minus", false, "5", NUM_MINUS, "0D 00 07 00 80 02 00 03 00 FB FF"},
        value_case{"int_minus_and_parens", false, "5", NUM_MINUS | NUM_OPEN_PAREN | NUM_CLOSE_PAREN,
                   "0D 00 07 00 C0 02 00 03 00 05 00"},
        value_case{"int_parens", false, "12", NUM_OPEN_PAREN | NUM_CLOSE_PAREN,
                   "0D 00 07 00 C0 02 00 03 00 F4 FF"},
        value_case{"int_plus", false, "7", NUM_PLUS, "0D 00 07 00 80 02 00 03 00 07 00"},
        value_case{"int_currency", false, "10", NUM_CURRENCY, "0D 00 07 00 A0 02 00 03 00 0A 00"},
        value_case{"int_unprotected", false, "1", 0, "0D 00 07 00 00 02 00 03 00 01 00"},
        value_case{"int_unprotected_off", false, "1", 0, "0D 00 07 00 80 02 00 03 00 01 00"},
        value_case{"num_thousands", true, "1234.50", NUM_THOUSANDS,
                   "0E 00 0D 00 C2 02 00 03 00 00 00 00 00 00 4A 93 40"},
        value_case{"num_percent", true, "50", NUM_PERCENT,
                   "0E 00 0D 00 B0 02 00 03 00 00 00 00 00 00 00 E0 3F"},
        value_case{"num_percent_decimals", true, "5.25", NUM_PERCENT | NUM_MINUS,
                   // -0.0525 = 0xBFAAE147AE147AE1
                   "0E 00 0D 00 B2 02 00 03 00 E1 7A 14 AE 47 E1 AA BF"},
        value_case{"num_currency", true, "12345.000", NUM_CURRENCY,
                   // 12345.0 = 0x40C81C8000000000
                   "0E 00 0D 00 A3 02 00 03 00 00 00 00 00 80 1C C8 40"},
        value_case{"num_17_decimals", true, "2.00000000000000000", 0,
                   "0E 00 0D 00 8F 02 00 03 00 00 00 00 00 00 00 00 40"},
        value_case{"num_unprotected", true, "2.0", 0, "0E 00 0D 00 01 02 00 03 00 00 00 00 00 00 00 00 40"},
        value_case{"num_unprotected_off", true, "2.0", 0,
                   "0E 00 0D 00 81 02 00 03 00 00 00 00 00 00 00 00 40"}),
    [](const ::testing::TestParamInfo<value_case>& info) { return std::string(info.param.name); });

TEST_F(Wk1File, FormatByteKeepsDecimalsAtFifteen) {
    writer.number_cell(number_of("1.00000000000000000", NUM_DOUBLE), false);
    // The percent flag wins over the others.
    writer.number_cell(number_of("1.0", NUM_DOUBLE | NUM_PERCENT | NUM_CURRENCY | NUM_THOUSANDS), false);
    writer.number_cell(number_of("1.0", NUM_DOUBLE | NUM_CURRENCY | NUM_THOUSANDS), false);
    EXPECT_EQ(formats_of(spool()), (std::vector<int>{0x8F, 0xB1, 0xA1}));
}

TEST_F(Wk1File, SwitchMustBeExactlyOff) {
    const struct {
        const char* text;
        bool off;
    } cases[] = {{"OFF", true}, {"", false}, {"off", false}, {"OFFX", false}, {"ON", false}};
    for (const auto& c : cases) {
        w.switch_value = c.text;
        prepare_writer(w, columns, model, run);
        EXPECT_EQ(w.switch_off, c.off) << c.text;
    }
}

TEST_F(Wk1File, ValueCellWidensItsColumnAndRecordsThePendingLabel) {
    w.col = 2;
    w.label_col = 0;
    w.label_len = 12;
    writer.number_cell(number_of("1234567.5", NUM_DOUBLE), false);  // 9 characters wide
    EXPECT_EQ(columns.columns[2].width, 9);
    EXPECT_EQ(columns.label_spans[0][2], 12);
    EXPECT_EQ(w.label_col, -1);
    EXPECT_EQ(w.last_col, 2);
}

struct label_case {
    const char* name;
    const char* text;
    int16_t col;
    int16_t indent;
    int16_t unprot;
    const char* bytes;  // the record at row 1
    int16_t label_len;
};
void PrintTo(const label_case& c, std::ostream* os) { *os << (c.name != nullptr ? c.name : "(none)"); }

class Wk1LabelCell : public Wk1File, public ::testing::WithParamInterface<label_case> {};

TEST_P(Wk1LabelCell, RecordBytes) {
    const label_case& c = GetParam();
    w.row = 1;
    w.col = c.col;
    w.indent = c.indent;
    w.unprot = c.unprot;
    if (std::strstr(c.name, "off") != nullptr) w.switch_off = true;
    put_line(c.text);
    writer.label_cell(0, static_cast<int16_t>(std::strlen(c.text)));
    EXPECT_EQ(w.label_col, c.col);
    EXPECT_EQ(w.label_len, c.label_len);
    EXPECT_EQ(w.last_col, c.col);
    EXPECT_EQ(spool(), hx(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Wk1LabelCell,
    ::testing::Values(
        label_case{"text", "abc", 2, 0, 0, "0F 00 0B 00 FF 02 00 01 00 27 20 61 62 63 00", 5},
        label_case{"dashes", "---", 2, 0, 0, "0F 00 0A 00 FF 02 00 01 00 22 2D 2D 2D 00", 4},
        label_case{"underscores", "__", 2, 0, 0, "0F 00 09 00 FF 02 00 01 00 22 5F 5F 00", 3},
        label_case{"mixed_rules", "-_", 2, 0, 0, "0F 00 0A 00 FF 02 00 01 00 27 20 2D 5F 00", 4},
        label_case{"unprotected", "a", 2, 0, 1, "0F 00 09 00 7F 02 00 01 00 27 20 61 00", 3},
        label_case{"unprotected_off", "a", 2, 0, 1, "0F 00 09 00 FF 02 00 01 00 27 20 61 00", 3},
        label_case{"indent_in_column_0", "a", 0, 3, 0, "0F 00 0C 00 FF 00 00 01 00 27 20 20 20 20 61 00", 6},
        label_case{"indent_only_in_column_0", "a", 1, 3, 0, "0F 00 09 00 FF 01 00 01 00 27 20 61 00", 3}),
    [](const ::testing::TestParamInfo<label_case>& info) { return std::string(info.param.name); });

TEST_F(Wk1File, LabelTakesThePendingCharacterOfItsColumn) {
    w.row = 1;
    w.col = 2;
    w.indent = 4;  // no indent outside column 0, and none with a pending character
    w.pend_col = 2;
    w.pend_char = '$';
    put_line("ab");
    writer.label_cell(0, 2);
    EXPECT_EQ(w.pend_col, -1);
    EXPECT_EQ(w.label_len, 8);  // body 12 - 6, plus 2
    EXPECT_EQ(spool(), hx("0F 00 0C 00 FF 02 00 01 00 27 20 24 20 61 62 00"));
}

TEST_F(Wk1File, LabelMovesPastTheLastCellAndRecordsTheEarlierLabel) {
    w.col = 1;
    w.last_col = 3;
    w.label_col = 3;
    w.label_len = 20;
    put_line("xyz");
    writer.label_cell(0, 3);
    EXPECT_EQ(w.col, 4);
    EXPECT_EQ(columns.label_spans[3][4], 20);
    EXPECT_EQ(w.label_col, 4);
    EXPECT_EQ(w.label_len, 5);
    EXPECT_EQ(spool(), hx("0F 00 0B 00 FF 04 00 00 00 27 20 78 79 7A 00"));
}

TEST_F(Wk1File, EmptyLabelWritesNothing) {
    put_line("");
    writer.label_cell(0, 0);
    EXPECT_EQ(w.label_col, -1);
    EXPECT_EQ(spool(), "");
}

TEST_F(Wk1File, PendingCharacterWaitsUntilItsColumnIsPassed) {
    w.pend_col = 2;
    w.pend_char = '*';
    w.col = 2;
    writer.flush_pending_char(false);
    EXPECT_EQ(w.cells_written, 0);
    EXPECT_EQ(w.pend_col, 2);

    w.pend_col = -1;
    writer.flush_pending_char(true);
    EXPECT_EQ(w.cells_written, 0);
    EXPECT_EQ(spool(), "");
}

TEST_F(Wk1File, PendingCharacterIsWrittenInItsColumn) {
    const struct {
        int16_t pend_col, col, last_col;
        bool force;
        int16_t written_col, col_after;
    } cases[] = {
        {1, 3, -1, false, 1, 3},  // passed: written in column 1, col stays
        {3, 3, -1, true, 3, 4},   // forced in the current column: col moves on
        {1, 4, 2, false, 3, 4},   // the cell before it took column 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pend_col);
        wk1_sheet s(spool_dir.path());
        s.w.row = 0;
        s.w.pend_col = c.pend_col;
        s.w.pend_char = '*';
        s.w.pend_unprot = 1;
        s.w.unprot = 0;
        s.w.col = c.col;
        s.w.last_col = c.last_col;
        s.w.label_col = -1;
        s.put_line("Q");
        s.writer.flush_pending_char(c.force);
        EXPECT_EQ(s.w.pend_col, -1);
        EXPECT_EQ(s.w.col, c.col_after);
        EXPECT_EQ(s.w.unprot, 0);
        EXPECT_EQ(s.w.line[0], 'Q');
        EXPECT_EQ(s.w.last_col, c.written_col);
        EXPECT_EQ(s.spool(), hx("0F 00 09 00 7F") + word(c.written_col) + hx("00 00 27 20 2A 00"));
    }
}

TEST_F(Wk1File, RowsPastTheLastAreDroppedAndCounted) {
    w.row = 8190;
    writer.number_cell(number_of("1"), true);
    EXPECT_EQ(w.rows_dropped, 0);

    w.row = 8191;
    w.col = 1;
    writer.number_cell(number_of("1234567.5", NUM_DOUBLE), false);  // 9 characters wide
    put_line("abc");
    writer.label_cell(0, 3);
    // Past both limits: counted for the row.
    w.col = 300;
    writer.number_cell(number_of("1"), true);
    EXPECT_EQ(w.rows_dropped, 3);
    EXPECT_EQ(w.cols_dropped, 0);
    // Nothing else of those cells happened.
    EXPECT_EQ(columns.columns[1].width, 5);
    EXPECT_EQ(w.last_col, 0);
    EXPECT_EQ(w.label_col, -1);
    EXPECT_EQ(w.top_row, 8190);
    EXPECT_EQ(spool(), hx("0D 00 07 00 80 00 00 FE 1F 01 00"));
}

TEST_F(Wk1File, ColumnsPastTheLastAreDroppedButKeptInTheBookkeeping) {
    w.row = 0;
    w.col = 255;
    writer.number_cell(number_of("1"), true);

    w.col = 256;
    put_line("abc");
    writer.label_cell(0, 3);
    EXPECT_EQ(w.last_col, 256);
    EXPECT_EQ(w.label_col, 256);
    EXPECT_EQ(w.label_len, 5);

    // The number after it leaves the label pending (no column extent).
    w.col = 300;
    writer.number_cell(number_of("1", NUM_DOUBLE), false);
    EXPECT_EQ(w.last_col, 300);
    EXPECT_EQ(w.label_col, 256);

    // A column that wrapped negative is past the sheet too.
    w.col = static_cast<int16_t>(40000);
    writer.number_cell(number_of("1"), true);

    EXPECT_EQ(w.cols_dropped, 3);
    EXPECT_EQ(w.rows_dropped, 0);
    EXPECT_EQ(w.top_col, 255);
    EXPECT_EQ(spool(), hx("0D 00 07 00 80 FF 00 00 00 01 00"));
}

TEST_F(Wk1File, OutputIsHeaderCellsAndEndInOrder) {
    w.max_col = 1;
    w.row = 1;
    put_line("Total");
    writer.label_cell(0, 5);
    w.col = 1;
    writer.number_cell(number_of("42"), true);
    w.row = 2;  // the row end that followed
    const std::string cells =
        hx("0F 00 0D 00 FF 00 00 01 00 27 20 54 6F 74 61 6C 00") + hx("0D 00 07 00 80 01 00 01 00 2A 00");
    // The label of 7 characters (prefix included) ran into column 1: column
    // 0 needs 7 - (5 + 2) - 1 < 1, so nothing widens.
    EXPECT_EQ(output(), expected_header(1, {7, 7}) + cells + EOF_RECORD);
}

TEST_F(Wk1File, FinalStepWidensForRunOnLabelsBeforeTheHeader) {
    w.max_col = 1;
    put_line("abcdefgh");  // label length 10
    writer.label_cell(0, 8);
    w.col = 1;
    writer.number_cell(number_of("1"), true);
    const std::string out = output();
    // Room of column 0 is 7: it grows by 10 - 7 - 1 = 2, width byte 9.
    EXPECT_EQ(out.substr(0, 1380 + 26), expected_header(0, {9, 7}));
}

// Rows of labels enough for their records (over 1.2 MB) to pass what the
// sink holds in memory, which sends them to the spool.
void put_rows_past_the_buffer(wk1_sheet& sheet) {
    const std::string text(230, 'a');
    for (int i = 0; i < 5000; i++) {
        sheet.put_line(text.c_str());
        sheet.writer.label_cell(0, static_cast<int16_t>(text.size()));
        sheet.w.row++;
        sheet.writer.reset_row();
    }
}

// Records past what the sink holds in memory go through the spool and come
// out whole and in their order, wherever a record meets the point where the
// memory is full. Rows of labels of differing lengths put that point in the
// middle of some record.
TEST_F(Wk1File, RecordsPastTheMemoryComeOutWholeAndInOrder) {
    std::string expected;
    for (int i = 0; i < 6000; i++) {
        const std::string text(static_cast<size_t>(190 + i % 41), static_cast<char>('a' + i % 26));
        put_line(text.c_str());
        writer.label_cell(0, static_cast<int16_t>(text.size()));
        expected +=
            hx("0F 00") + word(static_cast<int>(text.size()) + 8) + hx("FF 00 00") + word(i) + "' " + text;
        expected.push_back('\0');
        w.row++;
        writer.reset_row();
    }
    EXPECT_EQ(spool(), expected);
}

// Cells that cannot be read back from the spool must not vanish from the
// worksheet without a word.
TEST_F(Wk1File, SpoolThatCannotBeReadBackIsSystem) {
    put_rows_past_the_buffer(*sheet);
    ASSERT_TRUE(replace_spool(spool_dir.path(), "/dev/null", O_WRONLY));  // readable no more
    EXPECT_EQ(fatal_code_of([&] { writer.finish(); }), ERR_SYSTEM);
}

// A sheet whose records all fit the sink's buffer goes to the output without
// the spool: one that could be neither written nor read takes nothing from it.
TEST_F(Wk1File, ASheetThatFitsTheBufferNeedsNoSpool) {
    TempDir other_dir;
    wk1_sheet other(other_dir.path());
    for (wk1_sheet* s : {sheet.get(), &other}) {
        s->put_line("abc");
        s->writer.label_cell(0, 3);
    }
    ASSERT_TRUE(replace_spool(spool_dir.path(), "/dev/full", O_RDONLY));
    EXPECT_EQ(output(), other.output());
}

TEST_F(Wk1File, SpoolIsAPrivateFileWithoutAName) {
    const std::vector<int> fds = spool_fds(spool_dir.path());
    ASSERT_EQ(fds.size(), 1u);
    struct stat st;
    ASSERT_EQ(::fstat(fds[0], &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
    // A second sheet gets a spool of its own.
    wk1_sheet second(spool_dir.path());
    const std::vector<int> both = spool_fds(spool_dir.path());
    ASSERT_EQ(both.size(), 2u);
    const int other_fd = both[0] == fds[0] ? both[1] : both[0];
    struct stat other;
    ASSERT_EQ(::fstat(other_fd, &other), 0);
    EXPECT_NE(other.st_ino, st.st_ino);
}

TEST_F(Wk1File, SpoolThatCannotBeCreatedIsBadfil) {
    unique_file out(std::tmpfile());
    ASSERT_NE(out, nullptr);
    run_state other;
    EXPECT_EQ(fatal_code_of([&] {
                  make_wk1_sink({other, out.get(), "sheet.wk1", "/nonexistent-qx2wk1-dir", "Sheet1"});
              }),
              ERR_BADFIL);
}

TEST_F(Wk1File, FailedSpoolWriteIsSystemAndLeavesNoFile) {
    // The spool replaced by a file open for reading only: the first write
    // of the cells to it fails. Cells reach the spool a block at a time, so
    // that write comes once a block of them has been put together.
    ASSERT_TRUE(replace_spool(spool_dir.path(), "/dev/null", O_RDONLY));
    const std::string text(230, 'a');
    EXPECT_EQ(fatal_code_of([&] {
                  for (int i = 0; i < 10000; i++) {
                      put_line(text.c_str());
                      writer.label_cell(0, static_cast<int16_t>(text.size()));
                      w.row++;
                      writer.reset_row();
                  }
              }),
              ERR_SYSTEM);
    // What a conversion does on a fatal end.
    sheet.reset();
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
}

TEST_F(Wk1File, SpoolOnAFullDeviceFailsAtTheFinalStep) {
    put_rows_past_the_buffer(*sheet);
    if (!replace_spool(spool_dir.path(), "/dev/full", O_WRONLY)) GTEST_SKIP() << "no /dev/full";
    put_line("abc");
    writer.label_cell(0, 3);  // buffered: the failure shows when the last block goes to the spool
    EXPECT_EQ(fatal_code_of([&] { writer.finish(); }), ERR_SYSTEM);
    sheet.reset();
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
}

// A conversion that ends removes its spool; the next one starts without
// counts.
TEST_F(Wk1File, EndedConversionRemovesTheSpoolAndTheNextStartsWithoutCounts) {
    {
        wk1_sheet ended(spool_dir.path());
        ended.w.rows_dropped = 4;
        ended.w.cols_dropped = 2;
        ended.w.top_row = 7;
        ended.w.top_col = 3;
    }
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
    EXPECT_EQ(spool_fds(spool_dir.path()).size(), 1u);  // the test's own sheet's
    writer_state next;
    EXPECT_EQ(next.sink, nullptr);
    EXPECT_EQ(next.rows_dropped, 0);
    EXPECT_EQ(next.cols_dropped, 0);
    EXPECT_EQ(next.top_row, -1);
    EXPECT_EQ(next.top_col, -1);
}
