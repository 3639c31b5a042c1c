// The worksheet writer: writer state, cells, row assembly, command handlers,
// set-up and the WK1 file itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "colmap/colmap.h"
#include "model/model.h"

struct command_args_rec;

constexpr int WK_LINE_MAX = 230;
constexpr int16_t WK_LAST_ROW = 8190;   // rows above are not written
constexpr int16_t WK_LAST_COL = 255;    // columns above are not written
constexpr int16_t WK_ROW_CAP = 8191;    // the row counter stops growing here

// wk_cell flags.
constexpr uint16_t CELL_DOUBLE = 0x0001;
constexpr uint16_t CELL_PERCENT = 0x0002;
constexpr uint16_t CELL_CURRENCY = 0x0004;
constexpr uint16_t CELL_THOUSANDS = 0x0008;
constexpr uint16_t CELL_OPEN_PAREN = 0x0010;
constexpr uint16_t CELL_CLOSE_PAREN = 0x0020;
constexpr uint16_t CELL_MINUS = 0x0040;
constexpr uint16_t CELL_PLUS = 0x0080;
constexpr uint16_t CELL_UNPROT = 0x0100;

// One recognised number of a line.
struct wk_cell {
    uint16_t flags;
    int16_t ivalue;
    double dvalue;
    int16_t decimals;
    int16_t width;
};

// The numbers found on one line.
struct wk_row {
    int16_t count;
    wk_cell cells[5];
};

// The accumulator of the number being read.
struct wk_numtext {
    int16_t active;
    int16_t split;
    char text[100];
    int16_t len;
    int16_t point;
    int16_t comma;
};

struct wk_state_rec {
    env_setting unprot_switch;
    int16_t row;
    int16_t col;
    int16_t char_width;
    int16_t char_half;
    unsigned char line[WK_LINE_MAX + 1];
    int16_t unprot;
    int16_t line_len;
    int16_t last_col;
    int16_t max_col;
    int16_t para_col;
    int16_t para_indent;
    unsigned char pend_char;
    int16_t pend_col;
    int16_t pend_unprot;
    int16_t indent;
    int16_t label_col;
    int16_t label_len;
    size_t tab_map_cap;
    tab_map_entry* tab_map;
    int16_t map_pending;
};
// The one writer state of the run.
extern wk_state_rec* wk_state;

// Set by the first 'z' (and at start): the next paragraph start adds no rows.
extern int16_t skip_para_space;

// Cells that were not written because they lay past the worksheet: counted
// by row (past row 8190; a cell past both limits counts here) and by column
// (past column 255).
extern long wk_rows_dropped;
extern long wk_cols_dropped;
// The highest row and column of a cell written so far (-1 before any).
extern int16_t wk_top_row;
extern int16_t wk_top_col;

// The cell spool: a private temporary file.
extern FILE* wk_temp_file;
extern std::string wk_temp_path;

// WK1 file writer.
int16_t wk_open_temp();
int16_t wk_close_temp();
int16_t wk_fwrite(const void* text, size_t count);
int16_t wk_putchar(int byte);
int16_t wk_putword(int16_t value);
int16_t out_putword(int16_t value);
int16_t output_file_header();
int16_t output_file_end();
uint8_t wk_format_byte(wk_cell* cell);
int16_t wk_number_cell(wk_cell* cell);
int16_t wk_integer_cell(wk_cell* cell);
int16_t wk_label_cell(int16_t start, int16_t count);
int16_t wk_flush_pending_char(int16_t force);
int16_t wk_write_output();
// Closes and removes the cell spool if it is still there (every exit path).
void wk_discard_temp();
// True when the switch setting's text is exactly "OFF".
bool wk_switch_off();
// Puts the file writer's globals back to their start values (closing and
// removing a spool that is still there); called by writer_reset().
void wk_file_reset();

// Row assembly.
void wk_append_text(const char* text);
void wk_append_char(unsigned char c);
void wk_append_string(const char* text);
void wk_emit_line(int16_t force);
void wk_scan_numbers(wk_row* row);
int16_t wk_finish_number(wk_cell* cell, wk_numtext* acc, wk_row* row);
void wk_reset_line();
void wk_reset_row();

// Writer command handlers (table 1).
void wk_register_handlers();
void wk_para_space();
int wk_stpara(command_args_rec* args);
int wk_center(command_args_rec* args);
int wk_table(command_args_rec* args);
int wk_tbadv(command_args_rec* args);
int wk_first_tab(command_args_rec* args);
int wk_ndline(command_args_rec* args);
int wk_hyphen(command_args_rec* args);
int wk_zone(command_args_rec* args);
int wk_ndpara(command_args_rec* args);
int wk_ndpage(command_args_rec* args);
int wk_entry(command_args_rec* args);
int wk_append_text(command_args_rec* args);  // the text command '9'
int wk_nddoc(command_args_rec* args);
int16_t wk_finish();
// Builds the column map when a command needs it before the first 'z'.
void wk_prepare_map();

// Set-up and character translation.
void tr_pre_process();
void wk_init_state();
void wk_read_setting(env_setting* setting, const char* name);
int16_t is_hex_value(const char* text);
int16_t hex_byte_count(const char* text);
unsigned char* a2h(const char* text);
int16_t wk_translate_char(unsigned char c);

void writer_reset();
