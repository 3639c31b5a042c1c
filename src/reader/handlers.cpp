// The reader's command handlers: each reads its command's arguments, keeps
// the document state current and passes the command on when the worksheet
// has to act on it.
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "model/lookup.h"
#include "model/model.h"
#include "reader/commands.h"
#include "reader/reader.h"

namespace qx2wk1::detail {

namespace {

uint8_t& flags(reader& r) { return r.model.doc.state_flags; }
void set_flags(reader& r, uint8_t bits) { flags(r) = static_cast<uint8_t>(flags(r) | bits); }
void clear_flags(reader& r, uint8_t bits) { flags(r) = static_cast<uint8_t>(flags(r) & ~bits); }

// String arguments are not kept once their command has been passed on.
void drop_strings(reader& r) {
    r.state.args.strings[0] = {};
    r.state.args.strings[1] = {};
}

// The PPD a paragraph or centred line falls back on when its id names none:
// the last paragraph's PPD, else the head of the list if it is of type N.
// Without either the document cannot be laid out.
void fall_back_ppd(reader& r) {
    warn(r.run, ERR_NOPPD);
    doc_state_rec& doc = r.model.doc;
    if (doc.last_para_ppd != nullptr) {
        r.state.args.target = doc.last_para_ppd;
    } else if (doc.ppd_list != nullptr && doc.ppd_list->type == PPD_TYPE_N) {
        r.state.args.target = doc.ppd_list;
    } else {
        fail_in_document(
            r.run, ERR_NOPPD,
            "the document names PPD " + std::to_string(r.state.args.ints[0]) + ", which the profile lacks");
    }
}

bool target_is_n(reader& r) {
    const ppd_rec* t = r.state.args.target;
    return t != nullptr && t->type == PPD_TYPE_N;
}

// A paragraph of type N that goes on after a zone or a page break is the
// same paragraph: no new one starts.
bool continues_after_zone(reader& r) {
    return target_is_n(r) && (flags(r) & PARA_OPEN) && (flags(r) & ZONE_FRESH);
}
bool continues_after_page(reader& r) {
    return target_is_n(r) && (flags(r) & PARA_OPEN) && (flags(r) & PAGE_FRESH) &&
           r.model.doc.line_end_code == 'O';
}

void perform_document_start(reader& r) {
    r.state.document_started = true;
    doc_state_rec& doc = r.model.doc;
    doc.base_font = prevalent_font(r.model, r.run);
    if (doc.base_font->col_width == 0) {
        warn(r.run, ERR_BADCOLW);
        doc.base_font->col_width = 10;
    }
    doc.line_advance = -1;
}

// The end of a page: its kind byte read, the command passed on as c.
void end_page(reader& r, command c) {
    int16_t& kind = r.state.args.byte;
    read_int8(r, &kind);
    if (kind != 'R' && kind != 'O') kind = 'O';
    pass_on(r, c);
    r.model.doc.line_end_code = kind;
    clear_flags(r, PAGE_OPEN);
    report_progress(r);
}

// Makes the tab positions of every table PPD strictly increasing, so that the
// column map sees them in order; a first position below 0 becomes 0.
void order_table_tabs(reader& r) {
    for (ppd_rec* p = r.model.doc.ppd_list; p != nullptr; p = p->next) {
        if (p->type != PPD_TYPE_TABLE) continue;
        int16_t running = -1;
        for (tab_stop* t = p->tabs; t != nullptr; t = t->next) {
            if (t->pos[1] <= running) t->pos[1] = static_cast<int16_t>(running + 1);
            running = t->pos[1];
        }
    }
}

}  // namespace

void start_document_if_needed(reader& r) {
    if (r.state.document_started) return;
    perform_document_start(r);
    pass_on(r, command::document_start);
}

void read_document_start(reader& r, command c) {
    if (r.state.document_started) {
        // The document has started already: the whole command is read and
        // dropped, so that its arguments do not turn into text.
        read_args(r, row_of(c).shape);
        drop_strings(r);
        return;
    }
    perform_document_start(r);
    read_args(r, row_of(c).shape);
    pass_on(r, c);
    drop_strings(r);
}

void read_after_document_start(reader& r, command c) {
    start_document_if_needed(r);
    read_args(r, row_of(c).shape);
    pass_on(r, c);
}

void read_and_pass_on(reader& r, command c) {
    read_args(r, row_of(c).shape);
    pass_on(r, c);
    drop_strings(r);
}

void read_margin_text(reader& r, command c) { read_and_pass_on(r, c); }

void read_vertical_space(reader& r, command c) {
    read_args(r, row_of(c).shape);
    pass_on(r, c);
    r.model.doc.line_advance = r.state.args.ints[1];
}

void read_page_start(reader& r, command c) {
    read_args(r, row_of(c).shape);
    start_document_if_needed(r);
    if (flags(r) & PAGE_OPEN) {
        warn(r.run, ERR_TWOROW);
        pass_on(r, command::page_end);
    }
    pass_on(r, c);
    set_flags(r, PAGE_FRESH | PAGE_OPEN);
}

void read_paragraph_start(reader& r, command c) {
    read_args(r, row_of(c).shape);
    command_args& a = r.state.args;
    a.target = find_ppd(r.model, a.ints[0]);
    if (a.target == nullptr) {
        // A table paragraph whose PPD is missing starts a plain paragraph.
        c = command::paragraph_start;
        fall_back_ppd(r);
    }
    if ((flags(r) & PARA_OPEN) && !(flags(r) & ZONE_FRESH)) {
        warn(r.run, ERR_TWOROW);
        pass_on(r, command::paragraph_end);
    }
    if (continues_after_zone(r)) return;
    if (continues_after_page(r)) return;
    pass_on(r, c);
    doc_state_rec& doc = r.model.doc;
    doc.current_ppd = a.target;
    clear_flags(r, PAGE_FRESH | ZONE_FRESH);
    if (c == command::paragraph_start) {
        set_flags(r, PARA_OPEN);
        doc.last_para_ppd = doc.current_ppd;
    }
}

void read_centred_line(reader& r, command c) {
    read_args(r, row_of(c).shape);
    command_args& a = r.state.args;
    a.target = find_ppd(r.model, a.ints[0]);
    if (a.target == nullptr) fall_back_ppd(r);
    pass_on(r, c);
    clear_flags(r, PAGE_FRESH | ZONE_FRESH);
    r.model.doc.current_ppd = a.target;
}

void read_page_end(reader& r, command c) { end_page(r, c); }

void read_without_arguments(reader& r, command c) {
    switch (c) {
        case command::paragraph_end:
            pass_on(r, c);
            clear_flags(r, PARA_OPEN);
            break;
        case command::document_end:
            if (flags(r) & PARA_OPEN) read_without_arguments(r, command::paragraph_end);
            // The open page ends as a line end, its kind byte read from the
            // stream like that of a page end.
            if (flags(r) & PAGE_OPEN) end_page(r, command::line_end);
            r.state.document_ended = true;
            pass_on(r, c);
            break;
        default: pass_on(r, c); break;
    }
}

void read_zone(reader& r, command c) {
    read_args(r, row_of(c).shape);
    if (r.state.zone_pending) {
        start_document_if_needed(r);
        order_table_tabs(r);
        r.state.zone_pending = false;
    }
    pass_on(r, c);
    set_flags(r, ZONE_FRESH);
}

void read_tab_advance(reader& r, command /*c*/) { read_tab_advance_into(r, r.target); }

void read_ppd_list(reader& r, command /*c*/) {
    // Any number of values; those past the argument record are read and
    // dropped. A file cut inside the list ends it.
    int16_t scratch = 0;
    for (size_t i = 0;; ++i) {
        int16_t* slot = i < static_cast<size_t>(INT_ARGS) ? &r.state.args.ints[i] : &scratch;
        if (read_int16(r, slot) == ']') break;
        if (r.state.input.at_end) break;
    }
}

}  // namespace qx2wk1::detail
