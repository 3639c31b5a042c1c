// The writer's command handlers: rows, columns, paragraph spacing, tab
// advances, entries and the map prepared on demand.
#include <cstring>
#include <string>
#include <vector>

#include "writer/spool_cells.h"

namespace {

class WriterHandlers : public WriterTest {
protected:
    // The cells written so far as "row,col:text-or-value".
    std::vector<std::string> placed() {
        std::vector<std::string> out;
        for (const spooled_cell& c : spool_cells(cv)) {
            std::string what = c.op == OP_LABEL ? c.text : std::to_string(c.value);
            out.push_back(std::to_string(c.row) + "," + std::to_string(c.col) + ":" + what);
        }
        return out;
    }
    void zone() { cmd(wk_zone); }
    void page_end(char kind) {
        command_args.bytes[0] = static_cast<int16_t>(kind);
        cmd(wk_ndpage);
    }
    using cells = std::vector<std::string>;
};

TEST_F(WriterHandlers, FirstParagraphAfterTheZoneGetsNoSpacing) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, 0, 0);
    setup_writer();
    zone();
    para(wk_stpara, body);
    text("One");
    cmd(wk_ndpara);
    para(wk_stpara, body);
    text("Two");
    cmd(wk_ndpara);
    EXPECT_EQ(placed(), (cells{"0,0:' One", "2,0:' Two"}));
}

TEST_F(WriterHandlers, SpacingFollowsTheLineAdvance) {
    const int16_t advances[] = {-1, 3, 4, 5, 6, 7, 9};
    const int16_t rows[] = {0, 0, 1, 1, 2, 2, 3};
    for (size_t i = 0; i < std::size(advances); i++) {
        wk_state->row = 10;
        wk_state->col = 3;
        skip_para_space = 0;
        doc_state->line_advance = advances[i];
        wk_para_space(cv);
        EXPECT_EQ(wk_state->row, 10 + rows[i]) << advances[i];
        EXPECT_EQ(wk_state->col, 0);
    }
}

TEST_F(WriterHandlers, SkippedSpacingLeavesTheRowAlone) {
    wk_state->row = 4;
    wk_state->col = 2;
    doc_state->line_advance = 9;
    skip_para_space = 1;
    wk_para_space(cv);
    EXPECT_EQ(wk_state->row, 4);
    EXPECT_EQ(wk_state->col, 2);
    EXPECT_EQ(skip_para_space, 0);
}

TEST_F(WriterHandlers, MissingTabReportsNotabAndMovesOneColumn) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 5);
    add_tab(TAB_LEFT, 70, 5);
    setup_writer();
    zone();
    para(wk_table, table);
    tab(1);
    text("a");
    tab(2);
    text("b");
    EXPECT_EQ(error_log.count, 0);
    tab(3);
    EXPECT_EQ(error_log.last_code, ERR_NOTAB);
    EXPECT_STREQ(error_log.last_origin, "ud_tbadv");
    text("c");
    error_log.count = 0;
    tab(0);  // tab numbers count from 1
    EXPECT_EQ(error_log.count, 1);
    text("d");
    cmd(wk_ndpara);
    EXPECT_EQ(placed(), (cells{"0,0:' a", "0,1:' b", "0,2:' c", "0,3:' d"}));
}

TEST_F(WriterHandlers, LineEndInATableStartsInColumnZero) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 5);
    add_tab(TAB_LEFT, 70, 5);
    setup_writer();
    zone();
    para(wk_table, table);
    tab(2);
    text("xx");
    cmd(wk_ndline);
    text("yy");
    cmd(wk_ndpara);
    EXPECT_EQ(placed(), (cells{"0,1:' xx", "1,0:' yy"}));
    EXPECT_EQ(wk_state->max_col, 1);
}

TEST_F(WriterHandlers, LineEndInAParagraphStartsAtItsColumnAndIndent) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 5);
    add_tab(TAB_LEFT, 70, 5);
    ppd_rec* indented = add_ppd(2, PPD_TYPE_N, 14, 14);  // both margins at character 2
    ppd_rec* hanging = add_ppd(3, PPD_TYPE_N, 0, 70);    // later lines at character 10
    setup_writer();
    zone();
    para(wk_stpara, indented);
    text("first");
    cmd(wk_ndline);
    text("second");
    cmd(wk_ndpara);
    para(wk_stpara, hanging);
    text("1.");
    cmd(wk_ndline);
    text("wrapped");
    cmd(wk_ndpara);
    (void)table;
    EXPECT_EQ(placed(), (cells{"0,0:'   first", "1,0:'   second", "3,0:' 1.", "4,1:' wrapped"}));
}

TEST_F(WriterHandlers, PageEndNeitherEmitsNorMoves) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, 0, 0);
    setup_writer();
    zone();
    para(wk_stpara, body);
    text("abc");
    wk_state->col = 2;
    page_end('R');
    EXPECT_TRUE(spool_cells(cv).empty());
    EXPECT_EQ(wk_state->row, 0);
    EXPECT_EQ(wk_state->col, 2);
    EXPECT_EQ(wk_state->line_len, 3);
    EXPECT_EQ(wk_state->max_col, 2);
    EXPECT_EQ(skip_para_space, 0);
}

TEST_F(WriterHandlers, PageEndInsideAParagraphSkipsTheNextSpacing) {
    setup_writer();
    skip_para_space = 0;
    page_end('O');
    EXPECT_EQ(skip_para_space, 0);  // no paragraph open
    doc_state->state_flags = PARA_OPEN;
    page_end('R');
    EXPECT_EQ(skip_para_space, 0);
    page_end('O');
    EXPECT_EQ(skip_para_space, 1);
}

TEST_F(WriterHandlers, EntryWithoutInsertTextMarksTheLineUnprotected) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, 0, 0);
    setup_writer();
    zone();
    para(wk_stpara, body);
    text("Qty ");
    cmd(wk_entry);
    EXPECT_EQ(wk_state->line_len, 4);
    EXPECT_EQ(wk_state->unprot, 1);
    cmd(wk_ndpara);
    std::vector<spooled_cell> c = spool_cells(cv);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].fmt, 0x7F);
    EXPECT_EQ(c[0].text, "' Qty");
}

TEST_F(WriterHandlers, EntryInsertsTheSettingUpToItsFirstNul) {
    cv.insert_value = "0x2A002A";
    setup_writer();
    text("a");
    cmd(wk_entry);
    cmd(wk_hyphen);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(wk_state->line), static_cast<size_t>(wk_state->line_len)),
              "a*-");
}

TEST_F(WriterHandlers, EntryInsertsAThirtyByteSettingWhole) {
    cv.insert_value = "abcdefghijklmnopqrstuvwxyz0123456789";
    setup_writer();
    cmd(wk_entry);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(wk_state->line), static_cast<size_t>(wk_state->line_len)),
              "abcdefghijklmnopqrstuvwxyz0123");
}

TEST_F(WriterHandlers, TabToColumnZeroIndentsByTheTabsLeftEdge) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* dec = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_DECIMAL, 70, 6, 3, 2);  // point at character 10, 3 characters before it
    ppd_rec* right = add_ppd(2, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_RIGHT, 70, 4);  // ends at character 10, 4 wide
    ppd_rec* wide = add_ppd(3, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_RIGHT, 14, 9);  // would start left of character 0
    setup_writer();
    zone();
    struct {
        ppd_rec* p;
        int16_t indent;
    } cases[] = {{wide, 0}, {right, 7}, {dec, 7}};
    for (auto& c : cases) {
        ASSERT_EQ(c.p->tabs->work_pos[1], 0);
        para(wk_table, c.p);
        tab(1);
        EXPECT_EQ(wk_state->indent, c.indent);
    }
    text("note");
    cmd(wk_ndpara);
    EXPECT_EQ(placed().back(), "2,0:'        note");  // two spaced paragraphs, indent 7
}

TEST_F(WriterHandlers, FirstTabGoesToTheFirstTabStopOrTheLeftMargin) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 70, 5);   // character 10
    add_tab(TAB_LEFT, 140, 5);  // character 20
    ppd_rec* plain = add_ppd(2, PPD_TYPE_N, 280, 280);
    setup_writer();
    zone();
    ASSERT_EQ(sheet_columns[1].first, 20);
    ASSERT_EQ(sheet_columns[2].first, 52);
    para(wk_table, table);
    text("a");
    cmd(wk_first_tab);  // character 10 lies as near to column 1 as to 0: column 1
    text("b");
    cmd(wk_ndpara);
    EXPECT_EQ(placed(), (cells{"0,0:' a", "0,1:' b"}));
    para(wk_stpara, plain);
    wk_state->col = 0;
    cmd(wk_first_tab);  // the left margin, character 40: column 2
    EXPECT_EQ(wk_state->col, 2);
}

TEST_F(WriterHandlers, NoCurrentPpdActsAsAPlainPpdWithoutTabs) {
    setup_writer();
    wk_state->para_col = 2;
    wk_state->para_indent = 0;
    text("xx");
    cmd(wk_first_tab);  // column of position 0, then past the cell just written
    EXPECT_EQ(wk_state->col, 1);
    text("yy");
    cmd(wk_ndline);
    EXPECT_EQ(wk_state->col, 2);
    EXPECT_EQ(wk_state->row, 1);
    EXPECT_EQ(placed(), (cells{"0,0:' xx", "0,1:' yy"}));
}

TEST_F(WriterHandlers, MapIsPreparedOnDemandBeforeTheFirstZone) {
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, -1, -1);
    setup_writer();
    para(wk_stpara, body);  // no zone, no base font yet
    EXPECT_EQ(wk_state->map_pending, 0);
    EXPECT_EQ(wk_state->char_width, 7);
    EXPECT_EQ(wk_state->char_half, 3);
    EXPECT_EQ(body->first_line_margin[1], 0);
    EXPECT_EQ(body->left_margin[1], 0);
    text("A");
    cmd(wk_ndpara);
    EXPECT_EQ(wk_state->row, 1);
    zone();  // the map exists: only the line advance changes
    EXPECT_EQ(wk_state->row, 1);
    EXPECT_EQ(doc_state->line_advance, 4);
    EXPECT_EQ(skip_para_space, 0);
    para(wk_stpara, body);
    text("B");
    cmd(wk_ndpara);
    EXPECT_EQ(placed(), (cells{"0,0:' A", "2,0:' B"}));
}

TEST_F(WriterHandlers, FirstZoneAfterFilledRowsDoesNotGoBack) {
    doc_state->base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    setup_writer();
    // A table paragraph needs no map, so rows fill before any zone.
    para(wk_table, table);
    text("first");
    cmd(wk_ndpara);
    zone();
    para(wk_table, table);
    text("second");
    cmd(wk_ndpara);
    EXPECT_EQ(placed(), (cells{"0,0:' first", "2,0:' second"}));
}

TEST_F(WriterHandlers, CharacterWidthOutOfRangeBecomesSeven) {
    const int16_t widths[] = {1, 0, 25, -3, 2, 24};
    const int16_t want[] = {7, 7, 7, 7, 2, 24};
    for (size_t i = 0; i < std::size(widths); i++) {
        Conversion run;
        presenter_set_mode(run, PRESENT_SILENT);
        run.doc_state->base_font = add_font(run, 1, widths[i]);
        tr_pre_process(run);
        wk_zone(run, &run.command_args);
        EXPECT_EQ(run.wk_state->char_width, want[i]) << widths[i];
        EXPECT_EQ(run.wk_state->char_half, want[i] / 2);
    }
}

TEST_F(WriterHandlers, CentredLineBeforeTheDocumentStartUsesWidthSeven) {
    ppd_rec* title = add_ppd(1, PPD_TYPE_C, 350, 350);  // centre at character 50
    setup_writer();
    command_args.ints[1] = 20;  // 20 characters wide: starts at character 40
    para(wk_center, title);
    EXPECT_EQ(wk_state->col, nearest_column(cv, 280));
    EXPECT_EQ(sheet_columns[wk_state->col].first, 40);
    EXPECT_EQ(wk_state->para_col, wk_state->col);
    EXPECT_EQ(wk_state->para_indent, 0);
}

TEST_F(WriterHandlers, RowCounterStopsAtItsCap) {
    setup_writer();
    wk_state->row = WK_ROW_CAP - 2;
    for (int i = 0; i < 4; i++) cmd(wk_ndpara);
    EXPECT_EQ(wk_state->row, WK_ROW_CAP);
    skip_para_space = 0;
    doc_state->line_advance = 32767;
    wk_para_space(cv);
    EXPECT_EQ(wk_state->row, WK_ROW_CAP);
    text("late");
    cmd(wk_ndline);
    EXPECT_EQ(wk_state->row, WK_ROW_CAP);
    EXPECT_TRUE(spool_cells(cv).empty());
    EXPECT_EQ(wk_rows_dropped, 1);
}

TEST_F(WriterHandlers, LastWritableRowStillGetsItsCell) {
    setup_writer();
    wk_state->row = WK_LAST_ROW;
    text("last");
    cmd(wk_ndpara);
    EXPECT_EQ(placed(), (cells{"8190,0:' last"}));
    EXPECT_EQ(wk_rows_dropped, 0);
}

TEST_F(WriterHandlers, DocumentEndRaisesTheLastColumnOnly) {
    setup_writer();
    wk_state->col = 6;
    cmd(wk_nddoc);
    cmd(wk_nddoc);
    EXPECT_EQ(wk_state->max_col, 6);
    EXPECT_EQ(wk_state->col, 6);
}

}  // namespace

namespace {

// Any sequence of writer commands with any text leaves a worksheet behind:
// a long pseudo-random run (fixed seed) over the whole command set.
TEST_F(WriterHandlers, RandomCommandSequencesFinishCleanly) {
    doc_state->base_font = add_font(1, 12);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 10);
    add_tab(TAB_RIGHT, 240, 6);
    add_tab(TAB_DECIMAL, 360, 8, 5, 2);
    add_tab(TAB_CENTER, 480, 4);
    ppd_rec* body = add_ppd(2, PPD_TYPE_N, 24, -1);
    ppd_rec* wide = add_ppd(3, PPD_TYPE_N, 32000, 16);
    ppd_rec* ppds[] = {table, body, wide, nullptr};
    setup_writer();
    doc_state->out_file = std::tmpfile();
    ASSERT_NE(doc_state->out_file, nullptr);

    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char pieces[] = "0123456789 .,$+-()%*abc\x14\x7f\x82\x9e\xff____----......";
    char chunk[300];
    for (int step = 0; step < 40000; step++) {
        switch (next(14)) {
            case 0: para(wk_stpara, ppds[next(4)]); break;
            case 1:
                command_args.ints[1] = static_cast<int16_t>(next(200));
                para(wk_center, ppds[next(4)]);
                break;
            case 2: para(wk_table, ppds[next(4)]); break;
            case 3: tab(static_cast<int16_t>(next(7)) - 1); break;
            case 4: cmd(wk_first_tab); break;
            case 5: cmd(wk_ndline); break;
            case 6: cmd(wk_ndpara); break;
            case 7: page_end(next(2) ? 'O' : 'R'); break;
            case 8: cmd(wk_entry); break;
            case 9: cmd(wk_hyphen); break;
            case 10: zone(); break;
            case 11: doc_state->line_advance = static_cast<int16_t>(next(40)) - 2; break;
            default: {
                size_t n = next(next(20) == 0 ? 299 : 12);
                for (size_t i = 0; i < n; i++) chunk[i] = pieces[next(sizeof pieces - 1)];
                chunk[n] = '\0';
                text(chunk);
            }
        }
    }
    cmd(wk_nddoc);
    wk_finish(cv);
    EXPECT_EQ(wk_temp_file, nullptr);
    EXPECT_GT(std::ftell(doc_state->out_file), 1393);
    std::fclose(doc_state->out_file);
    doc_state->out_file = nullptr;
}

}  // namespace
