// Test support for the document model: records made in code, pushed at the
// heads of their lists as the profile parser pushes them. The reader's tests
// build their models with these too.
#pragma once
#include <cstdint>

#include "model/model.h"
#include "support/fresh.h"

inline ppd_rec* add_ppd(model_state& model, int16_t id, int16_t type, int16_t font_id = 1,
                        int16_t count = 0) {
    ppd_rec* p = new_ppd(model);
    p->id = id;
    p->type = type;
    p->font_id = font_id;
    p->count = count;
    if (id > model.doc.max_ppd_id) model.doc.max_ppd_id = id;
    return p;
}

// A left tab stop at this position, appended to the PPD at the head.
inline tab_stop* add_tab(model_state& model, int16_t pos1) {
    tab_spec s{};
    s.kind = TAB_LEFT;
    s.pos[0] = 0;
    s.pos[1] = pos1;
    tab_stop* t = new_tab_stop(model, s);
    ppd_rec* head = model.doc.ppd_list;
    head->tab_count = static_cast<int16_t>(head->tab_count + 1);
    return t;
}

inline font_rec* add_font(model_state& model, int16_t id, int16_t col_width = 12) {
    font_rec* f = new_font(model);
    f->id = id;
    f->col_width = col_width;
    return f;
}
