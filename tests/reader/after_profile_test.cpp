// A document read after its profile: reading the profile does nothing to
// the document, and the document's end still closes what is open.
#include "base/errors.h"
#include "model/lookup.h"
#include "model/profile.h"
#include "reader/recorder.h"

class AfterProfileTest : public ReaderTest {
protected:
    TempDir dir;
    // Reads a profile of these bytes beside the document; gives the fatal code.
    int16_t load_profile(const std::string& text) {
        dir.write("doc.@qx", text);
        run.out_name = dir.file("out.wk1");
        return fatal_code_of([&] { read_profile_beside(model, run, dir.file("doc")); });
    }
};

// A profile without END: what was read is kept, and reaching the end of the
// profile does nothing to the document.
TEST_F(AfterProfileTest, ProfileWithoutEnd) {
    ASSERT_EQ(load_profile("PPDID=1\nTYPE=N\nFONTID=2\nCOLW=9"), 0);
    ASSERT_NE(find_ppd(model, 1), nullptr);
    EXPECT_EQ(find_ppd(model, 1)->type, PPD_TYPE_N);
    ASSERT_NE(find_font(model, 2), nullptr);
    EXPECT_EQ(find_font(model, 2)->col_width, 9);
    EXPECT_FALSE(state.document_started);
    EXPECT_FALSE(state.document_ended);
    EXPECT_TRUE(rec.calls.empty());

    // The document's last open paragraph still reaches the target.
    EXPECT_EQ(read("[s1][p1]text[T"), "asp9TNRZRZ");
    EXPECT_TRUE(state.document_ended);
}
