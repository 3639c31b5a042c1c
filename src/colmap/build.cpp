// Column map construction: every tab stop of every table PPD becomes an entry
// with an extent in character columns, and the entries are laid out from left
// to right into at most 65 worksheet columns.
#include <algorithm>
#include <cstring>

#include "colmap/colmap.h"
#include "model/model.h"

namespace qx2wk1::detail {

// States of a group of entries (one per table PPD with tab stops).
static constexpr int16_t GROUP_ACTIVE = 0;
static constexpr int16_t GROUP_FINISHED = -9;
static constexpr int16_t GROUP_END = -1;

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

static bool is_table_with_tabs(const ppd_rec* p) { return p->type == PPD_TYPE_TABLE && p->tabs != nullptr; }

void init_sheet_columns(column_map& cv) {
    for (int c = 0; c <= SHEET_COLUMNS; ++c) {
        cv.columns[c].first = -1;
        cv.columns[c].last = -1;
        cv.columns[c].width = 5;
    }
}

int16_t pos_to_char(const column_map& cv, int16_t x) {
    // The width is 0 only while the map has not been prepared; the default
    // width keeps the division defined.
    int16_t width = cv.char_width != 0 ? cv.char_width : 7;
    int16_t shifted = i16(x + cv.char_half);
    return i16(shifted / width);
}

void fill_default_margins(model_state& model) {
    for (ppd_rec* p = model.doc.ppd_list; p != nullptr; p = p->next) {
        if (p->first_line_margin[1] == -1) p->first_line_margin[1] = 0;
        if (p->left_margin[1] == -1) p->left_margin[1] = p->first_line_margin[1];
    }
}

bool by_align(const tab_map_entry& a, const tab_map_entry& b) {
    // Aligned entries first, in ascending alignment column; unaligned last.
    if (a.align == -1) return false;
    if (b.align == -1) return true;
    return a.align < b.align;
}

bool by_seq(const tab_map_entry& a, const tab_map_entry& b) { return a.seq < b.seq; }

// True when entries i and j both lie before the end marker and belong to the
// same PPD. The end marker belongs to no PPD, whatever its ppd_id says.
static bool same_ppd(const column_map& cv, size_t i, size_t j) {
    const size_t n = cv.tab_map_count;
    return i < n && j < n && cv.tab_map[i].ppd_id == cv.tab_map[j].ppd_id;
}

static void make_entry(const column_map& cv, tab_map_entry* e, tab_stop* t, const ppd_rec* p, size_t seq,
                       bool entry_setting) {
    e->seq = static_cast<int32_t>(seq);
    e->ppd_id = p->id;
    e->column = COLUMN_NONE;
    e->align = -1;
    if (entry_setting) {
        // With an entry setting the second values describe the text at the
        // tab, and the tab stop keeps them for every later reader.
        t->extra[0] = t->extra[1];
        t->align[0] = t->align[1];
        t->decimal[0] = t->decimal[1];
    }
    const int16_t pos = t->pos[1];
    const int16_t width_chars = t->extra[0];
    const int16_t before = t->align[0];
    const int16_t decimals = t->decimal[0];
    const int16_t w = std::max<int16_t>(width_chars, 1);
    if (t->kind == TAB_DECIMAL) {
        e->align = pos_to_char(cv, pos);
        e->left = std::max<int16_t>(i16(e->align - before), 0);
        if (before == width_chars && (decimals == -1 || decimals == 0))
            e->right = std::max<int16_t>(i16(e->align - 1), 0);
        else if (decimals == -1)
            e->right = std::max<int16_t>(i16(e->align + width_chars - before + 1), 0);
        else
            e->right = i16(e->align + decimals);
        // Too many digits before the point to line up with the others.
        if (before > 15) e->align = -1;
    } else if (t->kind == TAB_RIGHT) {
        e->right = pos_to_char(cv, pos);
        e->left = std::max<int16_t>(i16(e->right - w + 1), 0);
    } else {
        e->left = pos_to_char(cv, pos);
        e->right = i16(e->left + w - 1);
    }
}

// Gives the aligned entries of about the same alignment column a common
// extent, and lets the left edges of lower alignment columns reach as far left
// as those of the higher ones. Entries are in by_align order on entry.
static void align_decimal_entries(column_map& cv, size_t n) {
    tab_map_entry* m = cv.tab_map.data();
    size_t a = 0;
    while (a < n && m[a].align != -1) ++a;

    size_t k = 0;
    for (size_t l = 1; l < n && m[l - 1].align != -1; ++l) {
        if (m[l].align != -1 && m[l].align - m[k].align <= 1) continue;
        const size_t run = l - k;
        if (run >= 2) {
            // The sums are taken in 32 bits: a long run would wrap 16 bits.
            int32_t sum_left = 0;
            int32_t sum_right = 0;
            for (size_t j = k; j < l; ++j) {
                sum_left += m[j].left;
                sum_right += m[j].right;
            }
            const int32_t cnt = static_cast<int32_t>(run);
            const int16_t left = i16((sum_left + cnt / 2) / cnt);
            const int16_t right = i16((sum_right + cnt / 2) / cnt);
            for (size_t j = k; j < l; ++j) {
                m[j].left = left;
                m[j].right = right;
            }
        }
        k = l;
    }

    if (a >= 2) {
        size_t ref = a - 1;
        for (size_t l = a - 1; l-- > 0;) {
            if (m[l + 1].align != m[l].align) ref = l + 1;
            m[l].left = std::min(m[l].left, m[ref].left);
        }
    }
}

size_t collect_table_tabs(column_map& cv, model_state& model, bool entry_setting) {
    size_t groups = 0;
    for (ppd_rec* p = model.doc.ppd_list; p != nullptr; p = p->next)
        if (is_table_with_tabs(p)) ++groups;

    cv.tab_map.clear();
    cv.group_next.assign(groups + 1, 0);
    cv.group_state.assign(groups + 1, GROUP_ACTIVE);

    size_t n = 0;
    size_t g = 0;
    for (ppd_rec* p = model.doc.ppd_list; p != nullptr; p = p->next) {
        if (!is_table_with_tabs(p)) continue;
        cv.group_next[g++] = n;
        for (tab_stop* t = p->tabs; t != nullptr; t = t->next) {
            make_entry(cv, &cv.tab_map.emplace_back(), t, p, n, entry_setting);
            ++n;
        }
    }
    tab_map_entry& end = cv.tab_map.emplace_back();
    end.left = 0;
    end.right = 0;
    end.seq = static_cast<int32_t>(n);
    end.ppd_id = -1;
    end.column = COLUMN_NONE;
    end.align = -1;
    cv.tab_map_count = n;

    for (size_t j = 0; j < groups; ++j) cv.group_state[j] = GROUP_ACTIVE;
    cv.group_state[groups] = GROUP_END;

    // Equal alignment columns keep their collection order.
    std::stable_sort(cv.tab_map.begin(), cv.tab_map.begin() + static_cast<std::ptrdiff_t>(n), by_align);
    align_decimal_entries(cv, n);
    std::sort(cv.tab_map.begin(), cv.tab_map.begin() + static_cast<std::ptrdiff_t>(n), by_seq);
    return n;
}

bool entry_fits(const column_map& cv, size_t i, int16_t c) {
    const tab_map_entry& e = cv.tab_map[i];
    const sheet_column& col = cv.columns[c];
    if (e.left < col.first) return true;
    if (e.right <= col.last) return true;
    if (i16(e.left + e.right) / 2 < col.last) return true;
    if (i16(col.first + col.last) / 2 < e.left) return false;
    if (i16(col.last - e.left) < 4) return false;
    return true;
}

int16_t column_overlap(const column_map& cv, size_t i, int16_t c) {
    const tab_map_entry& e = cv.tab_map[i];
    const sheet_column& col = cv.columns[c];
    const int16_t end = std::min({i16(e.left + 9), e.right, col.last});
    const int16_t start = std::max(e.left, col.first);
    return i16(end - start);
}

int adjust_column_bound(column_map& cv, size_t i, int16_t c, bool defer_allowed) {
    if (!same_ppd(cv, i, i + 1)) return 0;
    tab_map_entry& e = cv.tab_map[i];
    const tab_map_entry& f = cv.tab_map[i + 1];
    // A one-character text (a currency sign, say) before a decimal entry
    // does not narrow the column: the number gets the chance to join it.
    if (e.right <= e.left && defer_allowed && e.align == -1 && f.align != -1) {
        e.column = COLUMN_DEFERRED;
        return ENTRY_DEFERRED;
    }
    const int16_t x = std::max(f.left, i16(e.right + 1));
    if (cv.columns[c + 1].first > x) {
        cv.columns[c + 1].first = x;
        cv.columns[c].last = i16(x - 1);
        return BOUND_MOVED;
    }
    return 0;
}

// Placing: each active group offers its next entry to column c. Returns 1
// when any group was still active.
static int16_t place_entries(column_map& cv, int16_t c) {
    tab_map_entry* m = cv.tab_map.data();
    int16_t result = 0;
    for (size_t g = 0; cv.group_state[g] != GROUP_END; ++g) {
        if (cv.group_state[g] == GROUP_FINISHED) continue;
        result = 1;
        const size_t i = cv.group_next[g];
        if (m[i].column != COLUMN_NONE || !entry_fits(cv, i, c)) continue;
        m[i].column = c;
        int adjusted = adjust_column_bound(cv, i, c, true);
        if (adjusted & ENTRY_DEFERRED) {
            cv.group_next[g] = i + 1;
            if (entry_fits(cv, i + 1, c)) {
                m[i + 1].column = c;
                adjusted = adjust_column_bound(cv, i + 1, c, false);
            }
        }
        if (adjusted & BOUND_MOVED) {
            // The column got narrower: entries placed earlier in this pass
            // may no longer fit it.
            for (size_t h = 0; h < g; ++h) {
                if (cv.group_state[h] == GROUP_FINISHED) continue;
                const size_t j = cv.group_next[h];
                if (m[j].column != COLUMN_NONE && !entry_fits(cv, j, c)) m[j].column = COLUMN_NONE;
            }
        }
    }
    return result;
}

// Settling: the entries placed in column c become final and their groups
// move on.
static void settle_entries(column_map& cv, int16_t c) {
    tab_map_entry* m = cv.tab_map.data();
    for (size_t g = 0; cv.group_state[g] != GROUP_END; ++g) {
        const size_t i = cv.group_next[g];
        const bool finished = cv.group_state[g] == GROUP_FINISHED;
        const bool has_prev = i > 0;
        if (c > 0 && has_prev && m[i - 1].column >= 0 && (finished || same_ppd(cv, i - 1, i))) {
            // An entry whose first characters reach at least as far into the
            // new column moves there.
            if (column_overlap(cv, i - 1, c) >= column_overlap(cv, i - 1, m[i - 1].column))
                m[i - 1].column = c;
        }
        if (finished) continue;
        if (m[i].column == COLUMN_DEFERRED) m[i].column = c;
        if (has_prev && m[i - 1].column == COLUMN_DEFERRED && same_ppd(cv, i - 1, i)) m[i - 1].column = c;
        if (m[i].column != COLUMN_NONE) {
            if (!same_ppd(cv, i, i + 1)) cv.group_state[g] = GROUP_FINISHED;
            cv.group_next[g] = i + 1;
        }
    }
}

int16_t assign_column(column_map& cv, int16_t c) {
    cv.columns[c].last = i16(cv.columns[c].first + 31);
    cv.columns[c + 1].first = i16(cv.columns[c].first + 32);
    const int16_t result = place_entries(cv, c);
    settle_entries(cv, c);
    if (cv.columns[c + 1].first == -1) cv.columns[c + 1].first = i16(cv.columns[c].last + 1);
    return result;
}

void store_tab_columns(column_map& cv, model_state& model) {
    size_t k = 0;
    for (ppd_rec* p = model.doc.ppd_list; p != nullptr; p = p->next) {
        if (!is_table_with_tabs(p)) continue;
        for (tab_stop* t = p->tabs; t != nullptr; t = t->next, ++k) {
            const int16_t col = k < cv.tab_map_count ? cv.tab_map[k].column : COLUMN_NONE;
            t->work_pos[1] = col >= 0 ? col : 0;
        }
    }
}

void build_column_map(column_map& cv, model_state& model, bool entry_setting) {
    collect_table_tabs(cv, model, entry_setting);
    cv.columns[0].first = 0;
    for (int16_t c = 0; c < SHEET_COLUMNS; ++c)
        if (assign_column(cv, c) == 0) break;
    cv.group_next.clear();
    cv.group_state.clear();
    store_tab_columns(cv, model);
}

}  // namespace qx2wk1::detail
