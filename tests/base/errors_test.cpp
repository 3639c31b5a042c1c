#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "console/catalog.h"
#include "console/console.h"
#include "support/fresh.h"

namespace {

class Errors : public FreshState {
protected:
    std::string row(int r) { return screen_row(cv, r); }
    // A fatal report ends the run with its code; the conversion then shows it.
    int16_t fatal(int16_t code) {
        int16_t raised = fatal_code_of([&] { report_error(cv, SEV_FATAL, "main", code); });
        fatal_error_screen(cv, raised);
        return raised;
    }
};

TEST_F(Errors, TableHasEveryCodeWithItsMnemonic) {
    const char* mnemonics[] = {"QXPARSE",  "BADFIL",   "EOF",     "FLSYSER",  "SYSTEM",   "FLXSTS",
                               "VERSION",  "NOTAB",    "NOFONT",  "PASTMARG", "NOPPD",    "BADJUST",
                               "BADFONTW", "BADTABT",  "BADTABC", "USAGE",    "NOSOURCE", "NOHANDLER",
                               "NOQXCP",   "QXCPPARS", "BADLNSP", "LNSPGVSP", "BADUNIT",  "SAMEFONT",
                               "BADCOLW",  "TWOROW"};
    EXPECT_EQ(error_mnemonic(0), nullptr);
    for (int i = 0; i < 26; i++) EXPECT_STREQ(error_mnemonic(static_cast<int16_t>(-(i + 1))), mnemonics[i]);
    EXPECT_STREQ(error_description(ERR_BADFIL), "File or object does not exist");
    EXPECT_EQ(error_mnemonic(-27), nullptr);
}

TEST_F(Errors, NonFatalReportReturnsTheCodeAndShowsNothing) {
    EXPECT_EQ(report_error(cv, SEV_INPUT, "trp_center", ERR_NOPPD), ERR_NOPPD);
    EXPECT_EQ(report_error(cv, SEV_STATUS, "tr_stat", ERR_SYSTEM), ERR_SYSTEM);
    EXPECT_EQ(video.write_calls, 0);
    EXPECT_EQ(error_log.count, 2);
    EXPECT_STREQ(error_log.last_origin, "tr_stat");
}

TEST_F(Errors, FatalShowsPromptAboveMessageInHighlight) {
    TempDir dir;
    std::string texts = dir.write("m.msg", "USAGE \"how to call\"\nCONTINUE \"press a key\"\n");
    catalog_load(cv.own_catalog, texts.c_str());
    EXPECT_EQ(fatal(ERR_USAGE), ERR_USAGE);
    EXPECT_EQ(row(2), " press a key");
    EXPECT_EQ(row(3), " how to call");
    EXPECT_EQ(video.cells[2][1].attr, ATTR_BRIGHT);
    EXPECT_EQ(video.cells[3][1].attr, ATTR_BRIGHT);
    EXPECT_EQ(video.cells[3][0].attr, ATTR_NORMAL);
    EXPECT_EQ(error_log.fatal_code, ERR_USAGE);
}

TEST_F(Errors, FatalWithoutCatalogTextsLeavesBlankLines) {
    EXPECT_EQ(fatal(ERR_BADFIL), ERR_BADFIL);
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(row(3), "");
}

TEST_F(Errors, PlainFatalLineNamesTheErrorEvenWithoutCatalog) {
    presenter_set_mode(cv, PRESENT_PLAIN);
    testing::internal::CaptureStderr();
    fatal(ERR_BADFIL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qx2wk1: File or object does not exist (BADFIL)\n");

    TempDir dir;
    catalog_load(cv.own_catalog, dir.write("m.msg", "NOSOURCE \"no such document\"\n").c_str());
    testing::internal::CaptureStderr();
    fatal(ERR_NOSOURCE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qx2wk1: no such document\n");
}

}  // namespace
