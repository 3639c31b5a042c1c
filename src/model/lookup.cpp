#include "model/lookup.h"

#include <cstring>
#include <vector>

#include "base/errors.h"
#include "model/model.h"

namespace qx2wk1::detail {

ppd_rec* find_ppd(const model_state& model, int16_t id) {
    for (ppd_rec* p = model.doc.ppd_list; p != nullptr; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

font_rec* find_font(const model_state& model, int16_t id) {
    for (font_rec* f = model.doc.font_list; f != nullptr; f = f->next)
        if (f->id == id) return f;
    return nullptr;
}

constexpr size_t ID_VALUES = 65536;  // every 16-bit identifier

// The font used when the prevalent font's identifier names no font.
static font_rec* substitute_font(model_state& cv, int16_t id) {
    font_rec* f = &cv.font_store.emplace_back();
    std::memset(f, 0, sizeof *f);
    f->name = nullptr;
    f->next = nullptr;
    f->style = 0x40;
    f->col_width = 7;
    f->line_height = 12;
    f->pitch = 10;
    f->point_size = 10;
    f->id = id;
    return f;
}

font_rec* prevalent_font(model_state& cv, run_state& run) {
    const doc_state_rec* doc_state = &cv.doc;
    // One tally entry per distinct font identifier that the PPDs name, in
    // order of first appearance. Totals are summed in 64 bits: several PPDs
    // of one font must not wrap their total negative.
    size_t ppds = 0;
    for (ppd_rec* p = doc_state->ppd_list; p != nullptr; p = p->next) ++ppds;
    size_t room = ppds < ID_VALUES ? ppds : ID_VALUES;
    if (room == 0) room = 1;
    std::vector<int16_t> ids(room);
    std::vector<int64_t> totals(room);
    size_t used = 0;
    if (ppds <= 64) {
        // A profile of the usual size: the entries are looked through.
        for (ppd_rec* p = doc_state->ppd_list; p != nullptr; p = p->next) {
            size_t e = 0;
            while (e < used && ids[e] != p->font_id) ++e;
            if (e == used) {
                ids[used] = p->font_id;
                totals[used++] = 0;
            }
            totals[e] += p->count;
        }
    } else {
        // The entry of each identifier (+1; 0 = none yet), so that a long
        // PPD list costs one pass.
        std::vector<uint32_t> entry_of(ID_VALUES, 0);
        for (ppd_rec* p = doc_state->ppd_list; p != nullptr; p = p->next) {
            uint32_t& e = entry_of[static_cast<uint16_t>(p->font_id)];
            if (e == 0) {
                ids[used] = p->font_id;
                totals[used] = 0;
                e = static_cast<uint32_t>(++used);
            }
            totals[e - 1] += p->count;
        }
    }

    font_rec* result = nullptr;
    int16_t wanted = -1;
    if (used > 0) {
        // Ties go to the entry entered first: the PPD nearest the list head.
        size_t winner = 0;
        for (size_t i = 1; i < used; ++i)
            if (totals[i] > totals[winner]) winner = i;
        wanted = ids[winner];
        result = find_font(cv, wanted);
    }
    if (result == nullptr) {
        warn(run, ERR_NOFONT);
        result = substitute_font(cv, wanted);
    }
    return result;
}

}  // namespace qx2wk1::detail
