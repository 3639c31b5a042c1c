// How the program shows one conversion on standard error: the status line
// redrawn in place on a terminal, then the warnings and the error, each a
// line of its own, and the key wait --pause asks for. The library shows
// nothing: the status line comes with its progress reports, the warnings
// and the error with its result.
#pragma once
#include <atomic>
#include <string>

#include "qx2wk1/qx2wk1.h"

class run_screen {
public:
    // Display::automatic is a terminal when standard error is one; quiet
    // keeps the status line away (and the error plain).
    run_screen(qx2wk1::Display display, bool quiet);

    // Draws the status line a progress report carries, when it changed.
    void progress(const qx2wk1::Progress& p);
    // Ends the status line, if one stands, so that a line can follow.
    void end_status();
    // The one way a warning reaches the user: "qx2wk1: TEXT" on its own line.
    void warning(const std::string& text);
    // A fatal error, "qx2wk1: MESSAGE" on its own line (bright on a
    // terminal).
    void error(const std::string& message);
    // A run a signal stopped: the signal's name on its own line.
    void stopped(int signal);
    // Whether someone can be asked to press a key: standard input and
    // standard error are terminals, and the run is not silent.
    bool can_pause() const;
    // Shows the prompt under the error and waits for one key; a stop (the
    // flag set by a signal) ends the wait too.
    void pause(const std::string& prompt, const std::atomic<int>* stop);

private:
    enum class mode { silent, plain, terminal };
    mode mode_;
    bool status_;         // the status line is drawn
    bool drawn_ = false;  // a status line stands on the terminal
    std::string shown_;   // what it shows
};
