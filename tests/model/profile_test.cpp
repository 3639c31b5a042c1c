// The profile parser: finding the file, the line rules and the records built.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "model/lookup.h"
#include "model/model.h"
#include "model/profile.h"
#include "support/fresh.h"

using namespace std::string_literals;

namespace {

// What reading a profile works on: the run it reports to and the model it
// fills.
struct profile_states {
    run_state run;
    model_state model;
};

std::vector<ppd_rec*> ppds(const model_state& model) {
    std::vector<ppd_rec*> v;
    for (ppd_rec* p = model.doc.ppd_list; p != nullptr; p = p->next) v.push_back(p);
    return v;
}

std::vector<tab_stop*> tabs_of(const ppd_rec* p) {
    std::vector<tab_stop*> v;
    for (tab_stop* t = p->tabs; t != nullptr; t = t->next) v.push_back(t);
    return v;
}

ppd_rec* ppd(const profile_states& one, int16_t id) { return find_ppd(one.model, id); }
font_rec* font(const profile_states& one, int16_t id) { return find_font(one.model, id); }

// Finds the profile beside the base name and reads it, as a conversion does.
void read_profile_of(profile_states& one, const std::string& base_name) {
    read_profile_beside(one.model, one.run, base_name);
}

#define EXPECT_PAIR(pair, a, b)    \
    do {                           \
        EXPECT_EQ((pair)[0], (a)); \
        EXPECT_EQ((pair)[1], (b)); \
    } while (0)

}  // namespace

class ProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    profile_states states;
    run_state& run = states.run;
    model_state& model = states.model;
    doc_state_rec& doc = model.doc;

    void SetUp() override { run.out_name = dir.file("out.wk1"); }
    // Reads a profile made of these bytes; gives the fatal code (0 if none).
    int16_t parse(profile_states& one, const std::string& text) {
        dir.write("doc.@qx", text);
        return fatal_code_of([&] { read_profile_of(one, dir.file("doc")); });
    }
    int16_t parse(const std::string& text) { return parse(states, text); }
    // States of their own for one case, set up as the test's.
    std::unique_ptr<profile_states> new_states() {
        auto one = std::make_unique<profile_states>();
        one->run.out_name = dir.file("out.wk1");
        return one;
    }
};

TEST_F(ProfileTest, SampleProfileBuildsTheModel) {
    std::string text = read_file(QX2WK1_SOURCE_DIR "/tests/fixtures/profile/sample.@qx");
    ASSERT_FALSE(text.empty());
    ASSERT_NE(text.find("\r\n"), std::string::npos);  // DOS line ends
    ASSERT_EQ(parse(text), 0);
    EXPECT_EQ(run.warning_count(), 0);
    EXPECT_EQ(model.profile.profile_path, dir.file("doc.@qx"));

    // Records are pushed at the heads; nothing after END is read.
    ASSERT_EQ(ppds(model).size(), 2u);
    EXPECT_EQ(doc.ppd_list->id, 3);
    EXPECT_EQ(doc.font_list->id, 2);
    EXPECT_EQ(doc.font_list->next->id, 1);
    EXPECT_EQ(doc.max_ppd_id, 5);

    font_rec* f1 = font(states, 1);
    ASSERT_NE(f1, nullptr);
    EXPECT_STREQ(f1->name, "Courier");
    EXPECT_EQ(f1->style, 0x30);
    EXPECT_EQ(f1->col_width, 12);
    EXPECT_EQ(f1->line_height, 20);
    EXPECT_EQ(f1->pitch, -2);
    EXPECT_EQ(f1->point_size, 10);
    font_rec* f2 = font(states, 2);
    EXPECT_STREQ(f2->name, "Times");
    EXPECT_EQ(f2->style, 0x10);
    EXPECT_EQ(f2->col_width, 9);
    EXPECT_EQ(f2->pitch, 12);
    EXPECT_EQ(f2->line_height, -1);

    ppd_rec* body = ppd(states, 5);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->name, "Body Text");
    EXPECT_EQ(body->alias, 4);
    EXPECT_EQ(body->type, PPD_TYPE_N);
    EXPECT_EQ(body->font_id, 1);
    EXPECT_EQ(body->just, 1);
    EXPECT_EQ(body->count, 120);
    EXPECT_PAIR(body->line_spacing, 1, 2);
    EXPECT_PAIR(body->left_margin, 10, 100);
    EXPECT_PAIR(body->first_line_margin, 12, 120);  // ALIGN overwrote L1MARG
    EXPECT_PAIR(body->right_margin, 13, 130);
    EXPECT_PAIR(body->space_above, 14, 140);
    EXPECT_PAIR(body->space_below, 15, 150);
    EXPECT_EQ(body->flags, PPD_TOPZONE | PPD_UNDERLINED | PPD_1SUPER | PPD_BULLET);
    EXPECT_EQ(body->tabs, nullptr);
    EXPECT_EQ(body->tab_count, 0);

    ppd_rec* table = ppd(states, 3);
    EXPECT_STREQ(table->name, "Table");
    EXPECT_EQ(table->type, PPD_TYPE_TABLE);
    EXPECT_EQ(table->just, 2);
    EXPECT_EQ(table->count, 40);
    EXPECT_EQ(table->alias, -1);
    auto t = tabs_of(table);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(table->tab_count, 5);
    EXPECT_EQ(t[0]->kind, TAB_LEFT);
    EXPECT_PAIR(t[0]->pos, 1, 100);
    EXPECT_PAIR(t[0]->extra, 5, 6);
    EXPECT_EQ(t[1]->kind, TAB_RIGHT);
    EXPECT_PAIR(t[1]->extra, 7, 8);
    EXPECT_EQ(t[2]->kind, TAB_DECIMAL);
    EXPECT_PAIR(t[2]->pos, 3, 300);
    EXPECT_PAIR(t[2]->align, 1, 2);
    EXPECT_PAIR(t[2]->extra, 3, 4);
    EXPECT_PAIR(t[2]->decimal, 5, 6);
    EXPECT_EQ(t[3]->kind, TAB_CENTER);
    EXPECT_PAIR(t[3]->extra, 9, 10);
    EXPECT_PAIR(t[3]->align, 11, 12);
    EXPECT_EQ(t[4]->kind, TAB_S);
    EXPECT_PAIR(t[4]->pos, 5, 500);
    EXPECT_PAIR(t[4]->extra, 13, 14);
}

// Which file is the profile.
TEST_F(ProfileTest, ProfileNameOrder) {
    struct Case {
        bool qx, tf;
        int16_t code;
        int16_t id;  // the PPD read: 1 from ".@qx", 2 from ".@tf"
    } const cases[] = {
        {true, false, 0, 1}, {false, true, 0, 2}, {true, true, 0, 1}, {false, false, ERR_NOQXCP, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.qx) + std::to_string(c.tf));
        TempDir d;
        auto one = new_states();
        if (c.qx) d.write("doc.@qx", "PPDID=1\nEND\n");
        if (c.tf) d.write("doc.@tf", "PPDID=2\nEND\n");
        EXPECT_EQ(fatal_code_of([&] { read_profile_of(*one, d.file("doc")); }), c.code);
        if (c.code == 0) {
            ASSERT_NE(one->model.doc.ppd_list, nullptr);
            EXPECT_EQ(one->model.doc.ppd_list->id, c.id);
            EXPECT_EQ(one->model.profile.profile_path, d.file(c.qx ? "doc.@qx" : "doc.@tf"));
        }
    }
}

TEST_F(ProfileTest, StatusQueryFailureIsFatal) {
    // A path part that is a file: the query fails with another error than
    // "no such file".
    dir.write("plain", "x");
    EXPECT_EQ(fatal_code_of([&] { read_profile_of(states, dir.file("plain") + "/doc"); }), ERR_SYSTEM);
}

TEST_F(ProfileTest, UnreadableProfileIsBadFile) {
    ASSERT_EQ(::mkdir(dir.file("doc.@qx").c_str(), 0755), 0);
    EXPECT_EQ(fatal_code_of([&] { read_profile_of(states, dir.file("doc")); }), ERR_BADFIL);
}

TEST_F(ProfileTest, OutputNamingTheProfileIsRefused) {
    std::string profile = dir.write("doc.@qx", "PPDID=1\nEND\n");
    ASSERT_EQ(::link(profile.c_str(), dir.file("alias.wk1").c_str()), 0);
    for (const std::string& out : {profile, dir.file("alias.wk1"), dir.path() + "/./doc.@qx"}) {
        SCOPED_TRACE(out);
        auto one = new_states();
        one->run.out_name = out;
        EXPECT_EQ(fatal_code_of([&] { read_profile_of(*one, dir.file("doc")); }), ERR_BADFIL);
        EXPECT_EQ(one->model.doc.ppd_list, nullptr);
        EXPECT_EQ(read_file(profile), "PPDID=1\nEND\n");
    }
}

// A profile that cannot be read ends the run naming the profile and the
// line the read failed on (the memory of the process opens, but reading its
// first page fails).
TEST_F(ProfileTest, ReadErrorNamesTheProfileAndTheLine) {
    EXPECT_EQ(fatal_code_of([&] { read_profile(model, run, "/proc/self/mem"); }), ERR_SYSTEM);
    EXPECT_EQ(run.fatal_file, "/proc/self/mem");
    EXPECT_EQ(run.fatal_line, 1);
    EXPECT_EQ(run.error_detail, "Input/output error");
}

// A profile is at most 64 MiB: a larger file is refused before it is read,
// and a file without an end (a device that never stops giving bytes) once
// that much has been read; the message names it.
TEST_F(ProfileTest, ProfileLargerThanAnyProfileIsRefusedNamingIt) {
    const std::string big = dir.write("big.@qx", "VERSION=1\n");
    ASSERT_EQ(::truncate(big.c_str(), PROFILE_MAX_BYTES + 1), 0);
    const std::string at_limit = dir.write("limit.@qx", "VERSION=1\n");
    ASSERT_EQ(::truncate(at_limit.c_str(), 4096), 0);
    struct {
        std::string path;
        int16_t code;
    } const cases[] = {{big, ERR_BADFIL}, {"/dev/zero", ERR_BADFIL}, {at_limit, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto one = new_states();
        EXPECT_EQ(fatal_code_of([&] { read_profile(one->model, one->run, c.path); }), c.code);
        const std::string detail =
            c.code != 0 ? c.path + ": larger than 64 MiB, more than a profile holds" : "";
        EXPECT_EQ(one->run.error_detail, detail);
    }
}

// Every line looks at the caller's stop flag.
TEST_F(ProfileTest, StopFlagEndsTheRead) {
    const std::string path = dir.write("doc.@qx", "VERSION=1\nPPDID=1\nTYPE=N\nEND\n");
    std::atomic<int> stop{15};
    run.stop = &stop;
    int stopped = 0;
    try {
        read_profile(model, run, path);
    } catch (const run_stopped& s) {
        stopped = s.value;
    }
    EXPECT_EQ(stopped, 15);
    EXPECT_EQ(doc.ppd_list, nullptr);
}

TEST_F(ProfileTest, LongBaseName) {
    std::string base = dir.file(std::string(150, 'n'));
    dir.write(std::string(150, 'n') + ".@tf", "PPDID=4\nEND\n");
    EXPECT_EQ(fatal_code_of([&] { read_profile_of(states, base); }), 0);
    ASSERT_NE(doc.ppd_list, nullptr);
    EXPECT_EQ(doc.ppd_list->id, 4);
}

// The line rules, one small profile each.
TEST_F(ProfileTest, LineRules) {
    struct Case {
        const char* what;
        std::string text;
        long warnings;
        std::function<void(const profile_states&)> check;
    } const cases[] = {
        {"ENDX ends the profile", "ENDX\nPPDID=1\n", 0,
         [](const profile_states& one) { EXPECT_TRUE(ppds(one.model).empty()); }},
        {"a blank line ends the block", "PPDID=1\nTYPE=C\n\nLMARG=1 2\nEND\n", 1,
         [](const profile_states& one) {
             EXPECT_EQ(ppd(one, 1)->type, PPD_TYPE_C);
             EXPECT_PAIR(ppd(one, 1)->left_margin, -1, -1);
             EXPECT_EQ(one.run.last_warning, ERR_QXCPPARS);
         }},
        {"a comment does not end the block", "PPDID=1\n# note\nTYPE=T\nEND\n", 1,
         [](const profile_states& one) {
             EXPECT_EQ(ppd(one, 1)->type, PPD_TYPE_TABLE);
             EXPECT_EQ(one.run.last_warning, ERR_QXCPPARS);
         }},
        {"top-level comments, blanks and VERSION", "# c\n\nVERSION=9\n\nPPDID=2\nEND\n", 0,
         [](const profile_states& one) { EXPECT_NE(ppd(one, 2), nullptr); }},
        {"block without TYPE or COUNT", "PPDID=1\nFONT=3\nEND\n", 0,
         [](const profile_states& one) {
             EXPECT_EQ(ppd(one, 1)->type, PPD_TYPE_NONE);
             EXPECT_EQ(ppd(one, 1)->count, 0);
             EXPECT_EQ(ppd(one, 1)->font_id, 3);
         }},
        {"bad TYPE and JUST letters", "PPDID=1\nTYPE=Q\nJUST=X\nEND\n", 2,
         [](const profile_states& one) {
             EXPECT_EQ(ppd(one, 1)->type, PPD_TYPE_N);
             EXPECT_EQ(ppd(one, 1)->just, 2);
         }},
        {"TYPE without a word", "PPDID=1\nTYPE=\nEND\n", 1,
         [](const profile_states& one) { EXPECT_EQ(ppd(one, 1)->type, PPD_TYPE_N); }},
        {"unreadable numbers keep the field", "PPDID=1\nFONT=x\nLMARG=4 y\nCOUNT=\nEND\n", 0,
         [](const profile_states& one) {
             EXPECT_EQ(ppd(one, 1)->font_id, -1);
             EXPECT_PAIR(ppd(one, 1)->left_margin, 4, -1);
             EXPECT_EQ(ppd(one, 1)->count, 0);
         }},
        {"16-bit limits", "PPDID=1\nCOUNT=-32768\nFONT=32767\nEND\n", 0,
         [](const profile_states& one) {
             EXPECT_EQ(ppd(one, 1)->count, -32768);
             EXPECT_EQ(ppd(one, 1)->font_id, 32767);
         }},
        {"TOPZONE with a blank", "PPDID=1\nTOPZONE \nBULLET\nEND\n", 1,
         [](const profile_states& one) { EXPECT_EQ(ppd(one, 1)->flags, PPD_BULLET); }},
        {"tab kind X", "PPDID=1\nTABSTOP=1 2 X 3 4\nEND\n", 1,
         [](const profile_states& one) {
             auto t = tabs_of(ppd(one, 1));
             ASSERT_EQ(t.size(), 1u);
             EXPECT_EQ(t[0]->kind, TAB_LEFT);
             EXPECT_PAIR(t[0]->extra, 3, 4);
         }},
        {"decimal tab of seven fields", "PPDID=1\nTABSTOP=10 20 D 1 2 3 4\nEND\n", 0,
         [](const profile_states& one) {
             tab_stop* t = ppd(one, 1)->tabs;
             EXPECT_PAIR(t->pos, 10, 20);
             EXPECT_PAIR(t->align, 1, 2);
             EXPECT_PAIR(t->extra, 3, 4);
             EXPECT_PAIR(t->decimal, -1, -1);
         }},
        {"staging record zero at start, kept between lines",
         "PPDID=1\nTABSTOP=1 2 L\nTABSTOP=3 4 R 5 6\nTABSTOP=7 8 S\nEND\n", 0,
         [](const profile_states& one) {
             auto t = tabs_of(ppd(one, 1));
             ASSERT_EQ(t.size(), 3u);
             EXPECT_PAIR(t[0]->extra, 0, 0);
             EXPECT_PAIR(t[2]->pos, 7, 8);
             EXPECT_PAIR(t[2]->extra, 5, 6);
         }},
        {"maximum PPD id", "PPDID=5\nPPDID=3\nEND\n", 0,
         [](const profile_states& one) {
             EXPECT_EQ(one.model.doc.max_ppd_id, 5);
             EXPECT_EQ(ppds(one.model).size(), 2u);
         }},
        {"negative PPD id", "PPDID=-4\nEND\n", 0,
         [](const profile_states& one) { EXPECT_EQ(one.model.doc.max_ppd_id, 0); }},
        {"styles", "FONTID=1\nSTYLE=BOLDFACE\nFONTID=2\nSTYLE=ROMAN\nFONTID=3\nSTYLE=SCRIPT\nEND\n", 0,
         [](const profile_states& one) {
             EXPECT_EQ(font(one, 1)->style, 0x20);
             EXPECT_EQ(font(one, 2)->style, 0x40);
             EXPECT_EQ(font(one, 3)->style, 0x40);
         }},
        {"pitch", "FONTID=1\nPITCH=VAR\nFONTID=2\nPITCH=12\nFONTID=3\nPITCH\nEND\n", 0,
         [](const profile_states& one) {
             EXPECT_EQ(font(one, 1)->pitch, -2);
             EXPECT_EQ(font(one, 2)->pitch, 12);
             EXPECT_EQ(font(one, 3)->pitch, -1);
         }},
        {"unknown font line", "FONTID=1\nTYPE=N\nCOLW=8\nEND\n", 1,
         [](const profile_states& one) {
             EXPECT_EQ(font(one, 1)->col_width, 8);
             EXPECT_EQ(one.run.last_warning, ERR_QXCPPARS);
         }},
        {"unknown top-level line", "HELLO\nPPDID=1\nEND\n", 1,
         [](const profile_states& one) { EXPECT_EQ(one.run.last_warning, ERR_QXCPPARS); }},
        {"a line of 120 characters is two lines",
         "VERSION" + std::string(92, 'x') + "PPDID=7" + std::string(14, 'y') + "\nEND\n", 0,
         [](const profile_states& one) {
             EXPECT_NE(ppd(one, 7), nullptr);
             EXPECT_EQ(warnings_of(one.run, ERR_LONGLINE), 1);
         }},
        {"a lone CR stays in the line", "PPDID=1\nTOPZONE\r\rEND\n", 1,
         [](const profile_states& one) { EXPECT_EQ(ppd(one, 1)->flags, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto one = new_states();
        ASSERT_EQ(parse(*one, c.text), 0);
        EXPECT_EQ(one->run.warning_count() - warnings_of(one->run, ERR_LONGLINE), c.warnings);
        EXPECT_EQ(warnings_of(one->run, ERR_QXCPPARS), c.warnings);
        c.check(*one);
    }
}

// A line longer than the parser's 99 characters (its newline included) is
// read as before, in pieces, and is a warning naming the profile and the
// line, once per line however many pieces it is.
TEST_F(ProfileTest, LongLinesAreWarnedOfWithTheirLine) {
    const std::string x98(98, 'x');
    struct Case {
        const char* what;
        std::string text;
        long lines;      // long lines warned of
        long long line;  // the first of them
    } const cases[] = {
        {"98 characters and the newline fit", "# " + x98.substr(2) + "\nEND\n", 0, 0},
        {"99 and the newline do not", "# " + x98.substr(1) + "\nEND\n", 1, 1},
        {"99 at the end of the file, without a newline", "PPDID=1\n# " + x98.substr(1), 0, 0},
        {"a line of three pieces on line 3", "VERSION=1\n\n# " + std::string(250, 'y') + "\nEND\n", 1, 3},
        {"two long lines", "# a\n# " + x98 + "\nPPDID=1\n# " + x98 + "\nEND\n", 2, 2},
        {"CR LF ends a line of 98 characters", "# " + x98.substr(2) + "\r\nEND\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto one = new_states();
        ASSERT_EQ(parse(*one, c.text), 0);
        EXPECT_EQ(warnings_of(one->run, ERR_LONGLINE), c.lines);
        for (const warning_record& w : one->run.warnings) {
            if (w.code != ERR_LONGLINE) continue;
            EXPECT_EQ(w.line, c.line);
            EXPECT_NE(w.file.find(".@qx"), std::string::npos) << w.file;
        }
    }
}

TEST_F(ProfileTest, Names) {
    struct Case {
        std::string line;
        const char* name;
    } const cases[] = {
        {"NAME=\"Body Text\"\n", "Body Text"},
        {"NAME='x'\n", "x"},
        {"NAME=\"\"\n", ""},
        {"NAME=\"\n", ""},  // fewer than two characters: empty
        {"NAME=\n", ""},
        {"NAME\n", ""},
        {"NAME=\"last\"", "last"},  // the file's last line, without its newline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto one = new_states();
        ASSERT_EQ(parse(*one, "PPDID=1\n" + c.line + (c.line.back() == '\n' ? "END\n" : "")), 0);
        ASSERT_NE(ppd(*one, 1)->name, nullptr);
        EXPECT_STREQ(ppd(*one, 1)->name, c.name);
        auto other = new_states();
        ASSERT_EQ(parse(*other, "FONTID=1\n" + c.line), 0);
        ASSERT_NE(font(*other, 1)->name, nullptr);
        EXPECT_STREQ(font(*other, 1)->name, c.name);
    }
}

// A second NAME= line in one block replaces the first; the first name's
// storage goes with the model (the leak checker of the sanitizer build would
// report it otherwise).
TEST_F(ProfileTest, SecondNameReplacesTheFirst) {
    ASSERT_EQ(parse("PPDID=1\nNAME=\"One\"\nNAME=\"Two\"\n\nFONTID=2\nNAME='a'\nNAME='b'\nEND\n"), 0);
    EXPECT_STREQ(ppd(states, 1)->name, "Two");
    EXPECT_STREQ(font(states, 2)->name, "b");
}

// A profile without END: what was read is kept. (What it leaves for the
// document is checked with the reader's tests.)
TEST_F(ProfileTest, ProfileWithoutEnd) {
    ASSERT_EQ(parse("PPDID=1\nTYPE=N\nFONTID=2\nCOLW=9"), 0);
    EXPECT_EQ(ppd(states, 1)->type, PPD_TYPE_N);
    EXPECT_EQ(font(states, 2)->col_width, 9);
    EXPECT_TRUE(model.profile.at_end);
    EXPECT_EQ(model.profile.stream, nullptr);  // closed
    EXPECT_EQ(run.warning_count(), 0);
}

TEST_F(ProfileTest, EmptyProfile) {
    EXPECT_EQ(parse(""), 0);
    EXPECT_TRUE(ppds(model).empty());
    EXPECT_EQ(parse("\n\n"), 0);
    EXPECT_EQ(run.warning_count(), 0);
}

TEST_F(ProfileTest, NextConversionStartsWithAClearParser) {
    ASSERT_EQ(parse("PPDID=1\nTABSTOP=1 2 L 3 4\nEND\n"), 0);
    auto next = new_states();
    EXPECT_TRUE(next->model.profile.profile_path.empty());
    ASSERT_EQ(parse(*next, "PPDID=1\nTABSTOP=1 2 L\nEND\n"), 0);
    EXPECT_PAIR(ppd(*next, 1)->tabs->extra, 0, 0);
}
