// The writer's command handlers: they decide when a line is written as
// cells, which column the next text goes to, when a worksheet row ends and
// how many empty rows separate paragraphs.
#include <cstring>

#include "base/errors.h"
#include "model/model.h"
#include "writer/writer.h"

namespace qx2wk1::detail {

namespace {

// The two margins the paragraph commands use (0 for a missing PPD).
int16_t first_margin(const ppd_rec* p) { return p != nullptr ? p->first_line_margin[1] : 0; }
int16_t left_margin(const ppd_rec* p) { return p != nullptr ? p->left_margin[1] : 0; }

}  // namespace

// The next worksheet row. The counter stops at its cap, so that a long
// document never brings rows back with wrapped numbers.
void sheet_writer::next_row() {
    if (w_.row < w_.row_cap) w_.row = w_.row + 1;
}

void sheet_writer::raise_max_col() {
    if (w_.col > w_.max_col) w_.max_col = w_.col;
}

// Defaults the margins, fixes the character width from the base font and
// lays out the column map.
void sheet_writer::build_map_now() {
    fill_default_margins(model_);
    const font_rec* base = model_.doc.base_font;
    int16_t w = base != nullptr ? base->col_width : 7;
    if (w < 2 || w > 24) w = 7;
    map_.char_width = w;
    map_.char_half = static_cast<int16_t>(w / 2);
    build_column_map(map_, model_, model_.doc.insert_text.kind == SETTING_GIVEN);
    w_.map_pending = false;
}

void sheet_writer::para_space() {
    if (w_.skip_para_space) {
        w_.skip_para_space = false;
        return;
    }
    for (int k = 3; k < model_.doc.line_advance && w_.row < w_.row_cap; k += 2) next_row();
    reset_row();
}

void sheet_writer::on_paragraph_start(const command_args& a) {
    prepare_map();
    const int16_t f = first_margin(a.target);
    const int16_t l = left_margin(a.target);
    para_space();
    w_.col = nearest_column(map_, f);
    if (w_.col == 0) w_.indent = pos_to_char(map_, f);
    // A hanging first line: the later lines start at the column at or after
    // the left margin, never left of it.
    w_.para_col = f < l ? column_at_or_after(map_, l) : nearest_column(map_, l);
    if (w_.para_col == 0) w_.para_indent = pos_to_char(map_, l);
}

void sheet_writer::on_centred_line(const command_args& a) {
    prepare_map();
    para_space();
    const font_rec* base = model_.doc.base_font;
    const int16_t cw = base != nullptr ? base->col_width : 7;
    const auto span = static_cast<int16_t>(cw * a.ints[1]);
    const auto x = static_cast<int16_t>(first_margin(a.target) - span / 2);
    w_.col = nearest_column(map_, x);
    w_.para_col = w_.col;
    w_.para_indent = 0;
}

void sheet_writer::on_table_paragraph(const command_args&) {
    para_space();
    w_.col = 0;
    w_.para_col = 0;
    w_.para_indent = 0;
}

void sheet_writer::move_to_tab(int16_t n) {
    const tab_stop* tab = nullptr;
    const ppd_rec* p = model_.doc.current_ppd;
    if (n >= 1 && p != nullptr) {
        if (w_.tabs_of != p) {
            w_.tabs.clear();
            for (const tab_stop* t = p->tabs; t != nullptr; t = t->next) w_.tabs.push_back(t);
            w_.tabs_of = p;
        }
        if (static_cast<size_t>(n) <= w_.tabs.size()) tab = w_.tabs[static_cast<size_t>(n - 1)];
    }
    if (tab == nullptr) {
        warn(run_, ERR_NOTAB);
        w_.col = static_cast<int16_t>(w_.col + 1);
        advance_col();
        return;
    }
    w_.col = tab->work_pos[1];
    if (w_.col == 0) {
        int16_t ind = pos_to_char(map_, tab->pos[1]);
        if (tab->kind == TAB_DECIMAL)
            ind = static_cast<int16_t>(ind - tab->align[0]);
        else if (tab->kind == TAB_RIGHT)
            ind = static_cast<int16_t>(ind - (tab->extra[0] - 1));
        w_.indent = ind < 0 ? 0 : ind;
    }
    advance_col();
}

void sheet_writer::on_first_tab(const command_args&) {
    prepare_map();
    emit_line(false);
    const ppd_rec* p = model_.doc.current_ppd;
    const int16_t x = p != nullptr && p->tabs != nullptr ? p->tabs->pos[1] : left_margin(p);
    w_.col = nearest_column(map_, x);
    advance_col();
}

void sheet_writer::on_line_end(const command_args&) {
    emit_line(true);
    raise_max_col();
    w_.label_len = 0;
    w_.last_col = -1;
    w_.pend_col = -1;
    next_row();
    reset_row();
    const ppd_rec* p = model_.doc.current_ppd;
    w_.col = p != nullptr && p->type == PPD_TYPE_TABLE ? 0 : w_.para_col;
    w_.indent = w_.para_indent;
}

void sheet_writer::on_paragraph_end(const command_args&) {
    emit_line(true);
    raise_max_col();
    next_row();
    reset_row();
}

void sheet_writer::on_page_end(const command_args& a) {
    raise_max_col();
    // A paragraph that goes on over the page end gets no spacing on the next.
    if (a.byte == 'O' && (model_.doc.state_flags & PARA_OPEN)) w_.skip_para_space = true;
}

void sheet_writer::on_document_end(const command_args&) { raise_max_col(); }

void sheet_writer::on_hyphen(const command_args&) { append_string("-"); }

void sheet_writer::on_entry_field(const command_args&) {
    const env_setting& ins = model_.doc.insert_text;
    if (ins.kind == SETTING_GIVEN) {
        // The value is a string: it ends at its first NUL byte, and never
        // runs past its 30 bytes.
        char text[SETTING_TEXT_SIZE + 1];
        size_t n = strnlen(ins.text, SETTING_TEXT_SIZE);
        if (ins.length >= 0 && n > static_cast<size_t>(ins.length)) n = static_cast<size_t>(ins.length);
        std::memcpy(text, ins.text, n);
        text[n] = '\0';
        append_string(text);
    }
    w_.unprot = 1;
}

void sheet_writer::on_zone(const command_args&) {
    if (w_.map_pending) {
        // The writer starts at the top left, unless rows were already filled
        // before the first zone: going back to row 0 would write cells over
        // the ones already there.
        if (w_.row == 0) {
            w_.skip_para_space = true;
            w_.col = 0;
        }
        build_map_now();
    }
    model_.doc.line_advance = 4;
}

}  // namespace qx2wk1::detail
