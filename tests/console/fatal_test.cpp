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

TEST_F(Fatal, PlainLineNamesTheErrorEvenWithoutCatalog) {
    presenter_set_mode(con, PRESENT_PLAIN);
    testing::internal::CaptureStderr();
    fatal(ERR_BADFIL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qx2wk1: File or object does not exist (BADFIL)\n");

    TempDir dir;
    catalog_load(con.own_catalog, dir.write("m.msg", "NOSOURCE \"no such document\"\n").c_str());
    testing::internal::CaptureStderr();
    fatal(ERR_NOSOURCE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qx2wk1: no such document\n");
}

}  // namespace
