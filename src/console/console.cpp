#include "console/console.h"

#include <algorithm>
#include <string>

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

std::string_view screen_row_text(const console_state& cv, int row, char* buf, int size) {
    int n = 0;
    for (int c = 0; c < SCREEN_COLS && n < size; c++) buf[n++] = static_cast<char>(cv.video.cells[row][c].ch);
    while (n > 0 && buf[n - 1] == ' ') n--;
    return std::string_view(buf, static_cast<size_t>(n));
}

}  // namespace qx2wk1::detail
