#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/services.h"
#include "support/fresh.h"

namespace {

class Services : public ::testing::Test {
protected:
    run_state run;
};

TEST_F(Services, ReadTextLineReadsTextModeLines) {
    FILE* f = stream_of("one\r\ntwo\rthree\n" + std::string(120, 'x') + "\nlast");
    char buf[100] = {};
    std::string lines[6];
    int n = 0;
    while (n < 6 && read_text_line(run, buf, sizeof buf, f)) lines[n++] = buf;
    ASSERT_EQ(n, 5);
    EXPECT_EQ(lines[0], "one\n");
    EXPECT_EQ(lines[1], "two\rthree\n");  // a lone carriage return stays
    EXPECT_EQ(lines[2], std::string(99, 'x'));
    EXPECT_EQ(lines[3], std::string(21, 'x') + "\n");
    EXPECT_EQ(lines[4], "last");
    // At the end nothing is read and the buffer keeps the last line.
    EXPECT_FALSE(read_text_line(run, buf, sizeof buf, f));
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(run.fatal_code, 0);
    std::fclose(f);
}

TEST_F(Services, OpenFailuresAreFatal) {
    TempDir dir;
    EXPECT_EQ(fatal_code_of([&] { open_file(run, dir.file("absent").c_str()); }), ERR_BADFIL);
    // A directory is not a file, although the C library would open it.
    EXPECT_EQ(fatal_code_of([&] { open_file(run, dir.path().c_str()); }), ERR_BADFIL);
}

TEST_F(Services, WriteBytesWritesToTheOutputFile) {
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    write_bytes(run, out, "ab", 2, "out.wk1");
    write_bytes(run, out, "\xFF", 1, "out.wk1");
    write_bytes(run, out, "", 0, "out.wk1");
    rewind(out);
    char buf[4] = {};
    ASSERT_EQ(std::fread(buf, 1, 4, out), 3u);
    EXPECT_EQ(std::string(buf, 3), "ab\xFF");
    std::fclose(out);
}

TEST_F(Services, WriteErrorIsFatal) {
    FILE* out = std::fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr);
    setvbuf(out, nullptr, _IONBF, 0);
    EXPECT_EQ(fatal_code_of([&] { write_bytes(run, out, "x", 1, "out.wk1"); }), ERR_SYSTEM);
    EXPECT_EQ(fatal_code_of([&] { write_bytes(run, out, "xy", 2, "out.wk1"); }), ERR_SYSTEM);
    EXPECT_EQ(run.error_detail, "out.wk1: " + system_reason(ENOSPC));
    std::fclose(out);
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

}  // namespace
