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

}  // namespace
