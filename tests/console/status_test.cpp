#include <gtest/gtest.h>

#include <string>

#include "console/catalog.h"
#include "console/console.h"
#include "console/status.h"
#include "support/fresh.h"

namespace {

class Status : public FreshState {
protected:
    std::string row21() { return screen_row(cv, STATUS_ROW); }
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
    catalog_load(cv.own_catalog, texts.c_str());
    in_name = "../docs/report.v2.qxt";
    status_screen(cv);
    std::string expect = " Source: ../docs/report.v2";  // the name less its last extension
    expect += std::string(38 - expect.size(), ' ') + "Status: converting";
    expect += std::string(58 - expect.size(), ' ') + "Done:";
    expect += std::string(75 - expect.size(), ' ') + "  0%";
    EXPECT_EQ(row21(), expect);
}

TEST_F(Status, MissingKeysLeaveTheirPlacesEmpty) {
    in_name = "memo";
    status_screen(cv);
    EXPECT_EQ(row21(), " memo" + std::string(75 - 5, ' ') + "  0%");
}

TEST_F(Status, ProgressFollowsTheInputPosition) {
    in_file = stream_of(std::string(200, 'x'));
    status_screen(cv);
    fseek(in_file, 50, SEEK_SET);
    tr_report_stats(cv, 2);
    EXPECT_EQ(row21().substr(75), " 25%");
    fseek(in_file, 198, SEEK_SET);
    tr_report_stats(cv, 2);
    EXPECT_EQ(row21().substr(75), "100%");
    fseek(in_file, 0, SEEK_SET);
    EXPECT_EQ(tr_report_stats(cv, 1), 0);  // other modes change nothing
    EXPECT_EQ(row21().substr(75), "100%");
}

TEST_F(Status, EmptyInputShowsZero) {
    in_file = stream_of("");
    status_screen(cv);
    tr_report_stats(cv, 2);
    EXPECT_EQ(row21().substr(75), "  0%");
}

}  // namespace
