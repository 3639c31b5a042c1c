#include <cstdint>

#include "base/errors.h"
#include "base/services.h"
#include "model/lookup.h"
#include "model/model.h"
#include "reader/reader.h"

namespace {

uint8_t& flags(reader_ctx& cv) { return cv.doc_state->state_flags; }
void set_flags(reader_ctx& cv, uint8_t bits) { flags(cv) = static_cast<uint8_t>(flags(cv) | bits); }
void clear_flags(reader_ctx& cv, uint8_t bits) { flags(cv) = static_cast<uint8_t>(flags(cv) & ~bits); }

// String arguments are not kept once their command has been passed on.
void drop_strings(reader_ctx& cv, int count) {
    for (int i = 0; i < count; ++i) cv.command_args.strings[i] = nullptr;
}

// The PPD a paragraph or centred line falls back on when its id names none:
// the last paragraph's PPD, else the head of the list if it is of type N.
// Without either the document cannot be laid out.
void fall_back_ppd(reader_ctx& cv, const char* origin) {
    report_error(cv, SEV_INPUT, origin, ERR_NOPPD);
    if (cv.doc_state->last_para_ppd != nullptr) {
        cv.command_args.target = cv.doc_state->last_para_ppd;
    } else if (cv.doc_state->ppd_list != nullptr && cv.doc_state->ppd_list->type == PPD_TYPE_N) {
        cv.command_args.target = cv.doc_state->ppd_list;
    } else {
        report_error(cv, SEV_FATAL, origin, ERR_NOPPD);
    }
}

// Page start: 's'.
void start_page(reader_ctx& cv) {
    start_doc_if_needed(cv);
    if (flags(cv) & PAGE_OPEN) {
        report_error(cv, SEV_INPUT, "trp_one_int_arg", ERR_TWOROW);
        trp_forward(cv, 'n');
    }
    trp_forward(cv, 's');
    set_flags(cv, PAGE_FRESH | PAGE_OPEN);
}

// Paragraph start: 'p', and 'e' (table paragraph).
void start_paragraph(reader_ctx& cv, char letter) {
    if (tr_id2ptr(cv, &cv.command_args.target, cv.command_args.ints[0]) != 0) {
        letter = 'p';
        fall_back_ppd(cv, "trp_one_int_arg");
    }
    if ((flags(cv) & PARA_OPEN) && !(flags(cv) & ZONE_FRESH)) {
        report_error(cv, SEV_INPUT, "trp_one_int_arg", ERR_TWOROW);
        trp_forward(cv, 'N');
    }
    if (continues_after_zone(cv)) return;
    if (continues_after_page(cv)) return;
    trp_forward(cv, letter);
    cv.doc_state->current_ppd = cv.command_args.target;
    clear_flags(cv, PAGE_FRESH | ZONE_FRESH);
    if (letter == 'p') {
        set_flags(cv, PARA_OPEN);
        cv.doc_state->last_para_ppd = cv.doc_state->current_ppd;
    }
}

bool target_is_n(reader_ctx& cv) {
    return cv.command_args.target != nullptr && cv.command_args.target->type == PPD_TYPE_N;
}

}  // namespace

void trp_sub_stdoc(reader_ctx& cv) {
    cv.stdoc_done = 1;
    prevalent2fid(cv, 1, &cv.doc_state->base_font);
    if (cv.doc_state->base_font->col_width == 0) {
        report_error(cv, SEV_INPUT, "trp_sub_stdoc", ERR_BADCOLW);
        cv.doc_state->base_font->col_width = 10;
    }
    cv.doc_state->line_advance = -1;
}

void start_doc_if_needed(reader_ctx& cv) {
    if (cv.stdoc_done != 0) return;
    trp_sub_stdoc(cv);
    trp_forward(cv, 'a');
}

bool continues_after_zone(reader_ctx& cv) {
    return target_is_n(cv) && (flags(cv) & PARA_OPEN) && (flags(cv) & ZONE_FRESH);
}

bool continues_after_page(reader_ctx& cv) {
    return target_is_n(cv) && (flags(cv) & PARA_OPEN) && (flags(cv) & PAGE_FRESH) &&
           cv.doc_state->line_end_code == 'O';
}

int trp_stdoc(reader_ctx& cv, char letter) {
    if (cv.stdoc_done != 0) {
        // The document has started already: the whole command is read and
        // dropped, so that its arguments do not turn into text.
        parse_string(cv, &cv.command_args.strings[0]);
        parse_string(cv, &cv.command_args.strings[1]);
        drop_strings(cv, 2);
        return 0;
    }
    trp_sub_stdoc(cv);
    parse_string(cv, &cv.command_args.strings[0]);
    parse_string(cv, &cv.command_args.strings[1]);
    trp_forward(cv, letter);
    drop_strings(cv, 2);
    return 0;
}

int trp_two_int_args(reader_ctx& cv, char letter) {
    start_doc_if_needed(cv);
    parse_INT16(cv, &cv.command_args.ints[0]);
    parse_INT16(cv, &cv.command_args.ints[1]);
    trp_forward(cv, letter);
    return 0;
}

int trp_four_int_args(reader_ctx& cv, char letter) {
    start_doc_if_needed(cv);
    for (int i = 0; i < 4; ++i) parse_INT16(cv, &cv.command_args.ints[i]);
    trp_forward(cv, letter);
    return 0;
}

int trp_margin(reader_ctx& cv, char letter) {
    if (letter != '1' && letter != '4') parse_INT8(cv, &cv.command_args.bytes[0]);
    parse_string(cv, &cv.command_args.strings[0]);
    trp_forward(cv, letter);
    drop_strings(cv, 1);
    return 0;
}

int trp_vspace(reader_ctx& cv, char letter) {
    parse_INT16(cv, &cv.command_args.ints[0]);
    parse_INT16(cv, &cv.command_args.ints[1]);
    trp_forward(cv, letter);
    cv.doc_state->line_advance = cv.command_args.ints[1];
    return 0;
}

int trp_one_int_arg(reader_ctx& cv, char letter) {
    parse_INT16(cv, &cv.command_args.ints[0]);
    switch (letter) {
        case 's': start_page(cv); break;
        case 'p':
        case 'e': start_paragraph(cv, letter); break;
        default: trp_forward(cv, letter); break;  // 'f': a font change
    }
    return 0;
}

int trp_ndpage(reader_ctx& cv, char letter) {
    int16_t& kind = cv.command_args.bytes[0];
    parse_INT8(cv, &kind);
    if (kind != 'R' && kind != 'O') kind = 'O';
    trp_forward(cv, letter);
    cv.doc_state->line_end_code = kind;
    clear_flags(cv, PAGE_OPEN);
    report_stats(cv);
    return 0;
}

int trp_center(reader_ctx& cv, char letter) {
    parse_INT16(cv, &cv.command_args.ints[0]);
    parse_INT16(cv, &cv.command_args.ints[1]);
    if (tr_id2ptr(cv, &cv.command_args.target, cv.command_args.ints[0]) != 0) fall_back_ppd(cv, "trp_center");
    trp_forward(cv, letter);
    clear_flags(cv, PAGE_FRESH | ZONE_FRESH);
    cv.doc_state->current_ppd = cv.command_args.target;
    return 0;
}

int trp_noargs(reader_ctx& cv, char letter) {
    switch (letter) {
        case 'N':
            trp_forward(cv, 'N');
            clear_flags(cv, PARA_OPEN);
            break;
        case 'Z':
            if (flags(cv) & PARA_OPEN) trp_noargs(cv, 'N');
            // The page end reads its kind byte from the stream like 'n'.
            if (flags(cv) & PAGE_OPEN) trp_ndpage(cv, 'R');
            cv.doc_ended = 1;
            trp_forward(cv, 'Z');
            break;
        default: trp_forward(cv, letter); break;
    }
    return 0;
}
