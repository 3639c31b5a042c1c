// Helpers for the console tests: a console of their own, and the rows of its
// virtual screen as text.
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

// A console of its own and the run it composes texts for (it shows
// nothing: the program draws them).
class ConsoleTest : public ::testing::Test {
protected:
    run_state run;
    console_state con;
    video_state& video = con.video;

    std::string row(int r) const { return screen_row(con, r); }
};
