#include <cstring>

#include "colmap/colmap_support.h"

using Cols = std::vector<int16_t>;

TEST_F(ColmapTest, PosToCharRoundsHalvesUpAndWrapsIn16Bits) {
    map.char_width = 7;
    map.char_half = 3;
    const struct {
        int16_t x;
        int16_t want;
    } cases[] = {
        {0, 0},
        {3, 0},
        {4, 1},
        {10, 1},
        {11, 2},
        {-4, 0},
        {-11, -1},
        // 32767 + 3 wraps to -32766 before the division.
        {32767, -4680},
    };
    for (const auto& c : cases) EXPECT_EQ(pos_to_char(map, c.x), c.want) << "x=" << c.x;
}

TEST_F(ColmapTest, InitSetsEveryColumnUndefinedWithWidthFive) {
    for (int c = 0; c <= SHEET_COLUMNS; ++c) {
        EXPECT_EQ(map.columns[c].first, -1);
        EXPECT_EQ(map.columns[c].last, -1);
    }
    for (int c = 0; c < SHEET_COLUMNS; ++c) EXPECT_EQ(map.columns[c].width, 5);
}

TEST_F(ColmapTest, DefaultMarginsFillTheSecondValues) {
    ppd_rec* both = add_ppd(model, 1, PPD_TYPE_NONE, {});
    ppd_rec* left_only = add_ppd(model, 2, PPD_TYPE_TABLE, {});
    left_only->first_line_margin[1] = 40;
    ppd_rec* set = add_ppd(model, 3, PPD_TYPE_C, {});
    set->first_line_margin[1] = 20;
    set->left_margin[1] = 30;
    fill_default_margins(model);
    EXPECT_EQ(both->first_line_margin[1], 0);
    EXPECT_EQ(both->left_margin[1], 0);
    EXPECT_EQ(left_only->left_margin[1], 40);
    EXPECT_EQ(set->first_line_margin[1], 20);
    EXPECT_EQ(set->left_margin[1], 30);
}

TEST_F(ColmapTest, WithoutTableStopsColumnZeroTakes32Characters) {
    ppd_rec* normal = add_ppd(model, 1, PPD_TYPE_NONE, {{TAB_LEFT, 0, 5}});
    ppd_rec* empty_table = add_ppd(model, 2, PPD_TYPE_TABLE, {});
    build_column_map(map, model, false);
    EXPECT_EQ(map.tab_map_count, 0u);
    expect_extent(map, 0, 0, 31);
    expect_extent(map, 1, 32, -1);
    expect_extent(map, 2, -1, -1);
    EXPECT_EQ(columns_of(normal), Cols{99});
    EXPECT_EQ(empty_table->tabs, nullptr);
}

TEST_F(ColmapTest, ThreeLeftStopsTakeThreeColumns) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_LEFT, 0, 5}, {TAB_LEFT, 10, 5}, {TAB_LEFT, 20, 5}});
    build_column_map(map, model, false);
    EXPECT_EQ(columns_of(p), (Cols{0, 1, 2}));
    expect_extent(map, 0, 0, 9);
    expect_extent(map, 1, 10, 19);
    expect_extent(map, 2, 20, 51);
    expect_extent(map, 3, 52, 83);
    expect_extent(map, 4, 84, -1);
    expect_extent(map, 5, -1, -1);
    for (int c = 0; c < SHEET_COLUMNS; ++c) EXPECT_EQ(map.columns[c].width, 5);
    // The map stays for the rest of the run (its three entries and the end
    // marker); the group arrays are released.
    ASSERT_EQ(map.tab_map.size(), 4u);
    EXPECT_EQ(map.tab_map[3].ppd_id, -1);
    EXPECT_TRUE(map.group_next.empty());
    EXPECT_TRUE(map.group_state.empty());
}

// The extent of a single entry of each kind.
struct extent_case {
    const char* name;
    tab_def tab;
    int16_t left, right, align;
};
void PrintTo(const extent_case& c, std::ostream* os) { *os << (c.name != nullptr ? c.name : "(none)"); }

class ColmapExtent : public ColmapTest, public ::testing::WithParamInterface<extent_case> {};

TEST_P(ColmapExtent, EntryExtent) {
    const extent_case& c = GetParam();
    add_ppd(model, 1, PPD_TYPE_TABLE, {c.tab});
    ASSERT_EQ(collect_table_tabs(map, model, false), 1u);
    const tab_map_entry& e = map.tab_map[0];
    EXPECT_EQ(e.left, c.left);
    EXPECT_EQ(e.right, c.right);
    EXPECT_EQ(e.align, c.align);
    EXPECT_EQ(e.seq, 0);
    EXPECT_EQ(e.ppd_id, 1);
    EXPECT_EQ(e.column, COLUMN_NONE);
    // The end marker follows.
    EXPECT_EQ(map.tab_map[1].seq, 1);
    EXPECT_EQ(map.tab_map[1].ppd_id, -1);
    EXPECT_EQ(map.tab_map[1].column, -1);
    EXPECT_EQ(map.tab_map[1].align, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ColmapExtent,
    ::testing::Values(extent_case{"right_w4", {TAB_RIGHT, 30, 4}, 27, 30, -1},
                      extent_case{"right_w0", {TAB_RIGHT, 30, 0}, 30, 30, -1},
                      extent_case{"right_near_edge", {TAB_RIGHT, 2, 5}, 0, 2, -1},
                      extent_case{"left_w5", {TAB_LEFT, 12, 5}, 12, 16, -1},
                      extent_case{"left_w0", {TAB_LEFT, 12, 0}, 12, 12, -1},
                      extent_case{"centre", {TAB_CENTER, 12, 3, 1}, 12, 14, -1},
                      extent_case{"s_kind", {TAB_S, 12, 2}, 12, 13, -1},
                      extent_case{"decimal_a3_e6_d2", {TAB_DECIMAL, 30, 6, 3, 2}, 27, 32, 30},
                      extent_case{"decimal_a3_e3_d0", {TAB_DECIMAL, 30, 3, 3, 0}, 27, 29, 30},
                      extent_case{"decimal_a3_e3_dnone", {TAB_DECIMAL, 30, 3, 3, -1}, 27, 29, 30},
                      extent_case{"decimal_a3_e6_dnone", {TAB_DECIMAL, 30, 6, 3, -1}, 27, 34, 30},
                      extent_case{"decimal_left_clamped", {TAB_DECIMAL, 2, 6, 5, 1}, 0, 3, 2},
                      extent_case{"decimal_16_before", {TAB_DECIMAL, 30, 20, 16, 2}, 14, 32, -1}),
    [](const ::testing::TestParamInfo<extent_case>& info) { return std::string(info.param.name); });

// Entries of one PPD each, so that only the extents are of interest.
TEST_F(ColmapTest, NeighbouringAlignmentColumnsShareAnAveragedExtent) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE,
                         {{TAB_DECIMAL, 30, 6, 3, 2}, {TAB_DECIMAL, 50, 6, 3, 2}, {TAB_LEFT, 60, 3}});
    // The second table's entry stands one column right of the first one.
    add_ppd(model, 2, PPD_TYPE_TABLE, {{TAB_DECIMAL, 31, 6, 3, 2}});
    (void)p;
    ASSERT_EQ(collect_table_tabs(map, model, false), 4u);
    const tab_map_entry* m = map.tab_map.data();
    // Collection order: PPD 2 (the list head) first.
    EXPECT_EQ(m[0].left, 28);   // (28 + 27 + 1) / 2
    EXPECT_EQ(m[0].right, 33);  // (33 + 32 + 1) / 2
    EXPECT_EQ(m[1].left, 28);
    EXPECT_EQ(m[1].right, 33);
    // The run at 50 is closed by the unaligned entry but holds one entry.
    EXPECT_EQ(m[2].left, 47);
    EXPECT_EQ(m[2].right, 52);
    EXPECT_EQ(m[3].left, 60);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(m[k].seq, static_cast<int32_t>(k));
}

TEST_F(ColmapTest, AnOpenLastRunIsNotAveraged) {
    add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_DECIMAL, 30, 6, 3, 2}, {TAB_DECIMAL, 31, 6, 3, 4}});
    ASSERT_EQ(collect_table_tabs(map, model, false), 2u);
    const tab_map_entry* m = map.tab_map.data();
    EXPECT_EQ(m[0].left, 27);
    EXPECT_EQ(m[0].right, 32);
    EXPECT_EQ(m[1].left, 28);
    EXPECT_EQ(m[1].right, 35);
}

TEST_F(ColmapTest, LeftEdgesReachTheLeftEdgeOfHigherAlignments) {
    // Alignments 30, 40, 40 (all aligned, so the last run stays open and
    // nothing is averaged). The first entry at 40 takes the left edge of the
    // last one; the entry at 30 then takes the first 40's, already reduced.
    add_ppd(model, 1, PPD_TYPE_TABLE,
            {{TAB_DECIMAL, 30, 4, 2, 2}, {TAB_DECIMAL, 40, 7, 5, 2}, {TAB_DECIMAL, 40, 17, 15, 2}});
    ASSERT_EQ(collect_table_tabs(map, model, false), 3u);
    const tab_map_entry* m = map.tab_map.data();
    EXPECT_EQ(m[0].left, 25);  // was 28
    EXPECT_EQ(m[1].left, 25);  // was 35
    EXPECT_EQ(m[2].left, 25);
    EXPECT_EQ(m[0].right, 32);
    EXPECT_EQ(m[1].right, 42);
    EXPECT_EQ(m[2].right, 42);
}

TEST_F(ColmapTest, EqualAlignmentsKeepCollectionOrderInTheSort) {
    // Two entries at alignment 40: the last aligned one in sorted order is
    // the reference of the left-edge step and is left alone.
    add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_DECIMAL, 40, 17, 15, 2}});
    add_ppd(model, 2, PPD_TYPE_TABLE, {{TAB_DECIMAL, 40, 7, 5, 2}});
    ASSERT_EQ(collect_table_tabs(map, model, false), 2u);
    // Collection order: PPD 2 (left 35), then PPD 1 (left 25).
    EXPECT_EQ(map.tab_map[0].left, 25);
    EXPECT_EQ(map.tab_map[1].left, 25);

    colmap_states again;
    add_ppd(again.model, 1, PPD_TYPE_TABLE, {{TAB_DECIMAL, 40, 7, 5, 2}});
    add_ppd(again.model, 2, PPD_TYPE_TABLE, {{TAB_DECIMAL, 40, 17, 15, 2}});
    ASSERT_EQ(collect_table_tabs(again.map, again.model, false), 2u);
    EXPECT_EQ(again.map.tab_map[0].left, 25);
    EXPECT_EQ(again.map.tab_map[1].left, 35);
}

TEST_F(ColmapTest, FitTestRules) {
    const struct {
        int16_t left, right, first, last;
        bool fits;
    } cases[] = {
        {5, 50, 10, 41, true},    // starts left of the column
        {10, 20, 10, 41, true},   // ends inside it
        {30, 50, 10, 41, true},   // its middle lies inside
        {30, 60, 10, 41, false},  // starts right of the column's middle
        {11, 20, 10, 12, false},  // fewer than 4 characters left in the column
        {20, 70, 10, 41, true},   // otherwise it fits
    };
    map.tab_map.resize(1);
    for (const auto& c : cases) {
        map.tab_map[0] = tab_map_entry{c.left, -1, c.right, 0, 1, -1};
        map.columns[3].first = c.first;
        map.columns[3].last = c.last;
        EXPECT_EQ(entry_fits(map, 0, 3), c.fits)
            << c.left << ".." << c.right << " in " << c.first << ".." << c.last;
    }
}

TEST_F(ColmapTest, OverlapCountsTheFirstTenCharacters) {
    const struct {
        int16_t left, right;
        int16_t want;
    } cases[] = {{10, 14, 4}, {30, 60, 9}, {35, 60, 6}, {0, 4, -6}};
    map.tab_map.resize(1);
    map.columns[2].first = 10;
    map.columns[2].last = 41;
    for (const auto& c : cases) {
        map.tab_map[0] = tab_map_entry{c.left, -1, c.right, 0, 1, -1};
        EXPECT_EQ(column_overlap(map, 0, 2), c.want) << c.left << ".." << c.right;
    }
}

TEST_F(ColmapTest, OneCharacterEntrySharesTheColumnOfTheNumberAfterIt) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_LEFT, 10, 1}, {TAB_DECIMAL, 14, 5, 2, 2}});
    build_column_map(map, model, false);
    EXPECT_EQ(columns_of(p), (Cols{0, 0}));
    // The sign did not narrow column 0.
    expect_extent(map, 0, 0, 31);
}

TEST_F(ColmapTest, OneCharacterEntryKeepsItsColumnWhenTheNumberDoesNotFit) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_LEFT, 10, 1}, {TAB_DECIMAL, 60, 5, 2, 2}});
    build_column_map(map, model, false);
    EXPECT_EQ(columns_of(p), (Cols{0, 1}));
    expect_extent(map, 0, 0, 31);
    expect_extent(map, 1, 32, 63);
}

TEST_F(ColmapTest, TwoCharacterEntryNarrowsItsColumn) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_LEFT, 10, 2}, {TAB_DECIMAL, 14, 5, 2, 2}});
    build_column_map(map, model, false);
    EXPECT_EQ(columns_of(p), (Cols{0, 1}));
    expect_extent(map, 0, 0, 11);
    EXPECT_EQ(map.columns[1].first, 12);
}

TEST_F(ColmapTest, StopsOfDifferentTablesAtAboutTheSamePlaceShareColumns) {
    ppd_rec* a = add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_LEFT, 0, 5}, {TAB_LEFT, 10, 5}});
    ppd_rec* b = add_ppd(model, 2, PPD_TYPE_TABLE, {{TAB_LEFT, 0, 5}, {TAB_LEFT, 11, 5}, {TAB_LEFT, 30, 4}});
    build_column_map(map, model, false);
    EXPECT_EQ(columns_of(a), (Cols{0, 1}));
    EXPECT_EQ(columns_of(b), (Cols{0, 1, 2}));
    expect_extent(map, 0, 0, 9);
    expect_extent(map, 1, 10, 29);
}

// Table B (the list head, group 0) has one stop; table A's first stop then
// narrows column 0 in the same pass.
TEST_F(ColmapTest, NarrowedColumnMovesStopsOfOtherTables) {
    const struct {
        const char* name;
        tab_def a0, a1, b0;
        int16_t b_column;
        int16_t firsts[4];
    } cases[] = {
        // B's stop (6..12) placed in column 0 no longer fits column 0..9:
        // it is taken back and placed in column 1 (moving it for its overlap
        // alone would not: 2 characters in column 1 against 3 in column 0).
        {"recheck", {TAB_LEFT, 0, 5}, {TAB_LEFT, 10, 5}, {TAB_LEFT, 6, 7}, 1, {0, 10, 42, 74}},
        // B's stop (4..20) still fits column 0..8, but its first ten
        // characters reach as far into column 1 (9..13) as into column 0
        // (4..8): when its table is finished it moves on to column 1.
        {"overlap", {TAB_LEFT, 0, 2}, {TAB_LEFT, 9, 5}, {TAB_LEFT, 4, 17}, 1, {0, 9, 41, 73}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        colmap_states each;
        ppd_rec* a = add_ppd(each.model, 1, PPD_TYPE_TABLE, {c.a0, c.a1});
        ppd_rec* b = add_ppd(each.model, 2, PPD_TYPE_TABLE, {c.b0});
        build_column_map(each.map, each.model, false);
        EXPECT_EQ(columns_of(a), (Cols{0, 1}));
        EXPECT_EQ(columns_of(b), Cols{c.b_column});
        for (int k = 0; k < 3; ++k)
            expect_extent(each.map, k, c.firsts[k], static_cast<int16_t>(c.firsts[k + 1] - 1));
        EXPECT_EQ(each.map.columns[3].first, c.firsts[3]);
    }
}

TEST_F(ColmapTest, StopsBeyondTheSixtyFifthColumnGetColumnZero) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {});
    for (int16_t k = 0; k < 70; ++k) add_tab(model, p, {TAB_LEFT, static_cast<int16_t>(10 * k), 5});
    build_column_map(map, model, false);
    Cols want;
    for (int16_t k = 0; k < 70; ++k) want.push_back(k < 65 ? k : 0);
    EXPECT_EQ(columns_of(p), want);
    // All 65 passes ran: every column has its extent, and the boundary
    // after column 64 is set.
    expect_extent(map, 63, 630, 639);
    expect_extent(map, 64, 640, 649);
    EXPECT_EQ(map.columns[65].first, 650);
}

// The entry setting is given (the document state's insert_text is set).
TEST_F(ColmapTest, EntrySettingUsesTheSecondValuesAndKeepsThem) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {});
    tab_stop* t = add_tab(model, p, {TAB_DECIMAL, 30, 6, 3, 2});
    t->extra[1] = 8;
    t->align[1] = 4;
    t->decimal[1] = 3;
    ASSERT_EQ(collect_table_tabs(map, model, true), 1u);
    EXPECT_EQ(map.tab_map[0].left, 26);
    EXPECT_EQ(map.tab_map[0].right, 33);
    EXPECT_EQ(t->extra[0], 8);
    EXPECT_EQ(t->align[0], 4);
    EXPECT_EQ(t->decimal[0], 3);
}

TEST_F(ColmapTest, WithoutEntrySettingTheFirstValuesStay) {
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {});
    tab_stop* t = add_tab(model, p, {TAB_LEFT, 30, 6});
    t->extra[1] = 2;
    ASSERT_EQ(collect_table_tabs(map, model, false), 1u);
    EXPECT_EQ(map.tab_map[0].right, 35);
    EXPECT_EQ(t->extra[0], 6);
}

// A PPD whose id is -1 (the end marker's own ppd_id): its last stop still
// ends its group, and the passes never step onto the end marker.
TEST_F(ColmapTest, TablePpdWithIdMinusOneEndsAtItsLastStop) {
    ppd_rec* p = add_ppd(model, -1, PPD_TYPE_TABLE, {{TAB_LEFT, 0, 5}, {TAB_LEFT, 10, 5}, {TAB_LEFT, 20, 5}});
    ASSERT_EQ(doc.max_ppd_id, 0);
    build_column_map(map, model, false);
    EXPECT_EQ(columns_of(p), (Cols{0, 1, 2}));
    expect_extent(map, 2, 20, 51);
    expect_extent(map, 3, 52, 83);
    expect_extent(map, 4, 84, -1);
}

// More table PPDs with stops than max_ppd_id: every group is placed.
TEST_F(ColmapTest, EveryGroupIsPlacedWhateverTheLargestId) {
    ppd_rec* a = add_ppd(model, 0, PPD_TYPE_TABLE, {{TAB_LEFT, 40, 5}});
    ppd_rec* b = add_ppd(model, 1, PPD_TYPE_TABLE, {{TAB_LEFT, 40, 5}});
    ppd_rec* c = add_ppd(model, 0, PPD_TYPE_TABLE, {{TAB_LEFT, 40, 5}});
    ASSERT_EQ(doc.max_ppd_id, 1);
    build_column_map(map, model, false);
    // Character 40 lies right of column 0's middle, so column 1 takes it.
    EXPECT_EQ(columns_of(a), Cols{1});
    EXPECT_EQ(columns_of(b), Cols{1});
    EXPECT_EQ(columns_of(c), Cols{1});
}

TEST_F(ColmapTest, ThousandsOfTablePpdsBuildWithinBounds) {
    // 3000 table PPDs with ids up to 32767 and four stops each.
    for (int k = 0; k < 3000; ++k) {
        const auto id = static_cast<int16_t>(32767 - 10 * k);
        const auto base = static_cast<int16_t>(k % 200);
        add_ppd(model, id, PPD_TYPE_TABLE,
                {{TAB_LEFT, base, 5},
                 {TAB_RIGHT, static_cast<int16_t>(base + 12), 4},
                 {TAB_DECIMAL, static_cast<int16_t>(base + 25), 8, 4, 2},
                 {TAB_CENTER, static_cast<int16_t>(base + 40), 6, 3}});
    }
    ASSERT_EQ(doc.max_ppd_id, 32767);
    build_column_map(map, model, false);
    EXPECT_EQ(map.tab_map_count, 12000u);
    for (ppd_rec* p = doc.ppd_list; p != nullptr; p = p->next)
        for (int16_t col : columns_of(p)) {
            EXPECT_GE(col, 0);
            EXPECT_LT(col, SHEET_COLUMNS);
        }
}

TEST_F(ColmapTest, MapOfMoreThan32767EntriesKeepsCollectionOrder) {
    // More than 32767 entries, from few PPDs: the entries still sort back
    // into collection order.
    map.char_width = 2;
    map.char_half = 1;
    for (int16_t id = 1; id <= 9; ++id) {
        ppd_rec* p = add_ppd(model, id, PPD_TYPE_TABLE, {});
        for (int k = 0; k < 4000; ++k) {
            tab_spec staged{};
            staged.kind = TAB_LEFT;
            staged.pos[1] = static_cast<int16_t>(k * 8);
            staged.extra[0] = 3;
            new_tab_stop(model, staged);
            ++p->tab_count;
        }
    }
    build_column_map(map, model, false);
    ASSERT_EQ(map.tab_map_count, 36000u);
    EXPECT_EQ(map.tab_map.size(), 36001u);  // and the end marker
    size_t k = 0;
    for (ppd_rec* p = doc.ppd_list; p != nullptr; p = p->next)
        for (tab_stop* t = p->tabs; t != nullptr; t = t->next, ++k) {
            ASSERT_EQ(map.tab_map[k].seq, static_cast<int32_t>(k));
            ASSERT_EQ(map.tab_map[k].ppd_id, p->id);
            ASSERT_EQ(map.tab_map[k].left, static_cast<int16_t>((t->pos[1] + 1) / 2));
        }
    // The stops at characters 0, 4, 8, ... of each table take columns in
    // order while the columns last.
    EXPECT_EQ(columns_of(doc.ppd_list)[0], 0);
    EXPECT_EQ(columns_of(doc.ppd_list)[1], 1);
}

TEST_F(ColmapTest, PositionsNearTheLimitFollow16BitArithmetic) {
    map.char_width = 2;
    map.char_half = 1;
    ppd_rec* p = add_ppd(model, 1, PPD_TYPE_TABLE, {});
    tab_spec staged{};
    staged.kind = TAB_LEFT;
    staged.pos[1] = 32766;
    staged.extra[0] = 32767;
    new_tab_stop(model, staged);
    staged.pos[1] = 32767;  // 32767 + 1 wraps: character column -16384
    staged.extra[0] = 5;
    new_tab_stop(model, staged);
    p->tab_count = 2;
    build_column_map(map, model, false);
    const tab_map_entry* m = map.tab_map.data();
    EXPECT_EQ(m[0].left, 16383);
    EXPECT_EQ(m[0].right, static_cast<int16_t>(16383 + 32767 - 1));
    EXPECT_EQ(m[1].left, -16384);
    EXPECT_EQ(m[1].right, -16380);
    for (int16_t col : columns_of(p)) {
        EXPECT_GE(col, 0);
        EXPECT_LT(col, SHEET_COLUMNS);
    }
}
