#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/console_support.h"

namespace {

using Console = ConsoleTest;

TEST_F(Console, CursorIsClampedToTheScreen) {
    con_goto(con, 30, 100);
    EXPECT_EQ(video.row, 24);
    EXPECT_EQ(video.col, 79);
    EXPECT_EQ(vid_set_cursor(con, -3, -1), 0);
    EXPECT_EQ(vid_set_cursor(con, 2, 5), 2 * 256 + 5);
}

TEST_F(Console, PutsWritesRunsOfEqualCharactersAtOnce) {
    con_goto(con, 4, 2);
    con_puts(con, "xxxxxxxxxx");
    EXPECT_EQ(video.write_calls, 1);
    EXPECT_EQ(video.col, 12);
    EXPECT_EQ(row(4), "  xxxxxxxxxx");
}

TEST_F(Console, PutsIgnoresCarriageReturnsAndFollowsNewlines) {
    con_goto(con, 1, 3);
    con_puts(con, "ab\rc\n\nde");
    EXPECT_EQ(row(1), "   abc");
    EXPECT_EQ(row(3), "de");
    EXPECT_EQ(video.row, 3);
    EXPECT_EQ(video.col, 2);
}

TEST_F(Console, PutsStopsAtTheRightEdge) {
    con_goto(con, 0, 77);
    con_puts(con, "abcd");
    // Each run is written at the cursor, which cannot pass column 79.
    EXPECT_EQ(video.cells[0][77].ch, 'a');
    EXPECT_EQ(video.cells[0][78].ch, 'b');
    EXPECT_EQ(video.cells[0][79].ch, 'd');
}

TEST_F(Console, WriteCellsRunOnIntoNextRowsAndClipAtTheEnd) {
    vid_set_cursor(con, 0, 78);
    vid_write_cells(con, ATTR_BRIGHT, 1, '*', 4);
    EXPECT_EQ(video.cells[0][78].ch, '*');
    EXPECT_EQ(video.cells[1][1].ch, '*');
    EXPECT_EQ(video.cells[1][2].ch, ' ');
    EXPECT_EQ(video.cells[1][0].attr, 0x1F);
    EXPECT_EQ(video.col, 78);  // the cursor does not move

    vid_set_cursor(con, 24, 78);
    vid_write_cells(con, ATTR_NORMAL, 0, '#', 500);
    EXPECT_EQ(video.cells[24][79].ch, '#');
}

TEST_F(Console, OpenHidesTheCursorAndAttributesSwitch) {
    con_bright(con);
    con_open(con);
    EXPECT_EQ(con.con_attr, ATTR_NORMAL);
    EXPECT_EQ(video.cursor_hidden, 1);
    EXPECT_EQ(video.cursor_start, 0x30);
    EXPECT_EQ(video.cursor_end, 7);  // line 13 scaled for a colour adapter
    con_bright(con);
    con_putc(con, 'A');
    con_normal(con);
    con_putc(con, 'B');
    EXPECT_EQ(video.cells[0][0].attr, ATTR_BRIGHT);
    EXPECT_EQ(video.cells[0][1].attr, ATTR_NORMAL);
}

TEST_F(Console, CursorShapeClampsItsLines) {
    vid_cursor_shape(con, 0, 20, 2);
    EXPECT_EQ(video.cursor_start, 7);  // 13 scaled
    EXPECT_EQ(video.cursor_end, 7);
    vid_cursor_shape(con, 0, 3, 5);
    EXPECT_EQ(video.cursor_start, 3);
    EXPECT_EQ(video.cursor_end, 5);
}

TEST_F(Console, TerminalPresenterRedrawsTheStatusLineInPlace) {
    presenter_set_mode(con, PRESENT_TERMINAL);
    testing::internal::CaptureStderr();
    con_goto(con, 21, 1);
    con_puts(con, "Source: report");
    present_status(con);
    present_status(con);  // unchanged: nothing new is drawn
    con_goto(con, 21, 75);
    con_puts(con, " 50%");
    present_status(con);
    present_finish(con);
    std::string out = testing::internal::GetCapturedStderr();
    std::string line = " Source: report";
    EXPECT_EQ(out, "\r" + line + "\x1b[K" + "\r" + line + std::string(75 - 15, ' ') + " 50%\x1b[K\n");
}

TEST_F(Console, PlainPresenterShowsNoStatusButWarnings) {
    presenter_set_mode(con, PRESENT_PLAIN);
    testing::internal::CaptureStderr();
    con_puts(con, "Source: report");
    present_status(con);
    present_warning(con, "something was left out");
    present_finish(con);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qx2wk1: something was left out\n");
}

}  // namespace
