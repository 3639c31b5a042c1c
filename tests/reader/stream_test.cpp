// The stream reader: text runs, brackets, the end of the file and the
// argument decoders.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "reader/recorder.h"

using namespace std::string_literals;

class StreamTest : public ReaderTest {};

// Runs of text as the target receives them.
TEST_F(StreamTest, TextRunsReachTheTargetAsNine) {
    struct Case {
        std::string input;
        std::string letters;
        std::vector<std::string> texts;
    } const cases[] = {
        {"ab[[cd[Z", "99Z", {"ab", "[cd"}},                  // two brackets give one
        {"q[[[N[Z", "99NZ", {"q", "["}},                     // '[' as text, then 'N'
        {"[N\n\r\t\f[Z", "NZ", {}},                          // only line ends: no text
        {"a\tb[Z", "9Z", {"ab"}},                            // tab skipped
        {"a b[Z", "9Z", {"a b"}},                            // space kept
        {"a\0b[Z"s, "9Z", {"a\0b"s}},                        // a NUL is handed on with the rest
        {"[\0x[Z"s, "9Z", {"\0x"s}},                         // bracket before NUL: the NUL is text
        {"\xff[N\xff\xff[Z", "9N9Z", {"\xff", "\xff\xff"}},  // 255 is ordinary
        {"[N]x[Z", "N9Z", {"]x"}},                           // ']' after a no-argument command
        {"abc[Zdef[N[s1]", "9Z", {"abc"}},                   // nothing after 'Z' is read
        {"abc", "9Z", {"abc"}},                              // text cut by the end is kept
        {"", "Z", {}},                                       // empty document
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        EXPECT_EQ(one.read(c.input), c.letters);
        EXPECT_EQ(one.rec.texts(), c.texts);
    }
}

// A run is handed on whole, line ends and all: skipping them is the target's
// part. A run of nothing else reaches the target and holds no text.
TEST_F(StreamTest, RunsArriveWithTheirLayoutBytes) {
    struct Case {
        std::string input;
        std::vector<std::string> runs;
    } const cases[] = {
        {"[N\n\n[Z", {"\n\n"}},
        {"a\tb\r\nc[N\f[Z", {"a\tb\r\nc", "\f"}},
        {"[[\n[Z", {"[\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        one.read(c.input);
        EXPECT_EQ(one.rec.runs, c.runs);
    }
    read("[N\n\n[Z");
    EXPECT_EQ(rec.letters(), "NZ");
    EXPECT_TRUE(rec.texts().empty());
    // A run carries no argument: the string slots stay empty.
    EXPECT_TRUE(args.strings[0].empty());
}

TEST_F(StreamTest, LongRunArrivesWhole) {
    std::string text(100000, 'x');
    read(text + "[Z");
    ASSERT_EQ(rec.texts().size(), 1u);
    EXPECT_EQ(rec.texts()[0], text);
    // In pieces straight from the input blocks.
    EXPECT_GE(rec.pieces, 2u);
    EXPECT_LE(rec.largest_piece, INPUT_BLOCK);
}

// Ending the document: the ways the end of the file is met.
TEST_F(StreamTest, EndOfFileClosesWhatIsOpen) {
    struct Case {
        const char* input;
        const char* letters;
    } const cases[] = {
        // Between elements: read_document runs the 'Z' handling, whose page
        // end then meets the end of the file while reading its kind byte.
        {"[s1][p1]", "aspNRZRZ"},
        // Inside a run of text: the run is handed on, then end_of_input
        // closes paragraph and page.
        {"[s1][p1]abc", "asp9NRZ"},
        {"[p1]Hello world", "p9NZ"},
        // Inside a command's argument: the cut command still completes.
        // Each further read at the end runs it again ('Z' once more).
        {"[s1][p1][d12", "aspNRZZd"},
        // An explicit 'Z' with its page-end kind.
        {"[s1][p1]x[ZR]", "asp9NRZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        standard_model(one.model);
        EXPECT_EQ(one.read(c.input), c.letters);
        EXPECT_TRUE(one.state.document_ended);
        EXPECT_EQ(one.model.doc.state_flags & (PAGE_OPEN | PARA_OPEN), 0);
    }
}

TEST_F(StreamTest, RunCutByTheEndLeavesNoStaleText) {
    standard_model(model);
    // The second run is cut: it is handed on, and the commands passed on at
    // the end of the file carry no text.
    read("first[s1][p1]" + std::string(50, 'x'));
    EXPECT_EQ(rec.letters(), "9asp9NRZ");
    ASSERT_EQ(rec.calls.size(), 8u);
    EXPECT_EQ(rec.calls[4].text0, std::string(50, 'x'));
    for (size_t i = 5; i < rec.calls.size(); ++i) {
        EXPECT_EQ(rec.calls[i].text0, "");
        EXPECT_EQ(rec.calls[i].text1, "");
    }
}

TEST_F(StreamTest, EndOfInputRunsOnEveryRead) {
    feed("");
    EXPECT_EQ(input_getc_or_end(r), EOF);
    EXPECT_EQ(input_getc_or_end(r), EOF);
    EXPECT_EQ(rec.letters(), "ZZ");
    EXPECT_TRUE(state.document_ended);
}

// How the stream reader fails.
TEST_F(StreamTest, BracketAsLastByteIsFatalAfterEndingTheDocument) {
    EXPECT_EQ(read_code("abc[N["), ERR_QXPARSE);
    EXPECT_EQ(rec.letters(), "9NZ");
    EXPECT_EQ(run.fatal_code, ERR_QXPARSE);
}

TEST_F(StreamTest, ByteThatIsNoLetterIsFatal) {
    for (std::string bad : {"[ ]"s, "[]"s, "[;"s, "[\x80"s, "[\xff"s, "[\""s}) {
        SCOPED_TRACE(bad);
        reader_states one;
        EXPECT_EQ(one.read_code(bad), ERR_QXPARSE);
        // The error names the place of the command's bracket.
        EXPECT_EQ(one.run.fatal_offset, 0);
    }
}

TEST_F(StreamTest, LetterWithoutCommandIsSkipped) {
    EXPECT_EQ(read("[Axyz]]abc]def[Z"), "9Z");
    EXPECT_EQ(rec.texts(), std::vector<std::string>{"def"});
    EXPECT_EQ(run.last_warning, ERR_NOHANDLER);
    EXPECT_EQ(run.warning_count(), 1);
}

TEST_F(StreamTest, ReadErrorIsFatal) {
    TempDir dir;
    // A stream open for writing only fails every read with its error set.
    FILE* f = std::fopen(dir.file("w").c_str(), "w");
    ASSERT_NE(f, nullptr);
    set_input(state, f);
    EXPECT_EQ(fatal_code_of([&] { read_document(r); }), ERR_SYSTEM);
    std::clearerr(f);
    int16_t slot = 0;
    EXPECT_EQ(fatal_code_of([&] { read_int16(r, &slot); }), ERR_SYSTEM);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(StreamTest, SkipCommandAtEndOfFile) {
    feed("abc");
    skip_command(r);
    EXPECT_TRUE(state.document_ended);
    // The end is met twice: looking for the ']' and looking past it.
    EXPECT_EQ(rec.letters(), "ZZ");
}

namespace {

// read_int16: value, returned terminator, number of warnings, next byte.
struct int_case {
    std::string input;
    int16_t value;
    int16_t ended_by;
    long warnings;
    int next;  // the byte read after the argument
    bool cut;  // the end of the file ends the argument
};

const uint32_t long_value = static_cast<uint32_t>(12345678901ull & 0xFFFFFFFFull);

const int_case int_cases[] = {
    {"12;x", 12, ';', 0, 'x', false},
    {"-7]x", -7, ']', 1, 'x', false},
    {";x", 0, ';', 0, 'x', false},
    {"+5]", 5, ']', 1, EOF, false},
    {"40000;", static_cast<int16_t>(40000 - 65536), ';', 0, EOF, false},
    {"70000;", static_cast<int16_t>(70000 - 65536), ';', 0, EOF, false},
    {"1 2;x", 1, ';', 1, 'x', false},
    {"5\0x"s, 5, ';', 0, 'x', false},  // NUL ends it
    {"\xff]", 0, ']', 1, EOF, false},
    {"12", 12, ';', 0, EOF, true},
    {"", 0, ';', 0, EOF, true},
    // 11 characters, then the 12th byte is consumed and lost.
    {"123456789012345;", static_cast<int16_t>(long_value & 0xFFFF), ';', 1, '3', false},
    {"12345678901]x", static_cast<int16_t>(long_value & 0xFFFF), ']', 1, 'x', false},
    {"abcdefghijklmnop]", 0, ';', 12, 'm', false},
};

}  // namespace

TEST_F(StreamTest, IntegerArguments) {
    for (const auto& c : int_cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        one.feed(c.input);
        int16_t slot = 99;
        EXPECT_EQ(read_int16(one.r, &slot), c.ended_by);
        EXPECT_EQ(slot, c.value);
        EXPECT_EQ(one.run.warning_count(), c.warnings);
        EXPECT_EQ(warnings_of(one.run, ERR_QXPARSE), c.warnings);
        EXPECT_EQ(input_getc(one.r), c.next);
    }
}

// The same arguments with the input block already read and more bytes after
// them, as arguments mostly come: the result is the same.
TEST_F(StreamTest, IntegerArgumentsWithinABlock) {
    const std::string after(16, '#');
    for (const auto& c : int_cases) {
        if (c.cut) continue;
        SCOPED_TRACE(c.input);
        reader_states one;
        one.feed("@" + c.input + after);
        ASSERT_EQ(input_getc(one.r), '@');
        int16_t slot = 99;
        EXPECT_EQ(read_int16(one.r, &slot), c.ended_by);
        EXPECT_EQ(slot, c.value);
        EXPECT_EQ(warnings_of(one.run, ERR_QXPARSE), c.warnings);
        EXPECT_EQ(input_getc(one.r), c.next == EOF ? '#' : c.next);
    }
}

TEST_F(StreamTest, ByteArguments) {
    struct Case {
        std::string input;
        int16_t value;
        long warnings;
    } const cases[] = {
        {"R]", 'R', 0}, {"O;", 'O', 0}, {"\xff]", 255, 0}, {"\0]"s, 0, 0},
        {"R", 'R', 0},  {"Rx", 'R', 1}, {"", 7, 0},  // end of file: slot unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        one.feed(c.input);
        int16_t slot = 7;
        read_int8(one.r, &slot);
        EXPECT_EQ(slot, c.value);
        EXPECT_EQ(one.run.warning_count(), c.warnings);
        if (c.warnings > 0) {
            EXPECT_EQ(one.run.last_warning, ERR_QXPARSE);
        }
    }
}

TEST_F(StreamTest, StringArguments) {
    struct Case {
        std::string input;
        std::string value;
        long warnings;
        int next;
    } const cases[] = {
        {"\"ab\"\"c\";x", "ab\"c", 0, 'x'},
        {"\"\"]x", "", 0, 'x'},
        {"\"[a]b\"]", "[a]b", 0, EOF},
        {"xabc\";", "abc", 1, EOF},  // the letter is taken as the quote
        {"\"abc\"x;", "abc", 1, ';'},
        {"\"abc", "", 0, EOF},  // cut by the end of the file: empty
        {"\"abc\"", "abc", 0, EOF},
        {"", "", 0, EOF},
        {"\"0123456789\"]", "0123456789", 0, EOF},
        {"\"\xff\0z\"]"s, "\xff\0z"s, 0, EOF},  // a NUL stays in the string
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        one.feed(c.input);
        std::string_view& s = one.state.args.strings[0];
        s = {};
        read_string(one.r, 0);
        EXPECT_NE(s.data(), nullptr);
        EXPECT_EQ(std::string(s), c.value);
        EXPECT_EQ(one.run.warning_count(), c.warnings);
        EXPECT_EQ(input_getc(one.r), c.next);
    }
}

// Strings read with the input block already read, the empty one among them.
TEST_F(StreamTest, StringArgumentsWithinABlock) {
    struct Case {
        std::string input;
        std::string value;
        long warnings;
        int next;
    } const cases[] = {
        {"\"\"]x", "", 0, 'x'},       {"\"\";x", "", 0, 'x'},     {"\"\"x;", "", 1, ';'},
        {"\"\"\"\";x", "\"", 0, 'x'}, {"\"ab\";x", "ab", 0, 'x'}, {"x\"\"\";y", "\"", 1, 'y'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reader_states one;
        one.feed("@" + c.input);
        ASSERT_EQ(input_getc(one.r), '@');
        std::string_view& s = one.state.args.strings[1];
        s = {};
        read_string(one.r, 1);
        EXPECT_NE(s.data(), nullptr);
        EXPECT_EQ(std::string(s), c.value);
        EXPECT_EQ(one.run.warning_count(), c.warnings);
        EXPECT_EQ(input_getc(one.r), c.next);
    }
}

// The first '[' of a span is found wherever it lies, in the sixteen bytes
// looked at together or in the rest, among bytes that differ from it in a
// single bit; a span without one gives null.
TEST_F(StreamTest, FindBracketFindsTheFirstBracket) {
    const unsigned char near[] = {0x5A, 0x5C, 0xDB, 0x1B, 0x7B, 0x00, 0xFF, 'x'};
    for (size_t len = 0; len <= 40; len++) {
        // One byte more than the span, so that even an empty one has an
        // address, as the reader's spans do.
        std::vector<unsigned char> span(len + 1, 'x');
        for (size_t i = 0; i < len; i++) span[i] = near[i % sizeof near];
        const unsigned char* b = span.data();
        EXPECT_EQ(find_bracket(b, b + len), nullptr) << len;
        for (size_t at = 0; at < len; at++) {
            std::vector<unsigned char> with = span;
            with[at] = '[';
            if (at + 3 < len) with[at + 3] = '[';
            const unsigned char* w = with.data();
            EXPECT_EQ(find_bracket(w, w + len), w + at) << len << " " << at;
        }
    }
}

// The usual tab advance read whole gives the arguments that decoding it by
// its shape gives, and leaves the input at the same byte; any other form is
// left to that decoding.
TEST_F(StreamTest, UsualTabAdvanceIsReadAsItsShapeReadsIt) {
    const std::string after(64, '#');
    const struct {
        std::string args;  // after the letter
        bool usual;
    } cases[] = {
        {"3;\"\";0;0]", true},    {"12;\"\";0;0]", true},  {"0;\"\";0;0]", true},  {"07;\"\";0;0]", true},
        {"123;\"\";0;0]", false}, {"3;\"x\";0;0]", false}, {"3;\"\";0;1]", false}, {"3;\"\";1;0]", false},
        {"3;\"\";00;0]", false},  {"3;\"\";0;0;", false},  {";\"\";0;0]", false},  {"-3;\"\";0;0]", false},
        {"3;\"\";0]x]", false},   {"3]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        reader_states usual;
        reader_states shaped;
        usual.feed("@" + c.args + after);
        shaped.feed("@" + c.args + after);
        ASSERT_EQ(input_getc(usual.r), '@');
        ASSERT_EQ(input_getc(shaped.r), '@');
        usual.state.args.ints[1] = usual.state.args.ints[2] = 99;
        ASSERT_EQ(take_usual_tab_advance(usual.r), c.usual);
        if (!c.usual) {
            EXPECT_EQ(input_getc(usual.r), static_cast<unsigned char>(c.args[0])) << "nothing taken";
            continue;
        }
        read_args_of<command::tab_advance>(shaped.r);
        const command_args& a = usual.state.args;
        const command_args& b = shaped.state.args;
        EXPECT_EQ(std::vector<int16_t>(a.ints, a.ints + 3), std::vector<int16_t>(b.ints, b.ints + 3));
        EXPECT_EQ(a.strings[0], b.strings[0]);
        EXPECT_EQ(a.strings[0].data(), usual.state.strings[0].data());
        EXPECT_EQ(input_getc(usual.r), '#');
        EXPECT_EQ(input_getc(shaped.r), '#');
    }
}

TEST_F(StreamTest, HugeStringArgument) {
    std::string body(300000, 'q');
    feed("\"" + body + "\"]");
    read_string(r, 0);
    EXPECT_EQ(args.strings[0].size(), body.size());
    EXPECT_EQ(args.strings[0], body);
}

namespace {

// A target that acts on paragraph starts only, as a target that leaves the
// other members alone does.
class paragraphs_only : public command_target {
public:
    int paragraph_starts = 0;
    int any = 0;
    void on_paragraph_start(const command_args&) override { ++paragraph_starts; }
    void on_any(command, const command_args&) override { ++any; }
    void on_text(const unsigned char*, size_t, bool) override {}
};

}  // namespace

TEST_F(StreamTest, PassOnReachesOnlyTheCommandsMember) {
    paragraphs_only target;
    reader other{run, model, state, target, {}};
    pass_on(other, command::document_start);
    EXPECT_EQ(target.paragraph_starts, 0);
    EXPECT_EQ(target.any, 1);
    pass_on(other, command::paragraph_start);
    EXPECT_EQ(target.paragraph_starts, 1);
    EXPECT_EQ(target.any, 2);
    // The PPD list has no member: only on_any hears of it.
    pass_on(r, command::ppd_list);
    EXPECT_EQ(rec.letters(), "x");
}

// The reading pass over a target of known type hands on what the pass
// through the table does: the same commands with the same arguments and
// state, the same runs in the same pieces, the same warnings.
TEST_F(StreamTest, TypedPassHandsOnWhatTheTablePassDoes) {
    const std::string long_text(70000, 'x');
    const std::string cases[] = {
        "[e2][b1;\"\";0;0]12[b2;\"ab\";3;4]x y[R\n[b3;\"\";0;0]$1,234.50[N[Z",
        "[p1]text [b1;\"\";0;0]dropped outside a table[N[Z",        // a tab advance outside a table
        "[e2][b12345678901;\"\";0;0]a[b;\"\";0;0]b[b1]c[N[Z",       // arguments of other forms
        "[e2][b1;\"q\"\"r\";0;0]z[b",                               // cut inside the arguments
        "[e2]" + long_text + "[b1;\"\";0;0]" + long_text + "[N[Z",  // runs across blocks
        "[e2][[b1;\"\";0;0]x[Y]y[Z",                                // a literal bracket, an unknown letter
        "ab",                                                       // text cut by the end
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input.substr(0, 60));
        reader_states table;
        reader_states typed;
        standard_model(table.model);
        standard_model(typed.model);
        const int16_t table_code = fatal_code_of([&] { table.read(input); });
        const int16_t typed_code = fatal_code_of([&] { typed.read_as(input); });
        EXPECT_EQ(typed_code, table_code);
        EXPECT_EQ(typed.rec.letters(), table.rec.letters());
        ASSERT_EQ(typed.rec.calls.size(), table.rec.calls.size());
        for (size_t i = 0; i < table.rec.calls.size(); i++) {
            const forwarded& a = table.rec.calls[i];
            const forwarded& b = typed.rec.calls[i];
            EXPECT_EQ(std::vector<int16_t>(b.ints, b.ints + 4), std::vector<int16_t>(a.ints, a.ints + 4))
                << i;
            EXPECT_EQ(b.byte0, a.byte0) << i;
            EXPECT_EQ(b.text0, a.text0) << i;
            EXPECT_EQ(b.text1, a.text1) << i;
            EXPECT_EQ(b.flags, a.flags) << i;
            EXPECT_EQ(b.target == nullptr, a.target == nullptr) << i;
        }
        EXPECT_EQ(typed.rec.runs, table.rec.runs);
        EXPECT_EQ(typed.rec.pieces, table.rec.pieces);
        ASSERT_EQ(typed.run.warnings.size(), table.run.warnings.size());
        for (size_t i = 0; i < table.run.warnings.size(); i++)
            EXPECT_EQ(typed.run.warnings[i].code, table.run.warnings[i].code) << i;
        EXPECT_EQ(typed.state.offset, table.state.offset);
    }
}
