// Helpers for the column map tests: profiles built in memory.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "base/errors.h"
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

// Ten position units per character column.
constexpr int16_t UNIT = 10;

// What a build of the column map works on: the run, the document model it
// reads the table PPDs from, and the map, in its start state with UNIT-wide
// characters.
struct colmap_states {
    run_state run;
    model_state model;
    column_map map;

    colmap_states() {
        init_sheet_columns(map);
        map.char_width = UNIT;
        map.char_half = UNIT / 2;
    }
};

class ColmapTest : public ::testing::Test {
protected:
    colmap_states states;
    run_state& run = states.run;
    model_state& model = states.model;
    doc_state_rec& doc = model.doc;
    column_map& map = states.map;

    // Makes a PPD (pushed at the head of the list, like the profile parser
    // does) with the given tab stops.
    static ppd_rec* add_ppd(model_state& into, int16_t id, int16_t type,
                            std::initializer_list<tab_def> tabs) {
        ppd_rec* p = new_ppd(into);
        p->id = id;
        p->type = type;
        if (id > into.doc.max_ppd_id) into.doc.max_ppd_id = id;
        for (const tab_def& d : tabs) add_tab(into, p, d);
        return p;
    }

    // Appends a tab stop to the PPD at the head of the list.
    static tab_stop* add_tab(model_state& into, ppd_rec* p, const tab_def& d) {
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
        tab_stop* t = new_tab_stop(into, staged);
        t->work_pos[1] = 99;  // shows whether the build touched it
        ++p->tab_count;
        return t;
    }

    static std::vector<int16_t> columns_of(const ppd_rec* p) {
        std::vector<int16_t> cols;
        for (const tab_stop* t = p->tabs; t != nullptr; t = t->next) cols.push_back(t->work_pos[1]);
        return cols;
    }

    static void expect_extent(const column_map& of, int c, int16_t first, int16_t last) {
        EXPECT_EQ(of.columns[c].first, first) << "column " << c;
        EXPECT_EQ(of.columns[c].last, last) << "column " << c;
    }
};
