#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/services.h"
#include "model/model.h"
#include "support/fresh.h"

namespace {

class Services : public FreshState {};

TEST_F(Services, UngetOfNulSucceeds) {
    FILE* f = stream_of("ab");
    base_ctx& base = cv;  // the checked service on a stream, not the reader's input
    EXPECT_EQ(tr_ungetc(base, 0, f), 0);
    EXPECT_EQ(std::fgetc(f), 0);
    EXPECT_EQ(std::fgetc(f), 'a');
    std::fclose(f);
}

TEST_F(Services, FgetsReadsTextModeLines) {
    FILE* f = stream_of("one\r\ntwo\rthree\n" + std::string(120, 'x') + "\nlast");
    char buf[100] = {};
    std::string lines[6];
    int n = 0;
    while (n < 6 && tr_fgets(cv, buf, sizeof buf, f) == 0) lines[n++] = buf;
    ASSERT_EQ(n, 5);
    EXPECT_EQ(lines[0], "one\n");
    EXPECT_EQ(lines[1], "two\rthree\n");  // a lone carriage return stays
    EXPECT_EQ(lines[2], std::string(99, 'x'));
    EXPECT_EQ(lines[3], std::string(21, 'x') + "\n");
    EXPECT_EQ(lines[4], "last");
    // At the end nothing is read and the buffer keeps the last line.
    EXPECT_EQ(tr_fgets(cv, buf, sizeof buf, f), ERR_EOF);
    EXPECT_STREQ(buf, "last");
    std::fclose(f);
}

TEST_F(Services, StatOfMissingFileReportsAndKeepsErrno) {
    struct stat st;
    EXPECT_EQ(tr_stat(cv, "/nonexistent/qx2wk1/file", &st), ERR_SYSTEM);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(error_log.last_code, ERR_SYSTEM);
}

TEST_F(Services, OpenFailuresAreFatal) {
    TempDir dir;
    EXPECT_EQ(fatal_code_of([&] { tr_fopen(cv, dir.file("absent").c_str(), "rb"); }), ERR_BADFIL);
    // A directory is not a file, although the C library would open it.
    EXPECT_EQ(fatal_code_of([&] { tr_fopen(cv, dir.path().c_str(), "rb"); }), ERR_BADFIL);
}

TEST_F(Services, OutputWritersWriteToTheOutputFile) {
    doc_state->out_file = tmpfile();
    tr_fwrite(cv, doc_state->out_file, "ab", 2);
    tr_putchar(cv, doc_state->out_file, 0xFF);
    tr_fwrite(cv, doc_state->out_file, "", 0);
    rewind(doc_state->out_file);
    char buf[4] = {};
    ASSERT_EQ(std::fread(buf, 1, 4, doc_state->out_file), 3u);
    EXPECT_EQ(std::string(buf, 3), "ab\xFF");
    std::fclose(doc_state->out_file);
    doc_state->out_file = nullptr;
}

TEST_F(Services, WriteErrorIsFatal) {
    doc_state->out_file = std::fopen("/dev/full", "wb");
    ASSERT_NE(doc_state->out_file, nullptr);
    setvbuf(doc_state->out_file, nullptr, _IONBF, 0);
    EXPECT_EQ(fatal_code_of([&] { tr_putchar(cv, doc_state->out_file, 'x'); }), ERR_SYSTEM);
    EXPECT_EQ(fatal_code_of([&] { tr_fwrite(cv, doc_state->out_file, "xy", 2); }), ERR_SYSTEM);
    std::fclose(doc_state->out_file);
    doc_state->out_file = nullptr;
}

// The profile beside a document is its path less the last extension of the
// file name; a '.' that begins the name is part of it.
TEST(CutExtension, CutsTheLastExtensionOfTheLastPathPart) {
    struct {
        const char* path;
        const char* base;
    } const cases[] = {
        {"report.qxt", "report"},
        {"./report.qxt", "./report"},
        {"../work/report.qxt", "../work/report"},
        {"docs/report.qxt", "docs/report"},
        {"REPORT", "REPORT"},
        {"REPORT.", "REPORT"},
        {"", ""},
        // Only the last extension goes.
        {"q3.final.qxt", "q3.final"},
        {"my.dir/rep.a.b", "my.dir/rep.a"},
        {"a..b.c", "a..b"},
        {"a..", "a."},
        // A dot in a folder's name is no extension of the file.
        {"my.dir/report", "my.dir/report"},
        {"C:\\A.B\\REPORT", "C:\\A.B\\REPORT"},
        {"..\\WORK\\REPORT.DOC", "..\\WORK\\REPORT"},
        // A hidden file: the leading dot starts no extension.
        {".hidden", ".hidden"},
        {".hidden.qxt", ".hidden"},
        {"docs/.hidden.qxt", "docs/.hidden"},
        {"docs/.qxt", "docs/.qxt"},
        {"...", ".."},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_extension(c.path), c.base) << c.path;
}

TEST_F(Services, TabStopsAppendInFileOrderWithTheirKindsFields) {
    new_ppd(cv);
    tab_spec staged = {};
    staged.kind = TAB_LEFT;
    staged.pos[1] = 10;
    staged.align[0] = 7;  // not a field of a left tab: not copied
    new_tab_stop(cv, &staged);
    staged.kind = TAB_DECIMAL;
    staged.pos[1] = 20;
    staged.decimal[0] = 2;
    new_tab_stop(cv, &staged);
    staged.kind = TAB_CENTER;
    staged.pos[1] = 30;
    new_tab_stop(cv, &staged);
    tab_stop* t = doc_state->ppd_list->tabs;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pos[1], 10);
    EXPECT_EQ(t->align[0], 0);
    EXPECT_EQ(t->next->pos[1], 20);
    EXPECT_EQ(t->next->align[0], 7);
    EXPECT_EQ(t->next->decimal[0], 2);
    EXPECT_EQ(t->next->next->align[0], 7);
    EXPECT_EQ(t->next->next->decimal[0], 0);
    EXPECT_EQ(t->next->next->next, nullptr);
}

TEST_F(Services, NewRecordsHaveTheirDefaults) {
    new_ppd(cv);
    new_font(cv);
    ppd_rec* p = doc_state->ppd_list;
    EXPECT_EQ(p->id, -1);
    EXPECT_EQ(p->count, 0);
    EXPECT_EQ(p->left_margin[1], -1);
    EXPECT_EQ(p->type, PPD_TYPE_NONE);
    new_ppd(cv);
    EXPECT_EQ(doc_state->ppd_list->next, p);
    font_rec* f = doc_state->font_list;
    EXPECT_EQ(f->style, 0x40);
    EXPECT_EQ(f->col_width, -1);
    EXPECT_EQ(f->id, -1);
}

}  // namespace
