#include "writer/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "colmap/colmap.h"
#include "model/model.h"
#include "support/fresh.h"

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

}  // namespace

class Wk1File : public FreshState {
protected:
    void SetUp() override {
        FreshState::SetUp();
        init_sheet_columns(cv);
        wk_state->last_col = -1;
        wk_state->pend_col = -1;
        wk_state->label_col = -1;
        doc_state->out_file = tmpfile();
        ASSERT_NE(doc_state->out_file, nullptr);
        cv.spool_dir = spool_dir.path();
        wk_open_temp(cv);
    }

    TempDir spool_dir;  // where this test's spool is made

    // The whole output file so far.
    std::string output() {
        FILE* out = doc_state->out_file;
        std::fflush(out);
        std::rewind(out);
        std::string s;
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, got);
        return s;
    }

    // The cell records spooled so far.
    std::string spool() {
        std::fflush(wk_temp_file);
        std::string s;
        char buf[4096];
        ssize_t got;
        for (off_t at = 0; (got = ::pread(fileno(wk_temp_file), buf, sizeof buf, at)) > 0; at += got)
            s.append(buf, static_cast<size_t>(got));
        return s;
    }

    void put_line(const char* text) {
        std::strcpy(reinterpret_cast<char*>(wk_state->line), text);
        wk_state->line_len = static_cast<int16_t>(std::strlen(text));
    }

    static wk_cell int_cell(int16_t value, uint16_t flags = 0, int16_t width = 1) {
        wk_cell c{};
        c.flags = flags;
        c.ivalue = value;
        c.width = width;
        return c;
    }

    static wk_cell double_cell(double value, int16_t decimals, uint16_t flags = 0, int16_t width = 1) {
        wk_cell c{};
        c.flags = static_cast<uint16_t>(flags | CELL_DOUBLE);
        c.dvalue = value;
        c.decimals = decimals;
        c.width = width;
        return c;
    }

    void set_switch(const char* text) {
        std::memset(&wk_state->unprot_switch, 0, sizeof wk_state->unprot_switch);
        std::strcpy(wk_state->unprot_switch.text, text);
        wk_state->unprot_switch.length = static_cast<int16_t>(std::strlen(text));
        wk_state->unprot_switch.kind = SETTING_GIVEN;
    }
};

TEST_F(Wk1File, EmptySheetIsTheHeaderAndTheEndRecord) {
    EXPECT_NE(wk_temp_file, nullptr);
    wk_write_output(cv);
    const std::string out = output();
    ASSERT_EQ(out.size(), 1393u + 4u);
    EXPECT_EQ(out, expected_header(0, {7}) + EOF_RECORD);
    EXPECT_EQ(wk_temp_file, nullptr);
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
}

TEST_F(Wk1File, SeveralColumnHeaderCarriesExtentAndWidths) {
    wk_state->max_col = 3;
    wk_state->row = 5;
    sheet_columns[1].width = 9;    // width byte 11
    sheet_columns[2].width = 300;  // capped at 255
    output_file_header(cv);
    const std::string out = output();
    EXPECT_EQ(out.size(), 1380u + 13u * 4u);
    EXPECT_EQ(out, expected_header(4, {7, 11, 255, 7}));
}

TEST_F(Wk1File, ColumnsWithoutExtentHaveWidthByteSeven) {
    wk_state->max_col = 66;
    sheet_columns[64].width = 12;
    output_file_header(cv);
    std::vector<int> widths(67, 7);
    widths[64] = 14;
    EXPECT_EQ(output(), expected_header(0, widths));
}

TEST_F(Wk1File, HeaderStopsAtColumn255AndRow8190) {
    wk_state->max_col = 300;
    wk_state->row = 9000;
    output_file_header(cv);
    const std::string out = output();
    EXPECT_EQ(out.size(), 1380u + 13u * 256u);
    EXPECT_EQ(out, expected_header(8190, std::vector<int>(256, 7)));
}

TEST_F(Wk1File, HeaderCoversCellsWrittenAfterTheLastRowEnd) {
    // No row end raised max_col or the row counter: the cell at row 2,
    // column 3 still lies inside the sheet's extent.
    wk_state->row = 2;
    wk_state->col = 3;
    put_line("x");
    wk_label_cell(cv, 0, 1);
    wk_write_output(cv);
    const std::string cells = hx("0F 00 09 00 FF 03 00 02 00 27 20 78 00");
    EXPECT_EQ(output(), expected_header(2, {7, 7, 7, 7}) + cells + EOF_RECORD);
}

TEST_F(Wk1File, WordWritersPutTheLowByteFirst) {
    wk_putword(cv, -5);
    wk_putword(cv, 0x0406);
    EXPECT_EQ(spool(), hx("FB FF 06 04"));
    out_putword(cv, -5);
    out_putword(cv, 0x0406);
    EXPECT_EQ(output(), hx("FB FF 06 04"));
}

struct value_case {
    const char* name;
    bool is_double;
    wk_cell cell;
    const char* bytes;  // the record at column 2, row 3
};
void PrintTo(const value_case& c, std::ostream* os) { *os << (c.name != nullptr ? c.name : "(none)"); }

class Wk1ValueCell : public Wk1File, public ::testing::WithParamInterface<value_case> {};

TEST_P(Wk1ValueCell, RecordBytes) {
    value_case c = GetParam();
    wk_state->col = 2;
    wk_state->row = 3;
    if (std::strstr(c.name, "off") != nullptr) set_switch("OFF");
    if (c.is_double)
        wk_number_cell(cv, &c.cell);
    else
        wk_integer_cell(cv, &c.cell);
    EXPECT_EQ(spool(), hx(c.bytes));
    EXPECT_EQ(wk_state->last_col, 2);
}

static wk_cell icell(int16_t v, uint16_t flags) {
    wk_cell c{};
    c.ivalue = v;
    c.flags = flags;
    return c;
}

static wk_cell dcell(double v, int16_t decimals, uint16_t flags) {
    wk_cell c{};
    c.dvalue = v;
    c.decimals = decimals;
    c.flags = static_cast<uint16_t>(flags | CELL_DOUBLE);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Wk1ValueCell,
    ::testing::Values(
        value_case{"int_plain", false, icell(5, 0), "0D 00 07 00 80 02 00 03 00 05 00"},
        value_case{"int_minus", false, icell(5, CELL_MINUS), "0D 00 07 00 80 02 00 03 00 FB FF"},
        value_case{"int_minus_and_parens", false, icell(5, CELL_MINUS | CELL_OPEN_PAREN | CELL_CLOSE_PAREN),
                   "0D 00 07 00 C0 02 00 03 00 05 00"},
        value_case{"int_parens", false, icell(12, CELL_OPEN_PAREN | CELL_CLOSE_PAREN),
                   "0D 00 07 00 C0 02 00 03 00 F4 FF"},
        value_case{"int_plus", false, icell(7, CELL_PLUS), "0D 00 07 00 80 02 00 03 00 07 00"},
        value_case{"int_currency", false, icell(10, CELL_CURRENCY), "0D 00 07 00 A0 02 00 03 00 0A 00"},
        value_case{"int_unprotected", false, icell(1, CELL_UNPROT), "0D 00 07 00 00 02 00 03 00 01 00"},
        value_case{"int_unprotected_off", false, icell(1, CELL_UNPROT), "0D 00 07 00 80 02 00 03 00 01 00"},
        value_case{"num_thousands", true, dcell(1234.5, 2, CELL_THOUSANDS),
                   "0E 00 0D 00 C2 02 00 03 00 00 00 00 00 00 4A 93 40"},
        value_case{"num_percent", true, dcell(0.5, 0, CELL_PERCENT),
                   "0E 00 0D 00 B0 02 00 03 00 00 00 00 00 00 00 E0 3F"},
        value_case{"num_percent_decimals", true, dcell(0.0525, 2, CELL_PERCENT | CELL_MINUS),
                   // -0.0525 = 0xBFAAE147AE147AE1
                   "0E 00 0D 00 B2 02 00 03 00 E1 7A 14 AE 47 E1 AA BF"},
        value_case{"num_currency", true, dcell(12345.0, 3, CELL_CURRENCY),
                   // 12345.0 = 0x40C81C8000000000
                   "0E 00 0D 00 A3 02 00 03 00 00 00 00 00 80 1C C8 40"},
        value_case{"num_17_decimals", true, dcell(2.0, 17, 0),
                   "0E 00 0D 00 8F 02 00 03 00 00 00 00 00 00 00 00 40"},
        value_case{"num_unprotected", true, dcell(2.0, 1, CELL_UNPROT),
                   "0E 00 0D 00 01 02 00 03 00 00 00 00 00 00 00 00 40"},
        value_case{"num_unprotected_off", true, dcell(2.0, 1, CELL_UNPROT),
                   "0E 00 0D 00 81 02 00 03 00 00 00 00 00 00 00 00 40"}),
    [](const ::testing::TestParamInfo<value_case>& info) { return std::string(info.param.name); });

TEST_F(Wk1File, FormatByteKeepsDecimalsAtFifteen) {
    wk_cell c = double_cell(1.0, 17);
    EXPECT_EQ(wk_format_byte(cv, &c), 0x8F);
    EXPECT_EQ(c.decimals, 15);
    // The percent flag wins over the others.
    c = double_cell(1.0, 1, CELL_PERCENT | CELL_CURRENCY | CELL_THOUSANDS);
    EXPECT_EQ(wk_format_byte(cv, &c), 0xB1);
    c = double_cell(1.0, 1, CELL_CURRENCY | CELL_THOUSANDS);
    EXPECT_EQ(wk_format_byte(cv, &c), 0xA1);
}

TEST_F(Wk1File, SwitchMustBeExactlyOff) {
    const struct {
        const char* text;
        bool off;
    } cases[] = {{"OFF", true}, {"", false}, {"off", false}, {"OFFX", false}, {"ON", false}};
    for (const auto& c : cases) {
        set_switch(c.text);
        EXPECT_EQ(wk_switch_off(cv), c.off) << c.text;
    }
}

TEST_F(Wk1File, ValueCellWidensItsColumnAndRecordsThePendingLabel) {
    wk_state->col = 2;
    wk_state->label_col = 0;
    wk_state->label_len = 12;
    wk_cell c = int_cell(5, 0, 9);
    wk_integer_cell(cv, &c);
    EXPECT_EQ(sheet_columns[2].width, 9);
    EXPECT_EQ(label_spans[0][2], 12);
    EXPECT_EQ(wk_state->label_col, -1);
    EXPECT_EQ(wk_state->last_col, 2);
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
    wk_state->row = 1;
    wk_state->col = c.col;
    wk_state->indent = c.indent;
    wk_state->unprot = c.unprot;
    if (std::strstr(c.name, "off") != nullptr) set_switch("OFF");
    put_line(c.text);
    wk_label_cell(cv, 0, static_cast<int16_t>(std::strlen(c.text)));
    EXPECT_EQ(spool(), hx(c.bytes));
    EXPECT_EQ(wk_state->label_col, c.col);
    EXPECT_EQ(wk_state->label_len, c.label_len);
    EXPECT_EQ(wk_state->last_col, c.col);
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
    wk_state->row = 1;
    wk_state->col = 2;
    wk_state->indent = 4;  // no indent outside column 0, and none with a pending character
    wk_state->pend_col = 2;
    wk_state->pend_char = '$';
    put_line("ab");
    wk_label_cell(cv, 0, 2);
    EXPECT_EQ(spool(), hx("0F 00 0C 00 FF 02 00 01 00 27 20 24 20 61 62 00"));
    EXPECT_EQ(wk_state->pend_col, -1);
    EXPECT_EQ(wk_state->label_len, 8);  // body 12 - 6, plus 2
}

TEST_F(Wk1File, LabelMovesPastTheLastCellAndRecordsTheEarlierLabel) {
    wk_state->col = 1;
    wk_state->last_col = 3;
    wk_state->label_col = 3;
    wk_state->label_len = 20;
    put_line("xyz");
    wk_label_cell(cv, 0, 3);
    EXPECT_EQ(wk_state->col, 4);
    EXPECT_EQ(label_spans[3][4], 20);
    EXPECT_EQ(wk_state->label_col, 4);
    EXPECT_EQ(wk_state->label_len, 5);
    EXPECT_EQ(spool(), hx("0F 00 0B 00 FF 04 00 00 00 27 20 78 79 7A 00"));
}

TEST_F(Wk1File, EmptyLabelWritesNothing) {
    put_line("");
    wk_label_cell(cv, 0, 0);
    EXPECT_EQ(spool(), "");
    EXPECT_EQ(wk_state->label_col, -1);
}

TEST_F(Wk1File, PendingCharacterWaitsUntilItsColumnIsPassed) {
    wk_state->pend_col = 2;
    wk_state->pend_char = '*';
    wk_state->col = 2;
    wk_flush_pending_char(cv, 0);
    EXPECT_EQ(spool(), "");
    EXPECT_EQ(wk_state->pend_col, 2);

    wk_state->pend_col = -1;
    wk_flush_pending_char(cv, 1);
    EXPECT_EQ(spool(), "");
}

TEST_F(Wk1File, PendingCharacterIsWrittenInItsColumn) {
    const struct {
        int16_t pend_col, col, last_col, force;
        int16_t written_col, col_after;
    } cases[] = {
        {1, 3, -1, 0, 1, 3},  // passed: written in column 1, col stays
        {3, 3, -1, 1, 3, 4},  // forced in the current column: col moves on
        {1, 4, 2, 0, 3, 4},   // the cell before it took column 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pend_col);
        wk_discard_temp(cv);
        wk_open_temp(cv);
        wk_state->row = 0;
        wk_state->pend_col = c.pend_col;
        wk_state->pend_char = '*';
        wk_state->pend_unprot = 1;
        wk_state->unprot = 0;
        wk_state->col = c.col;
        wk_state->last_col = c.last_col;
        wk_state->label_col = -1;
        put_line("Q");
        wk_flush_pending_char(cv, c.force);
        EXPECT_EQ(spool(), hx("0F 00 09 00 7F") + word(c.written_col) + hx("00 00 27 20 2A 00"));
        EXPECT_EQ(wk_state->pend_col, -1);
        EXPECT_EQ(wk_state->col, c.col_after);
        EXPECT_EQ(wk_state->unprot, 0);
        EXPECT_EQ(wk_state->line[0], 'Q');
        EXPECT_EQ(wk_state->last_col, c.written_col);
    }
}

TEST_F(Wk1File, RowsPastTheLastAreDroppedAndCounted) {
    wk_state->row = 8190;
    wk_cell c = int_cell(1);
    wk_integer_cell(cv, &c);
    EXPECT_EQ(spool(), hx("0D 00 07 00 80 00 00 FE 1F 01 00"));
    EXPECT_EQ(wk_rows_dropped, 0);

    wk_state->row = 8191;
    wk_state->col = 1;
    c = int_cell(1, 0, 9);
    wk_integer_cell(cv, &c);
    put_line("abc");
    wk_label_cell(cv, 0, 3);
    // Past both limits: counted for the row.
    wk_state->col = 300;
    wk_integer_cell(cv, &c);
    EXPECT_EQ(spool(), hx("0D 00 07 00 80 00 00 FE 1F 01 00"));
    EXPECT_EQ(wk_rows_dropped, 3);
    EXPECT_EQ(wk_cols_dropped, 0);
    // Nothing else of those cells happened.
    EXPECT_EQ(sheet_columns[1].width, 5);
    EXPECT_EQ(wk_state->last_col, 0);
    EXPECT_EQ(wk_state->label_col, -1);
    EXPECT_EQ(wk_top_row, 8190);
}

TEST_F(Wk1File, ColumnsPastTheLastAreDroppedButKeptInTheBookkeeping) {
    wk_state->row = 0;
    wk_state->col = 255;
    wk_cell c = int_cell(1);
    wk_integer_cell(cv, &c);
    EXPECT_EQ(spool(), hx("0D 00 07 00 80 FF 00 00 00 01 00"));

    wk_state->col = 256;
    put_line("abc");
    wk_label_cell(cv, 0, 3);
    EXPECT_EQ(wk_state->last_col, 256);
    EXPECT_EQ(wk_state->label_col, 256);
    EXPECT_EQ(wk_state->label_len, 5);

    // The number after it leaves the label pending (no column extent).
    wk_state->col = 300;
    c = double_cell(1.0, 0);
    wk_number_cell(cv, &c);
    EXPECT_EQ(wk_state->last_col, 300);
    EXPECT_EQ(wk_state->label_col, 256);

    // A column that wrapped negative is past the sheet too.
    wk_state->col = static_cast<int16_t>(40000);
    c = int_cell(1);
    wk_integer_cell(cv, &c);

    EXPECT_EQ(spool(), hx("0D 00 07 00 80 FF 00 00 00 01 00"));
    EXPECT_EQ(wk_cols_dropped, 3);
    EXPECT_EQ(wk_rows_dropped, 0);
    EXPECT_EQ(wk_top_col, 255);
}

TEST_F(Wk1File, OutputIsHeaderCellsAndEndInOrder) {
    wk_state->max_col = 1;
    wk_state->row = 1;
    put_line("Total");
    wk_label_cell(cv, 0, 5);
    wk_state->col = 1;
    wk_cell c = int_cell(42, 0, 2);
    wk_integer_cell(cv, &c);
    wk_state->row = 2;  // the row end that followed
    wk_write_output(cv);
    const std::string cells =
        hx("0F 00 0D 00 FF 00 00 01 00 27 20 54 6F 74 61 6C 00") + hx("0D 00 07 00 80 01 00 01 00 2A 00");
    // The label of 7 characters (prefix included) ran into column 1: column
    // 0 needs 7 - (5 + 2) - 1 < 1, so nothing widens.
    EXPECT_EQ(output(), expected_header(1, {7, 7}) + cells + EOF_RECORD);
}

TEST_F(Wk1File, FinalStepWidensForRunOnLabelsBeforeTheHeader) {
    wk_state->max_col = 1;
    put_line("abcdefgh");  // label length 10
    wk_label_cell(cv, 0, 8);
    wk_state->col = 1;
    wk_cell c = int_cell(1);
    wk_integer_cell(cv, &c);
    wk_write_output(cv);
    const std::string out = output();
    // Room of column 0 is 7: it grows by 10 - 7 - 1 = 2, width byte 9.
    EXPECT_EQ(out.substr(0, 1380 + 26), expected_header(0, {9, 7}));
}

// Cells that cannot be read back from the spool must not vanish from the
// worksheet without a word.
TEST_F(Wk1File, SpoolThatCannotBeReadBackIsSystem) {
    put_line("abc");
    wk_label_cell(cv, 0, 3);
    std::fclose(wk_temp_file);
    wk_temp_file = std::fopen("/dev/null", "wb");  // readable no more
    ASSERT_NE(wk_temp_file, nullptr);
    EXPECT_EQ(fatal_code_of([&] { wk_write_output(cv); }), ERR_SYSTEM);
}

TEST_F(Wk1File, SpoolIsAPrivateFileWithoutAName) {
    struct stat st;
    ASSERT_EQ(::fstat(fileno(wk_temp_file), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
    // A second conversion gets a spool of its own.
    Conversion second;
    second.spool_dir = spool_dir.path();
    wk_open_temp(second);
    struct stat other;
    ASSERT_EQ(::fstat(fileno(second.wk_temp_file), &other), 0);
    EXPECT_NE(other.st_ino, st.st_ino);
}

TEST_F(Wk1File, SpoolThatCannotBeCreatedIsBadfil) {
    wk_discard_temp(cv);
    cv.spool_dir = "/nonexistent-qx2wk1-dir";
    EXPECT_EQ(fatal_code_of([&] { wk_open_temp(cv); }), ERR_BADFIL);
    EXPECT_EQ(wk_temp_file, nullptr);
}

TEST_F(Wk1File, FailedSpoolWriteIsSystemAndLeavesNoFile) {
    // The spool stream replaced by a read-only one: the first write fails.
    std::fclose(wk_temp_file);
    wk_temp_file = std::fopen("/dev/null", "rb");
    ASSERT_NE(wk_temp_file, nullptr);
    put_line("abc");
    EXPECT_EQ(fatal_code_of([&] { wk_label_cell(cv, 0, 3); }), ERR_SYSTEM);
    EXPECT_EQ(fatal_code_of([&] { wk_putchar(cv, 'x'); }), ERR_SYSTEM);
    EXPECT_EQ(fatal_code_of([&] { wk_fwrite(cv, "x", 1); }), ERR_SYSTEM);
    // What a conversion does on a fatal end.
    wk_discard_temp(cv);
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
}

TEST_F(Wk1File, SpoolOnAFullDeviceFailsAtTheFinalStep) {
    std::fclose(wk_temp_file);
    wk_temp_file = std::fopen("/dev/full", "wb");
    if (wk_temp_file == nullptr) GTEST_SKIP() << "no /dev/full";
    put_line("abc");
    wk_label_cell(cv, 0, 3);  // buffered: the failure shows when the spool is closed
    EXPECT_EQ(fatal_code_of([&] { wk_write_output(cv); }), ERR_SYSTEM);
    wk_discard_temp(cv);
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
}

// A conversion that ends removes its spool; the next one starts without
// counts.
TEST_F(Wk1File, EndedConversionRemovesTheSpoolAndTheNextStartsWithoutCounts) {
    {
        Conversion run;
        presenter_set_mode(run, PRESENT_SILENT);
        run.spool_dir = spool_dir.path();
        wk_open_temp(run);
        run.wk_rows_dropped = 4;
        run.wk_cols_dropped = 2;
        run.wk_top_row = 7;
        run.wk_top_col = 3;
    }
    EXPECT_TRUE(entries_of(spool_dir.path()).empty());
    Conversion next;
    EXPECT_EQ(next.wk_temp_file, nullptr);
    EXPECT_EQ(next.wk_rows_dropped, 0);
    EXPECT_EQ(next.wk_cols_dropped, 0);
    EXPECT_EQ(next.wk_top_row, -1);
    EXPECT_EQ(next.wk_top_col, -1);
}
