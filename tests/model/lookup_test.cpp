// Identifier lookups and the choice of the prevalent font.
#include <vector>

#include "base/errors.h"
#include "model/lookup.h"
#include "model/model.h"
#include "model/model_records.h"
#include "support/fresh.h"

class LookupTest : public ::testing::Test {
protected:
    run_state run;
    model_state model;
};

TEST_F(LookupTest, FirstMatchFromTheHeadWins) {
    ppd_rec* earlier = add_ppd(model, 4, PPD_TYPE_N);
    ppd_rec* later = add_ppd(model, 4, PPD_TYPE_C);
    add_ppd(model, 6, PPD_TYPE_N);
    font_rec* f = add_font(model, 9);
    ppd_rec* p = find_ppd(model, 4);
    EXPECT_EQ(p, later);
    EXPECT_NE(p, earlier);
    EXPECT_EQ(find_font(model, 9), f);
}

TEST_F(LookupTest, MissingIdFindsNothing) {
    add_ppd(model, 1, PPD_TYPE_N);
    EXPECT_EQ(find_ppd(model, 2), nullptr);
    EXPECT_EQ(find_font(model, 1), nullptr);  // empty font list
    add_font(model, 3);
    EXPECT_EQ(find_font(model, 1), nullptr);
    EXPECT_EQ(find_ppd(model, 3), nullptr);  // fonts and PPDs are apart
}

// PPDs are listed here in profile order (the last one heads the list).
TEST_F(LookupTest, PrevalentFont) {
    struct Ppd {
        int16_t font, count;
    };
    struct Case {
        const char* what;
        std::vector<Ppd> ppds;
        std::vector<int16_t> fonts;
        int16_t winner;  // the base font's id
        bool substitute;
    } const cases[] = {
        {"totals decide", {{2, 30}, {1, 50}, {2, 25}}, {1, 2}, 2, false},
        {"a tie goes to the later block", {{1, 40}, {2, 40}}, {1, 2}, 2, false},
        {"totals do not wrap at 16 bits", {{1, 30000}, {1, 30000}, {2, 32767}}, {1, 2}, 1, false},
        {"negative totals: only filled entries count", {{1, -5}, {2, -3}}, {1, 2, 3}, 2, false},
        {"more font ids than fonts", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 9}}, {5}, 5, false},
        {"winner names no font", {{7, 10}, {1, 3}}, {1}, 7, true},
        {"no fonts at all", {{3, 1}, {4, 2}, {5, 3}}, {}, 5, true},
        {"no PPDs", {}, {1}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a model and a run of its own.
        run_state one_run;
        model_state one;
        for (int16_t id : c.fonts) add_font(one, id, 11);
        int16_t n = 0;
        for (const Ppd& p : c.ppds) add_ppd(one, ++n, PPD_TYPE_N, p.font, p.count);
        font_rec* out = prevalent_font(one, one_run);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->id, c.winner);
        if (c.substitute) {
            EXPECT_EQ(one_run.last_warning, ERR_NOFONT);
            EXPECT_EQ(warnings_of(one_run, ERR_NOFONT), 1);
            EXPECT_EQ(one_run.warning_count(), 1);
            EXPECT_EQ(out->col_width, 7);
            EXPECT_EQ(out->line_height, 12);
            EXPECT_EQ(out->pitch, 10);
            EXPECT_EQ(out->point_size, 10);
            EXPECT_EQ(out->next, nullptr);
            // Not linked into the font list.
            for (font_rec* f = one.doc.font_list; f != nullptr; f = f->next) EXPECT_NE(f, out);
        } else {
            EXPECT_EQ(one_run.warning_count(), 0);
            EXPECT_EQ(out->col_width, 11);
        }
    }
}

TEST_F(LookupTest, ManyPpdsOfDistinctFonts) {
    for (int i = 0; i < 70000; ++i) add_ppd(model, 1, PPD_TYPE_N, static_cast<int16_t>(i), 1);
    add_font(model, 3, 5);
    add_ppd(model, 1, PPD_TYPE_N, 3, 2);
    font_rec* out = prevalent_font(model, run);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->id, 3);
    EXPECT_EQ(out->col_width, 5);
    EXPECT_EQ(run.warning_count(), 0);
}
