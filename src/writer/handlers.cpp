// The writer's command handlers (dispatch table 1): they decide when a line
// is emitted as cells, which column the next text goes to, when a worksheet
// row ends and how many empty rows separate paragraphs.
#include <cstring>

#include "driver/dispatch.h"
#include "driver/errors.h"
#include "model/model.h"
#include "reader/reader.h"
#include "writer/writer.h"

void wk_register_handlers() {
    tr_dispatch_register(WRITER_TABLE, 'p', wk_stpara);
    tr_dispatch_register(WRITER_TABLE, 'c', wk_center);
    tr_dispatch_register(WRITER_TABLE, 'e', wk_table);
    tr_dispatch_register(WRITER_TABLE, 'b', wk_tbadv);
    tr_dispatch_register(WRITER_TABLE, 'T', wk_first_tab);
    tr_dispatch_register(WRITER_TABLE, 'R', wk_ndline);
    tr_dispatch_register(WRITER_TABLE, 'H', wk_hyphen);
    tr_dispatch_register(WRITER_TABLE, 'z', wk_zone);
    tr_dispatch_register(WRITER_TABLE, 'N', wk_ndpara);
    tr_dispatch_register(WRITER_TABLE, 'n', wk_ndpage);
    tr_dispatch_register(WRITER_TABLE, 'E', wk_entry);
    tr_dispatch_register(WRITER_TABLE, '9', static_cast<writer_handler>(wk_append_text));
    tr_dispatch_register(WRITER_TABLE, 'Z', wk_nddoc);
}

// The next worksheet row. The counter stops at its cap, so that a long
// document never brings rows back with wrapped numbers.
static void next_row() {
    if (wk_state->row < WK_ROW_CAP) wk_state->row = static_cast<int16_t>(wk_state->row + 1);
}

static void raise_max_col() {
    if (wk_state->col > wk_state->max_col) wk_state->max_col = wk_state->col;
}

// Defaults the margins, fixes the character width from the base font and
// lays out the column map.
static void build_map_now() {
    fill_default_margins();
    font_rec* base = doc_state->base_font;
    int16_t w = base != nullptr ? base->col_width : 7;
    if (w < 2 || w > 24) w = 7;
    wk_state->char_width = w;
    wk_state->char_half = static_cast<int16_t>(w / 2);
    build_column_map();
    wk_state->map_pending = 0;
}

void wk_prepare_map() {
    if (wk_state->map_pending != 0) build_map_now();
}

void wk_para_space() {
    if (skip_para_space != 0) {
        skip_para_space = 0;
        return;
    }
    for (int k = 3; k < doc_state->line_advance && wk_state->row < WK_ROW_CAP; k += 2) next_row();
    wk_reset_row();
}

// The two margins the paragraph commands use (0 for a missing PPD).
static int16_t first_margin(const ppd_rec* p) { return p != nullptr ? p->first_line_margin[1] : 0; }
static int16_t left_margin(const ppd_rec* p) { return p != nullptr ? p->left_margin[1] : 0; }

int wk_stpara(command_args_rec* args) {
    wk_prepare_map();
    int16_t f = first_margin(args->target);
    int16_t l = left_margin(args->target);
    wk_para_space();
    wk_state->col = nearest_column(f);
    if (wk_state->col == 0) wk_state->indent = pos_to_char(f);
    // A hanging first line: the later lines start at the column at or after
    // the left margin, never left of it.
    wk_state->para_col = f < l ? column_at_or_after(l) : nearest_column(l);
    if (wk_state->para_col == 0) wk_state->para_indent = pos_to_char(l);
    return 0;
}

int wk_center(command_args_rec* args) {
    wk_prepare_map();
    wk_para_space();
    font_rec* base = doc_state->base_font;
    int16_t cw = base != nullptr ? base->col_width : 7;
    int16_t span = static_cast<int16_t>(cw * args->ints[1]);
    int16_t x = static_cast<int16_t>(first_margin(args->target) - span / 2);
    wk_state->col = nearest_column(x);
    wk_state->para_col = wk_state->col;
    wk_state->para_indent = 0;
    return 0;
}

int wk_table(command_args_rec*) {
    wk_para_space();
    wk_state->col = 0;
    wk_state->para_col = 0;
    wk_state->para_indent = 0;
    return 0;
}

int wk_tbadv(command_args_rec* args) {
    wk_prepare_map();
    wk_emit_line(0);
    int16_t n = args->ints[0];
    tab_stop* tab = nullptr;
    if (n >= 1 && doc_state->current_ppd != nullptr) {
        tab = doc_state->current_ppd->tabs;
        for (int16_t k = 1; k < n && tab != nullptr; k++) tab = tab->next;
    }
    if (tab == nullptr) {
        report_error(SEV_INPUT, "ud_tbadv", ERR_NOTAB);
        wk_state->col = static_cast<int16_t>(wk_state->col + 1);
        advance_col();
        return 0;
    }
    wk_state->col = tab->work_pos[1];
    if (wk_state->col == 0) {
        int16_t ind = pos_to_char(tab->pos[1]);
        if (tab->kind == TAB_DECIMAL)
            ind = static_cast<int16_t>(ind - tab->align[0]);
        else if (tab->kind == TAB_RIGHT)
            ind = static_cast<int16_t>(ind - (tab->extra[0] - 1));
        wk_state->indent = ind < 0 ? 0 : ind;
    }
    advance_col();
    return 0;
}

int wk_first_tab(command_args_rec*) {
    wk_prepare_map();
    wk_emit_line(0);
    const ppd_rec* p = doc_state->current_ppd;
    int16_t x = p != nullptr && p->tabs != nullptr ? p->tabs->pos[1] : left_margin(p);
    wk_state->col = nearest_column(x);
    advance_col();
    return 0;
}

int wk_ndline(command_args_rec*) {
    wk_emit_line(1);
    raise_max_col();
    wk_state->label_len = 0;
    wk_state->last_col = -1;
    wk_state->pend_col = -1;
    next_row();
    wk_reset_row();
    const ppd_rec* p = doc_state->current_ppd;
    wk_state->col = p != nullptr && p->type == PPD_TYPE_TABLE ? 0 : wk_state->para_col;
    wk_state->indent = wk_state->para_indent;
    return 0;
}

int wk_ndpara(command_args_rec*) {
    wk_emit_line(1);
    raise_max_col();
    next_row();
    wk_reset_row();
    return 0;
}

int wk_ndpage(command_args_rec* args) {
    raise_max_col();
    // A paragraph that goes on over the page end gets no spacing on the next.
    if (args->bytes[0] == 'O' && (doc_state->state_flags & PARA_OPEN)) skip_para_space = 1;
    return 0;
}

int wk_nddoc(command_args_rec*) {
    raise_max_col();
    return 0;
}

int wk_hyphen(command_args_rec*) {
    wk_append_string("-");
    return 0;
}

int wk_entry(command_args_rec*) {
    const env_setting& ins = doc_state->insert_text;
    if (ins.kind == SETTING_GIVEN) {
        // The value is a string: it ends at its first NUL byte, and never
        // runs past its 30 bytes.
        char text[SETTING_TEXT_SIZE + 1];
        size_t n = strnlen(ins.text, SETTING_TEXT_SIZE);
        if (ins.length >= 0 && n > static_cast<size_t>(ins.length)) n = static_cast<size_t>(ins.length);
        std::memcpy(text, ins.text, n);
        text[n] = '\0';
        wk_append_string(text);
    }
    wk_state->unprot = 1;
    return 0;
}

int wk_append_text(command_args_rec* args) {
    if (args->strings[0] != nullptr) wk_append_text(static_cast<const char*>(args->strings[0]));
    return 0;
}

int wk_zone(command_args_rec*) {
    if (wk_state->map_pending != 0) {
        // The writer starts at the top left, unless rows were already filled
        // before the first zone: going back to row 0 would write cells over
        // the ones already there.
        if (wk_state->row == 0) {
            skip_para_space = 1;
            wk_state->col = 0;
        }
        build_map_now();
    }
    doc_state->line_advance = 4;
    return 0;
}

int16_t wk_finish() { return wk_write_output(); }
