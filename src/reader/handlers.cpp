#include <cstdint>

#include "console/status.h"
#include "driver/errors.h"
#include "model/lookup.h"
#include "model/model.h"
#include "model/services.h"
#include "reader/reader.h"

int16_t stdoc_done = 0;

namespace {

uint8_t& flags() { return doc_state->state_flags; }
void set_flags(uint8_t bits) { flags() = static_cast<uint8_t>(flags() | bits); }
void clear_flags(uint8_t bits) { flags() = static_cast<uint8_t>(flags() & ~bits); }

// String arguments are not kept once their command has been passed on.
void drop_strings(int count) {
    for (int i = 0; i < count; ++i) tr_free(&command_args.strings[i]);
}

// The PPD a paragraph or centred line falls back on when its id names none:
// the last paragraph's PPD, else the head of the list if it is of type N.
// Without either the document cannot be laid out.
void fall_back_ppd(const char* origin) {
    report_error(SEV_INPUT, origin, ERR_NOPPD);
    if (doc_state->last_para_ppd != nullptr) {
        command_args.target = doc_state->last_para_ppd;
    } else if (doc_state->ppd_list != nullptr && doc_state->ppd_list->type == PPD_TYPE_N) {
        command_args.target = doc_state->ppd_list;
    } else {
        report_error(SEV_FATAL, origin, ERR_NOPPD);
    }
}

// Page start: 's'.
void start_page() {
    start_doc_if_needed();
    if (flags() & PAGE_OPEN) {
        report_error(SEV_INPUT, "trp_one_int_arg", ERR_TWOROW);
        trp_forward('n');
    }
    trp_forward('s');
    set_flags(PAGE_FRESH | PAGE_OPEN);
}

// Paragraph start: 'p', and 'e' (table paragraph).
void start_paragraph(char letter) {
    if (tr_id2ptr(&command_args.target, command_args.ints[0]) != 0) {
        letter = 'p';
        fall_back_ppd("trp_one_int_arg");
    }
    if ((flags() & PARA_OPEN) && !(flags() & ZONE_FRESH)) {
        report_error(SEV_INPUT, "trp_one_int_arg", ERR_TWOROW);
        trp_forward('N');
    }
    if (continues_after_zone()) return;
    if (continues_after_page()) return;
    trp_forward(letter);
    doc_state->current_ppd = command_args.target;
    clear_flags(PAGE_FRESH | ZONE_FRESH);
    if (letter == 'p') {
        set_flags(PARA_OPEN);
        doc_state->last_para_ppd = doc_state->current_ppd;
    }
}

bool target_is_n() {
    return command_args.target != nullptr && command_args.target->type == PPD_TYPE_N;
}

}  // namespace

void trp_sub_stdoc() {
    stdoc_done = 1;
    prevalent2fid(1, &doc_state->base_font);
    if (doc_state->base_font->col_width == 0) {
        report_error(SEV_INPUT, "trp_sub_stdoc", ERR_BADCOLW);
        doc_state->base_font->col_width = 10;
    }
    doc_state->line_advance = -1;
}

void start_doc_if_needed() {
    if (stdoc_done != 0) return;
    trp_sub_stdoc();
    trp_forward('a');
}

bool continues_after_zone() {
    return target_is_n() && (flags() & PARA_OPEN) && (flags() & ZONE_FRESH);
}

bool continues_after_page() {
    return target_is_n() && (flags() & PARA_OPEN) && (flags() & PAGE_FRESH) &&
           doc_state->line_end_code == 'O';
}

int trp_stdoc(char letter) {
    if (stdoc_done != 0) {
        // The document has started already: the whole command is read and
        // dropped, so that its arguments do not turn into text.
        parse_string(&command_args.strings[0]);
        parse_string(&command_args.strings[1]);
        drop_strings(2);
        return 0;
    }
    trp_sub_stdoc();
    parse_string(&command_args.strings[0]);
    parse_string(&command_args.strings[1]);
    trp_forward(letter);
    drop_strings(2);
    return 0;
}

int trp_two_int_args(char letter) {
    start_doc_if_needed();
    parse_INT16(&command_args.ints[0]);
    parse_INT16(&command_args.ints[1]);
    trp_forward(letter);
    return 0;
}

int trp_four_int_args(char letter) {
    start_doc_if_needed();
    for (int i = 0; i < 4; ++i) parse_INT16(&command_args.ints[i]);
    trp_forward(letter);
    return 0;
}

int trp_margin(char letter) {
    if (letter != '1' && letter != '4') parse_INT8(&command_args.bytes[0]);
    parse_string(&command_args.strings[0]);
    trp_forward(letter);
    drop_strings(1);
    return 0;
}

int trp_vspace(char letter) {
    parse_INT16(&command_args.ints[0]);
    parse_INT16(&command_args.ints[1]);
    trp_forward(letter);
    doc_state->line_advance = command_args.ints[1];
    return 0;
}

int trp_one_int_arg(char letter) {
    parse_INT16(&command_args.ints[0]);
    switch (letter) {
        case 's': start_page(); break;
        case 'p':
        case 'e': start_paragraph(letter); break;
        default: trp_forward(letter); break;  // 'f': a font change
    }
    return 0;
}

int trp_ndpage(char letter) {
    int16_t& kind = command_args.bytes[0];
    parse_INT8(&kind);
    if (kind != 'R' && kind != 'O') kind = 'O';
    trp_forward(letter);
    doc_state->line_end_code = kind;
    clear_flags(PAGE_OPEN);
    tr_report_stats(2);
    return 0;
}

int trp_center(char letter) {
    parse_INT16(&command_args.ints[0]);
    parse_INT16(&command_args.ints[1]);
    if (tr_id2ptr(&command_args.target, command_args.ints[0]) != 0) fall_back_ppd("trp_center");
    trp_forward(letter);
    clear_flags(PAGE_FRESH | ZONE_FRESH);
    doc_state->current_ppd = command_args.target;
    return 0;
}

int trp_noargs(char letter) {
    switch (letter) {
        case 'N':
            trp_forward('N');
            clear_flags(PARA_OPEN);
            break;
        case 'Z':
            if (flags() & PARA_OPEN) trp_noargs('N');
            // The page end reads its kind byte from the stream like 'n'.
            if (flags() & PAGE_OPEN) trp_ndpage('R');
            doc_ended = 1;
            trp_forward('Z');
            break;
        default: trp_forward(letter); break;
    }
    return 0;
}
