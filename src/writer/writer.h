// The worksheet writer: it acts on the commands the reader passes on, puts
// each cell position's text together in the line, and makes number cells or
// a label of it for the sink of the output format.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colmap/colmap.h"
#include "model/model.h"
#include "reader/commands.h"
#include "writer/formats.h"
#include "writer/numbers.h"
#include "writer/sink.h"

namespace qx2wk1::detail {

// Copies n bytes (sizeof(Word) <= n <= 2 * sizeof(Word)) in two moves of a
// word each, which overlap where n is shorter than both.
template <class Word>
inline void copy_two_words(unsigned char* out, const unsigned char* in, size_t n) {
    Word head;
    Word tail;
    std::memcpy(&head, in, sizeof head);
    std::memcpy(&tail, in + n - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + n - sizeof tail, &tail, sizeof tail);
}

// Copies n bytes, the usual few of a cell's text in two moves of four or
// eight bytes (a call to memcpy costs more than the copy for these).
inline void copy_short(unsigned char* out, const unsigned char* in, size_t n) {
    if (n >= 8 && n <= 16) {
        copy_two_words<uint64_t>(out, in, n);
    } else if (n >= 4 && n < 8) {
        copy_two_words<uint32_t>(out, in, n);
    } else {
        std::memcpy(out, in, n);
    }
}

constexpr int16_t LINE_ROOM = 230;  // characters a line holds before it spills into the next cell

// The writer's state in a conversion: the cursor (row and column), the line
// being put together, the character waiting for the cell after it, the
// label bookkeeping, the settings and the counts of the cells.
struct writer_state {
    // The cursor.
    int32_t row = 0;  // wider than 16 bits: the XLSX and CSV sheets go past 32767 rows
    int16_t col = 0;
    int16_t last_col = -1;  // the column of the row's last cell
    int16_t max_col = 0;    // the highest column any row reached
    int16_t para_col = 0;   // where the paragraph's later lines start
    int16_t para_indent = 0;
    int16_t indent = 0;  // spaces in front of a label in column 0

    // The line: its characters, whether it is open for entry, and whether it
    // reads as numbers so far.
    unsigned char line[LINE_ROOM + 1] = {};
    int16_t line_len = 0;
    int16_t unprot = 0;
    number_recognizer numbers;

    // A single-character line waits: a following number may take a "$" as
    // its currency format, a following label takes it in front of its text.
    unsigned char pend_char = 0;
    int16_t pend_col = -1;
    int16_t pend_unprot = 0;

    // The last label of the row: its column and length, for the widths of
    // labels that run on into later columns.
    int16_t label_col = -1;
    int16_t label_len = 0;

    // The run of text being appended: its characters so far and the previous
    // one.
    size_t run_index = 0;
    unsigned char run_prev = 0;

    // The tab stops of the PPD the last tab advance used, by number.
    const ppd_rec* tabs_of = nullptr;
    std::vector<const tab_stop*> tabs;

    // Set by the first zone (and at the start): the next paragraph start adds
    // no rows.
    bool skip_para_space = true;
    bool map_pending = true;  // the column map is still to be built

    // The two settings.
    env_setting unprot_switch = {};
    bool switch_off = false;                  // the switch is "OFF": every cell stays protected
    std::optional<std::string> insert_value;  // text inserted at entry fields
    std::optional<std::string> switch_value;  // "OFF" keeps every cell protected
    // The bytes of a hexadecimal setting value are built here: a value of at
    // most 30 characters gives at most 14 bytes.
    unsigned char hex_buffer[SETTING_TEXT_SIZE / 2] = {};

    // The output format and its limits: cells past them are only counted.
    const format_row* format = nullptr;
    int32_t last_row = 8190;
    int16_t last_sheet_col = 255;
    int32_t row_cap = 8191;
    bool column_widths = true;  // the format holds them: cells widen their columns
    std::unique_ptr<cell_sink> sink;

    // Cells not written because they lay past the sheet: counted by row (a
    // cell past both limits counts here) and by column.
    long rows_dropped = 0;
    long cols_dropped = 0;
    long cells_written = 0;
    // The highest row and column of a cell written so far (-1 before any).
    int32_t top_row = -1;
    int32_t top_col = -1;
};

// One writer at work: the parts of the conversion it acts on.
class sheet_writer final : public command_target {
public:
    sheet_writer(run_state& run, model_state& model, column_map& map, writer_state& state)
        : run_(run), model_(model), map_(map), w_(state) {}

    void on_paragraph_start(const command_args& a) override;
    void on_centred_line(const command_args& a) override;
    void on_table_paragraph(const command_args& a) override;
    void on_tab_advance(const command_args& a) override {
        prepare_map();
        emit_line(false);
        // The usual tab advance: to a stop of the PPD the last one used, in a
        // column past the first.
        const ppd_rec* p = model_.doc.current_ppd;
        const int16_t n = a.ints[0];
        if (n >= 1 && p != nullptr && w_.tabs_of == p && static_cast<size_t>(n) <= w_.tabs.size()) {
            const tab_stop* tab = w_.tabs[static_cast<size_t>(n - 1)];
            if (tab->work_pos[1] != 0) {
                w_.col = tab->work_pos[1];
                advance_col();
                return;
            }
        }
        move_to_tab(n);
    }
    void on_first_tab(const command_args& a) override;
    void on_line_end(const command_args& a) override;
    void on_hyphen(const command_args& a) override;
    void on_zone(const command_args& a) override;
    void on_paragraph_end(const command_args& a) override;
    void on_page_end(const command_args& a) override;
    void on_entry_field(const command_args& a) override;
    void on_document_end(const command_args& a) override;
    void on_text(const unsigned char* bytes, size_t n, bool run_start) override {
        take_text(bytes, n, run_start);
    }
    // A whole run, followed by a byte that ends a number (bytes[n]: the '['
    // after it in the input, or the NUL after a string).
    void on_run(const unsigned char* bytes, size_t n) override {
        // The usual run, a cell's text that is one plain number and the
        // first of the line, goes in as it is.
        if (w_.line_len == 0 && n > 0 && n <= static_cast<size_t>(LINE_ROOM) &&
            w_.numbers.read_plain_number(bytes, n)) {
            copy_short(w_.line, bytes, n);
            w_.line_len = static_cast<int16_t>(n);
            w_.run_index = n;
            w_.run_prev = bytes[n - 1];
            return;
        }
        take_text(bytes, n, true);
    }

    // Row assembly.
    void append_char(unsigned char c);
    void append_string(const char* text);
    // Appends a run of text as one piece (tests and the hyphen use it).
    void append_text(const char* text);
    // Writes the line as cells; force also writes a waiting character.
    void emit_line(bool force);
    void reset_line();
    void reset_row();

    // Cells.
    void number_cell(const line_number& n, bool as_integer);
    void label_cell(int16_t start, int16_t count);
    // Writes the waiting character as a label of its own when the cursor has
    // passed its column, or always with force.
    void flush_pending_char(bool force) {
        if (w_.pend_col != -1 && (force || w_.pend_col < w_.col)) write_pending_char();
    }

    // The extent and widths of the finished sheet, and the sink's finish.
    sheet_extent extent() const;
    void finish();

    // Builds the column map when a command needs it before the first zone.
    void prepare_map() {
        if (w_.map_pending) build_map_now();
    }

private:
    // The cursor to tab stop n of the current PPD (the line written).
    void move_to_tab(int16_t n);
    // Any run of text, or a piece of one (on_run takes a single plain
    // number itself).
    void take_text(const unsigned char* s, size_t len, bool run_start);
    void advance_col() { w_.col = std::max(w_.col, static_cast<int16_t>(w_.last_col + 1)); }
    void next_row();
    void raise_max_col();
    void build_map_now();
    void para_space();
    void spill_full_line();
    bool line_all_spaces() const;
    void trim_line();
    // The numbers of the line, after the rules for a waiting character;
    // 0 when the line is a label.
    int scan_numbers();
    uint8_t format_byte(const line_number& n) const;
    void write_pending_char();
    bool row_dropped();
    void send_cell(const sheet_cell& cell);
    void put_char(unsigned char c) {
        if (w_.line_len == 0) w_.numbers.reset();
        w_.numbers.feed(c);
        w_.line[w_.line_len++] = c;
    }
    // Appends one character of text, with the translation of the document's
    // character set; false when c is a space (which has rules of its own).
    bool append_translated(unsigned char c);

    run_state& run_;
    model_state& model_;
    column_map& map_;
    writer_state& w_;
};

// Chooses the format the cells go to, and its sheet's limits.
void set_format(writer_state& w, const format_row& format);
// Prepares the writer for a document: the column map's start state, the two
// settings read (the entry text into the model's document state).
void prepare_writer(writer_state& w, column_map& map, model_state& model, run_state& run);
// Fills the setting from its value (null when not set).
void read_setting(writer_state& w, env_setting* setting, const char* value, run_state& run);
bool is_hex_value(const char* text);
int16_t hex_byte_count(const char* text);
// The bytes of a "0x" value, in the state's buffer; a value longer than 30
// characters ends the run.
unsigned char* hex_bytes(writer_state& w, const char* text, run_state& run);

}  // namespace qx2wk1::detail
