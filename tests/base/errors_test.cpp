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
                               "BADCOLW",  "TWOROW",   "NOCELLS", "LONGLINE", "ROWLIMIT", "COLLIMIT"};
    EXPECT_EQ(error_mnemonic(0), nullptr);
    for (int i = 0; i < 30; i++) EXPECT_STREQ(error_mnemonic(static_cast<int16_t>(-(i + 1))), mnemonics[i]);
    EXPECT_STREQ(error_description(ERR_BADFIL), "File or object does not exist");
    EXPECT_EQ(error_mnemonic(-31), nullptr);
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

// A warning about a line of another file keeps the first line it was met on.
TEST_F(Errors, WarningAtALineKeepsTheFirst) {
    warn_at_line(run, ERR_LONGLINE, "doc.@qx", 14);
    warn_at_line(run, ERR_LONGLINE, "doc.@qx", 20);
    ASSERT_EQ(run.warnings.size(), 1U);
    EXPECT_EQ(run.warnings[0].count, 2);
    EXPECT_EQ(run.warnings[0].file, "doc.@qx");
    EXPECT_EQ(run.warnings[0].line, 14);
    EXPECT_EQ(run.warnings[0].first_offset, -1);
}

// A fatal error in a profile's line or in the document records where.
TEST_F(Errors, FatalErrorsRecordTheirPlace) {
    EXPECT_EQ(fatal_code_of([&] { fail_at_line(run, ERR_SYSTEM, "doc.@qx", 3, "Input/output error"); }),
              ERR_SYSTEM);
    EXPECT_EQ(run.fatal_file, "doc.@qx");
    EXPECT_EQ(run.fatal_line, 3);
    EXPECT_EQ(run.error_detail, "Input/output error");
    run_state doc;
    long long offset = 41;
    doc.input_offset = &offset;
    EXPECT_EQ(fatal_code_of([&] { fail_in_document(doc, ERR_NOPPD, "the document names PPD 7"); }),
              ERR_NOPPD);
    EXPECT_EQ(doc.fatal_offset, 41);
    EXPECT_EQ(doc.error_detail, "the document names PPD 7");
}

// Standard streams are named in words.
TEST_F(Errors, StandardStreamsAreNamedInWords) {
    run.in_name = "-";
    run.out_name = "-";
    EXPECT_EQ(input_label(run), "standard input");
    EXPECT_EQ(output_label(run), "standard output");
    run.in_name = "a.qxt";
    run.out_name = "b.wk1";
    EXPECT_EQ(input_label(run), "a.qxt");
    EXPECT_EQ(output_label(run), "b.wk1");
}

}  // namespace
