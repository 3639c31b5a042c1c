#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "support/fresh.h"

namespace {

class Errors : public ::testing::Test {
protected:
    run_state run;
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

// A warning only records its code and hands it back: the run goes on. (The
// base layer has no console, so a warning cannot show anything.)
TEST_F(Errors, WarningReturnsTheCodeAndIsCounted) {
    EXPECT_EQ(warn(run, ERR_NOPPD), ERR_NOPPD);
    EXPECT_EQ(warn(run, ERR_SYSTEM), ERR_SYSTEM);
    EXPECT_EQ(run.warning_count(), 2);
    EXPECT_EQ(warnings_of(run, ERR_NOPPD), 1);
    EXPECT_EQ(warnings_of(run, ERR_SYSTEM), 1);
    EXPECT_EQ(run.last_warning, ERR_SYSTEM);
    EXPECT_EQ(run.fatal_code, 0);
}

}  // namespace
