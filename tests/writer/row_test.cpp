// Row assembly: which lines become number cells, which become labels, and
// how spaces, leaders, long lines and single characters are handled.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "writer/spool_cells.h"

namespace {

struct expected_cell {
    uint16_t op;
    uint8_t fmt;
    int col;
    double value;      // INTEGER, NUMBER
    std::string text;  // LABEL
};

std::string describe(const std::vector<spooled_cell>& got) {
    std::string s;
    for (const spooled_cell& c : got) {
        s += "[op " + std::to_string(c.op) + " fmt " + std::to_string(c.fmt) + " col " +
             std::to_string(c.col) + " value " + std::to_string(c.value) + " text '" + c.text + "'] ";
    }
    return s;
}

void expect_cells(const std::vector<spooled_cell>& got, const std::vector<expected_cell>& want) {
    ASSERT_EQ(got.size(), want.size()) << describe(got);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].op, want[i].op) << i << ": " << describe(got);
        EXPECT_EQ(got[i].fmt, want[i].fmt) << i << ": " << describe(got);
        EXPECT_EQ(got[i].col, want[i].col) << i << ": " << describe(got);
        if (want[i].op == OP_LABEL)
            EXPECT_EQ(got[i].text, want[i].text) << i;
        else
            EXPECT_DOUBLE_EQ(got[i].value, want[i].value) << i;
    }
}

expected_cell label(const std::string& text, int col = 0) { return {OP_LABEL, 0xFF, col, 0, text}; }
expected_cell integer(double v, uint8_t fmt = 0x80, int col = 0) { return {OP_INTEGER, fmt, col, v, ""}; }
expected_cell number(double v, uint8_t fmt, int col = 0) { return {OP_NUMBER, fmt, col, v, ""}; }

struct line_case {
    const char* line;
    std::vector<expected_cell> cells;
};
void PrintTo(const line_case& c, std::ostream* os) { *os << (c.line != nullptr ? c.line : "(none)"); }

class RowLine : public WriterTest, public ::testing::WithParamInterface<line_case> {};

// One line in the first column, ended by the end of its paragraph.
TEST_P(RowLine, BecomesTheseCells) {
    setup_writer();
    writer.append_text(GetParam().line);
    writer.emit_line(true);
    expect_cells(spool_cells(), GetParam().cells);
}

const std::string digits120(120, '7');
const std::string digits99(99, '7');

INSTANTIATE_TEST_SUITE_P(
    Lines, RowLine,
    ::testing::Values(line_case{"1,234.50", {number(1234.5, 0xC2)}}, line_case{"(12)", {integer(-12, 0xC0)}},
                      line_case{"-7", {integer(-7)}}, line_case{"+7", {integer(7)}},
                      line_case{"12345", {number(12345, 0x80)}}, line_case{"1234", {integer(1234)}},
                      line_case{"0", {integer(0)}}, line_case{".5", {number(0.5, 0x81)}},
                      line_case{"50%", {number(0.5, 0xB0)}}, line_case{"5.25%", {number(0.0525, 0xB2)}},
                      line_case{"$1,234.50", {number(1234.5, 0xA2)}},
                      line_case{"(1,250.00)", {number(-1250, 0xC2)}}, line_case{"(-5)", {integer(5, 0xC0)}},
                      line_case{"-5 (5) 3", {integer(-5), integer(-5, 0xC0, 1), integer(3, 0x80, 2)}},
                      line_case{"07", {label("' 07")}}, line_case{"1.2.3", {label("' 1.2.3")}},
                      line_case{"12a", {label("' 12a")}}, line_case{"$5 x", {label("' $5 x")}},
                      line_case{"1,23", {label("' 1,23")}}, line_case{"1.", {label("' 1.")}},
                      line_case{"(12", {label("' (12")}},
                      line_case{"1 2 3 4 5",
                                {integer(1), integer(2, 0x80, 1), integer(3, 0x80, 2), integer(4, 0x80, 3),
                                 integer(5, 0x80, 4)}},
                      line_case{"1 2 3 4 5 6", {label("' 1 2 3 4 5 6")}},
                      // a sixth number start makes the line a label, nothing is dropped
                      line_case{"1 2 3 4 5 $", {label("' 1 2 3 4 5 $")}},
                      // a sign after the last number would be lost: a label instead
                      line_case{"12 -", {label("' 12 -")}}, line_case{"12 $", {label("' 12 $")}},
                      line_case{digits120.c_str(), {label("' " + digits120)}},
                      // 99 characters still fit the accumulator
                      line_case{digits99.c_str(), {number(std::stod(digits99), 0x80)}},
                      // the leading-zero rule holds for integers only
                      line_case{"0.5", {number(0.5, 0x81)}},
                      // a space inside an open parenthesis does not end the number
                      line_case{"( 5)", {integer(-5, 0xC0)}}, line_case{"5 %", {number(0.05, 0xB0)}},
                      line_case{"1,2,345", {label("' 1,2,345")}}, line_case{"$$5", {label("' $$5")}},
                      line_case{"5$", {label("' 5$")}}, line_case{"--5", {label("' --5")}},
                      // leaders: only a run of the listed punctuation goes
                      line_case{"Yes!!", {label("' Yes")}}, line_case{"Hi,,;;", {label("' Hi")}},
                      line_case{"x--", {label("' x--")}}, line_case{"Sum;:", {label("' Sum;:")}},
                      line_case{"Total ........", {label("' Total")}}, line_case{"End.", {label("' End.")}},
                      line_case{"Net:  ", {label("' Net:")}},
                      line_case{"   Indented", {label("'    Indented")}},
                      line_case{"two    words", {label("' two words")}},
                      line_case{"-----", {label("\"-----")}}));

struct width_case {
    const char* line;
    int16_t width;
    int16_t decimals;
};
void PrintTo(const width_case& c, std::ostream* os) { *os << (c.line != nullptr ? c.line : "(none)"); }

class NumberWidth : public WriterTest, public ::testing::WithParamInterface<width_case> {};

TEST_P(NumberWidth, IsTheRoomTheNumberNeeds) {
    setup_writer();
    writer.append_text(GetParam().line);
    ASSERT_EQ(w.numbers.finish(), 1);
    EXPECT_EQ(w.numbers.number(0).width(), GetParam().width);
    EXPECT_EQ(w.numbers.number(0).decimals(), GetParam().decimals);
}

INSTANTIATE_TEST_SUITE_P(Widths, NumberWidth,
                         ::testing::Values(width_case{"1,234.50", 8, 2}, width_case{"(12)", 3, 0},
                                           width_case{"-7", 2, 0}, width_case{"+7", 1, 0},
                                           width_case{"50%", 2, 0}, width_case{"$1,234", 6, 0},
                                           width_case{".5", 3, 1}, width_case{"12345", 5, 0},
                                           width_case{"1,234,567", 9, 0}, width_case{"$(1,234.56)", 10, 2}));

class Row : public WriterTest {};

TEST_F(Row, NumberWidthWidensItsColumn) {
    setup_writer();
    writer.append_text("1,234,567.25");
    writer.emit_line(true);
    EXPECT_EQ(columns.columns[0].width, 12);
}

TEST_F(Row, LoneDollarBecomesTheNextNumbersCurrency) {
    setup_writer();
    writer.append_text("$");
    writer.emit_line(false);
    EXPECT_EQ(w.pend_col, 0);
    w.col = 1;
    writer.append_text("10");
    writer.emit_line(true);
    expect_cells(spool_cells(), {integer(10, 0xA0, 1)});
}

TEST_F(Row, LoneDollarBeforeALabelInTheNextColumnIsItsOwnCell) {
    setup_writer();
    writer.append_text("$");
    writer.emit_line(false);
    w.col = 1;
    writer.append_text("abc");
    writer.emit_line(true);
    expect_cells(spool_cells(), {label("' $"), label("' abc", 1)});
}

TEST_F(Row, PendingDollarGoesInFrontOfALabelInItsColumn) {
    setup_writer();
    writer.append_text("$");
    writer.emit_line(false);
    writer.append_text("abc");
    writer.emit_line(true);
    expect_cells(spool_cells(), {label("' $ abc")});
}

TEST_F(Row, LoneAsteriskAtParagraphEndIsItsOwnLabel) {
    setup_writer();
    writer.append_text("*");
    writer.emit_line(true);
    expect_cells(spool_cells(), {label("' *")});
}

TEST_F(Row, LoneCharacterIsWrittenBeforeANewLineInItsColumn) {
    setup_writer();
    writer.append_text("*");
    writer.emit_line(false);
    writer.append_text("note");
    writer.emit_line(true);
    expect_cells(spool_cells(), {label("' *"), label("' note", 1)});
}

TEST_F(Row, EmptyLineWithoutForceKeepsPendingAndUnprot) {
    setup_writer();
    writer.append_text("*");
    writer.emit_line(false);
    w.unprot = 1;
    writer.emit_line(false);
    EXPECT_EQ(w.pend_col, 0);
    EXPECT_EQ(w.unprot, 1);
    EXPECT_TRUE(spool_cells().empty());
    writer.emit_line(true);
    EXPECT_EQ(w.pend_col, -1);
    EXPECT_EQ(w.unprot, 0);
    expect_cells(spool_cells(), {label("' *")});
}

TEST_F(Row, SpacesAfterTheFirstColumn) {
    setup_writer();
    w.col = 2;
    writer.append_text(" x  y");
    writer.emit_line(false);
    w.col = 4;
    writer.append_text("a");
    writer.append_text(" b");
    writer.emit_line(true);
    expect_cells(spool_cells(), {label("' x y", 2), label("' a b", 4)});
}

TEST_F(Row, LeadingSpacesInTheFirstColumnSurviveAcrossChunks) {
    setup_writer();
    writer.append_text("  ");
    writer.append_text("  x  y");
    writer.emit_line(true);
    expect_cells(spool_cells(), {label("'     x y")});
}

struct chunks_case {
    int16_t col;
    std::vector<const char*> chunks;
    const char* line;
};
void PrintTo(const chunks_case& c, std::ostream* os) { *os << "col " << c.col << " -> " << c.line; }

class RowSpaces : public WriterTest, public ::testing::WithParamInterface<chunks_case> {};

TEST_P(RowSpaces, SurviveOrCollapse) {
    setup_writer();
    w.col = GetParam().col;
    for (const char* c : GetParam().chunks) writer.append_text(c);
    EXPECT_EQ(line(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Chunks, RowSpaces,
                         ::testing::Values(
                             // first column: a chunk's first space is kept after a space of the
                             // previous chunk; later runs shrink to one
                             chunks_case{0, {"a ", " b"}, "a  b"}, chunks_case{0, {"a", "   b"}, "a b"},
                             chunks_case{0, {" ", " ", "x"}, "  x"}, chunks_case{0, {"x\x9E  y"}, "x y"},
                             // other columns: no space starts a cell
                             chunks_case{2, {" ", "x"}, "x"}, chunks_case{2, {"  x"}, "x"},
                             chunks_case{2, {"x", " ", " y"}, "x  y"}));

// A NUL byte is skipped like a line end: the text on both sides of it stays,
// in whatever pieces the run comes.
TEST_F(Row, NulBytesAreSkippedAndTheTextAroundThemKept) {
    using namespace std::string_literals;
    struct {
        int16_t col;
        std::vector<std::string> pieces;
        const char* line;
    } const cases[] = {
        {0, {"before\0after text"s}, "beforeafter text"},
        {0, {"\0\0x"s}, "x"},
        {0, {"a\0 b"s}, "a b"},
        {0, {"a \0 b"s}, "a b"},
        {0, {"tail\0"s, "\0more"s}, "tailmore"},
        {2, {"\0 x"s}, "x"},
        {0, {std::string(300, '\0') + "long"}, "long"},
    };
    for (const auto& c : cases) {
        setup_writer();
        w.col = c.col;
        bool start = true;
        for (const std::string& p : c.pieces) {
            writer.on_text(reinterpret_cast<const unsigned char*>(p.data()), p.size(), start);
            start = false;
        }
        EXPECT_EQ(line(), c.line);
        writer.reset_line();
    }
}

TEST_F(Row, AppendStringSpillsOnlyWhenTheLineWouldOverflow) {
    setup_writer();
    std::string text(229, 'a');
    writer.append_text(text.c_str());
    writer.append_string("-");
    EXPECT_EQ(w.line_len, 230);
    EXPECT_TRUE(spool_cells().empty());
    writer.emit_line(true);
    writer.append_text(text.c_str());
    writer.append_string("-x");
    expect_cells(spool_cells(), {label("' " + text + "-"), label("' " + text, 1)});
    EXPECT_EQ(line(), "-x");
}

TEST_F(Row, LongLineContinuesInTheNextColumn) {
    setup_writer();
    std::string text(240, 'a');
    writer.append_text(text.c_str());
    writer.emit_line(true);
    expect_cells(spool_cells(), {label("' " + std::string(230, 'a')), label("' " + std::string(10, 'a'), 1)});
}

TEST_F(Row, AppendStringSkipsLeadingSpacesOfANewCell) {
    setup_writer();
    w.col = 1;
    writer.append_string("  -x");
    EXPECT_EQ(line(), "-x");
}

// The text of a run given whole (whose plain characters and single spaces
// go in eight bytes at a time) makes the line and cells that the same run
// given a byte at a time makes: words of 1 to 9 characters after 0 to 7
// characters of lead, so that single and doubled spaces, odd bytes and the
// line's end fall at every place of an eight-byte stride, in the first
// column (whose indentation is kept) and in a later one.
TEST_F(Row, RunGivenWholeIsTheRunGivenByteByByte) {
    std::vector<std::string> runs;
    for (const char* gap : {" ", "  ", "   ", " \x9E", "\x14 ", "\t ", "\x7F"})
        for (size_t lead = 0; lead < 8; lead++)
            for (size_t word = 1; word <= 9; word++) {
                std::string run(lead, 'L');
                for (int k = 0; k < 30; k++) run += std::string(word, static_cast<char>('a' + k % 26)) + gap;
                runs.push_back(run);
                runs.push_back(" " + run.substr(0, 40));
                runs.push_back(run.substr(0, 17 + lead));
            }
    const auto cells_of = [&](const std::string& run, int16_t col, bool whole) {
        states.cells.clear();
        writer.reset_row();
        writer.reset_line();
        w.col = col;
        const auto* p = reinterpret_cast<const unsigned char*>(run.data());
        if (whole)
            writer.on_text(p, run.size(), true);
        else
            for (size_t i = 0; i < run.size(); i++) writer.on_text(p + i, 1, i == 0);
        const std::string got = line();
        writer.emit_line(true);
        return got + "|" + describe(spool_cells());
    };
    setup_writer();
    for (const std::string& run : runs) {
        SCOPED_TRACE("'" + run + "'");
        for (int16_t col : {0, 2})
            EXPECT_EQ(cells_of(run, col, true), cells_of(run, col, false)) << "column " << col;
    }
}

// A plain number goes into the line as it came, at every length the copy of
// a cell's text takes in its own way (up to 3, 4 to 7, 8 to 16, longer),
// and the text after it goes on from its end.
TEST_F(Row, PlainNumberGoesIntoTheLineWhole) {
    setup_writer();
    for (size_t n = 1; n <= 24; n++) {
        std::string number;
        for (size_t i = 0; i < n; i++) number += static_cast<char>('1' + i % 9);
        for (const std::string& text : {number, "$" + number + "%", "(" + number + ")"}) {
            SCOPED_TRACE(text);
            writer.reset_line();
            writer.append_text(text.c_str());
            EXPECT_EQ(line(), text);
            writer.append_text("x");
            EXPECT_EQ(line(), text + "x");
        }
    }
}

struct protect_case {
    const char* switch_value;
    uint8_t label_fmt;
    uint8_t number_fmt;
};
void PrintTo(const protect_case& c, std::ostream* os) {
    *os << (c.switch_value != nullptr ? c.switch_value : "(none)");
}

class RowProtection : public WriterTest, public ::testing::WithParamInterface<protect_case> {};

TEST_P(RowProtection, UnprotectedStretch) {
    if (GetParam().switch_value != nullptr) w.switch_value = GetParam().switch_value;
    setup_writer();
    w.unprot = 1;
    writer.append_text("Name");
    writer.emit_line(false);
    w.unprot = 1;
    w.col = 1;
    writer.append_text("12.5");
    writer.emit_line(true);
    expect_cells(spool_cells(),
                 {{OP_LABEL, GetParam().label_fmt, 0, 0, "' Name"}, number(12.5, GetParam().number_fmt, 1)});
}

INSTANTIATE_TEST_SUITE_P(Switch, RowProtection,
                         ::testing::Values(protect_case{nullptr, 0x7F, 0x01}, protect_case{"on", 0x7F, 0x01},
                                           protect_case{"OFF", 0xFF, 0x81}));

}  // namespace
