// The fatal-error display: what a run that ended with a fatal error shows.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "console/catalog.h"
#include "console/console.h"
#include "console/console_support.h"

namespace {

class Fatal : public ConsoleTest {
protected:
    // A fatal report ends the run with its code; the conversion then shows it.
    int16_t fatal(int16_t code) {
        int16_t raised = fatal_code_of([&] { fail(run, code); });
        fatal_error_screen(con, run, raised);
        return raised;
    }
};

TEST_F(Fatal, ShowsPromptAboveMessageInHighlight) {
    TempDir dir;
    std::string texts = dir.write("m.msg", "USAGE \"how to call\"\nCONTINUE \"press a key\"\n");
    catalog_load(con.own_catalog, texts.c_str());
    EXPECT_EQ(fatal(ERR_USAGE), ERR_USAGE);
    EXPECT_EQ(row(2), " press a key");
    EXPECT_EQ(row(3), " how to call");
    EXPECT_EQ(video.cells[2][1].attr, ATTR_BRIGHT);
    EXPECT_EQ(video.cells[3][1].attr, ATTR_BRIGHT);
    EXPECT_EQ(video.cells[3][0].attr, ATTR_NORMAL);
    EXPECT_EQ(run.fatal_code, ERR_USAGE);
}

TEST_F(Fatal, WithoutCatalogTextsLeavesBlankLines) {
    EXPECT_EQ(fatal(ERR_BADFIL), ERR_BADFIL);
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(row(3), "");
}

TEST_F(Fatal, MessageNamesTheErrorEvenWithoutCatalog) {
    fatal(ERR_BADFIL);
    EXPECT_EQ(fatal_error_screen(con, run, ERR_BADFIL), "File or object does not exist (BADFIL)");

    TempDir dir;
    catalog_load(con.own_catalog, dir.write("m.msg", "NOSOURCE \"no such document\"\n").c_str());
    EXPECT_EQ(fatal_error_screen(con, run, ERR_NOSOURCE), "no such document");
}

// The message begins with where the error was met, when in a file's text,
// and says what the run found wrong, else the catalog's words.
TEST_F(Fatal, MessageNamesThePlaceInTheFile) {
    TempDir dir;
    catalog_load(con.own_catalog, dir.write("m.msg", "QXPARSE \"bad command\"\n").c_str());
    struct {
        const char* file;
        long long line, column;
        const char* detail;
        int16_t code;
        const char* message;
    } const cases[] = {
        {"report.qxt", 12, 5, "", ERR_QXPARSE, "report.qxt:12:5: bad command"},
        {"standard input", 1, 1, "", ERR_QXPARSE, "standard input:1:1: bad command"},
        {"a.qxt", 3, 9, "the document names PPD 7, which the profile lacks", ERR_NOPPD,
         "a.qxt:3:9: the document names PPD 7, which the profile lacks"},
        {"report.@qx", 14, 0, "Input/output error", ERR_SYSTEM, "report.@qx:14: Input/output error"},
        {"", 0, 0, "out.wk1: No space left on device", ERR_SYSTEM, "out.wk1: No space left on device"},
        {"", 0, 0, "", ERR_QXPARSE, "bad command"},
    };
    for (const auto& c : cases) {
        run.fatal_file = c.file;
        run.fatal_line = c.line;
        run.fatal_column = c.column;
        run.error_detail = c.detail;
        EXPECT_EQ(fatal_error_screen(con, run, c.code), c.message);
    }
}

}  // namespace
