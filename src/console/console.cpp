#include "console/console.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/status.h"

namespace qx2wk1::detail {

console_state::console_state() {
    for (auto& row : video.cells)
        for (auto& cell : row) cell = {' ', ATTR_NORMAL};
    video.cursor_start = 6;
    video.cursor_end = 7;
}

const char* catalog_text(const console_state& cv, const char* key) {
    return catalog_lookup(*cv.catalogs, key);
}

// ---- video layer: an 80 x 25 text screen held in memory -------------------

int16_t vid_set_cursor(console_state& cv, int16_t row, int16_t col) {
    cv.video.row = std::clamp<int16_t>(row, 0, SCREEN_ROWS - 1);
    cv.video.col = std::clamp<int16_t>(col, 0, SCREEN_COLS - 1);
    return static_cast<int16_t>(cv.video.row * 256 + cv.video.col);
}

int16_t vid_get_cursor(console_state& cv, int16_t* row, int16_t* col) {
    *row = cv.video.row;
    *col = cv.video.col;
    return static_cast<int16_t>(cv.video.row * 256 + cv.video.col);
}

int16_t vid_cursor_shape(console_state& cv, int16_t hide, int16_t start, int16_t end) {
    start = std::clamp<int16_t>(start, 0, 13);
    end = std::clamp<int16_t>(std::max(end, start), 0, 13);
    int16_t mode, cols, page;
    if (vid_query(cv, &mode, &cols, &page) == 1) {
        // A colour adapter has 8 scan lines per cell, not 14.
        if (start > 7) start = static_cast<int16_t>(start * 7 / 13);
        if (end > 7) end = static_cast<int16_t>(end * 7 / 13);
    }
    if (hide != 0) start = static_cast<int16_t>(start | 0x30);
    cv.video.cursor_start = start;
    cv.video.cursor_end = end;
    cv.video.cursor_hidden = hide != 0 ? 1 : 0;
    return hide;
}

void vid_write_cells(console_state& cv, uint16_t fg, uint16_t bg, unsigned char ch, int16_t count) {
    cv.video.write_calls++;
    auto attr = static_cast<uint8_t>(bg * 16 + fg);
    // The copies run on from the cursor into the following rows and stop at
    // the end of the screen; the cursor stays where it is.
    int at = cv.video.row * SCREEN_COLS + cv.video.col;
    for (int i = 0; i < count && at < SCREEN_ROWS * SCREEN_COLS; i++, at++)
        cv.video.cells[at / SCREEN_COLS][at % SCREEN_COLS] = {ch, attr};
}

int16_t vid_query(console_state& /*cv*/, int16_t* mode, int16_t* cols, int16_t* page) {
    *mode = 3;  // 80 x 25 colour text
    *cols = SCREEN_COLS;
    *page = 0;
    return 1;
}

// ---- console operations ----------------------------------------------------

void con_open(console_state& cv) {
    cv.con_attr = ATTR_NORMAL;
    vid_cursor_shape(cv, 1, 0, 13);
}

void con_close(console_state& /*cv*/) {}

void con_goto(console_state& cv, int16_t row, int16_t col) { vid_set_cursor(cv, row, col); }

void con_putc(console_state& cv, char c) {
    vid_write_cells(cv, cv.con_attr, 0, static_cast<unsigned char>(c), 1);
    vid_set_cursor(cv, cv.video.row, static_cast<int16_t>(cv.video.col + 1));
}

void con_puts(console_state& cv, const char* text) {
    int16_t row, col;
    vid_get_cursor(cv, &row, &col);
    const char* p = text;
    while (*p != '\0') {
        char c = *p;
        int n = 0;
        while (p[n] == c && n < 32767) n++;
        p += n;
        if (c == '\n') {
            vid_set_cursor(cv, static_cast<int16_t>(std::min(row + n, 32767)), 0);
        } else if (c != '\r') {
            vid_write_cells(cv, cv.con_attr, 0, static_cast<unsigned char>(c), static_cast<int16_t>(n));
            vid_set_cursor(cv, row, static_cast<int16_t>(std::min(col + n, 32767)));
        }
        vid_get_cursor(cv, &row, &col);
    }
}

void con_bright(console_state& cv) { cv.con_attr = ATTR_BRIGHT; }
void con_normal(console_state& cv) { cv.con_attr = ATTR_NORMAL; }

void con_wait_key(console_state& cv) {
    // One key press, without waiting for Enter and without echo.
    struct termios saved;
    bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        struct termios t = saved;
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    char c;
    // A signal that asks the run to stop ends the wait too.
    while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
        if (cv.stop != nullptr && cv.stop->load() != 0) break;
    }
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

std::string_view screen_row_text(const console_state& cv, int row, char* buf, int size) {
    int n = 0;
    for (int c = 0; c < SCREEN_COLS && n < size; c++) buf[n++] = static_cast<char>(cv.video.cells[row][c].ch);
    while (n > 0 && buf[n - 1] == ' ') n--;
    return std::string_view(buf, static_cast<size_t>(n));
}

// ---- presenter: what of the screen reaches the user ------------------------

void presenter_set_mode(console_state& cv, presenter_mode mode) { cv.configured_mode = mode; }

presenter_mode presenter_active_mode(console_state& cv) {
    if (cv.configured_mode != PRESENT_AUTO) return cv.configured_mode;
    if (cv.stderr_tty < 0) cv.stderr_tty = isatty(STDERR_FILENO) ? 1 : 0;
    return cv.stderr_tty != 0 ? PRESENT_TERMINAL : PRESENT_PLAIN;
}

bool presenter_waits_for_key(console_state& cv) {
    // Only someone at a terminal can press a key, and only a prompt on the
    // terminal tells them to: a batch run never waits.
    if (presenter_active_mode(cv) != PRESENT_TERMINAL) return false;
    if (cv.stdin_tty < 0) cv.stdin_tty = isatty(STDIN_FILENO) ? 1 : 0;
    return cv.stdin_tty != 0;
}

static std::string row_string(console_state& cv, int row) {
    char buf[SCREEN_COLS];
    return std::string(screen_row_text(cv, row, buf, SCREEN_COLS));
}

void present_status(console_state& cv) {
    if (presenter_active_mode(cv) != PRESENT_TERMINAL) return;
    std::string line = row_string(cv, 21);
    if (cv.status_drawn && line == cv.status_shown) return;
    // Redraw the one line in place: carriage return, text, clear to its end.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    cv.status_drawn = true;
    cv.status_shown = line;
}

static void end_status_line(console_state& cv) {
    if (cv.status_drawn) {
        std::fputc('\n', stderr);
        cv.status_drawn = false;
    }
}

void present_fatal(console_state& cv, const char* message) {
    presenter_mode mode = presenter_active_mode(cv);
    if (mode == PRESENT_SILENT) return;
    if (mode == PRESENT_PLAIN) {
        std::fprintf(stderr, "qx2wk1: %s\n", message);
        return;
    }
    end_status_line(cv);
    // The prompt row stands above the message row, as on the screen; the
    // prompt only when a key will be waited for.
    std::string prompt = row_string(cv, 2);
    if (presenter_waits_for_key(cv) && !prompt.empty() && prompt.find_first_not_of(' ') != std::string::npos)
        std::fprintf(stderr, "\x1b[1m%s\x1b[0m\n", prompt.substr(1).c_str());
    std::fprintf(stderr, "\x1b[1mqx2wk1: %s\x1b[0m\n", message);
    std::fflush(stderr);
}

void present_finish(console_state& cv) {
    if (presenter_active_mode(cv) == PRESENT_TERMINAL) end_status_line(cv);
}

void present_warning(console_state& cv, const char* text) {
    presenter_mode mode = presenter_active_mode(cv);
    if (mode == PRESENT_SILENT) return;
    if (mode == PRESENT_TERMINAL) end_status_line(cv);
    std::fprintf(stderr, "qx2wk1: %s\n", text);
    std::fflush(stderr);
}

}  // namespace qx2wk1::detail
