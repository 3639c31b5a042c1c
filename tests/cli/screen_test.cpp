// How the program shows one conversion on standard error: the status line
// the progress reports carry, redrawn in place on a terminal, and the
// warnings and the error on lines of their own.
#include "cli/screen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

qx2wk1::Progress report(const std::string& line) {
    qx2wk1::Progress p;
    p.status_line = line;
    return p;
}

TEST(RunScreen, TerminalRedrawsTheStatusLineInPlace) {
    run_screen screen(qx2wk1::Display::terminal, false);
    testing::internal::CaptureStderr();
    const std::string first = " Source: report" + std::string(60, ' ') + "  0%";
    const std::string later = " Source: report" + std::string(60, ' ') + " 50%";
    screen.progress(report(first));
    screen.progress(report(first));  // unchanged: nothing new is drawn
    screen.progress(report(later));
    screen.end_status();
    screen.end_status();  // no status line stands: nothing to end
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r" + first + "\x1b[K\r" + later + "\x1b[K\n");
}

// Every other line ends the status line first; the error is bright on a
// terminal.
TEST(RunScreen, LinesComeAfterTheStatusLineIsEnded) {
    struct {
        qx2wk1::Display display;
        bool quiet;
        const char* shown;
    } const cases[] = {
        {qx2wk1::Display::terminal, false,
         "\r Source: a\x1b[K\nqx2wk1: cells were left out\n\x1b[1mqx2wk1: a.qxt:1:2: bad\x1b[0m\nqx2wk1: "
         "Interrupt\n"},
        // Quiet, or no terminal: no status line, and the error is plain.
        {qx2wk1::Display::terminal, true,
         "qx2wk1: cells were left out\nqx2wk1: a.qxt:1:2: bad\nqx2wk1: Interrupt\n"},
        {qx2wk1::Display::plain, false,
         "qx2wk1: cells were left out\nqx2wk1: a.qxt:1:2: bad\nqx2wk1: Interrupt\n"},
        {qx2wk1::Display::silent, false, ""},
    };
    for (const auto& c : cases) {
        run_screen screen(c.display, c.quiet);
        testing::internal::CaptureStderr();
        screen.progress(report(" Source: a"));
        screen.warning("cells were left out");
        screen.error("a.qxt:1:2: bad");
        screen.stopped(SIGINT);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown) << static_cast<int>(c.display) << c.quiet;
    }
}

}  // namespace
