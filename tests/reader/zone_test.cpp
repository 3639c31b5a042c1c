// Zone, zone text, tab advance and PPD list commands.
#include <vector>

#include "reader/recorder.h"

using namespace std::string_literals;

namespace {

const std::string zone = "[z1;2;3;4;5;6;7;8;9;10;11;12;13;14]";

std::vector<int16_t> positions(const ppd_rec* p) {
    std::vector<int16_t> v;
    for (const tab_stop* t = p->tabs; t != nullptr; t = t->next) v.push_back(t->pos[1]);
    return v;
}

}  // namespace

class ZoneTest : public ReaderTest {};

TEST_F(ZoneTest, FirstZoneOrdersTheTableTabs) {
    add_font(model, 1);
    ppd_rec* n = add_ppd(model, 1, PPD_TYPE_N);
    for (int16_t x : {5, 5, 3, 9}) add_tab(model, x);
    ppd_rec* t1 = add_ppd(model, 2, PPD_TYPE_TABLE);
    for (int16_t x : {5, 5, 3, 9}) add_tab(model, x);
    ppd_rec* t2 = add_ppd(model, 3, PPD_TYPE_TABLE);
    for (int16_t x : {-3, 0}) add_tab(model, x);
    ppd_rec* t3 = add_ppd(model, 4, PPD_TYPE_TABLE);
    for (int16_t x : {32767, 1}) add_tab(model, x);  // wraps, never overflows

    EXPECT_EQ(read(zone + "[Z"), "azZ");
    EXPECT_EQ(positions(t1), (std::vector<int16_t>{5, 6, 7, 9}));
    EXPECT_EQ(positions(t2), (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(positions(t3), (std::vector<int16_t>{32767, -32768}));
    EXPECT_EQ(positions(n), (std::vector<int16_t>{5, 5, 3, 9}));
    EXPECT_FALSE(state.zone_pending);
    EXPECT_EQ(rec.calls[1].ints[0], 1);
    EXPECT_EQ(args.ints[13], 14);
}

TEST_F(ZoneTest, LaterZonesLeaveTheTabsAlone) {
    add_font(model, 1);
    add_ppd(model, 2, PPD_TYPE_TABLE);
    feed(zone + zone);
    step();
    ppd_rec* p = doc.ppd_list;
    add_tab(model, 4);
    add_tab(model, 2);
    doc.state_flags = 0;
    step();
    EXPECT_EQ(positions(p), (std::vector<int16_t>{4, 2}));
    EXPECT_EQ(doc.state_flags, ZONE_FRESH);
    EXPECT_EQ(rec.letters(), "azz");
}

TEST_F(ZoneTest, ZoneTextIsForwardedAndStartsNothing) {
    EXPECT_EQ(read("[g\"head\";1;2;3;4][Z"), "gZ");
    EXPECT_EQ(rec.calls[0].text0, "head");
    EXPECT_EQ(rec.calls[0].ints[3], 4);
    EXPECT_FALSE(state.document_started);
    EXPECT_EQ(args.strings[0].data(), nullptr);
}

TEST_F(ZoneTest, TabAdvanceOnlyInTableParagraphs) {
    add_font(model, 1);
    add_ppd(model, 1, PPD_TYPE_N);
    add_ppd(model, 2, PPD_TYPE_TABLE);
    struct Case {
        const char* input;
        const char* letters;
    } const cases[] = {
        {"[b2;\"t\";7;8][Z", "Z"},        // no current PPD
        {"[e2][b2;\"t\";7;8][Z", "ebZ"},  // table paragraph
        {"[p1][b2;\"t\";7;8][Z", "pNZ"},  // PPD of type N
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        rec.clear();
        doc.current_ppd = nullptr;
        doc.state_flags = 0;
        EXPECT_EQ(read(c.input), c.letters);
        EXPECT_EQ(args.strings[0].data(), nullptr);  // the string is not kept
    }
    rec.clear();
    doc.current_ppd = doc.ppd_list;
    read("[b3;\"tab\";7;8][Z");
    ASSERT_EQ(rec.letters(), "bZ");
    EXPECT_EQ(rec.calls[0].ints[0], 3);
    EXPECT_EQ(rec.calls[0].text0, "tab");
    EXPECT_EQ(rec.calls[0].ints[1], 7);
    EXPECT_EQ(rec.calls[0].ints[2], 8);
}

TEST_F(ZoneTest, PpdListIsReadWhole) {
    std::string many = "[x";
    for (int i = 0; i < 1000; ++i) many += std::to_string(i) + ";";
    many += "1]";
    struct Case {
        std::string input;
        const char* letters;
    } const cases[] = {
        {"[x1;2;3;4]after[Z", "9Z"},
        {"[x7]after[Z", "9Z"},
        {many + "after[Z", "9Z"},
        {"[x1;2;3", "Z"},  // cut by the end of the file: the list ends there
        {"[x", "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        reader_states one;
        EXPECT_EQ(one.read(c.input), c.letters);
        if (std::string(c.letters) == "9Z") {
            EXPECT_EQ(one.rec.texts(), std::vector<std::string>{"after"});
        }
    }
}

TEST_F(ZoneTest, ValuesPastTheRecordAreDropped) {
    std::string many = "[x";
    for (int i = 0; i < 150; ++i) many += std::to_string(i) + ";";
    many += "7]";
    read(many + "[Z");
    for (int i = 0; i < INT_ARGS; ++i) EXPECT_EQ(args.ints[i], i);
    // The fields after the integers are untouched.
    EXPECT_EQ(args.byte, 0);
    EXPECT_EQ(args.strings[0].data(), nullptr);
    EXPECT_EQ(args.strings[1].data(), nullptr);
    EXPECT_EQ(args.target, nullptr);
}
