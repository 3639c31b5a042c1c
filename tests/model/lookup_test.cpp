// Identifier lookups and the choice of the prevalent font.
#include <memory>
#include <vector>

#include "base/errors.h"
#include "model/lookup.h"
#include "model/model.h"
#include "reader/recorder.h"
#include "support/fresh.h"

class LookupTest : public FreshState {};

TEST_F(LookupTest, FirstMatchFromTheHeadWins) {
    ppd_rec* earlier = add_ppd(cv, 4, PPD_TYPE_N);
    ppd_rec* later = add_ppd(cv, 4, PPD_TYPE_C);
    add_ppd(cv, 6, PPD_TYPE_N);
    font_rec* f = add_font(cv, 9);
    ppd_rec* p = nullptr;
    EXPECT_EQ(tr_id2ptr(cv, &p, 4), 0);
    EXPECT_EQ(p, later);
    EXPECT_NE(p, earlier);
    font_rec* g = nullptr;
    EXPECT_EQ(tr_id2ptr(cv, &g, 9), 0);
    EXPECT_EQ(g, f);
}

TEST_F(LookupTest, MissingIdLeavesThePointer) {
    add_ppd(cv, 1, PPD_TYPE_N);
    ppd_rec* sentinel = reinterpret_cast<ppd_rec*>(0x10);
    ppd_rec* p = sentinel;
    EXPECT_EQ(tr_id2ptr(cv, &p, 2), ERR_BADFIL);
    EXPECT_EQ(p, sentinel);
    font_rec* f = nullptr;
    EXPECT_EQ(tr_id2ptr(cv, &f, 1), ERR_BADFIL);  // empty font list
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(error_log.count, 0);
}

TEST_F(LookupTest, UnknownKindIsFatal) {
    void* out = nullptr;
    EXPECT_EQ(fatal_code_of([&] { tr_id2ptr(cv, &out, 1, 3); }), ERR_SYSTEM);
    EXPECT_EQ(fatal_code_of([&] { tr_id2ptr(cv, &out, 1, 0); }), ERR_SYSTEM);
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
        // Each case is a conversion of its own.
        auto one = std::make_unique<Conversion>();
        presenter_set_mode(*one, PRESENT_SILENT);
        for (int16_t id : c.fonts) add_font(*one, id, 11);
        int16_t n = 0;
        for (const Ppd& p : c.ppds) add_ppd(*one, ++n, PPD_TYPE_N, p.font, p.count);
        font_rec* out = nullptr;
        EXPECT_EQ(prevalent2fid(*one, 1, &out), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->id, c.winner);
        if (c.substitute) {
            EXPECT_EQ(one->error_log.last_code, ERR_NOFONT);
            EXPECT_STREQ(one->error_log.last_origin, "prevalent2fid");
            EXPECT_EQ(out->col_width, 7);
            EXPECT_EQ(out->line_height, 12);
            EXPECT_EQ(out->pitch, 10);
            EXPECT_EQ(out->point_size, 10);
            EXPECT_EQ(out->next, nullptr);
            // Not linked into the font list.
            for (font_rec* f = one->doc_state->font_list; f != nullptr; f = f->next) EXPECT_NE(f, out);
        } else {
            EXPECT_EQ(one->error_log.count, 0);
            EXPECT_EQ(out->col_width, 11);
        }
    }
}

TEST_F(LookupTest, ManyPpdsOfDistinctFonts) {
    for (int i = 0; i < 70000; ++i) add_ppd(cv, 1, PPD_TYPE_N, static_cast<int16_t>(i), 1);
    add_font(cv, 3, 5);
    add_ppd(cv, 1, PPD_TYPE_N, 3, 2);
    font_rec* out = nullptr;
    prevalent2fid(cv, 1, &out);
    EXPECT_EQ(out->id, 3);
    EXPECT_EQ(out->col_width, 5);
}
