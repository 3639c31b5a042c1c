#include "model/model.h"

#include <cstring>
#include <initializer_list>

namespace qx2wk1::detail {

char* keep_name(model_state& cv, const char* bytes, size_t len) {
    std::string& kept = cv.name_store.emplace_back(bytes, len);
    return kept.data();
}

ppd_rec* new_ppd(model_state& cv) {
    doc_state_rec* doc_state = &cv.doc;
    ppd_rec* p = &cv.ppd_store.emplace_back();
    std::memset(p, 0, sizeof *p);
    p->name = nullptr;
    p->tabs = nullptr;
    p->tab_count = 0;
    p->next = doc_state->ppd_list;
    p->id = -1;
    p->alias = -1;
    // A block without COUNT= weighs nothing in the prevalent-font choice.
    p->count = 0;
    p->font_id = -1;
    p->just = -1;
    for (int16_t* pair : {p->line_spacing, p->left_margin, p->first_line_margin, p->right_margin,
                          p->space_below, p->space_above}) {
        pair[0] = -1;
        pair[1] = -1;
    }
    p->type = PPD_TYPE_NONE;
    p->flags = 0;
    doc_state->ppd_list = p;
    return p;
}

font_rec* new_font(model_state& cv) {
    doc_state_rec* doc_state = &cv.doc;
    font_rec* f = &cv.font_store.emplace_back();
    std::memset(f, 0, sizeof *f);
    f->name = nullptr;
    f->next = doc_state->font_list;
    f->style = 0x40;
    f->col_width = -1;
    f->line_height = -1;
    f->pitch = -1;
    f->point_size = -1;
    f->id = -1;
    doc_state->font_list = f;
    return f;
}

tab_stop* new_tab_stop(model_state& cv, const tab_spec& rec) {
    const tab_spec* staged = &rec;
    ppd_rec* head = cv.doc.ppd_list;
    tab_stop* t = &cv.tab_store.emplace_back();
    std::memset(t, 0, sizeof *t);
    t->kind = staged->kind;
    std::memcpy(t->pos, staged->pos, sizeof t->pos);
    std::memcpy(t->extra, staged->extra, sizeof t->extra);
    if (staged->kind == TAB_DECIMAL) {
        std::memcpy(t->decimal, staged->decimal, sizeof t->decimal);
        std::memcpy(t->align, staged->align, sizeof t->align);
    } else if (staged->kind == TAB_CENTER) {
        std::memcpy(t->align, staged->align, sizeof t->align);
    }
    t->next = nullptr;
    if (head == nullptr) return t;
    if (head->tabs == nullptr) {
        head->tabs = t;
    } else {
        tab_stop* tail = cv.last_tab_owner == head ? cv.last_tab_made : nullptr;
        if (tail == nullptr) {
            tail = head->tabs;
            while (tail->next != nullptr) tail = tail->next;
        }
        tail->next = t;
    }
    cv.last_tab_made = t;
    cv.last_tab_owner = head;
    return t;
}

}  // namespace qx2wk1::detail
