#include <cstring>

#include "colmap/colmap_support.h"

// Columns 0 to 4 starting at characters 0, 10, 20, 52 and 84, as the map
// leaves them for three left stops at 0, 10 and 20.
class ColumnLookup : public ColmapTest {
protected:
    void SetUp() override {
        ColmapTest::SetUp();
        const int16_t firsts[] = {0, 10, 20, 52, 84};
        for (int c = 0; c < 5; ++c) map.columns[c].first = firsts[c];
        for (int c = 0; c < 4; ++c) map.columns[c].last = static_cast<int16_t>(firsts[c + 1] - 1);
    }
    static int16_t pos(int16_t character) { return static_cast<int16_t>(character * UNIT); }
};

TEST_F(ColumnLookup, NearestAndAtOrAfter) {
    const struct {
        int16_t character;
        int16_t at_or_after, nearest;
    } cases[] = {
        {14, 2, 1},                         // 4 away from 10, 6 away from 20
        {15, 2, 2},                         // a tie goes to the column at or after
        {10, 1, 1}, {0, 0, 0}, {-3, 0, 0},  // left of column 0
        {60, 4, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(column_at_or_after(map, pos(c.character)), c.at_or_after) << c.character;
        EXPECT_EQ(nearest_column(map, pos(c.character)), c.nearest) << c.character;
    }
}

TEST_F(ColumnLookup, UndefinedColumnsAreDefinedOneCharacterApart) {
    EXPECT_EQ(column_at_or_after(map, pos(86)), 6);
    EXPECT_EQ(map.columns[5].first, 85);
    EXPECT_EQ(map.columns[6].first, 86);
    EXPECT_EQ(map.columns[7].first, -1);
    EXPECT_EQ(nearest_column(map, pos(86)), 6);
}

TEST_F(ColumnLookup, PositionRightOfEveryColumnGives65) {
    // Columns 5 to 64 get firsts 85 to 144; the boundary after column 64 is
    // still undefined, so the nearest column is 64.
    EXPECT_EQ(column_at_or_after(map, pos(200)), 65);
    EXPECT_EQ(map.columns[64].first, 144);
    EXPECT_EQ(map.columns[65].first, -1);
    EXPECT_EQ(nearest_column(map, pos(200)), 64);
}

TEST_F(ColmapTest, LookupWithoutAMapStartsColumnZeroAtCharacterZero) {
    EXPECT_EQ(column_at_or_after(map, 30), 3);
    EXPECT_EQ(map.columns[0].first, 0);
    EXPECT_EQ(map.columns[3].first, 3);
}

TEST_F(ColmapTest, WidenColumnKeepsTheLargerWidth) {
    widen_column(map, 4, 3);
    EXPECT_EQ(map.columns[4].width, 5);
    widen_column(map, 4, 12);
    EXPECT_EQ(map.columns[4].width, 12);
    widen_column(map, 4, 8);
    EXPECT_EQ(map.columns[4].width, 12);
    // Columns without an extent are left alone.
    for (int16_t col : {int16_t{65}, int16_t{300}, int16_t{-3}}) widen_column(map, col, 40);
    for (int c = 0; c <= SHEET_COLUMNS; ++c)
        if (c != 4) {
            EXPECT_EQ(map.columns[c].width, 5) << c;
        }
}

TEST_F(ColmapTest, LabelSpansKeepTheLongestLabel) {
    record_label_span(map, 0, 1, 9);
    EXPECT_EQ(map.label_spans[0][1], 9);
    record_label_span(map, 0, 1, 7);
    EXPECT_EQ(map.label_spans[0][1], 9);

    // A cell beyond column 64 records nothing.
    record_label_span(map, 2, 65, 11);
    record_label_span(map, 2, 300, 11);
    for (int c = 0; c < SHEET_COLUMNS; ++c) EXPECT_EQ(map.label_spans[2][c], 0) << c;
    record_label_span(map, 2, 64, 11);
    EXPECT_EQ(map.label_spans[2][64], 11);

    // Nor does a label in a column without an extent.
    int16_t before[SHEET_COLUMNS][SHEET_COLUMNS];
    std::memcpy(before, map.label_spans, sizeof before);
    record_label_span(map, 70, 3, 11);
    record_label_span(map, -1, 3, 11);
    EXPECT_EQ(std::memcmp(before, map.label_spans, sizeof before), 0);
}

TEST_F(ColmapTest, ColumnRoomAddsWidthsPlusTwo) {
    map.columns[1].width = 6;
    map.columns[2].width = 7;
    EXPECT_EQ(column_room(map, 0, 3), 7 + 8 + 9);
    EXPECT_EQ(column_room(map, 2, 2), 0);
    EXPECT_EQ(column_room(map, 3, 1), 0);
}

TEST_F(ColmapTest, FitLabelSpansWidensTheColumnBeforeTheNextCell) {
    const struct {
        int16_t len, next, max_col;
        int16_t widths[3];
    } cases[] = {
        {9, 1, 1, {6, 5, 5}},                          // room 7, d = 1
        {8, 1, 1, {5, 5, 5}},                          // d = 0
        {20, 3, 3, {5, 5, 5}},                         // room 21
        {23, 3, 3, {5, 5, 6}}, {23, 3, 2, {5, 5, 5}},  // beyond max_col: not looked at
    };
    for (const auto& c : cases) {
        init_sheet_columns(map);
        std::memset(map.label_spans, 0, sizeof map.label_spans);
        map.label_spans[0][c.next] = c.len;
        fit_label_spans(map, c.max_col);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(map.columns[k].width, c.widths[k]) << "len " << c.len << " column " << k;
    }
}

TEST_F(ColmapTest, FitLabelSpansSeesEarlierWidenings) {
    map.label_spans[0][1] = 10;  // column 0 grows by 2 to 7
    map.label_spans[0][2] = 16;  // room is then 9 + 7 = 16: nothing more
    fit_label_spans(map, 5);
    EXPECT_EQ(map.columns[0].width, 7);
    EXPECT_EQ(map.columns[1].width, 5);
}

TEST_F(ColmapTest, AddColumnWidthIgnoresColumnsWithoutExtent) {
    add_column_width(map, 3, 4);
    EXPECT_EQ(map.columns[3].width, 9);
    add_column_width(map, 65, 4);
    add_column_width(map, -1, 4);
    EXPECT_EQ(map.columns[65].width, 5);
}
