// The text-mode console: an 80 x 25 virtual screen of (character, attribute)
// cells written by the con_ and vid_ operations, and a presenter that shows
// what matters of it on standard error.
#pragma once
#include <cstdint>
#include <functional>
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

// How the screen reaches the user.
enum presenter_mode {
    PRESENT_AUTO,      // decide from whether standard error / input are terminals
    PRESENT_TERMINAL,  // draw the status line and refresh it in place
    PRESENT_PLAIN,     // no status line; a fatal error prints one line
    PRESENT_SILENT,    // nothing at all (tests)
};

// The console's part of a conversion: the virtual screen, how it reaches the
// user, and the catalogs its texts come from.
struct console_state {
    video_state video = {};
    uint16_t con_attr = ATTR_NORMAL;
    presenter_mode configured_mode = PRESENT_AUTO;
    bool status_drawn = false;  // the status line stands on the terminal
    std::string status_shown;   // what it shows
    // Whether standard error and standard input are terminals, asked once.
    int stderr_tty = -1;
    int stdin_tty = -1;

    // The catalogs the texts come from: the conversion's own, or ones loaded
    // once and shared by many conversions.
    catalog own_catalog;
    const catalog* catalogs = &own_catalog;

    // Told each time the progress figure is computed.
    std::function<void(int percent, long long pos, long long size)> on_progress;

    // The input's size, for the percentage (-1 when it has none: a pipe).
    long long input_size = -1;
    // The caller's stop flag: a key wait ends when it is set.
    const std::atomic<int>* stop = nullptr;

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
void con_wait_key(console_state& cv);

// One row of the virtual screen as text, trailing blanks removed.
std::string_view screen_row_text(const console_state& cv, int row, char* buf, int size);

void presenter_set_mode(console_state& cv, presenter_mode mode);
presenter_mode presenter_active_mode(console_state& cv);
// Called after the status line was drawn or its percentage rewritten.
void present_status(console_state& cv);
// Called by the fatal display: message is the text shown for the error (the
// catalog's, or the error table's description and mnemonic when it has none).
void present_fatal(console_state& cv, const char* message);
// Ends the status line at the end of a run (terminal only).
void present_finish(console_state& cv);
// Prints a warning line on standard error (every mode but silent).
void present_warning(console_state& cv, const char* text);
// Whether the fatal display should wait for a key.
bool presenter_waits_for_key(console_state& cv);

// Shows the catalog text of the code with the continue prompt and waits for a
// key when someone can press one. Returns the message shown for the error:
// the catalog's text, else the error table's description and mnemonic.
std::string fatal_error_screen(console_state& cv, const run_state& run, int16_t code);

}  // namespace qx2wk1::detail
