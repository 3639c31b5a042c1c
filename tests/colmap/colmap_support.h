// Helpers for the column map tests: profiles built in memory.
#pragma once
#include "writer/writer.h"

#include <initializer_list>
#include <vector>

#include "colmap/colmap.h"
#include "model/model.h"
#include "support/fresh.h"

// One tab stop: its kind, the character column it stands at, and its width
// E, characters before the point A and decimals D (element 0 of extra, align
// and decimal).
struct tab_def {
    uint8_t kind;
    int16_t col;
    int16_t width;
    int16_t before = -1;
    int16_t decimals = -1;
};

class ColmapTest : public FreshState {
protected:
    // Ten position units per character column.
    static constexpr int16_t UNIT = 10;

    void SetUp() override {
        FreshState::SetUp();
        prepare(cv);
    }

    // The column map's start state with UNIT-wide characters.
    static void prepare(colmap_ctx& cv) {
        init_sheet_columns(cv);
        cv.wk_state->char_width = UNIT;
        cv.wk_state->char_half = UNIT / 2;
    }

    // Makes a PPD (pushed at the head of the list, like the profile parser
    // does) with the given tab stops.
    static ppd_rec* add_ppd(colmap_ctx& cv, int16_t id, int16_t type, std::initializer_list<tab_def> tabs) {
        new_ppd(cv);
        ppd_rec* p = cv.doc_state->ppd_list;
        p->id = id;
        p->type = type;
        if (id > cv.doc_state->max_ppd_id) cv.doc_state->max_ppd_id = id;
        for (const tab_def& d : tabs) add_tab(cv, p, d);
        return p;
    }

    static tab_stop* add_tab(colmap_ctx& cv, ppd_rec* p, const tab_def& d) {
        tab_spec staged{};
        staged.kind = d.kind;
        staged.pos[0] = d.col;
        staged.pos[1] = static_cast<int16_t>(d.col * UNIT);
        staged.extra[0] = d.width;
        staged.extra[1] = d.width;
        staged.align[0] = d.before;
        staged.align[1] = d.before;
        staged.decimal[0] = d.decimals;
        staged.decimal[1] = d.decimals;
        tab_stop* t = new_tab_stop(cv, &staged);
        t->work_pos[1] = 99;  // shows whether the build touched it
        ++p->tab_count;
        return t;
    }

    static std::vector<int16_t> columns_of(const ppd_rec* p) {
        std::vector<int16_t> cols;
        for (const tab_stop* t = p->tabs; t != nullptr; t = t->next) cols.push_back(t->work_pos[1]);
        return cols;
    }

    static void expect_extent(const colmap_ctx& cv, int c, int16_t first, int16_t last) {
        EXPECT_EQ(cv.sheet_columns[c].first, first) << "column " << c;
        EXPECT_EQ(cv.sheet_columns[c].last, last) << "column " << c;
    }
};
