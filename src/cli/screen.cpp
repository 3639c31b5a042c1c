#include "cli/screen.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

run_screen::run_screen(qx2wk1::Display display, bool quiet) {
    switch (display) {
        case qx2wk1::Display::silent: mode_ = mode::silent; break;
        case qx2wk1::Display::plain: mode_ = mode::plain; break;
        case qx2wk1::Display::terminal: mode_ = mode::terminal; break;
        case qx2wk1::Display::automatic:
            mode_ = ::isatty(STDERR_FILENO) != 0 ? mode::terminal : mode::plain;
            break;
    }
    if (quiet && mode_ == mode::terminal) mode_ = mode::plain;
    status_ = mode_ == mode::terminal;
}

void run_screen::progress(const qx2wk1::Progress& p) {
    if (!status_ || (drawn_ && p.status_line == shown_)) return;
    // The one line redrawn in place: carriage return, text, clear to its end.
    std::fprintf(stderr, "\r%s\x1b[K", p.status_line.c_str());
    std::fflush(stderr);
    drawn_ = true;
    shown_ = p.status_line;
}

void run_screen::end_status() {
    if (!drawn_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void run_screen::warning(const std::string& text) {
    if (mode_ == mode::silent) return;
    end_status();
    std::fprintf(stderr, "qx2wk1: %s\n", text.c_str());
    std::fflush(stderr);
}

void run_screen::error(const std::string& message) {
    if (mode_ == mode::silent) return;
    end_status();
    if (mode_ == mode::terminal)
        std::fprintf(stderr, "\x1b[1mqx2wk1: %s\x1b[0m\n", message.c_str());
    else
        std::fprintf(stderr, "qx2wk1: %s\n", message.c_str());
    std::fflush(stderr);
}

void run_screen::stopped(int signal) {
    if (mode_ == mode::silent) return;
    end_status();
    std::fprintf(stderr, "qx2wk1: %s\n", strsignal(signal));
    std::fflush(stderr);
}

bool run_screen::can_pause() const {
    return mode_ != mode::silent && ::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0;
}

void run_screen::pause(const std::string& prompt, const std::atomic<int>* stop) {
    if (!can_pause()) return;
    if (!prompt.empty()) {
        std::fprintf(stderr, "\x1b[1m%s\x1b[0m\n", prompt.c_str());
        std::fflush(stderr);
    }
    // One key press, without waiting for Enter and without echo.
    struct termios saved {};
    const bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        struct termios t = saved;
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    char c;
    // A signal that asks the program to stop ends the wait too.
    while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
        if (stop != nullptr && stop->load() != 0) break;
    }
    if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
