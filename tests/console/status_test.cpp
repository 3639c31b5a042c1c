#include <gtest/gtest.h>

#include <string>

#include "console/catalog.h"
#include "console/console.h"
#include "console/console_support.h"
#include "console/status.h"

namespace {

class Status : public ConsoleTest {
protected:
    std::string row21() const { return row(STATUS_ROW); }
};

TEST_F(Status, PercentOfPosition) {
    struct {
        long long pos, size;
        int percent;
    } const cases[] = {
        {0, 0, 0},
        {50, 200, 25},
        {198, 200, 100},
        {200, 200, 100},
        {1, 1000, 0},
        {197, 200, 98},  // 64-bit arithmetic: a 30 MB position of a 40 MB file
        {30'000'000, 40'000'000, 75},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_of(c.pos, c.size), c.percent) << c.pos << "/" << c.size;
}

TEST_F(Status, LineLayout) {
    TempDir dir;
    std::string texts = dir.write("m.msg",
                                  "SOURCE \"Source: \"\nSTATUS \"Status: \"\nCONVERT \"converting\"\n"
                                  "PERCENT \"Done:\"\n");
    catalog_load(con.own_catalog, texts.c_str());
    status_screen(con, "../docs/report.v2.qxt");
    std::string expect = " Source: ../docs/report.v2";  // the name less its last extension
    expect += std::string(38 - expect.size(), ' ') + "Status: converting";
    expect += std::string(58 - expect.size(), ' ') + "Done:";
    expect += std::string(75 - expect.size(), ' ') + "  0%";
    EXPECT_EQ(row21(), expect);
}

TEST_F(Status, MissingKeysLeaveTheirPlacesEmpty) {
    status_screen(con, "memo");
    EXPECT_EQ(row21(), " memo" + std::string(75 - 5, ' ') + "  0%");
}

// The percentage is that of the position in the input's size.
TEST_F(Status, ProgressFollowsTheInputPosition) {
    con.input_size = 200;
    status_screen(con, "report");
    show_progress(con, 50);
    EXPECT_EQ(row21().substr(75), " 25%");
    show_progress(con, 198);
    EXPECT_EQ(row21().substr(75), "100%");
}

TEST_F(Status, EmptyInputShowsZero) {
    con.input_size = 0;
    status_screen(con, "report");
    show_progress(con, 0);
    EXPECT_EQ(row21().substr(75), "  0%");
}

}  // namespace
