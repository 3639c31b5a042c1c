// Helpers for the console tests: a console that shows nothing, and the rows
// of its virtual screen as text.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "console/console.h"
#include "support/fresh.h"

// One row of the virtual screen as text, trailing blanks removed.
inline std::string screen_row(const console_state& con, int row) {
    char buf[SCREEN_COLS];
    return std::string(screen_row_text(con, row, buf, SCREEN_COLS));
}

// A console of its own and the run it reports for, silent unless a test
// chooses another presenter.
class ConsoleTest : public ::testing::Test {
protected:
    run_state run;
    console_state con;
    video_state& video = con.video;

    void SetUp() override { presenter_set_mode(con, PRESENT_SILENT); }
    std::string row(int r) const { return screen_row(con, r); }
};
