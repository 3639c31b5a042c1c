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
    add_font(1);
    ppd_rec* n = add_ppd(1, PPD_TYPE_N);
    for (int16_t x : {5, 5, 3, 9}) add_tab(x);
    ppd_rec* t1 = add_ppd(2, PPD_TYPE_TABLE);
    for (int16_t x : {5, 5, 3, 9}) add_tab(x);
    ppd_rec* t2 = add_ppd(3, PPD_TYPE_TABLE);
    for (int16_t x : {-3, 0}) add_tab(x);
    ppd_rec* t3 = add_ppd(4, PPD_TYPE_TABLE);
    for (int16_t x : {32767, 1}) add_tab(x);  // wraps, never overflows

    EXPECT_EQ(run(zone + "[Z"), "azZ");
    EXPECT_EQ(positions(t1), (std::vector<int16_t>{5, 6, 7, 9}));
    EXPECT_EQ(positions(t2), (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(positions(t3), (std::vector<int16_t>{32767, -32768}));
    EXPECT_EQ(positions(n), (std::vector<int16_t>{5, 5, 3, 9}));
    EXPECT_EQ(zone_pending, 0);
    EXPECT_EQ(forwarded_calls()[1].ints[0], 1);
    EXPECT_EQ(command_args.ints[13], 14);
}

TEST_F(ZoneTest, LaterZonesLeaveTheTabsAlone) {
    add_font(1);
    add_ppd(2, PPD_TYPE_TABLE);
    feed(zone + zone);
    ASSERT_EQ(input_getc(cv), '[');
    parse_command(cv, static_cast<char>(input_getc(cv)));
    ppd_rec* p = doc_state->ppd_list;
    add_tab(4);
    add_tab(2);
    doc_state->state_flags = 0;
    ASSERT_EQ(input_getc(cv), '[');
    parse_command(cv, static_cast<char>(input_getc(cv)));
    EXPECT_EQ(positions(p), (std::vector<int16_t>{4, 2}));
    EXPECT_EQ(doc_state->state_flags, ZONE_FRESH);
    EXPECT_EQ(forwarded_letters(), "azz");
}

TEST_F(ZoneTest, ZoneTextIsForwardedAndStartsNothing) {
    EXPECT_EQ(run("[g\"head\";1;2;3;4][Z"), "gZ");
    EXPECT_EQ(forwarded_calls()[0].text0, "head");
    EXPECT_EQ(forwarded_calls()[0].ints[3], 4);
    EXPECT_EQ(stdoc_done, 0);
    EXPECT_EQ(command_args.strings[0], nullptr);
}

TEST_F(ZoneTest, TabAdvanceOnlyInTableParagraphs) {
    add_font(1);
    add_ppd(1, PPD_TYPE_N);
    add_ppd(2, PPD_TYPE_TABLE);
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
        forwarded_calls().clear();
        doc_state->current_ppd = nullptr;
        doc_state->state_flags = 0;
        EXPECT_EQ(run(c.input), c.letters);
        EXPECT_EQ(command_args.strings[0], nullptr);  // the string is not kept
    }
    forwarded_calls().clear();
    doc_state->current_ppd = doc_state->ppd_list;
    run("[b3;\"tab\";7;8][Z");
    ASSERT_EQ(forwarded_letters(), "bZ");
    EXPECT_EQ(forwarded_calls()[0].ints[0], 3);
    EXPECT_EQ(forwarded_calls()[0].text0, "tab");
    EXPECT_EQ(forwarded_calls()[0].ints[1], 7);
    EXPECT_EQ(forwarded_calls()[0].ints[2], 8);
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
        auto other = recording_conversion();
        EXPECT_EQ(run(*other, c.input), c.letters);
        if (std::string(c.letters) == "9Z") {
            EXPECT_EQ(forwarded_texts(), std::vector<std::string>{"after"});
        }
    }
}

TEST_F(ZoneTest, ValuesPastTheRecordAreDropped) {
    std::string many = "[x";
    for (int i = 0; i < 150; ++i) many += std::to_string(i) + ";";
    many += "7]";
    run(many + "[Z");
    for (int i = 0; i < ARG_SLOTS; ++i) EXPECT_EQ(command_args.ints[i], i);
    // The fields after the integers are untouched.
    EXPECT_EQ(command_args.bytes[0], 0);
    EXPECT_EQ(command_args.bytes[1], 0);
}
