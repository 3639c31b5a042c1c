#include <cstdint>
#include <cstdio>

#include "base/services.h"
#include "model/model.h"
#include "reader/reader.h"

namespace {

// Makes the tab positions of every table PPD strictly increasing, so that the
// column map sees them in order; a first position below 0 becomes 0.
void order_table_tabs(reader_ctx& cv) {
    for (ppd_rec* p = cv.doc_state->ppd_list; p != nullptr; p = p->next) {
        if (p->type != PPD_TYPE_TABLE) continue;
        int16_t running = -1;
        for (tab_stop* t = p->tabs; t != nullptr; t = t->next) {
            if (t->pos[1] <= running) t->pos[1] = static_cast<int16_t>(running + 1);
            running = t->pos[1];
        }
    }
}

}  // namespace

int trp_zone(reader_ctx& cv, char letter) {
    for (int i = 0; i < 14; ++i) parse_INT16(cv, &cv.command_args.ints[i]);
    if (cv.zone_pending != 0) {
        start_doc_if_needed(cv);
        order_table_tabs(cv);
        cv.zone_pending = 0;
    }
    trp_forward(cv, letter);
    cv.doc_state->state_flags = static_cast<uint8_t>(cv.doc_state->state_flags | ZONE_FRESH);
    return 0;
}

int trp_zone_text(reader_ctx& cv, char letter) {
    parse_string(cv, &cv.command_args.strings[0]);
    for (int i = 0; i < 4; ++i) parse_INT16(cv, &cv.command_args.ints[i]);
    trp_forward(cv, letter);
    cv.command_args.strings[0] = nullptr;
    return 0;
}

int trp_tbadv(reader_ctx& cv, char letter) {
    parse_INT16(cv, &cv.command_args.ints[0]);
    parse_string(cv, &cv.command_args.strings[0]);
    parse_INT16(cv, &cv.command_args.ints[1]);
    parse_INT16(cv, &cv.command_args.ints[2]);
    // Only a table paragraph moves to a tab stop; elsewhere it is dropped.
    ppd_rec* p = cv.doc_state->current_ppd;
    if (p != nullptr && p->type == PPD_TYPE_TABLE) trp_forward(cv, letter);
    cv.command_args.strings[0] = nullptr;
    return 0;
}

int trp_ppdid(reader_ctx& cv, char /*letter*/) {
    // Any number of values; those past the argument record are read and
    // dropped. A file cut inside the list ends it.
    int16_t scratch = 0;
    for (size_t i = 0;; ++i) {
        int16_t* slot = i < static_cast<size_t>(ARG_SLOTS) ? &cv.command_args.ints[i] : &scratch;
        if (parse_INT16(cv, slot) == ']') break;
        if (input_at_end(cv)) break;
    }
    return 0;
}
