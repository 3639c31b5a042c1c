#include "model/model.h"

#include <cstring>
#include <initializer_list>

#include "model/services.h"

static doc_state_rec doc_state_record;
doc_state_rec* doc_state = &doc_state_record;

// The tail of the head PPD's tab list, so that appending stays constant-time.
static tab_stop* last_tab_made = nullptr;
static ppd_rec* last_tab_owner = nullptr;

void model_reset() {
    std::memset(&doc_state_record, 0, sizeof doc_state_record);
    doc_state = &doc_state_record;
    last_tab_made = nullptr;
    last_tab_owner = nullptr;
}

int16_t new_ppd() {
    auto* p = static_cast<ppd_rec*>(tr_malloc(sizeof(ppd_rec)));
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
    return 0;
}

int16_t new_font() {
    auto* f = static_cast<font_rec*>(tr_malloc(sizeof(font_rec)));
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
    return 0;
}

tab_stop* new_tab_stop(const tab_spec* staged) {
    ppd_rec* head = doc_state->ppd_list;
    auto* t = static_cast<tab_stop*>(tr_malloc(sizeof(tab_stop)));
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
        tab_stop* tail = last_tab_owner == head ? last_tab_made : nullptr;
        if (tail == nullptr) {
            tail = head->tabs;
            while (tail->next != nullptr) tail = tail->next;
        }
        tail->next = t;
    }
    last_tab_made = t;
    last_tab_owner = head;
    return t;
}
