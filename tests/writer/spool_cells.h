// Test support for the writer: a fixture with the writer set up, and a reader
// of the cell records written to the spool so far.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/model.h"
#include "reader/reader.h"
#include "support/fresh.h"
#include "writer/writer.h"

constexpr uint16_t OP_INTEGER = 0x000D;
constexpr uint16_t OP_NUMBER = 0x000E;
constexpr uint16_t OP_LABEL = 0x000F;

// One cell record as it stands in the spool.
struct spooled_cell {
    uint16_t op;
    uint8_t fmt;
    int col;
    int row;
    double value;      // INTEGER and NUMBER
    std::string text;  // LABEL: prefix and characters, without the closing 0x00
};

// Every record in the spool so far; the spool's position is left at its end.
inline std::vector<spooled_cell> spool_cells(writer_ctx& cv) {
    std::vector<spooled_cell> cells;
    std::fflush(cv.wk_temp_file);
    long end = std::ftell(cv.wk_temp_file);
    std::string bytes(static_cast<size_t>(end), '\0');
    std::fseek(cv.wk_temp_file, 0, SEEK_SET);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), cv.wk_temp_file);
    std::fseek(cv.wk_temp_file, 0, SEEK_END);
    bytes.resize(got);
    auto u8 = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    auto word = [&](size_t at) { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); };
    for (size_t at = 0; at + 4 <= bytes.size();) {
        uint16_t op = word(at);
        size_t len = word(at + 2);
        size_t body = at + 4;
        spooled_cell c{op, u8(body), word(body + 1), word(body + 3), 0.0, ""};
        if (op == OP_INTEGER) {
            c.value = static_cast<int16_t>(word(body + 5));
        } else if (op == OP_NUMBER) {
            uint64_t bits = 0;
            for (int k = 7; k >= 0; k--) bits = bits << 8 | u8(body + 5 + static_cast<size_t>(k));
            std::memcpy(&c.value, &bits, sizeof c.value);
        } else if (op == OP_LABEL) {
            c.text = bytes.substr(body + 5, len - 6);
        }
        cells.push_back(c);
        at = body + len;
    }
    return cells;
}

// The writer set up as at the start of a run, with both settings unset
// unless a test sets them before calling setup_writer().
class WriterTest : public FreshState {
protected:
    void SetUp() override {
        FreshState::SetUp();
        std::memset(&command_args, 0, sizeof command_args);
    }
    void setup_writer() { tr_pre_process(cv); }

    // A font and PPDs built in code, as the profile parser would make them.
    font_rec* add_font(int16_t id, int16_t col_width) { return add_font(cv, id, col_width); }
    static font_rec* add_font(model_ctx& cv, int16_t id, int16_t col_width) {
        new_font(cv);
        font_rec* f = cv.doc_state->font_list;
        f->id = id;
        f->col_width = col_width;
        return f;
    }
    ppd_rec* add_ppd(int16_t id, int16_t type, int16_t first, int16_t left) {
        new_ppd(cv);
        ppd_rec* p = doc_state->ppd_list;
        p->id = id;
        p->type = type;
        p->first_line_margin[1] = first;
        p->left_margin[1] = left;
        if (id > doc_state->max_ppd_id) doc_state->max_ppd_id = id;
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
        tab_stop* t = new_tab_stop(cv, &s);
        doc_state->ppd_list->tab_count++;
        return t;
    }

    // Runs a writer handler as the reader forwards it.
    void cmd(int (*handler)(writer_ctx&, command_args_rec*)) { handler(cv, &command_args); }
    void text(const char* s) {
        command_args.strings[0] = const_cast<char*>(s);
        wk_append_text(cv, &command_args);
        command_args.strings[0] = nullptr;
    }
    void para(int (*handler)(writer_ctx&, command_args_rec*), ppd_rec* p) {
        command_args.target = p;
        handler(cv, &command_args);
        doc_state->current_ppd = p;
    }
    void tab(int16_t n) {
        command_args.ints[0] = n;
        wk_tbadv(cv, &command_args);
    }
};
