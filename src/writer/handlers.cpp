// The writer's command handlers (dispatch table 1): they decide when a line
// is emitted as cells, which column the next text goes to, when a worksheet
// row ends and how many empty rows separate paragraphs.
#include <cstring>

#include "base/errors.h"
#include "model/model.h"
#include "reader/dispatch.h"
#include "reader/reader.h"
#include "writer/writer.h"

void wk_register_handlers(writer_ctx& cv) {
    tr_dispatch_register(cv, WRITER_TABLE, 'p', as_writer_handler<wk_stpara>);
    tr_dispatch_register(cv, WRITER_TABLE, 'c', as_writer_handler<wk_center>);
    tr_dispatch_register(cv, WRITER_TABLE, 'e', as_writer_handler<wk_table>);
    tr_dispatch_register(cv, WRITER_TABLE, 'b', as_writer_handler<wk_tbadv>);
    tr_dispatch_register(cv, WRITER_TABLE, 'T', as_writer_handler<wk_first_tab>);
    tr_dispatch_register(cv, WRITER_TABLE, 'R', as_writer_handler<wk_ndline>);
    tr_dispatch_register(cv, WRITER_TABLE, 'H', as_writer_handler<wk_hyphen>);
    tr_dispatch_register(cv, WRITER_TABLE, 'z', as_writer_handler<wk_zone>);
    tr_dispatch_register(cv, WRITER_TABLE, 'N', as_writer_handler<wk_ndpara>);
    tr_dispatch_register(cv, WRITER_TABLE, 'n', as_writer_handler<wk_ndpage>);
    tr_dispatch_register(cv, WRITER_TABLE, 'E', as_writer_handler<wk_entry>);
    tr_dispatch_register(
        cv, WRITER_TABLE, '9',
        as_writer_handler<static_cast<int (*)(writer_ctx&, command_args_rec*)>(wk_append_text)>);
    tr_dispatch_register(cv, WRITER_TABLE, 'Z', as_writer_handler<wk_nddoc>);
}

// The next worksheet row. The counter stops at its cap, so that a long
// document never brings rows back with wrapped numbers.
static void next_row(writer_ctx& cv) {
    if (cv.wk_state->row < cv.row_cap) cv.wk_state->row = cv.wk_state->row + 1;
}

static void raise_max_col(writer_ctx& cv) {
    if (cv.wk_state->col > cv.wk_state->max_col) cv.wk_state->max_col = cv.wk_state->col;
}

// Defaults the margins, fixes the character width from the base font and
// lays out the column map.
static void build_map_now(writer_ctx& cv) {
    fill_default_margins(cv);
    font_rec* base = cv.doc_state->base_font;
    int16_t w = base != nullptr ? base->col_width : 7;
    if (w < 2 || w > 24) w = 7;
    cv.wk_state->char_width = w;
    cv.wk_state->char_half = static_cast<int16_t>(w / 2);
    build_column_map(cv);
    cv.wk_state->map_pending = 0;
}

void wk_prepare_map(writer_ctx& cv) {
    if (cv.wk_state->map_pending != 0) build_map_now(cv);
}

void wk_para_space(writer_ctx& cv) {
    if (cv.skip_para_space != 0) {
        cv.skip_para_space = 0;
        return;
    }
    for (int k = 3; k < cv.doc_state->line_advance && cv.wk_state->row < cv.row_cap; k += 2) next_row(cv);
    wk_reset_row(cv);
}

// The two margins the paragraph commands use (0 for a missing PPD).
static int16_t first_margin(const ppd_rec* p) { return p != nullptr ? p->first_line_margin[1] : 0; }
static int16_t left_margin(const ppd_rec* p) { return p != nullptr ? p->left_margin[1] : 0; }

int wk_stpara(writer_ctx& cv, command_args_rec* args) {
    wk_prepare_map(cv);
    int16_t f = first_margin(args->target);
    int16_t l = left_margin(args->target);
    wk_para_space(cv);
    cv.wk_state->col = nearest_column(cv, f);
    if (cv.wk_state->col == 0) cv.wk_state->indent = pos_to_char(cv, f);
    // A hanging first line: the later lines start at the column at or after
    // the left margin, never left of it.
    cv.wk_state->para_col = f < l ? column_at_or_after(cv, l) : nearest_column(cv, l);
    if (cv.wk_state->para_col == 0) cv.wk_state->para_indent = pos_to_char(cv, l);
    return 0;
}

int wk_center(writer_ctx& cv, command_args_rec* args) {
    wk_prepare_map(cv);
    wk_para_space(cv);
    font_rec* base = cv.doc_state->base_font;
    int16_t cw = base != nullptr ? base->col_width : 7;
    int16_t span = static_cast<int16_t>(cw * args->ints[1]);
    int16_t x = static_cast<int16_t>(first_margin(args->target) - span / 2);
    cv.wk_state->col = nearest_column(cv, x);
    cv.wk_state->para_col = cv.wk_state->col;
    cv.wk_state->para_indent = 0;
    return 0;
}

int wk_table(writer_ctx& cv, command_args_rec*) {
    wk_para_space(cv);
    cv.wk_state->col = 0;
    cv.wk_state->para_col = 0;
    cv.wk_state->para_indent = 0;
    return 0;
}

int wk_tbadv(writer_ctx& cv, command_args_rec* args) {
    wk_prepare_map(cv);
    wk_emit_line(cv, 0);
    int16_t n = args->ints[0];
    tab_stop* tab = nullptr;
    if (n >= 1 && cv.doc_state->current_ppd != nullptr) {
        tab = cv.doc_state->current_ppd->tabs;
        for (int16_t k = 1; k < n && tab != nullptr; k++) tab = tab->next;
    }
    if (tab == nullptr) {
        report_error(cv, SEV_INPUT, "ud_tbadv", ERR_NOTAB);
        cv.wk_state->col = static_cast<int16_t>(cv.wk_state->col + 1);
        advance_col(cv);
        return 0;
    }
    cv.wk_state->col = tab->work_pos[1];
    if (cv.wk_state->col == 0) {
        int16_t ind = pos_to_char(cv, tab->pos[1]);
        if (tab->kind == TAB_DECIMAL)
            ind = static_cast<int16_t>(ind - tab->align[0]);
        else if (tab->kind == TAB_RIGHT)
            ind = static_cast<int16_t>(ind - (tab->extra[0] - 1));
        cv.wk_state->indent = ind < 0 ? 0 : ind;
    }
    advance_col(cv);
    return 0;
}

int wk_first_tab(writer_ctx& cv, command_args_rec*) {
    wk_prepare_map(cv);
    wk_emit_line(cv, 0);
    const ppd_rec* p = cv.doc_state->current_ppd;
    int16_t x = p != nullptr && p->tabs != nullptr ? p->tabs->pos[1] : left_margin(p);
    cv.wk_state->col = nearest_column(cv, x);
    advance_col(cv);
    return 0;
}

int wk_ndline(writer_ctx& cv, command_args_rec*) {
    wk_emit_line(cv, 1);
    raise_max_col(cv);
    cv.wk_state->label_len = 0;
    cv.wk_state->last_col = -1;
    cv.wk_state->pend_col = -1;
    next_row(cv);
    wk_reset_row(cv);
    const ppd_rec* p = cv.doc_state->current_ppd;
    cv.wk_state->col = p != nullptr && p->type == PPD_TYPE_TABLE ? 0 : cv.wk_state->para_col;
    cv.wk_state->indent = cv.wk_state->para_indent;
    return 0;
}

int wk_ndpara(writer_ctx& cv, command_args_rec*) {
    wk_emit_line(cv, 1);
    raise_max_col(cv);
    next_row(cv);
    wk_reset_row(cv);
    return 0;
}

int wk_ndpage(writer_ctx& cv, command_args_rec* args) {
    raise_max_col(cv);
    // A paragraph that goes on over the page end gets no spacing on the next.
    if (args->bytes[0] == 'O' && (cv.doc_state->state_flags & PARA_OPEN)) cv.skip_para_space = 1;
    return 0;
}

int wk_nddoc(writer_ctx& cv, command_args_rec*) {
    raise_max_col(cv);
    return 0;
}

int wk_hyphen(writer_ctx& cv, command_args_rec*) {
    wk_append_string(cv, "-");
    return 0;
}

int wk_entry(writer_ctx& cv, command_args_rec*) {
    const env_setting& ins = cv.doc_state->insert_text;
    if (ins.kind == SETTING_GIVEN) {
        // The value is a string: it ends at its first NUL byte, and never
        // runs past its 30 bytes.
        char text[SETTING_TEXT_SIZE + 1];
        size_t n = strnlen(ins.text, SETTING_TEXT_SIZE);
        if (ins.length >= 0 && n > static_cast<size_t>(ins.length)) n = static_cast<size_t>(ins.length);
        std::memcpy(text, ins.text, n);
        text[n] = '\0';
        wk_append_string(cv, text);
    }
    cv.wk_state->unprot = 1;
    return 0;
}

int wk_append_text(writer_ctx& cv, command_args_rec* args) {
    if (args->strings[0] != nullptr) wk_append_text(cv, static_cast<const char*>(args->strings[0]));
    return 0;
}

int wk_zone(writer_ctx& cv, command_args_rec*) {
    if (cv.wk_state->map_pending != 0) {
        // The writer starts at the top left, unless rows were already filled
        // before the first zone: going back to row 0 would write cells over
        // the ones already there.
        if (cv.wk_state->row == 0) {
            cv.skip_para_space = 1;
            cv.wk_state->col = 0;
        }
        build_map_now(cv);
    }
    cv.doc_state->line_advance = 4;
    return 0;
}

int16_t wk_finish(writer_ctx& cv) { return wk_write_output(cv); }
