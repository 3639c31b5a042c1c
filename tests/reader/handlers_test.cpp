// The reader's command handlers: what reaches the target, in which order,
// and the document state they leave.
#include "base/errors.h"
#include "reader/recorder.h"

using namespace std::string_literals;

namespace {

const std::string zone = "[z1;2;3;4;5;6;7;8;9;10;11;12;13;14]";

}  // namespace

class HandlersTest : public ReaderTest {
protected:
    void SetUp() override { standard_model(model); }
};

// The order of what is passed on for whole streams (PPD 1 is of type N, 2 a
// table PPD, 3 of type C).
TEST_F(HandlersTest, ForwardedSequences) {
    struct Case {
        const char* what;
        std::string input;
        const char* letters;
        int16_t last_warning;  // 0: no warning at all
    } const cases[] = {
        {"'Z' closes paragraph and page", "[s1][p1]x[ZR]", "asp9NRZ", 0},
        {"end of file inside the page end of 'Z'", "[s1][p1]x[Z", "asp9NRZRZ", 0},
        {"'s' starts the document", "[s1][nR][ZR]", "asnZ", 0},
        {"'d' starts the document", "[d1;2][Z", "adZ", 0},
        {"'m' starts the document", "[m1;2;3;4][Z", "amZ", 0},
        {"'z' starts the document", zone + "[Z", "azZ", 0},
        {"'a' starts it once", "[a\"t\";\"u\"][s1][d1;2][nR][Z", "asdnZ", 0},
        {"second 'a' is read and dropped", "[a\"t\";\"u\"][a\"v\";\"w\"]x[Z", "a9Z", 0},
        {"'a' after 's' is dropped", "[s1][a\"t\";\"u\"][nO][Z", "asnZ", 0},
        {"commands that do not start it", "[c1;2][f3][v1;2][0A;\"m\"][1\"m\"][g\"t\";1;2;3;4][Z", "cfv01gZ",
         0},
        {"'c' neither opens nor closes a paragraph", "[p1][c3;7][Z", "pcNZ", 0},
        {"two pages without 'n'", "[s1][s2][ZR]", "asnsRZ", ERR_TWOROW},
        {"paragraph start while one is open", "[p1]x[p1]y[Z", "p9Np9NZ", ERR_TWOROW},
        {"unknown 'e' becomes 'p'", "[p1][e99][Z", "pNpNZ", ERR_TWOROW},
        {"table paragraph does not open one", "[e2]x[N[Z", "e9NZ", 0},
        {"N-type start after a zone is dropped", "[s1][p1]x" + zone + "[p1]y[p1][ZR]", "asp9z9NRZ", 0},
        {"N-type start after a page end 'O' is dropped", "[s1][p1]x[nO][s2][p1]y[ZR]", "asp9nsN9NRZ",
         ERR_TWOROW},
        {"N-type start after a page end 'R' is passed", "[s1][p1]x[nR][s2][p1]y[ZR]", "asp9nsNp9NRZ",
         ERR_TWOROW},
        {"missing arguments are read from what follows", "[d5]ab[Z", "aZd", ERR_QXPARSE},
        {"no-argument commands", "[T[R[H[E[Q[U[B[S[K[L[N[Z", "TRHEQUBSKLNZ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reader_states one;
        standard_model(one.model);
        EXPECT_EQ(one.read(c.input), c.letters);
        if (c.last_warning == 0)
            EXPECT_EQ(one.run.warning_count(), 0);
        else
            EXPECT_EQ(one.run.last_warning, c.last_warning);
    }
}

TEST_F(HandlersTest, StartOfDocumentChoosesTheBaseFont) {
    read("[a\"t\";\"u\"][Z");
    ASSERT_NE(doc.base_font, nullptr);
    EXPECT_EQ(doc.base_font->id, 1);
    EXPECT_EQ(doc.line_advance, -1);
    EXPECT_TRUE(state.document_started);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].text0, "t");
    EXPECT_EQ(rec.calls[0].text1, "u");
    // The strings are not kept once passed on.
    EXPECT_EQ(args.strings[0].data(), nullptr);
    EXPECT_EQ(args.strings[1].data(), nullptr);
}

TEST_F(HandlersTest, ZeroColumnWidthBecomesTen) {
    doc.font_list->col_width = 0;
    read("[s1][Z");
    EXPECT_EQ(doc.base_font->col_width, 10);
    EXPECT_EQ(run.warning_count(), 1);
    EXPECT_EQ(run.last_warning, ERR_BADCOLW);
}

TEST_F(HandlersTest, PageEndKind) {
    struct Case {
        const char* input;
        int16_t code;
    } const cases[] = {{"[s1][nR][Z", 'R'}, {"[s1][nO][Z", 'O'}, {"[s1][nX][Z", 'O'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        standard_model(one.model);
        one.read(c.input);
        EXPECT_EQ(one.model.doc.line_end_code, c.code);
        ASSERT_GE(one.rec.calls.size(), 3u);
        EXPECT_EQ(one.rec.calls[2].letter, 'n');
        EXPECT_EQ(one.rec.calls[2].byte0, c.code);
    }
}

TEST_F(HandlersTest, StatusBitsFollowTheDocument) {
    feed("[s1]" + zone + "[p1][p1][e2][N[c3;0]");
    step();
    EXPECT_EQ(doc.state_flags, PAGE_OPEN | PAGE_FRESH);
    step();
    EXPECT_EQ(doc.state_flags, PAGE_OPEN | PAGE_FRESH | ZONE_FRESH);
    step();
    EXPECT_EQ(doc.state_flags, PAGE_OPEN | PARA_OPEN);
    EXPECT_EQ(doc.current_ppd->id, 1);
    EXPECT_EQ(doc.last_para_ppd->id, 1);
    step();  // a second start: 'N' then 'p'
    EXPECT_EQ(doc.state_flags, PAGE_OPEN | PARA_OPEN);
    step();  // 'e' ('N' first) leaves the paragraph bit alone
    EXPECT_EQ(doc.state_flags, PAGE_OPEN | PARA_OPEN);
    EXPECT_EQ(doc.current_ppd->id, 2);
    EXPECT_EQ(doc.last_para_ppd->id, 1);
    step();
    EXPECT_EQ(doc.state_flags, PAGE_OPEN);
    step();  // so does 'c'
    EXPECT_EQ(doc.state_flags, PAGE_OPEN);
    EXPECT_EQ(doc.current_ppd->id, 3);
    const auto& c = rec.calls.back();
    EXPECT_EQ(c.letter, 'c');
    ASSERT_NE(c.target, nullptr);
    EXPECT_EQ(c.target->id, 3);
    EXPECT_EQ(rec.letters(), "aszpNpNeNc");
}

TEST_F(HandlersTest, DroppedStartKeepsTheState) {
    feed("[s1][p1]" + zone + "[p3]");
    step();
    step();
    step();
    step();  // a paragraph of type C starts after the zone
    uint8_t flags = doc.state_flags;
    EXPECT_EQ(flags, PAGE_OPEN | PARA_OPEN);
    feed(zone + "[p1][p1]");
    step();
    step();
    step();
    EXPECT_EQ(doc.current_ppd->id, 3);
    EXPECT_EQ(doc.state_flags, PAGE_OPEN | PARA_OPEN | ZONE_FRESH);
    EXPECT_EQ(rec.letters(), "aspzpz");
}

TEST_F(HandlersTest, VerticalMoveSetsTheLineAdvance) {
    read("[s1][v4;9][Z");
    EXPECT_EQ(doc.line_advance, 9);
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[2].ints[0], 4);
}

TEST_F(HandlersTest, MarginCommands) {
    read("[0A;\"x\"][1\"y\"][4\"z\"][5B;\"w\"][Z");
    const auto& f = rec.calls;
    ASSERT_EQ(rec.letters(), "0145Z");
    EXPECT_EQ(f[0].byte0, 'A');
    EXPECT_EQ(f[0].text0, "x");
    EXPECT_EQ(f[1].byte0, 'A');  // '1' has no byte argument: the slot keeps its value
    EXPECT_EQ(f[1].text0, "y");
    EXPECT_EQ(f[2].text0, "z");
    EXPECT_EQ(f[3].byte0, 'B');
    EXPECT_EQ(f[3].text0, "w");
    EXPECT_EQ(run.warning_count(), 0);
}

// A paragraph or centred line whose PPD is missing.
TEST_F(HandlersTest, MissingPpdFallsBack) {
    struct Case {
        const char* input;
        const char* letters;
        int16_t target;
    } const cases[] = {
        {"[p1][N[p42][Z", "pNpNZ", 1},  // the last paragraph's PPD
        {"[c42;0][Z", "cZ", 1},         // the list head, of type N
        {"[e42][Z", "pNZ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        standard_model(one.model);
        EXPECT_EQ(one.read(c.input), c.letters);
        EXPECT_EQ(one.run.last_warning, ERR_NOPPD);
        EXPECT_EQ(warnings_of(one.run, ERR_NOPPD), 1);
        ASSERT_NE(one.model.doc.current_ppd, nullptr);
        EXPECT_EQ(one.model.doc.current_ppd->id, c.target);
    }
}

TEST_F(HandlersTest, MissingPpdWithoutFallbackIsFatal) {
    for (const char* input : {"[p42][Z", "[e42][Z", "[c42;0][Z"}) {
        SCOPED_TRACE(input);
        reader_states one;
        add_ppd(one.model, 2, PPD_TYPE_TABLE);  // the head is not of type N
        EXPECT_EQ(one.read_code(input), ERR_NOPPD);
        EXPECT_EQ(one.rec.letters(), "");
    }
    reader_states none;
    EXPECT_EQ(none.read_code("[p1][Z"), ERR_NOPPD);  // no PPD at all
}

// When a paragraph start of type N goes on with the open paragraph: after a
// zone, or after a page that ended with 'O'. One paragraph start read in
// each state; PPD 1 is of type N, 2 a table PPD.
TEST_F(HandlersTest, ParagraphGoesOnAfterZoneOrPage) {
    struct Case {
        const char* what;
        const char* input;
        uint8_t flags;
        int16_t line_end_code;
        const char* letters;
    } const cases[] = {
        {"after a zone", "[p1]", PARA_OPEN | ZONE_FRESH, 0, ""},
        {"after a zone, the page end 'O' too", "[p1]", PARA_OPEN | ZONE_FRESH | PAGE_FRESH, 'O', ""},
        {"after a page end 'O'", "[p1]", PARA_OPEN | PAGE_FRESH, 'O', "N"},
        {"not after a page end 'R'", "[p1]", PARA_OPEN | PAGE_FRESH, 'R', "Np"},
        {"not without a fresh zone or page", "[p1]", PARA_OPEN, 'O', "Np"},
        {"not when no paragraph is open", "[p1]", ZONE_FRESH | PAGE_FRESH, 'O', "p"},
        {"not for a table PPD", "[e2]", PARA_OPEN | ZONE_FRESH | PAGE_FRESH, 'O', "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reader_states one;
        standard_model(one.model);
        one.model.doc.state_flags = c.flags;
        one.model.doc.line_end_code = c.line_end_code;
        one.feed(c.input);
        one.step();
        EXPECT_EQ(one.rec.letters(), c.letters);
    }
}
