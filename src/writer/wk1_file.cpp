// The WK1 file itself: cell records go to a private spool file while the
// document is read; at the end the header (whose extent and column widths are
// only known then) is written to the output, followed by the spooled cells.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "colmap/colmap.h"
#include "driver/errors.h"
#include "model/model.h"
#include "model/services.h"
#include "writer/writer.h"

long wk_rows_dropped = 0;
long wk_cols_dropped = 0;
int16_t wk_top_row = -1;
int16_t wk_top_col = -1;
FILE* wk_temp_file = nullptr;
std::string wk_temp_path;

static constexpr size_t COPY_BUFFER_SIZE = 12000;

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

// ---------------------------------------------------------------------------
// The spool file.

int16_t wk_open_temp() {
    wk_discard_temp();
    const char* dir = std::getenv("TMPDIR");
    std::string templ = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    if (templ.back() != '/') templ += '/';
    templ += "qx2wk1-cells-XXXXXX";
    int fd = mkstemp(templ.data());
    if (fd < 0) {
        report_error(SEV_FATAL, "wk_open_temp", ERR_BADFIL);
        return ERR_BADFIL;
    }
    // The name is kept before the stream exists, so that every exit path
    // can remove the file.
    wk_temp_path = templ;
    wk_temp_file = fdopen(fd, "w+b");
    if (wk_temp_file == nullptr) {
        close(fd);
        wk_discard_temp();
        report_error(SEV_FATAL, "wk_open_temp", ERR_BADFIL);
    }
    return 0;
}

int16_t wk_close_temp() {
    // The stream is gone after fclose whether or not it succeeded.
    FILE* f = wk_temp_file;
    wk_temp_file = nullptr;
    if (f != nullptr) tr_fclose(f);
    return 0;
}

void wk_discard_temp() {
    if (wk_temp_file != nullptr) {
        std::fclose(wk_temp_file);
        wk_temp_file = nullptr;
    }
    if (!wk_temp_path.empty()) {
        unlink(wk_temp_path.c_str());
        wk_temp_path.clear();
    }
}

void wk_file_reset() {
    wk_discard_temp();
    wk_rows_dropped = 0;
    wk_cols_dropped = 0;
    wk_top_row = -1;
    wk_top_col = -1;
}

int16_t wk_fwrite(const void* text, size_t count) {
    if (count == 0) return 0;
    if (wk_temp_file == nullptr || std::fwrite(text, 1, count, wk_temp_file) != count)
        report_error(SEV_FATAL, "wk_fwrite", ERR_SYSTEM);
    return 0;
}

int16_t wk_putchar(int byte) {
    if (wk_temp_file == nullptr || std::fputc(byte, wk_temp_file) == EOF)
        report_error(SEV_FATAL, "wk_putchar", ERR_SYSTEM);
    return 0;
}

int16_t wk_putword(int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    wk_putchar(v & 0xFF);
    wk_putchar(v >> 8);
    return 0;
}

int16_t out_putword(int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    tr_putchar(v & 0xFF);
    tr_putchar(v >> 8);
    return 0;
}

bool wk_switch_off() {
    const char* text = wk_state->unprot_switch.text;
    return strnlen(text, SETTING_TEXT_SIZE) == 3 && std::memcmp(text, "OFF", 3) == 0;
}

// ---------------------------------------------------------------------------
// The header.

static void out_byte(int b) { tr_putchar(b & 0xFF); }

static void out_zeros(int count) {
    static const unsigned char zeros[256] = {};
    while (count > 0) {
        const int part = std::min(count, 256);
        tr_fwrite(zeros, static_cast<size_t>(part));
        count -= part;
    }
}

static void out_record(int opcode, int length) {
    out_putword(i16(opcode));
    out_putword(i16(length));
}

// An undefined range: start column 0xFFFF, row 0, end column 0xFFFF, row 0.
static void out_empty_ranges(int count) {
    static const unsigned char range[8] = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    for (int k = 0; k < count; ++k) tr_fwrite(range, sizeof range);
}

static void out_words(std::initializer_list<int> words) {
    for (int w : words) out_putword(i16(w));
}

// The last column of the sheet: the highest column used, and at least every
// column a cell was written in; WK1 holds no column above 255.
static int16_t header_last_col() {
    int c = std::max<int>(wk_state->max_col, wk_top_col);
    return i16(std::clamp(c, 0, static_cast<int>(WK_LAST_COL)));
}

// The last row: the row counter minus 1 within 0 to 8190, and at least
// every row a cell was written in.
static int16_t header_last_row() {
    int r = std::clamp(wk_state->row - 1, 0, static_cast<int>(WK_LAST_ROW));
    return i16(std::max<int>(r, wk_top_row));
}

// The COLW1 width byte: the text width plus 2; columns without an extent
// keep the start width 5.
static int column_width_byte(int c) {
    if (c >= SHEET_COLUMNS) return 7;
    return std::clamp(sheet_columns[c].width + 2, 0, 255);
}

int16_t output_file_header() {
    const int16_t last_col = header_last_col();
    const int16_t last_row = header_last_row();
    const int columns = last_col + 1;

    out_record(0x0000, 2);  // BOF
    out_words({0x0406});
    out_record(0x0006, 8);  // RANGE
    out_words({0, 0, last_col, last_row});
    out_record(0x0096, 6 * columns);  // CPI
    for (int c = 0; c < columns; ++c) out_words({c, 0, last_row});
    out_record(0x002F, 1);  // CALCCOUNT
    out_byte(0x01);
    out_record(0x0002, 1);  // CALCMODE
    out_byte(0xFF);
    out_record(0x0003, 1);  // CALCORDER
    out_byte(0x00);
    out_record(0x0004, 1);  // SPLIT
    out_byte(0x00);
    out_record(0x0005, 1);  // SYNC
    out_byte(0xFF);
    out_record(0x0007, 32);  // WINDOW1
    out_words({0, 0});
    out_byte(0x71);
    out_byte(0x00);
    out_words({9, 8, 20, 0, 0, 0, 0, 0, 0, 4, 4, 72, 0});
    for (int c = 0; c < columns; ++c) {  // COLW1
        out_record(0x0008, 3);
        out_putword(i16(c));
        out_byte(column_width_byte(c));
    }
    out_record(0x0064, 32);  // HIDCOL
    out_zeros(32);
    out_record(0x0018, 25);  // TABLE
    out_byte(0x00);
    out_empty_ranges(3);
    out_record(0x0019, 25);  // QRANGE
    out_empty_ranges(3);
    out_byte(0x00);
    out_record(0x001A, 8);  // PRANGE
    out_empty_ranges(1);
    out_record(0x0030, 1);  // UNFORMATTED
    out_byte(0x00);
    out_record(0x001C, 8);  // FRANGE
    out_empty_ranges(1);
    out_record(0x001B, 8);  // SRANGE
    out_empty_ranges(1);
    out_record(0x001D, 9);  // KRANGE
    out_empty_ranges(1);
    out_byte(0x00);
    out_record(0x0023, 9);  // KRANGE2
    out_empty_ranges(1);
    out_byte(0x00);
    out_record(0x0067, 25);  // RRANGES
    out_empty_ranges(3);
    out_byte(0x00);
    out_record(0x0069, 40);  // MATRIXRANGES
    out_empty_ranges(5);
    out_record(0x0020, 16);  // HRANGE
    out_empty_ranges(2);
    out_record(0x0066, 16);  // PARSERANGES
    out_empty_ranges(2);
    out_record(0x0024, 1);  // PROTEC
    out_byte(0x00);
    out_record(0x0025, 242);  // FOOTER
    out_zeros(242);
    out_record(0x0026, 242);  // HEADER
    out_zeros(242);
    out_record(0x0027, 40);  // SETUP
    out_zeros(40);
    out_record(0x0028, 10);  // MARGINS
    out_words({4, 76, 66, 2, 2});
    out_record(0x0029, 1);  // LABELFMT
    out_byte(0x27);
    out_record(0x002A, 16);  // TITLES
    out_empty_ranges(2);
    out_record(0x002D, 439);  // GRAPH
    out_empty_ranges(13);
    static const unsigned char graph_types[9] = {0x04, 0x00, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03};
    tr_fwrite(graph_types, sizeof graph_types);
    out_zeros(320);
    static const unsigned char graph_tail[6] = {0x71, 0x71, 0x01, 0x00, 0x00, 0x00};
    tr_fwrite(graph_tail, sizeof graph_tail);
    return 0;
}

int16_t output_file_end() {
    wk_putword(0x0001);
    wk_putword(0x0000);
    return 0;
}

// ---------------------------------------------------------------------------
// Cell records.

// One record being put together; it reaches the spool in one piece, or not
// at all when its column lies beyond the worksheet.
struct cell_bytes {
    std::string bytes;
    void byte(int b) { bytes.push_back(static_cast<char>(b & 0xFF)); }
    void word(int16_t w) {
        const auto v = static_cast<uint16_t>(w);
        byte(v & 0xFF);
        byte(v >> 8);
    }
};

// A row past the last one the worksheet holds: nothing of the cell happens.
static bool row_dropped() {
    if (wk_state->row <= WK_LAST_ROW) return false;
    ++wk_rows_dropped;
    return true;
}

// Sends the record to the spool unless its column lies past column 255 (or
// has wrapped negative); such a cell is only counted.
static void send_cell(const cell_bytes& rec) {
    const int16_t col = wk_state->col;
    if (col < 0 || col > WK_LAST_COL) {
        ++wk_cols_dropped;
        return;
    }
    wk_fwrite(rec.bytes.data(), rec.bytes.size());
    wk_top_row = std::max(wk_top_row, wk_state->row);
    wk_top_col = std::max(wk_top_col, col);
}

uint8_t wk_format_byte(wk_cell* cell) {
    if (cell->decimals > 15) cell->decimals = 15;
    unsigned base;
    if (cell->flags & CELL_PERCENT)
        base = 0xB0;
    else if (cell->flags & CELL_CURRENCY)
        base = 0xA0;
    else if (cell->flags & (CELL_THOUSANDS | CELL_CLOSE_PAREN))
        base = 0xC0;
    else
        base = 0x80;
    auto format = static_cast<uint8_t>(base + static_cast<unsigned>(cell->decimals));
    if ((cell->flags & CELL_UNPROT) && !wk_switch_off()) format &= 0x7F;
    return format;
}

// Negative when exactly one of the minus sign and the closing parenthesis
// was seen.
static bool cell_negative(const wk_cell* cell) {
    return ((cell->flags & CELL_MINUS) != 0) != ((cell->flags & CELL_CLOSE_PAREN) != 0);
}

// The common part of the number and integer records, up to the value.
static void begin_value_cell(cell_bytes* rec, wk_cell* cell, int opcode, int length) {
    widen_column(cell->width);
    rec->word(i16(opcode));
    rec->word(i16(length));
    rec->byte(wk_format_byte(cell));
    rec->word(wk_state->col);
    if (wk_state->label_col != -1) record_label_span(wk_state->col);
    wk_state->last_col = wk_state->col;
    rec->word(wk_state->row);
}

int16_t wk_number_cell(wk_cell* cell) {
    if (row_dropped()) return 0;
    cell_bytes rec;
    begin_value_cell(&rec, cell, 0x000E, 13);
    if (cell_negative(cell)) cell->dvalue = -cell->dvalue;
    uint64_t bits;
    static_assert(sizeof bits == sizeof cell->dvalue);
    std::memcpy(&bits, &cell->dvalue, sizeof bits);
    for (int k = 0; k < 8; ++k) rec.byte(static_cast<int>((bits >> (8 * k)) & 0xFF));
    send_cell(rec);
    return 0;
}

int16_t wk_integer_cell(wk_cell* cell) {
    if (row_dropped()) return 0;
    cell_bytes rec;
    begin_value_cell(&rec, cell, 0x000D, 7);
    if (cell_negative(cell)) cell->ivalue = i16(-cell->ivalue);
    rec.word(cell->ivalue);
    send_cell(rec);
    return 0;
}

int16_t wk_label_cell(int16_t start, int16_t count) {
    if (count < 1) return 0;
    if (row_dropped()) return 0;
    const unsigned char* text = wk_state->line + start;

    // A line of dashes or of underscores is right-aligned, so that it fills
    // the cell; every other label is left-aligned.
    const bool dashes = std::all_of(text, text + count, [](unsigned char ch) { return ch == '-'; });
    const bool underscores = std::all_of(text, text + count, [](unsigned char ch) { return ch == '_'; });
    const char* prefix = (dashes || underscores) ? "\"" : "' ";
    const int16_t prefix_len = i16(std::strlen(prefix));

    advance_col();
    const int16_t col = wk_state->col;
    const bool with_pending = wk_state->pend_col == col;
    const bool with_indent = !with_pending && col == 0 && wk_state->indent > 0;
    int16_t body = i16(count + prefix_len + 6);
    if (with_pending)
        body = i16(body + 2);
    else if (with_indent)
        body = i16(body + wk_state->indent);

    cell_bytes rec;
    rec.word(0x000F);
    rec.word(body);
    rec.byte(!wk_switch_off() && wk_state->unprot != 0 ? 0x7F : 0xFF);
    rec.word(col);
    rec.word(wk_state->row);
    rec.bytes.append(prefix);
    if (with_pending) {
        rec.byte(wk_state->pend_char);
        rec.byte(' ');
    } else if (with_indent) {
        rec.bytes.append(static_cast<size_t>(wk_state->indent), ' ');
    }
    rec.bytes.append(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
    rec.byte(0x00);
    send_cell(rec);

    if (wk_state->label_col != -1) record_label_span(col);
    wk_state->last_col = col;
    wk_state->label_len = i16(body - 6);
    if (with_pending) {
        wk_state->label_len = i16(wk_state->label_len + 2);
        wk_state->pend_col = -1;
    }
    wk_state->label_col = col;
    return 0;
}

int16_t wk_flush_pending_char(int16_t force) {
    if (wk_state->pend_col == -1) return 0;
    if (wk_state->pend_col >= wk_state->col && force == 0) return 0;

    const int16_t saved_col = wk_state->col;
    const int16_t saved_unprot = wk_state->unprot;
    const unsigned char saved_first = wk_state->line[0];

    wk_state->pend_col = std::max(wk_state->pend_col, i16(wk_state->last_col + 1));
    wk_state->col = wk_state->pend_col;
    wk_state->unprot = wk_state->pend_unprot;
    wk_state->line[0] = wk_state->pend_char;
    wk_state->pend_col = -1;
    wk_label_cell(0, 1);

    wk_state->col = saved_col;
    advance_col();
    wk_state->unprot = saved_unprot;
    wk_state->line[0] = saved_first;
    return 0;
}

// ---------------------------------------------------------------------------
// The final output step.

int16_t wk_write_output() {
    fit_label_spans();
    output_file_end();
    wk_close_temp();

    // A spool that cannot be reopened leaves the output with the header
    // only. The reopened stream is the spool stream again, so that a fatal
    // end on the way still closes and removes it.
    wk_temp_file = std::fopen(wk_temp_path.c_str(), "rb");
    output_file_header();
    auto* buffer = static_cast<unsigned char*>(tr_malloc(COPY_BUFFER_SIZE));
    if (wk_temp_file != nullptr) {
        size_t got;
        while ((got = std::fread(buffer, 1, COPY_BUFFER_SIZE, wk_temp_file)) > 0) tr_fwrite(buffer, got);
        wk_close_temp();
    }
    tr_free(&buffer);
    wk_discard_temp();
    return 0;
}
