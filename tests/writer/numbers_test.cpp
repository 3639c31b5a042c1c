// The number recogniser's rules, line by line: which lines become number
// cells (their kind, value, format byte and width) and which stay labels.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "writer/spool_cells.h"

namespace {

struct cell_want {
    cell_kind kind;
    double value;      // integer and number
    uint8_t format;    // the format byte
    int16_t width;     // integer and number: the characters the number takes
    std::string text;  // label: prefix and characters
    int col;
};

cell_want integer(double v, uint8_t format, int16_t width, int col = 0) {
    return {cell_kind::integer, v, format, width, "", col};
}
cell_want number(double v, uint8_t format, int16_t width, int col = 0) {
    return {cell_kind::number, v, format, width, "", col};
}
cell_want label(const std::string& text, int col = 0) { return {cell_kind::label, 0, 0xFF, 0, text, col}; }

struct number_case {
    std::string line;
    std::vector<cell_want> cells;
    // A single character put in the same column before the line, as a line
    // of its own: it waits for the line's first cell.
    std::string waiting = "";
};
void PrintTo(const number_case& c, std::ostream* os) {
    *os << "'" << c.waiting << (c.waiting.empty() ? "" : "' then '") << c.line << "'";
}

// A number of d decimals: 1.55...5, and its value.
std::string with_decimals(int d) { return "1." + std::string(static_cast<size_t>(d), '5'); }
double value_with_decimals(int d) { return std::stod(with_decimals(d)); }

// clang-format off
const std::vector<number_case> NUMBER_CASES = {
    // Indented: the spaces in front of a number in column 0 are no part of it.
    {"   12", {integer(12, 0x80, 2)}},
    {"  1.5  ", {number(1.5, 0x81, 3)}},
    // Integer parts of 1 to 12 digits: up to 4 digits an integer, from 5 a
    // floating value.
    {"7", {integer(7, 0x80, 1)}},
    {"42", {integer(42, 0x80, 2)}},
    {"123", {integer(123, 0x80, 3)}},
    {"1234", {integer(1234, 0x80, 4)}},
    {"12345", {number(12345, 0x80, 5)}},
    {"123456", {number(123456, 0x80, 6)}},
    {"1234567", {number(1234567, 0x80, 7)}},
    {"12345678", {number(12345678, 0x80, 8)}},
    {"123456789", {number(123456789, 0x80, 9)}},
    {"1234567890", {number(1234567890, 0x80, 10)}},
    {"12345678901", {number(12345678901, 0x80, 11)}},
    {"123456789012", {number(123456789012, 0x80, 12)}},
    // The same with thousands commas: the comma format, and room for the
    // commas.
    {"1,234", {integer(1234, 0xC0, 5)}},
    {"12,345", {number(12345, 0xC0, 6)}},
    {"123,456", {number(123456, 0xC0, 7)}},
    {"1,234,567", {number(1234567, 0xC0, 9)}},
    {"12,345,678", {number(12345678, 0xC0, 10)}},
    {"123,456,789", {number(123456789, 0xC0, 11)}},
    {"1,234,567,890", {number(1234567890, 0xC0, 13)}},
    {"12,345,678,901", {number(12345678901, 0xC0, 14)}},
    {"123,456,789,012", {number(123456789012, 0xC0, 15)}},
    {"1,234.5", {number(1234.5, 0xC1, 7)}},
    {"-12345", {number(-12345, 0x80, 6)}},
    // Currency.
    {"$5", {integer(5, 0xA0, 2)}},
    {"$1,234.50", {number(1234.5, 0xA2, 9)}},
    {"$1234.50", {number(1234.5, 0xA2, 9)}},
    {"$0.99", {number(0.99, 0xA2, 5)}},
    {"$123,456.78", {number(123456.78, 0xA2, 11)}},
    {"$.5", {number(0.5, 0xA1, 4)}},
    {"$$5", {label("' $$5")}},
    {"5$", {label("' 5$")}},
    {"$5 x", {label("' $5 x")}},
    // A comma out of place.
    {"1,23", {label("' 1,23")}},
    {"1,2,345", {label("' 1,2,345")}},
    {"12,34,567", {label("' 12,34,567")}},
    {"1234,5", {label("' 1234,5")}},
    {"1,234,", {label("' 1,234,")}},
    {",123", {label("' ,123")}},
    {"$,123", {label("' $,123")}},
    // Parentheses: negative, in the comma format.
    {"(12)", {integer(-12, 0xC0, 3)}},
    {"(1,250.00)", {number(-1250, 0xC2, 9)}},
    {"( 5)", {integer(-5, 0xC0, 2)}},
    {"(-5)", {integer(5, 0xC0, 2)}},
    {"$(1,234.56)", {number(-1234.56, 0xA2, 10)}},
    {"(12", {label("' (12")}},
    {"12)", {label("' 12)")}},
    {"((5))", {label("' ((5))")}},
    {"(5))", {label("' (5))")}},
    {"()", {label("' ()")}},
    {"5(3)", {label("' 5(3)")}},
    {"(1234)", {integer(-1234, 0xC0, 6)}},
    {"(5 )", {integer(-5, 0xC0, 2)}},
    // Signs.
    {"-7", {integer(-7, 0x80, 2)}},
    {"+7", {integer(7, 0x80, 1)}},
    {"- 5", {integer(-5, 0x80, 2)}},
    {"-$5", {integer(-5, 0xA0, 3)}},
    {"-0.5", {number(-0.5, 0x81, 4)}},
    {"--5", {label("' --5")}},
    {"+-5", {label("' +-5")}},
    {"5-", {label("' 5-")}},
    {"12 -", {label("' 12 -")}},
    {"12 (", {label("' 12 (")}},
    // Percent: the value a hundredth, the percent format.
    {"50%", {number(0.5, 0xB0, 2)}},
    {"5.25%", {number(0.0525, 0xB2, 4)}},
    {"-12.5%", {number(-0.125, 0xB1, 5)}},
    {"5 %", {number(0.05, 0xB0, 1)}},
    {"1,000%", {number(10, 0xB0, 5)}},
    {"1000%", {number(10, 0xB0, 5)}},
    {"123.45%", {number(1.2345, 0xB2, 6)}},
    {"$5%", {number(0.05, 0xB0, 2)}},
    {"%5", {label("' %5")}},
    {"5%%", {label("' 5%%")}},
    {"5%5", {label("' 5%5")}},
    {"5%.5", {label("' 5%.5")}},
    // Decimals: the low nibble of the format, at most 15.
    {".5", {number(0.5, 0x81, 3)}},
    {".05", {number(0.05, 0x82, 4)}},
    {with_decimals(1), {number(value_with_decimals(1), 0x81, 3)}},
    {with_decimals(2), {number(value_with_decimals(2), 0x82, 4)}},
    {with_decimals(3), {number(value_with_decimals(3), 0x83, 5)}},
    {with_decimals(4), {number(value_with_decimals(4), 0x84, 6)}},
    {with_decimals(5), {number(value_with_decimals(5), 0x85, 7)}},
    {with_decimals(6), {number(value_with_decimals(6), 0x86, 8)}},
    {with_decimals(7), {number(value_with_decimals(7), 0x87, 9)}},
    {with_decimals(8), {number(value_with_decimals(8), 0x88, 10)}},
    {with_decimals(9), {number(value_with_decimals(9), 0x89, 11)}},
    {with_decimals(10), {number(value_with_decimals(10), 0x8A, 12)}},
    {with_decimals(11), {number(value_with_decimals(11), 0x8B, 13)}},
    {with_decimals(12), {number(value_with_decimals(12), 0x8C, 14)}},
    {with_decimals(13), {number(value_with_decimals(13), 0x8D, 15)}},
    {with_decimals(14), {number(value_with_decimals(14), 0x8E, 16)}},
    {with_decimals(15), {number(value_with_decimals(15), 0x8F, 17)}},
    {with_decimals(16), {number(value_with_decimals(16), 0x8F, 18)}},
    {with_decimals(17), {number(value_with_decimals(17), 0x8F, 19)}},
    {"1.", {label("' 1.")}},
    {"1.2.3", {label("' 1.2.3")}},
    // A leading zero: an integer of more digits is no number, a fraction is.
    {"0", {integer(0, 0x80, 1)}},
    {"01", {label("' 01")}},
    {"00", {label("' 00")}},
    {"0,123", {label("' 0,123")}},
    {"0.5", {number(0.5, 0x81, 3)}},
    // Up to five numbers on a line, each in the next column; six make a
    // label.
    {"1 2", {integer(1, 0x80, 1), integer(2, 0x80, 1, 1)}},
    {"1  2", {integer(1, 0x80, 1), integer(2, 0x80, 1, 1)}},
    {"1 2 3 4 5", {integer(1, 0x80, 1), integer(2, 0x80, 1, 1), integer(3, 0x80, 1, 2), integer(4, 0x80, 1, 3),
                   integer(5, 0x80, 1, 4)}},
    {"1.5 -2 (3) 4% $5", {number(1.5, 0x81, 3), integer(-2, 0x80, 2, 1), integer(-3, 0xC0, 2, 2),
                          number(0.04, 0xB0, 1, 3), integer(5, 0xA0, 2, 4)}},
    {"1 2 3 4 5 6", {label("' 1 2 3 4 5 6")}},
    {"1 2 3 4 5 $", {label("' 1 2 3 4 5 $")}},
    {"1 2 x", {label("' 1 2 x")}},
    // A waiting "$" gives the number after it the currency format; another
    // waiting character is a label of its own, and the number goes on.
    {"10", {integer(10, 0xA0, 3)}, "$"},
    {"1,234.5", {number(1234.5, 0xA1, 8)}, "$"},
    {"$10", {label("' $"), integer(10, 0xA0, 3, 1)}, "$"},
    {"12", {label("' *"), integer(12, 0x80, 2, 1)}, "*"},
    {"abc", {label("' $ abc")}, "$"},
    // Leaders after a number go.
    {"12..", {integer(12, 0x80, 2)}},
    {"12....", {integer(12, 0x80, 2)}},
    {"12 ....", {integer(12, 0x80, 2)}},
    {"1.5..", {number(1.5, 0x81, 3)}},
    {"12,,", {integer(12, 0x80, 2)}},
    {"12!!", {integer(12, 0x80, 2)}},
    {"12::", {integer(12, 0x80, 2)}},
    {"12.", {label("' 12.")}},
    // Lines no number can begin.
    {"x12", {label("' x12")}},
    {"12a", {label("' 12a")}},
};
// clang-format on

class NumberLine : public WriterTest, public ::testing::WithParamInterface<number_case> {};

// The line alone in column 0, ended by the end of its paragraph.
TEST_P(NumberLine, BecomesTheseCells) {
    const number_case& c = GetParam();
    setup_writer();
    if (!c.waiting.empty()) {
        writer.append_text(c.waiting.c_str());
        writer.emit_line(false);
    }
    writer.append_text(c.line.c_str());
    writer.emit_line(true);
    const std::vector<spooled_cell>& got = spool_cells();
    ASSERT_EQ(got.size(), c.cells.size());
    int k = 0;  // the line's numbers in order
    for (size_t i = 0; i < c.cells.size(); i++) {
        SCOPED_TRACE(i);
        const cell_want& want = c.cells[i];
        EXPECT_EQ(got[i].col, want.col);
        EXPECT_EQ(got[i].row, 0);
        EXPECT_EQ(got[i].fmt, want.format);
        switch (want.kind) {
            case cell_kind::label:
                EXPECT_EQ(got[i].op, OP_LABEL);
                EXPECT_EQ(got[i].text, want.text);
                continue;
            case cell_kind::integer: EXPECT_EQ(got[i].op, OP_INTEGER); break;
            case cell_kind::number: EXPECT_EQ(got[i].op, OP_NUMBER); break;
        }
        EXPECT_DOUBLE_EQ(got[i].value, want.value);
        EXPECT_EQ(w.numbers.number(k++).width(), want.width);
        // The number's column is wide enough for it (columns start 5 wide;
        // the sheet's width adds 2).
        EXPECT_EQ(column_width(columns, want.col), std::max<int>(5, want.width) + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, NumberLine, ::testing::ValuesIn(NUMBER_CASES));

// The widths are worked out only for a format that holds them: the cells are
// the same in every format, and a format without widths (CSV) leaves the
// columns as they began, while one with them widens them, for numbers and
// for labels run on into the next column alike.
TEST(NumberLineFormats, CellsAlikeAndWidthsOnlyWhereTheFormatHoldsThem) {
    std::vector<spooled_cell> wk1_cells;
    for (const format_row& f : formats()) {
        SCOPED_TRACE(f.name);
        writer_states s;
        set_format(s.w, f);
        prepare_writer(s.w, s.columns, s.model, s.run);
        s.writer.append_text("-123,456.25");
        s.writer.emit_line(false);
        s.w.col = 2;
        s.writer.append_text("a long label run on");
        s.writer.emit_line(false);
        s.w.col = 3;
        s.writer.append_text("7");
        s.writer.emit_line(true);
        s.w.max_col = 3;  // as the row's end would raise it
        s.writer.finish();
        ASSERT_EQ(s.cells.size(), 3u);
        if (wk1_cells.empty()) wk1_cells = s.cells;
        for (size_t i = 0; i < s.cells.size(); i++) {
            EXPECT_EQ(s.cells[i].col, wk1_cells[i].col);
            EXPECT_EQ(s.cells[i].text, wk1_cells[i].text);
            EXPECT_EQ(s.cells[i].value, wk1_cells[i].value);
        }
        ASSERT_EQ(s.finished.size(), 1u);
        const std::vector<uint8_t>& widths = s.finished[0].widths;
        ASSERT_GE(widths.size(), 4u);
        if (f.column_widths) {
            EXPECT_EQ(widths[0], 13);  // "(123,456.25)" is 12 wide, and 1 more
            EXPECT_GT(widths[2], 7);   // the label's run into column 3
        } else {
            for (uint8_t width : widths) EXPECT_EQ(width, 7);
        }
    }
}

// A line read as one plain number in a pass of its own (read_plain_number)
// comes to the numbers that reading it character by character gives: every
// line of up to five characters that numbers are made of, and longer ones
// around the limits of the rules. Any line it does not take is left to the
// character by character rules. (The NUL after each string ends it, as the
// '[' after a run does in the input.)
TEST(NumberRecognizer, PlainNumberReadAtOnceAsCharacterByCharacter) {
    const std::string alphabet = "0159.,$-+(%) x";
    std::vector<std::string> lines;
    std::string line;
    const auto all_of_length = [&](auto&& self, size_t n) -> void {
        if (line.size() == n) {
            lines.push_back(line);
            return;
        }
        for (char c : alphabet) {
            line.push_back(c);
            self(self, n);
            line.pop_back();
        }
    };
    for (size_t n = 1; n <= 5; n++) all_of_length(all_of_length, n);
    for (const char* more : {"123,456,789", "1,2345", "12,34", "$(1,234.50)%", "-$12345", "(12)%", "12%)",
                             "0.5", "00.5", "1234.", ".5%", "98765", "9876"})
        lines.push_back(more);
    lines.push_back(std::string(99, '7'));
    lines.push_back(std::string(100, '7'));
    lines.push_back("1." + std::string(97, '5'));
    lines.push_back("1." + std::string(98, '5'));
    int taken_lines = 0;
    for (const std::string& l : lines) {
        SCOPED_TRACE("'" + l + "'");
        const auto* p = reinterpret_cast<const unsigned char*>(l.data());
        number_recognizer at_once;
        at_once.reset();
        const bool taken = at_once.read_plain_number(p, l.size());
        number_recognizer by_one;
        by_one.reset();
        for (unsigned char c : l) by_one.feed(c);
        if (!taken) continue;
        taken_lines++;
        ASSERT_TRUE(by_one.alive());
        const int count = at_once.finish();
        ASSERT_EQ(count, by_one.finish());
        ASSERT_LE(count, 1);
        if (count == 0) continue;  // a line such as "(5" is no number either way
        const line_number& a = at_once.number(0);
        const line_number& b = by_one.number(0);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(std::string(a.text, static_cast<size_t>(a.len)),
                  std::string(b.text, static_cast<size_t>(b.len)));
        EXPECT_EQ(a.point, b.point);
        EXPECT_EQ(a.comma, b.comma);
        // The value from the digits summed on the way, exactly as from the text.
        EXPECT_EQ(a.value(), b.value());
    }
    // The usual numbers are all taken in one pass.
    EXPECT_GT(taken_lines, 5000);
}

// Text that goes on after a plain number taken in one pass (a line cut into
// runs by a command) adds its digits to that number's value.
TEST(NumberRecognizer, DigitsAfterAPlainNumberCountInItsValue) {
    number_recognizer r;
    r.reset();
    ASSERT_TRUE(r.read_plain_number(reinterpret_cast<const unsigned char*>("12.5"), 4));
    r.feed_run(reinterpret_cast<const unsigned char*>("75"), 2);
    ASSERT_EQ(r.finish(), 1);
    EXPECT_EQ(r.number(0).value(), 12.575);
}

}  // namespace
