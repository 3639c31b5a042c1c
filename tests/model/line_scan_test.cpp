// The reading of a profile line's values, held to sscanf with the formats
// the profile's lines were always read with: the same values taken, the
// same ones left as they were, on lines of every shape.
#include "model/line_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using qx2wk1::detail::line_scanner;

namespace {

constexpr int16_t UNSET = 12345;

// The values of a TABSTOP line read both ways: numbers, then the word.
struct tab_values {
    std::array<int16_t, 8> n;
    char word[128];

    tab_values() {
        n.fill(UNSET);
        std::strcpy(word, "unset");
    }
    bool operator==(const tab_values& o) const { return n == o.n && std::strcmp(word, o.word) == 0; }
};

tab_values by_sscanf(const std::string& line) {
    tab_values v;
    std::sscanf(line.c_str(), "TABSTOP=%hd %hd %99s %hd %hd %hd %hd %hd %hd", &v.n[0], &v.n[1], v.word,
                &v.n[2], &v.n[3], &v.n[4], &v.n[5], &v.n[6], &v.n[7]);
    return v;
}

tab_values by_scanner(const std::string& line) {
    tab_values v;
    line_scanner scan(line.c_str());
    scan.literal("TABSTOP=");
    scan.number(&v.n[0]);
    scan.number(&v.n[1]);
    scan.word(v.word, 99);
    for (size_t k = 2; k < v.n.size(); k++) scan.number(&v.n[k]);
    return v;
}

std::string show(const std::string& line) {
    std::string s;
    for (char c : line)
        s += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    return s;
}

TEST(LineScan, ReadsWhatSscanfReadsOnLinesOfEveryShape) {
    // Pieces lines are made of: signs, digit runs short and long (past 16
    // bits, past a long), whitespace of every kind, words, and what breaks
    // a number or the keyword.
    const std::vector<std::string> pieces = {"0",
                                             "7",
                                             "42",
                                             "-3",
                                             "+15",
                                             "007",
                                             "32767",
                                             "32768",
                                             "-32768",
                                             "-32769",
                                             "65535",
                                             "65536",
                                             "99999",
                                             "2147483648",
                                             "9223372036854775807",
                                             "9223372036854775808",
                                             "-9223372036854775808",
                                             "-9223372036854775809",
                                             "123456789012345678901234567890",
                                             "-",
                                             "+",
                                             "--1",
                                             "+-2",
                                             " ",
                                             "  ",
                                             "\t",
                                             "\v",
                                             "\f",
                                             "\r",
                                             "\n",
                                             "L",
                                             "R",
                                             "D",
                                             "C",
                                             "S",
                                             "x",
                                             "1x",
                                             "0x1F",
                                             "1.5",
                                             ",",
                                             "=",
                                             "TABSTOP=",
                                             std::string(120, 'w'),
                                             "9" + std::string(98, 'a')};
    std::mt19937 rng(20260102);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(0, 14);
    int lines = 0;
    for (int round = 0; round < 40000; round++) {
        std::string line = round % 7 == 0 ? "TABSTO=" : round % 11 == 0 ? " TABSTOP=" : "TABSTOP=";
        for (int k = count(rng); k > 0; k--) line += pieces[pick(rng)];
        if (round % 3 != 0) line += "\n";
        ASSERT_EQ(by_scanner(line), by_sscanf(line)) << "'" << show(line) << "'";
        lines++;
    }
    EXPECT_EQ(lines, 40000);
}

// Lines as profiles write them, and the edges of a number's range.
TEST(LineScan, TakesTheValuesOfUsualLinesAndKeepsSixteenBitsOfTheOthers) {
    struct Case {
        const char* line;
        std::vector<int16_t> numbers;  // as many as are read
        const char* word;              // "" when none is read
    };
    const Case cases[] = {
        {"TABSTOP=1440 0 LEFT 0 0\n", {1440, 0}, "LEFT"},
        {"TABSTOP=-20 +7 D\n", {-20, 7}, "D"},
        {"TABSTOP=65537 0 C\n", {1, 0}, "C"},                  // the low 16 bits
        {"TABSTOP=99999999999999999999 0 C\n", {-1, 0}, "C"},  // LONG_MAX
        {"TABSTOP=-99999999999999999999 0 C\n", {0, 0}, "C"},  // LONG_MIN
        {"TABSTOP=\t12\v 13 R", {12, 13}, "R"},
        {"TABSTOP= 5x 6 L\n", {5}, ""},  // "x" is no number: nothing after it is read
        {"TABSTOP=5 - 6 L\n", {5}, ""},
        {"TABSTOPS=5 6 L\n", {}, ""},
        {"TABSTOP=\n", {}, ""},
    };
    for (const Case& c : cases) {
        line_scanner scan(c.line);
        std::vector<int16_t> got;
        bool ok = scan.literal("TABSTOP=");
        for (int k = 0; k < 2 && ok; k++) {
            int16_t v = UNSET;
            ok = scan.number(&v);
            if (ok) got.push_back(v);
        }
        char word[128] = "";
        if (ok) scan.word(word, 99);
        EXPECT_EQ(got, c.numbers) << c.line;
        EXPECT_STREQ(word, c.word) << c.line;
    }
}

}  // namespace
