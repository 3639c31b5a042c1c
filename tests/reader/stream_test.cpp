// The stream reader: text runs, brackets, the end of the file and the
// argument parsers.
#include <cstring>

#include "base/errors.h"
#include "reader/recorder.h"

using namespace std::string_literals;

class StreamTest : public ReaderTest {};

// Runs of text as the writer receives them.
TEST_F(StreamTest, TextRunsReachTheWriterAsNine) {
    struct Case {
        std::string input;
        std::string letters;
        std::vector<std::string> texts;
    } const cases[] = {
        {"ab[[cd[Z", "99Z", {"ab", "[cd"}},                  // two brackets give one
        {"q[[[N[Z", "99NZ", {"q", "["}},                     // '[' as text, then 'N'
        {"[N\n\r\t\f[Z", "NZ", {}},                          // only line ends: nothing
        {"a\tb[Z", "9Z", {"ab"}},                            // tab dropped
        {"a b[Z", "9Z", {"a b"}},                            // space kept
        {"a\0b[Z"s, "9Z", {"a"}},                            // NUL ends the writer's text
        {"[\0x[Z"s, "9Z", {""}},                             // bracket before NUL dropped
        {"\xff[N\xff\xff[Z", "9N9Z", {"\xff", "\xff\xff"}},  // 255 is ordinary
        {"[N]x[Z", "N9Z", {"]x"}},                           // ']' after a no-argument command
        {"abc[Zdef[N[s1]", "9Z", {"abc"}},                   // nothing after 'Z' is read
        {"abc", "9Z", {"abc"}},                              // text cut by the end is kept
        {"", "Z", {}},                                       // empty document
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto other = recording_conversion();
        EXPECT_EQ(run(*other, c.input), c.letters);
        EXPECT_EQ(forwarded_texts(), c.texts);
    }
}

TEST_F(StreamTest, EmptyTextLeavesAnEmptySlot) {
    run("[N\n\n[Z");
    ASSERT_NE(command_args.strings[0], nullptr);
    EXPECT_STREQ(command_args.strings[0], "");
}

TEST_F(StreamTest, LongRunGrowsTheBuffer) {
    std::string text(100000, 'x');
    run(text + "[Z");
    ASSERT_EQ(forwarded_texts().size(), 1u);
    EXPECT_EQ(forwarded_texts()[0], text);
    // The buffer's size in bytes counts its terminator, which capacity() leaves out.
    EXPECT_GE(cv.text_buf.capacity() + 1, text.size() + 1);
}

// Ending the document: the ways the end of the file is met.
TEST_F(StreamTest, EndOfFileClosesWhatIsOpen) {
    standard_model();
    struct Case {
        const char* input;
        const char* letters;
    } const cases[] = {
        // Between elements: parse_document runs the 'Z' handling, whose page
        // end then meets the end of the file while reading its kind byte.
        {"[s1][p1]", "aspNRZRZ"},
        // Inside a run of text: the run goes to the writer, then
        // end_of_input closes paragraph and page.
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
        auto other = recording_conversion();
        standard_model(*other);
        EXPECT_EQ(run(*other, c.input), c.letters);
        EXPECT_EQ(other->doc_ended, 1);
        EXPECT_EQ(other->doc_state->state_flags & (PAGE_OPEN | PARA_OPEN), 0);
    }
}

TEST_F(StreamTest, RunCutByTheEndLeavesNoStaleText) {
    standard_model();
    // The second run grows the buffer and is cut: it reaches the writer, and
    // the commands forwarded by the end of the file carry no text.
    run("first[s1][p1]" + std::string(50, 'x'));
    EXPECT_EQ(forwarded_letters(), "9asp9NRZ");
    EXPECT_EQ(forwarded_calls()[4].text0, std::string(50, 'x'));
    for (size_t i = 5; i < forwarded_calls().size(); ++i) EXPECT_EQ(forwarded_calls()[i].text0, "");
}

TEST_F(StreamTest, EndOfInputRunsOnEveryRead) {
    feed("");
    EXPECT_EQ(tr_fgetc(cv, in_file), EOF);
    EXPECT_EQ(tr_fgetc(cv, in_file), EOF);
    EXPECT_EQ(forwarded_letters(), "ZZ");
    EXPECT_EQ(doc_ended, 1);
}

// The failure table of the stream reader.
TEST_F(StreamTest, BracketAsLastByteIsFatalAfterEndingTheDocument) {
    EXPECT_EQ(run_code("abc[N["), ERR_QXPARSE);
    EXPECT_EQ(forwarded_letters(), "9NZ");
}

TEST_F(StreamTest, LetterWithoutSlotIsFatal) {
    for (std::string bad : {"[ ]"s, "[]"s, "[;"s, "[\x80"s, "[\xff"s, "[\""s}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run_code(bad), ERR_QXPARSE);
    }
}

TEST_F(StreamTest, LetterWithoutReaderHandlerIsSkipped) {
    EXPECT_EQ(run("[Axyz]]abc]def[Z"), "9Z");
    EXPECT_EQ(forwarded_texts(), std::vector<std::string>{"def"});
    EXPECT_EQ(error_log.last_code, ERR_NOHANDLER);
    EXPECT_STREQ(error_log.last_origin, "parse_command");
    EXPECT_EQ(error_log.count, 1);
}

TEST_F(StreamTest, ReadErrorIsFatal) {
    TempDir dir;
    // A stream open for writing only fails every read with its error set.
    in_file = std::fopen(dir.file("w").c_str(), "w");
    ASSERT_NE(in_file, nullptr);
    EXPECT_EQ(fatal_code_of([&] { parse_document(cv); }), ERR_SYSTEM);
    std::clearerr(in_file);
    int16_t slot = 0;
    EXPECT_EQ(fatal_code_of([&] { parse_INT16(cv, &slot); }), ERR_SYSTEM);
    EXPECT_TRUE(forwarded_calls().empty());
}

TEST_F(StreamTest, SkipCommandAtEndOfFile) {
    feed("abc");
    EXPECT_EQ(skip_command(cv), 0);
    EXPECT_EQ(doc_ended, 1);
}

// parse_INT16: value, returned terminator, number of reports, next byte.
TEST_F(StreamTest, IntegerArguments) {
    const uint32_t long_value = static_cast<uint32_t>(12345678901ull & 0xFFFFFFFFull);
    struct Case {
        std::string input;
        int16_t value;
        int16_t ended_by;
        long reports;
        int next;  // the byte read after the argument
    } const cases[] = {
        {"12;x", 12, ';', 0, 'x'},
        {"-7]x", -7, ']', 1, 'x'},
        {";x", 0, ';', 0, 'x'},
        {"+5]", 5, ']', 1, EOF},
        {"40000;", static_cast<int16_t>(40000 - 65536), ';', 0, EOF},
        {"70000;", static_cast<int16_t>(70000 - 65536), ';', 0, EOF},
        {"1 2;x", 1, ';', 1, 'x'},
        {"5\0x"s, 5, ';', 0, 'x'},  // NUL ends it
        {"\xff]", 0, ']', 1, EOF},
        {"12", 12, ';', 0, EOF},  // cut by the end of the file
        {"", 0, ';', 0, EOF},
        // 11 characters, then the 12th byte is consumed and lost.
        {"123456789012345;", static_cast<int16_t>(long_value & 0xFFFF), ';', 1, '3'},
        {"12345678901]x", static_cast<int16_t>(long_value & 0xFFFF), ']', 1, 'x'},
        {"abcdefghijklmnop]", 0, ';', 12, 'm'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        error_log = {};
        feed(c.input);
        int16_t slot = 99;
        EXPECT_EQ(parse_INT16(cv, &slot), c.ended_by);
        EXPECT_EQ(slot, c.value);
        EXPECT_EQ(error_log.count, c.reports);
        if (c.reports > 0) {
            EXPECT_EQ(error_log.last_code, ERR_QXPARSE);
        }
        EXPECT_EQ(input_getc(cv), c.next);
    }
}

TEST_F(StreamTest, ByteArguments) {
    struct Case {
        std::string input;
        int16_t value;
        long reports;
    } const cases[] = {
        {"R]", 'R', 0}, {"O;", 'O', 0}, {"\xff]", 255, 0}, {"\0]"s, 0, 0},
        {"R", 'R', 0},  {"Rx", 'R', 1}, {"", 7, 0},  // end of file: slot unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        error_log = {};
        feed(c.input);
        int16_t slot = 7;
        EXPECT_EQ(parse_INT8(cv, &slot), 0);
        EXPECT_EQ(slot, c.value);
        EXPECT_EQ(error_log.count, c.reports);
    }
}

TEST_F(StreamTest, StringArguments) {
    struct Case {
        std::string input;
        std::string value;
        long reports;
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
        {"\"0123456789\"]", "0123456789", 0, EOF},  // exactly the first capacity
        {"\"\xff\0z\"]"s, "\xff", 0, EOF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        error_log = {};
        feed(c.input);
        char*& s = command_args.strings[0];
        s = nullptr;
        EXPECT_EQ(parse_string(cv, &s), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s), c.value);
        EXPECT_EQ(error_log.count, c.reports);
        EXPECT_EQ(input_getc(cv), c.next);
    }
}

TEST_F(StreamTest, HugeStringArgument) {
    std::string body(300000, 'q');
    feed("\"" + body + "\"]");
    char*& s = command_args.strings[0];
    s = nullptr;
    parse_string(cv, &s);
    EXPECT_EQ(std::strlen(s), body.size());
}

TEST_F(StreamTest, ForwardWithoutWriterHandlerDoesNothing) {
    // A conversion whose tables hold nothing but this one writer entry.
    auto other = std::make_unique<Conversion>();
    presenter_set_mode(*other, PRESENT_SILENT);
    tr_dispatch_register(*other, WRITER_TABLE, 'p', record_forward);
    EXPECT_EQ(trp_forward(*other, 'a'), 0);
    EXPECT_EQ(other->command_args.letter, 'a');
    EXPECT_TRUE(forwarded_calls().empty());
    trp_forward(*other, 'p');
    EXPECT_EQ(forwarded_letters(), "p");
}
