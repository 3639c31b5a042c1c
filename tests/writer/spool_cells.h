// Test support for the writer: the states a writer works on, set up as at
// the start of a run, and a sink that keeps every cell it is given as the
// WK1 cell record would hold it.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colmap/colmap.h"
#include "model/model.h"
#include "reader/commands.h"
#include "support/fresh.h"
#include "writer/sink.h"
#include "writer/writer.h"

constexpr uint16_t OP_INTEGER = 0x000D;
constexpr uint16_t OP_NUMBER = 0x000E;
constexpr uint16_t OP_LABEL = 0x000F;

// One cell as its WK1 record has it.
struct spooled_cell {
    uint16_t op;
    uint8_t fmt;
    int col;
    int row;
    double value;      // INTEGER and NUMBER
    std::string text;  // LABEL: prefix and characters, without the closing 0x00
};

// Keeps the cells it is given, and the extent it was finished with.
class capture_sink final : public cell_sink {
public:
    capture_sink(std::vector<spooled_cell>& cells, std::vector<sheet_extent>& finished)
        : cells_(cells), finished_(finished) {}

    void put(const sheet_cell& cell) override {
        spooled_cell c{OP_LABEL, cell.format, cell.col, cell.row, 0.0, ""};
        switch (cell.kind) {
            case cell_kind::integer:
                c.op = OP_INTEGER;
                c.value = cell.ivalue;
                break;
            case cell_kind::number:
                c.op = OP_NUMBER;
                c.value = cell.dvalue;
                break;
            case cell_kind::label:
                c.text.assign(cell.prefix);
                cell.append_body(c.text);
                break;
        }
        cells_.push_back(c);
    }
    void finish(const sheet_extent& extent) override { finished_.push_back(extent); }

private:
    std::vector<spooled_cell>& cells_;
    std::vector<sheet_extent>& finished_;
};

// What a writer works on: the run, the document model, the column map and
// its own state, with the cells going to a capture sink.
struct writer_states {
    run_state run;
    model_state model;
    column_map columns;
    writer_state w;
    sheet_writer writer{run, model, columns, w};
    std::vector<spooled_cell> cells;
    std::vector<sheet_extent> finished;

    writer_states() {
        set_format(w, format_at(0));
        w.sink = std::make_unique<capture_sink>(cells, finished);
    }
    writer_states(const writer_states&) = delete;
    writer_states& operator=(const writer_states&) = delete;
};

// The writer set up as at the start of a run, with both settings unset
// unless a test sets them before calling setup_writer().
class WriterTest : public ::testing::Test {
protected:
    writer_states states;
    run_state& run = states.run;
    model_state& model = states.model;
    doc_state_rec& doc = model.doc;
    column_map& columns = states.columns;
    writer_state& w = states.w;
    sheet_writer& writer = states.writer;
    command_args args;

    void setup_writer() { prepare_writer(w, columns, model, run); }

    // Every cell written so far.
    const std::vector<spooled_cell>& spool_cells() const { return states.cells; }

    // The line being put together.
    std::string line() const {
        return std::string(reinterpret_cast<const char*>(w.line), static_cast<size_t>(w.line_len));
    }

    // A font and PPDs built in code, as the profile parser would make them.
    font_rec* add_font(int16_t id, int16_t col_width) { return add_font(model, id, col_width); }
    static font_rec* add_font(model_state& into, int16_t id, int16_t col_width) {
        font_rec* f = new_font(into);
        f->id = id;
        f->col_width = col_width;
        return f;
    }
    ppd_rec* add_ppd(int16_t id, int16_t type, int16_t first, int16_t left) {
        ppd_rec* p = new_ppd(model);
        p->id = id;
        p->type = type;
        p->first_line_margin[1] = first;
        p->left_margin[1] = left;
        if (id > doc.max_ppd_id) doc.max_ppd_id = id;
        return p;
    }
    // Appends a tab stop to the newest PPD: kind, position, width (extra[0])
    // and, for decimal tabs, the characters before the point (align[0]).
    tab_stop* add_tab(uint8_t kind, int16_t pos, int16_t width, int16_t before = 0, int16_t decimals = -1) {
        tab_spec s{};
        s.kind = kind;
        s.pos[0] = pos;
        s.pos[1] = pos;
        s.extra[0] = s.extra[1] = width;
        s.align[0] = s.align[1] = before;
        s.decimal[0] = s.decimal[1] = decimals;
        tab_stop* t = new_tab_stop(model, s);
        doc.ppd_list->tab_count++;
        return t;
    }

    // Runs a writer handler as the reader passes the command on.
    using handler = void (sheet_writer::*)(const command_args&);
    void cmd(handler h) { (writer.*h)(args); }
    // A run of text, as the reader passes it on.
    void text(const char* s) { writer.append_text(s); }
    // A paragraph command with its PPD, which becomes the current one.
    void para(handler h, ppd_rec* p) {
        args.target = p;
        (writer.*h)(args);
        doc.current_ppd = p;
    }
    void tab(int16_t n) {
        args.ints[0] = n;
        writer.on_tab_advance(args);
    }
};
