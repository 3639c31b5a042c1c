#include "console/console.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

video_state video;
uint16_t con_attr = ATTR_NORMAL;

static presenter_mode configured_mode = PRESENT_AUTO;
static bool status_drawn = false;     // the status line stands on the terminal
static std::string status_shown;      // what it shows

static void blank_screen() {
    for (auto& row : video.cells)
        for (auto& cell : row) cell = {' ', ATTR_NORMAL};
}

void console_reset() {
    blank_screen();
    video.row = 0;
    video.col = 0;
    video.cursor_start = 6;
    video.cursor_end = 7;
    video.cursor_hidden = 0;
    video.write_calls = 0;
    con_attr = ATTR_NORMAL;
    status_drawn = false;
    status_shown.clear();
}

// ---- video layer: an 80 x 25 text screen held in memory -------------------

int16_t vid_set_cursor(int16_t row, int16_t col) {
    video.row = std::clamp<int16_t>(row, 0, SCREEN_ROWS - 1);
    video.col = std::clamp<int16_t>(col, 0, SCREEN_COLS - 1);
    return static_cast<int16_t>(video.row * 256 + video.col);
}

int16_t vid_get_cursor(int16_t* row, int16_t* col) {
    *row = video.row;
    *col = video.col;
    return static_cast<int16_t>(video.row * 256 + video.col);
}

int16_t vid_cursor_shape(int16_t hide, int16_t start, int16_t end) {
    start = std::clamp<int16_t>(start, 0, 13);
    end = std::clamp<int16_t>(std::max(end, start), 0, 13);
    int16_t mode, cols, page;
    if (vid_query(&mode, &cols, &page) == 1) {
        // A colour adapter has 8 scan lines per cell, not 14.
        if (start > 7) start = static_cast<int16_t>(start * 7 / 13);
        if (end > 7) end = static_cast<int16_t>(end * 7 / 13);
    }
    if (hide != 0) start = static_cast<int16_t>(start | 0x30);
    video.cursor_start = start;
    video.cursor_end = end;
    video.cursor_hidden = hide != 0 ? 1 : 0;
    return hide;
}

void vid_write_cells(uint16_t fg, uint16_t bg, unsigned char ch, int16_t count) {
    video.write_calls++;
    auto attr = static_cast<uint8_t>(bg * 16 + fg);
    // The copies run on from the cursor into the following rows and stop at
    // the end of the screen; the cursor stays where it is.
    int at = video.row * SCREEN_COLS + video.col;
    for (int i = 0; i < count && at < SCREEN_ROWS * SCREEN_COLS; i++, at++)
        video.cells[at / SCREEN_COLS][at % SCREEN_COLS] = {ch, attr};
}

int16_t vid_query(int16_t* mode, int16_t* cols, int16_t* page) {
    *mode = 3;  // 80 x 25 colour text
    *cols = SCREEN_COLS;
    *page = 0;
    return 1;
}

// ---- console operations ----------------------------------------------------

void con_open() {
    con_attr = ATTR_NORMAL;
    vid_cursor_shape(1, 0, 13);
}

void con_close() {}

void con_goto(int16_t row, int16_t col) { vid_set_cursor(row, col); }

void con_putc(char c) {
    vid_write_cells(con_attr, 0, static_cast<unsigned char>(c), 1);
    vid_set_cursor(video.row, static_cast<int16_t>(video.col + 1));
}

void con_puts(const char* text) {
    int16_t row, col;
    vid_get_cursor(&row, &col);
    const char* p = text;
    while (*p != '\0') {
        char c = *p;
        int n = 0;
        while (p[n] == c && n < 32767) n++;
        p += n;
        if (c == '\n') {
            vid_set_cursor(static_cast<int16_t>(std::min(row + n, 32767)), 0);
        } else if (c != '\r') {
            vid_write_cells(con_attr, 0, static_cast<unsigned char>(c), static_cast<int16_t>(n));
            vid_set_cursor(row, static_cast<int16_t>(std::min(col + n, 32767)));
        }
        vid_get_cursor(&row, &col);
    }
}

void con_bright() { con_attr = ATTR_BRIGHT; }
void con_normal() { con_attr = ATTR_NORMAL; }

void con_wait_key() {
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
    while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

std::string_view screen_row_text(int row, char* buf, int size) {
    int n = 0;
    for (int c = 0; c < SCREEN_COLS && n < size; c++) buf[n++] = static_cast<char>(video.cells[row][c].ch);
    while (n > 0 && buf[n - 1] == ' ') n--;
    return std::string_view(buf, static_cast<size_t>(n));
}

// ---- presenter: what of the screen reaches the user ------------------------

void presenter_set_mode(presenter_mode mode) { configured_mode = mode; }

presenter_mode presenter_active_mode() {
    if (configured_mode != PRESENT_AUTO) return configured_mode;
    return isatty(STDERR_FILENO) ? PRESENT_TERMINAL : PRESENT_PLAIN;
}

bool presenter_waits_for_key() {
    // Only someone at a terminal can press a key, and only a prompt on the
    // terminal tells them to: a batch run never waits.
    return presenter_active_mode() == PRESENT_TERMINAL && isatty(STDIN_FILENO);
}

static std::string row_string(int row) {
    char buf[SCREEN_COLS];
    return std::string(screen_row_text(row, buf, SCREEN_COLS));
}

void present_status() {
    if (presenter_active_mode() != PRESENT_TERMINAL) return;
    std::string line = row_string(21);
    if (status_drawn && line == status_shown) return;
    // Redraw the one line in place: carriage return, text, clear to its end.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    status_drawn = true;
    status_shown = line;
}

static void end_status_line() {
    if (status_drawn) {
        std::fputc('\n', stderr);
        status_drawn = false;
    }
}

void present_fatal(const char* message) {
    presenter_mode mode = presenter_active_mode();
    if (mode == PRESENT_SILENT) return;
    if (mode == PRESENT_PLAIN) {
        std::fprintf(stderr, "qx2wk1: %s\n", message);
        return;
    }
    end_status_line();
    // The prompt row stands above the message row, as on the screen; the
    // prompt only when a key will be waited for.
    std::string prompt = row_string(2);
    if (presenter_waits_for_key() && !prompt.empty() && prompt.find_first_not_of(' ') != std::string::npos)
        std::fprintf(stderr, "\x1b[1m%s\x1b[0m\n", prompt.substr(1).c_str());
    std::fprintf(stderr, "\x1b[1mqx2wk1: %s\x1b[0m\n", message);
    std::fflush(stderr);
}

void present_finish() {
    if (presenter_active_mode() == PRESENT_TERMINAL) end_status_line();
}

void present_warning(const char* text) {
    presenter_mode mode = presenter_active_mode();
    if (mode == PRESENT_SILENT) return;
    if (mode == PRESENT_TERMINAL) end_status_line();
    std::fprintf(stderr, "qx2wk1: %s\n", text);
    std::fflush(stderr);
}
