// The worksheet writer: writer state, cells, row assembly, command handlers,
// set-up and the WK1 file itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "colmap/colmap.h"
#include "model/model.h"

constexpr int16_t WK_LAST_ROW = 8190;  // rows above are not written
constexpr int16_t WK_LAST_COL = 255;   // columns above are not written
constexpr int16_t WK_ROW_CAP = 8191;   // the row counter stops growing here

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

// The worksheet formats the cells can go to.
enum class sheet_format : uint8_t { wk1, xlsx, csv };

enum class cell_kind : uint8_t { integer, number, label };

// One cell as row assembly produces it, whatever the format: its place, its
// value or label bytes (the writer's prefix included), and the WK1 format
// byte (bit 7 protection, bits 4-6 the kind, bits 0-3 the decimals).
struct sheet_cell {
    int32_t row;
    int16_t col;
    cell_kind kind;
    uint8_t format;
    int16_t ivalue;
    double dvalue;
    const unsigned char* label;  // label bytes, prefix first
    size_t label_len;
    size_t prefix_len;  // bytes of the prefix: "' " or "\""
};

struct writer_ctx;

// Where the cells go: one sink per format. It takes the cells in the order
// they come, then the finished column widths at the end.
class cell_sink {
public:
    virtual ~cell_sink() = default;
    virtual void put(writer_ctx& cv, const sheet_cell& cell) = 0;
    // Writes the finished sheet to the output stream.
    virtual void finish(writer_ctx& cv) = 0;
};

std::unique_ptr<cell_sink> make_wk1_sink();
std::unique_ptr<cell_sink> make_xlsx_sink(writer_ctx& cv);
std::unique_ptr<cell_sink> make_csv_sink(writer_ctx& cv);

// The writer's part of a conversion.
struct writer_ctx : colmap_ctx {
    // The sink of the format being written (WK1 unless set up otherwise),
    // and the limits of its sheet: cells past them are only counted.
    std::unique_ptr<cell_sink> sink;
    sheet_format format = sheet_format::wk1;
    int32_t sheet_last_row = WK_LAST_ROW;
    int16_t sheet_last_col = WK_LAST_COL;
    int32_t row_cap = WK_ROW_CAP;       // where the row counter stops growing
    std::string sheet_name = "Sheet1";  // the XLSX sheet's name and title
    std::string label_bytes;            // the label being put together
    // Set by the first 'z' (and at start): the next paragraph start adds no rows.
    int16_t skip_para_space = 1;

    // Cells that were not written because they lay past the worksheet:
    // counted by row (past row 8190; a cell past both limits counts here) and
    // by column (past column 255).
    long wk_rows_dropped = 0;
    long wk_cols_dropped = 0;
    long wk_cells_written = 0;
    // The highest row and column of a cell written so far (-1 before any).
    int32_t wk_top_row = -1;
    int16_t wk_top_col = -1;

    // The cell spool: a private temporary file in spool_dir, without a name.
    FILE* wk_temp_file = nullptr;
    std::string spool_dir = "/tmp";

    // The values the two settings were given (none when unset).
    std::optional<std::string> insert_value;  // text inserted at entry fields
    std::optional<std::string> switch_value;  // "OFF" keeps every cell protected

    // The bytes of a hexadecimal setting value are built here: a value of at
    // most 30 characters gives at most 14 bytes.
    unsigned char hex_buffer[SETTING_TEXT_SIZE / 2] = {};

    writer_ctx();
    ~writer_ctx();
};

// A private temporary file in the spool folder, without a name on disk.
FILE* wk_nameless_stream(writer_ctx& cv);

// The width of a column in characters, as the COLW1 record gives it: the
// text width plus 2; columns without an extent keep the start width.
int wk_column_width(const writer_ctx& cv, int c);

// WK1 file writer.
int16_t wk_open_temp(writer_ctx& cv);
int16_t wk_close_temp(writer_ctx& cv);
int16_t wk_fwrite(writer_ctx& cv, const void* text, size_t count);
int16_t wk_putchar(writer_ctx& cv, int byte);
int16_t wk_putword(writer_ctx& cv, int16_t value);
int16_t out_putword(writer_ctx& cv, int16_t value);
int16_t output_file_header(writer_ctx& cv);
int16_t output_file_end(writer_ctx& cv);
uint8_t wk_format_byte(writer_ctx& cv, wk_cell* cell);
int16_t wk_number_cell(writer_ctx& cv, wk_cell* cell);
int16_t wk_integer_cell(writer_ctx& cv, wk_cell* cell);
int16_t wk_label_cell(writer_ctx& cv, int16_t start, int16_t count);
int16_t wk_flush_pending_char(writer_ctx& cv, int16_t force);
int16_t wk_write_output(writer_ctx& cv);
// Closes the cell spool if it is still open (every exit path).
void wk_discard_temp(writer_ctx& cv);
// True when the switch setting's text is exactly "OFF".
bool wk_switch_off(writer_ctx& cv);

// Row assembly.
void wk_append_text(writer_ctx& cv, const char* text);
void wk_append_char(writer_ctx& cv, unsigned char c);
void wk_append_string(writer_ctx& cv, const char* text);
void wk_emit_line(writer_ctx& cv, int16_t force);
void wk_scan_numbers(writer_ctx& cv, wk_row* row);
int16_t wk_finish_number(writer_ctx& cv, wk_cell* cell, wk_numtext* acc, wk_row* row);
void wk_reset_line(writer_ctx& cv);
void wk_reset_row(writer_ctx& cv);

// Writer command handlers (table 1). The reader reaches them with its view
// of the conversion, which is always a writer's conversion: the entry turns
// it back into the writer's view.
template <int (*F)(writer_ctx&, command_args_rec*)>
int as_writer_handler(reader_ctx& cv, command_args_rec* args) {
    return F(static_cast<writer_ctx&>(cv), args);
}
void wk_register_handlers(writer_ctx& cv);
void wk_para_space(writer_ctx& cv);
int wk_stpara(writer_ctx& cv, command_args_rec* args);
int wk_center(writer_ctx& cv, command_args_rec* args);
int wk_table(writer_ctx& cv, command_args_rec* args);
int wk_tbadv(writer_ctx& cv, command_args_rec* args);
int wk_first_tab(writer_ctx& cv, command_args_rec* args);
int wk_ndline(writer_ctx& cv, command_args_rec* args);
int wk_hyphen(writer_ctx& cv, command_args_rec* args);
int wk_zone(writer_ctx& cv, command_args_rec* args);
int wk_ndpara(writer_ctx& cv, command_args_rec* args);
int wk_ndpage(writer_ctx& cv, command_args_rec* args);
int wk_entry(writer_ctx& cv, command_args_rec* args);
int wk_append_text(writer_ctx& cv, command_args_rec* args);  // the text command '9'
int wk_nddoc(writer_ctx& cv, command_args_rec* args);
int16_t wk_finish(writer_ctx& cv);
// Builds the column map when a command needs it before the first 'z'.
void wk_prepare_map(writer_ctx& cv);

// Chooses the format the cells go to, and its sheet's limits (before
// tr_pre_process).
void wk_set_format(writer_ctx& cv, sheet_format format);

// Set-up and character translation.
void tr_pre_process(writer_ctx& cv);
void wk_init_state(writer_ctx& cv);
// Fills the setting from its value (null when not set).
void wk_read_setting(writer_ctx& cv, env_setting* setting, const char* value);
int16_t is_hex_value(const char* text);
int16_t hex_byte_count(const char* text);
unsigned char* a2h(writer_ctx& cv, const char* text);
int16_t wk_translate_char(writer_ctx& cv, unsigned char c);
