// The text-mode console: an 80 x 25 virtual screen of (character, attribute)
// cells written by the con_ and vid_ operations, and a presenter that shows
// what matters of it on standard error.
#pragma once
#include <cstdint>
#include <string_view>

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
extern video_state video;
extern uint16_t con_attr;

// Video layer.
int16_t vid_set_cursor(int16_t row, int16_t col);
int16_t vid_get_cursor(int16_t* row, int16_t* col);
int16_t vid_cursor_shape(int16_t hide, int16_t start, int16_t end);
void vid_write_cells(uint16_t fg, uint16_t bg, unsigned char ch, int16_t count);
int16_t vid_query(int16_t* mode, int16_t* cols, int16_t* page);

// Console operations.
void con_open();
void con_close();
void con_goto(int16_t row, int16_t col);
void con_puts(const char* text);
void con_putc(char c);
void con_bright();
void con_normal();
void con_wait_key();

// One row of the virtual screen as text, trailing blanks removed.
std::string_view screen_row_text(int row, char* buf, int size);

// How the screen reaches the user.
enum presenter_mode {
    PRESENT_AUTO,      // decide from whether standard error / input are terminals
    PRESENT_TERMINAL,  // draw the status line and refresh it in place
    PRESENT_PLAIN,     // no status line; a fatal error prints one line
    PRESENT_SILENT,    // nothing at all (tests)
};
void presenter_set_mode(presenter_mode mode);
presenter_mode presenter_active_mode();
// Called after the status line was drawn or its percentage rewritten.
void present_status();
// Called by the fatal display: message is the text shown for the error (the
// catalog's, or the error table's description and mnemonic when it has none).
void present_fatal(const char* message);
// Ends the status line at the end of a run (terminal only).
void present_finish();
// Prints a warning line on standard error (every mode but silent).
void present_warning(const char* text);
// Whether the fatal display should wait for a key.
bool presenter_waits_for_key();

void console_reset();
