// The document model's records that the column map is built from: tab stops
// appended in file order and the defaults of new records.
#include <gtest/gtest.h>

#include "model/model.h"
#include "support/fresh.h"

namespace {

class Records : public ::testing::Test {
protected:
    model_state model;
};

TEST_F(Records, TabStopsAppendInFileOrderWithTheirKindsFields) {
    new_ppd(model);
    tab_spec staged = {};
    staged.kind = TAB_LEFT;
    staged.pos[1] = 10;
    staged.align[0] = 7;  // not a field of a left tab: not copied
    new_tab_stop(model, staged);
    staged.kind = TAB_DECIMAL;
    staged.pos[1] = 20;
    staged.decimal[0] = 2;
    new_tab_stop(model, staged);
    staged.kind = TAB_CENTER;
    staged.pos[1] = 30;
    new_tab_stop(model, staged);
    tab_stop* t = model.doc.ppd_list->tabs;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pos[1], 10);
    EXPECT_EQ(t->align[0], 0);
    EXPECT_EQ(t->next->pos[1], 20);
    EXPECT_EQ(t->next->align[0], 7);
    EXPECT_EQ(t->next->decimal[0], 2);
    EXPECT_EQ(t->next->next->align[0], 7);
    EXPECT_EQ(t->next->next->decimal[0], 0);
    EXPECT_EQ(t->next->next->next, nullptr);
}

TEST_F(Records, NewRecordsHaveTheirDefaults) {
    ppd_rec* p = new_ppd(model);
    font_rec* f = new_font(model);
    EXPECT_EQ(model.doc.ppd_list, p);
    EXPECT_EQ(model.doc.font_list, f);
    EXPECT_EQ(p->id, -1);
    EXPECT_EQ(p->count, 0);
    EXPECT_EQ(p->left_margin[1], -1);
    EXPECT_EQ(p->type, PPD_TYPE_NONE);
    new_ppd(model);
    EXPECT_EQ(model.doc.ppd_list->next, p);
    EXPECT_EQ(f->style, 0x40);
    EXPECT_EQ(f->col_width, -1);
    EXPECT_EQ(f->id, -1);
}

}  // namespace
