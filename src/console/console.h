// The text-mode console: an 80 x 25 virtual screen of (character, attribute)
// cells written by the con_ and vid_ operations, on which the status line
// and the error's texts are composed for the program to show.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "console/catalog.h"

namespace qx2wk1::detail {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
constexpr uint16_t ATTR_NORMAL = 0x07;
constexpr uint16_t ATTR_BRIGHT = 0x0F;

struct screen_cell {
    unsigned char ch;
    uint8_t attr;
};

struct video_state {
    screen_cell cells[SCREEN_ROWS][SCREEN_COLS];
    int16_t row;
    int16_t col;
    int16_t cursor_start;  // cursor shape as last set
    int16_t cursor_end;
    int16_t cursor_hidden;
    long write_calls;  // vid_write_cells calls, for tests
};

// The console's part of a conversion: the virtual screen the status line
// and the error's texts are composed on, and the catalogs the texts come
// from. It shows nothing itself: the program draws what it is handed.
struct console_state {
    video_state video = {};
    uint16_t con_attr = ATTR_NORMAL;

    // The catalogs the texts come from: the conversion's own, or ones loaded
    // once and shared by many conversions.
    catalog own_catalog;
    const catalog* catalogs = &own_catalog;

    // The input's size, for the percentage (-1 when it has none: a pipe).
    long long input_size = -1;

    console_state();
    console_state(const console_state&) = delete;
    console_state& operator=(const console_state&) = delete;
};

// The text of a catalog key, or null.
const char* catalog_text(const console_state& cv, const char* key);

// Video layer.
int16_t vid_set_cursor(console_state& cv, int16_t row, int16_t col);
int16_t vid_get_cursor(console_state& cv, int16_t* row, int16_t* col);
int16_t vid_cursor_shape(console_state& cv, int16_t hide, int16_t start, int16_t end);
void vid_write_cells(console_state& cv, uint16_t fg, uint16_t bg, unsigned char ch, int16_t count);
int16_t vid_query(console_state& cv, int16_t* mode, int16_t* cols, int16_t* page);

// Console operations.
void con_open(console_state& cv);
void con_close(console_state& cv);
void con_goto(console_state& cv, int16_t row, int16_t col);
void con_puts(console_state& cv, const char* text);
void con_putc(console_state& cv, char c);
void con_bright(console_state& cv);
void con_normal(console_state& cv);

// One row of the virtual screen as text, trailing blanks removed.
std::string_view screen_row_text(const console_state& cv, int row, char* buf, int size);

// Puts the catalog text of the code and the continue prompt on the screen,
// and returns the message for the error: where it was met, when in a file's
// text ("report.qxt:12:5: "), then what is wrong (the run's detail, else the
// catalog's text, else the error table's description and mnemonic).
std::string fatal_error_screen(console_state& cv, const run_state& run, int16_t code);

}  // namespace qx2wk1::detail
