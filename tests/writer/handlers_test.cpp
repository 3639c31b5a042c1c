// The writer's command handlers: rows, columns, paragraph spacing, tab
// advances, entries and the map prepared on demand.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "writer/spool_cells.h"

namespace {

// The WK1 sheet's last row and the cap of the row counter.
constexpr int32_t WK1_LAST_ROW = 8190;
constexpr int32_t WK1_ROW_CAP = 8191;

class WriterHandlers : public WriterTest {
protected:
    // The cells written so far as "row,col:text-or-value".
    std::vector<std::string> placed() {
        std::vector<std::string> out;
        for (const spooled_cell& c : spool_cells()) {
            std::string what = c.op == OP_LABEL ? c.text : std::to_string(c.value);
            out.push_back(std::to_string(c.row) + "," + std::to_string(c.col) + ":" + what);
        }
        return out;
    }
    void zone() { writer.on_zone(args); }
    void page_end(char kind) {
        args.byte = static_cast<int16_t>(kind);
        writer.on_page_end(args);
    }
    using cells = std::vector<std::string>;
};

TEST_F(WriterHandlers, FirstParagraphAfterTheZoneGetsNoSpacing) {
    doc.base_font = add_font(1, 7);
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, 0, 0);
    setup_writer();
    zone();
    para(&sheet_writer::on_paragraph_start, body);
    text("One");
    cmd(&sheet_writer::on_paragraph_end);
    para(&sheet_writer::on_paragraph_start, body);
    text("Two");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed(), (cells{"0,0:' One", "2,0:' Two"}));
}

// The spacing before a paragraph, seen through the table paragraph (which
// puts the cursor in column 0 itself): a spaced paragraph starts its row
// afresh, without the last cell and the indent of the row before.
TEST_F(WriterHandlers, SpacingFollowsTheLineAdvance) {
    const int16_t advances[] = {-1, 3, 4, 5, 6, 7, 9};
    const int16_t rows[] = {0, 0, 1, 1, 2, 2, 3};
    for (size_t i = 0; i < std::size(advances); i++) {
        w.row = 10;
        w.col = 3;
        w.last_col = 3;
        w.indent = 4;
        w.skip_para_space = false;
        doc.line_advance = advances[i];
        cmd(&sheet_writer::on_table_paragraph);
        EXPECT_EQ(w.row, 10 + rows[i]) << advances[i];
        EXPECT_EQ(w.col, 0);
        EXPECT_EQ(w.last_col, -1);
        EXPECT_EQ(w.indent, 0);
    }
}

TEST_F(WriterHandlers, SkippedSpacingLeavesTheRowAlone) {
    w.row = 4;
    w.col = 2;
    w.last_col = 2;
    w.indent = 4;
    doc.line_advance = 9;
    w.skip_para_space = true;
    cmd(&sheet_writer::on_table_paragraph);
    EXPECT_EQ(w.row, 4);
    EXPECT_EQ(w.last_col, 2);
    EXPECT_EQ(w.indent, 4);
    EXPECT_FALSE(w.skip_para_space);
}

TEST_F(WriterHandlers, MissingTabReportsNotabAndMovesOneColumn) {
    doc.base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 5);
    add_tab(TAB_LEFT, 70, 5);
    setup_writer();
    zone();
    para(&sheet_writer::on_table_paragraph, table);
    tab(1);
    text("a");
    tab(2);
    text("b");
    EXPECT_EQ(run.warning_count(), 0);
    tab(3);
    EXPECT_EQ(run.last_warning, ERR_NOTAB);
    EXPECT_EQ(warnings_of(run, ERR_NOTAB), 1);
    text("c");
    tab(0);  // tab numbers count from 1
    EXPECT_EQ(warnings_of(run, ERR_NOTAB), 2);
    EXPECT_EQ(run.warning_count(), 2);
    text("d");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed(), (cells{"0,0:' a", "0,1:' b", "0,2:' c", "0,3:' d"}));
}

TEST_F(WriterHandlers, LineEndInATableStartsInColumnZero) {
    doc.base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 5);
    add_tab(TAB_LEFT, 70, 5);
    setup_writer();
    zone();
    para(&sheet_writer::on_table_paragraph, table);
    tab(2);
    text("xx");
    cmd(&sheet_writer::on_line_end);
    text("yy");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed(), (cells{"0,1:' xx", "1,0:' yy"}));
    EXPECT_EQ(w.max_col, 1);
}

TEST_F(WriterHandlers, LineEndInAParagraphStartsAtItsColumnAndIndent) {
    doc.base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 5);
    add_tab(TAB_LEFT, 70, 5);
    ppd_rec* indented = add_ppd(2, PPD_TYPE_N, 14, 14);  // both margins at character 2
    ppd_rec* hanging = add_ppd(3, PPD_TYPE_N, 0, 70);    // later lines at character 10
    setup_writer();
    zone();
    para(&sheet_writer::on_paragraph_start, indented);
    text("first");
    cmd(&sheet_writer::on_line_end);
    text("second");
    cmd(&sheet_writer::on_paragraph_end);
    para(&sheet_writer::on_paragraph_start, hanging);
    text("1.");
    cmd(&sheet_writer::on_line_end);
    text("wrapped");
    cmd(&sheet_writer::on_paragraph_end);
    (void)table;
    EXPECT_EQ(placed(), (cells{"0,0:'   first", "1,0:'   second", "3,0:' 1.", "4,1:' wrapped"}));
}

TEST_F(WriterHandlers, PageEndNeitherEmitsNorMoves) {
    doc.base_font = add_font(1, 7);
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, 0, 0);
    setup_writer();
    zone();
    para(&sheet_writer::on_paragraph_start, body);
    text("abc");
    w.col = 2;
    page_end('R');
    EXPECT_TRUE(spool_cells().empty());
    EXPECT_EQ(w.row, 0);
    EXPECT_EQ(w.col, 2);
    EXPECT_EQ(w.line_len, 3);
    EXPECT_EQ(w.max_col, 2);
    EXPECT_FALSE(w.skip_para_space);
}

TEST_F(WriterHandlers, PageEndInsideAParagraphSkipsTheNextSpacing) {
    setup_writer();
    w.skip_para_space = false;
    page_end('O');
    EXPECT_FALSE(w.skip_para_space);  // no paragraph open
    doc.state_flags = PARA_OPEN;
    page_end('R');
    EXPECT_FALSE(w.skip_para_space);
    page_end('O');
    EXPECT_TRUE(w.skip_para_space);
}

TEST_F(WriterHandlers, EntryWithoutInsertTextMarksTheLineUnprotected) {
    doc.base_font = add_font(1, 7);
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, 0, 0);
    setup_writer();
    zone();
    para(&sheet_writer::on_paragraph_start, body);
    text("Qty ");
    cmd(&sheet_writer::on_entry_field);
    EXPECT_EQ(w.line_len, 4);
    EXPECT_EQ(w.unprot, 1);
    cmd(&sheet_writer::on_paragraph_end);
    std::vector<spooled_cell> c = spool_cells();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].fmt, 0x7F);
    EXPECT_EQ(c[0].text, "' Qty");
}

TEST_F(WriterHandlers, EntryInsertsTheSettingUpToItsFirstNul) {
    w.insert_value = "0x2A002A";
    setup_writer();
    text("a");
    cmd(&sheet_writer::on_entry_field);
    cmd(&sheet_writer::on_hyphen);
    EXPECT_EQ(line(), "a*-");
}

TEST_F(WriterHandlers, EntryInsertsAThirtyByteSettingWhole) {
    w.insert_value = "abcdefghijklmnopqrstuvwxyz0123456789";
    setup_writer();
    cmd(&sheet_writer::on_entry_field);
    EXPECT_EQ(line(), "abcdefghijklmnopqrstuvwxyz0123");
}

TEST_F(WriterHandlers, TabToColumnZeroIndentsByTheTabsLeftEdge) {
    doc.base_font = add_font(1, 7);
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
        para(&sheet_writer::on_table_paragraph, c.p);
        tab(1);
        EXPECT_EQ(w.indent, c.indent);
    }
    text("note");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed().back(), "2,0:'        note");  // two spaced paragraphs, indent 7
}

TEST_F(WriterHandlers, FirstTabGoesToTheFirstTabStopOrTheLeftMargin) {
    doc.base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 70, 5);   // character 10
    add_tab(TAB_LEFT, 140, 5);  // character 20
    ppd_rec* plain = add_ppd(2, PPD_TYPE_N, 280, 280);
    setup_writer();
    zone();
    ASSERT_EQ(columns.columns[1].first, 20);
    ASSERT_EQ(columns.columns[2].first, 52);
    para(&sheet_writer::on_table_paragraph, table);
    text("a");
    cmd(&sheet_writer::on_first_tab);  // character 10 lies as near to column 1 as to 0: column 1
    text("b");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed(), (cells{"0,0:' a", "0,1:' b"}));
    para(&sheet_writer::on_paragraph_start, plain);
    w.col = 0;
    cmd(&sheet_writer::on_first_tab);  // the left margin, character 40: column 2
    EXPECT_EQ(w.col, 2);
}

TEST_F(WriterHandlers, NoCurrentPpdActsAsAPlainPpdWithoutTabs) {
    setup_writer();
    w.para_col = 2;
    w.para_indent = 0;
    text("xx");
    cmd(&sheet_writer::on_first_tab);  // column of position 0, then past the cell just written
    EXPECT_EQ(w.col, 1);
    text("yy");
    cmd(&sheet_writer::on_line_end);
    EXPECT_EQ(w.col, 2);
    EXPECT_EQ(w.row, 1);
    EXPECT_EQ(placed(), (cells{"0,0:' xx", "0,1:' yy"}));
}

TEST_F(WriterHandlers, MapIsPreparedOnDemandBeforeTheFirstZone) {
    ppd_rec* body = add_ppd(1, PPD_TYPE_N, -1, -1);
    setup_writer();
    para(&sheet_writer::on_paragraph_start, body);  // no zone, no base font yet
    EXPECT_FALSE(w.map_pending);
    EXPECT_EQ(columns.char_width, 7);
    EXPECT_EQ(columns.char_half, 3);
    EXPECT_EQ(body->first_line_margin[1], 0);
    EXPECT_EQ(body->left_margin[1], 0);
    text("A");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(w.row, 1);
    zone();  // the map exists: only the line advance changes
    EXPECT_EQ(w.row, 1);
    EXPECT_EQ(doc.line_advance, 4);
    EXPECT_FALSE(w.skip_para_space);
    para(&sheet_writer::on_paragraph_start, body);
    text("B");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed(), (cells{"0,0:' A", "2,0:' B"}));
}

TEST_F(WriterHandlers, FirstZoneAfterFilledRowsDoesNotGoBack) {
    doc.base_font = add_font(1, 7);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    setup_writer();
    // A table paragraph needs no map, so rows fill before any zone.
    para(&sheet_writer::on_table_paragraph, table);
    text("first");
    cmd(&sheet_writer::on_paragraph_end);
    zone();
    para(&sheet_writer::on_table_paragraph, table);
    text("second");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed(), (cells{"0,0:' first", "2,0:' second"}));
}

TEST_F(WriterHandlers, CharacterWidthOutOfRangeBecomesSeven) {
    const int16_t widths[] = {1, 0, 25, -3, 2, 24};
    const int16_t want[] = {7, 7, 7, 7, 2, 24};
    for (size_t i = 0; i < std::size(widths); i++) {
        writer_states s;
        s.model.doc.base_font = add_font(s.model, 1, widths[i]);
        prepare_writer(s.w, s.columns, s.model, s.run);
        s.writer.on_zone(args);
        EXPECT_EQ(s.columns.char_width, want[i]) << widths[i];
        EXPECT_EQ(s.columns.char_half, want[i] / 2);
    }
}

TEST_F(WriterHandlers, CentredLineBeforeTheDocumentStartUsesWidthSeven) {
    ppd_rec* title = add_ppd(1, PPD_TYPE_C, 350, 350);  // centre at character 50
    setup_writer();
    args.ints[1] = 20;  // 20 characters wide: starts at character 40
    para(&sheet_writer::on_centred_line, title);
    EXPECT_EQ(w.col, nearest_column(columns, 280));
    EXPECT_EQ(columns.columns[w.col].first, 40);
    EXPECT_EQ(w.para_col, w.col);
    EXPECT_EQ(w.para_indent, 0);
}

TEST_F(WriterHandlers, RowCounterStopsAtItsCap) {
    setup_writer();
    w.row = WK1_ROW_CAP - 2;
    for (int i = 0; i < 4; i++) cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(w.row, WK1_ROW_CAP);
    w.skip_para_space = false;
    doc.line_advance = 32767;
    cmd(&sheet_writer::on_table_paragraph);
    EXPECT_EQ(w.row, WK1_ROW_CAP);
    text("late");
    cmd(&sheet_writer::on_line_end);
    EXPECT_EQ(w.row, WK1_ROW_CAP);
    EXPECT_TRUE(spool_cells().empty());
    EXPECT_EQ(w.rows_dropped, 1);
}

TEST_F(WriterHandlers, LastWritableRowStillGetsItsCell) {
    setup_writer();
    w.row = WK1_LAST_ROW;
    text("last");
    cmd(&sheet_writer::on_paragraph_end);
    EXPECT_EQ(placed(), (cells{"8190,0:' last"}));
    EXPECT_EQ(w.rows_dropped, 0);
}

TEST_F(WriterHandlers, DocumentEndRaisesTheLastColumnOnly) {
    setup_writer();
    w.col = 6;
    cmd(&sheet_writer::on_document_end);
    cmd(&sheet_writer::on_document_end);
    EXPECT_EQ(w.max_col, 6);
    EXPECT_EQ(w.col, 6);
}

}  // namespace

namespace {

// Any sequence of writer commands with any text leaves a worksheet behind:
// a long pseudo-random run (fixed seed) over the whole command set.
TEST_F(WriterHandlers, RandomCommandSequencesFinishCleanly) {
    doc.base_font = add_font(1, 12);
    ppd_rec* table = add_ppd(1, PPD_TYPE_TABLE, 0, 0);
    add_tab(TAB_LEFT, 0, 10);
    add_tab(TAB_RIGHT, 240, 6);
    add_tab(TAB_DECIMAL, 360, 8, 5, 2);
    add_tab(TAB_CENTER, 480, 4);
    ppd_rec* body = add_ppd(2, PPD_TYPE_N, 24, -1);
    ppd_rec* wide = add_ppd(3, PPD_TYPE_N, 32000, 16);
    ppd_rec* ppds[] = {table, body, wide, nullptr};
    setup_writer();
    TempDir spool_dir;
    unique_file out(std::tmpfile());
    ASSERT_NE(out, nullptr);
    w.sink = make_wk1_sink({run, out.get(), "random.wk1", spool_dir.path(), "Sheet1"});

    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char pieces[] = "0123456789 .,$+-()%*abc\x14\x7f\x82\x9e\xff____----......";
    char chunk[300];
    for (int step = 0; step < 40000; step++) {
        switch (next(14)) {
            case 0: para(&sheet_writer::on_paragraph_start, ppds[next(4)]); break;
            case 1:
                args.ints[1] = static_cast<int16_t>(next(200));
                para(&sheet_writer::on_centred_line, ppds[next(4)]);
                break;
            case 2: para(&sheet_writer::on_table_paragraph, ppds[next(4)]); break;
            case 3: tab(static_cast<int16_t>(next(7)) - 1); break;
            case 4: cmd(&sheet_writer::on_first_tab); break;
            case 5: cmd(&sheet_writer::on_line_end); break;
            case 6: cmd(&sheet_writer::on_paragraph_end); break;
            case 7: page_end(next(2) ? 'O' : 'R'); break;
            case 8: cmd(&sheet_writer::on_entry_field); break;
            case 9: cmd(&sheet_writer::on_hyphen); break;
            case 10: zone(); break;
            case 11: doc.line_advance = static_cast<int16_t>(next(40)) - 2; break;
            default: {
                size_t n = next(next(20) == 0 ? 299 : 12);
                for (size_t i = 0; i < n; i++) chunk[i] = pieces[next(sizeof pieces - 1)];
                chunk[n] = '\0';
                text(chunk);
            }
        }
    }
    cmd(&sheet_writer::on_document_end);
    writer.finish();
    EXPECT_GT(std::ftell(out.get()), 1393);
    EXPECT_TRUE(std::filesystem::is_empty(spool_dir.path()));
}

}  // namespace
