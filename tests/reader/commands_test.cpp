// The command table: letters to rows, the rows' order, what a letter outside
// the table does, and the argument shapes the rows give.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "base/errors.h"
#include "reader/commands.h"
#include "reader/recorder.h"

using namespace std::string_literals;

namespace {

bool is_letter_or_digit(int b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

// The arguments each command takes, by letter.
struct shape_case {
    char letter;
    const char* shape;
};
const shape_case shapes[] = {
    {'x', "*"},     {'a', "ss"}, {'Z', ""},   {'d', "ii"}, {'n', "b"}, {'s', "i"},  {'m', "iiii"},
    {'0', "bs"},    {'1', "s"},  {'2', "bs"}, {'3', "bs"}, {'4', "s"}, {'5', "bs"}, {'z', "iiiiiiiiiiiiii"},
    {'g', "siiii"}, {'N', ""},   {'p', "i"},  {'c', "ii"}, {'e', "i"}, {'v', "ii"}, {'T', ""},
    {'b', "isii"},  {'R', ""},   {'f', "i"},  {'H', ""},   {'E', ""},  {'Q', ""},   {'U', ""},
    {'B', ""},      {'S', ""},   {'K', ""},   {'L', ""},
};

// The argument text of a shape: the k-th integer is k + 1, the byte 'R',
// the k-th string "s<k>"; the last argument is closed by ']'.
std::string arguments_of(const char* shape) {
    std::string text;
    int ints = 0;
    int strings = 0;
    for (const char* s = shape; *s != '\0'; s++) {
        if (!text.empty()) text += ';';
        switch (*s) {
            case 'i': text += std::to_string(++ints); break;
            case 'b': text += 'R'; break;
            case 's': text += "\"s" + std::to_string(strings++) + "\""; break;
            default: break;
        }
    }
    return text.empty() ? text : text + "]";
}

int count_of(const char* shape, char kind) {
    int n = 0;
    for (const char* s = shape; *s != '\0'; s++) n += *s == kind;
    return n;
}

}  // namespace

class CommandsTest : public ReaderTest {};

TEST_F(CommandsTest, EveryLetterFindsItsRow) {
    EXPECT_EQ(COMMAND_COUNT, 32u);
    for (size_t i = 0; i < COMMAND_COUNT; i++) {
        const command_row& row = COMMANDS[i];
        SCOPED_TRACE(row.letter);
        EXPECT_EQ(LETTERS.of[static_cast<unsigned char>(row.letter)], i);
        EXPECT_EQ(&row_of(row.id), &row);
        EXPECT_EQ(letter_of(row.id), row.letter);
        EXPECT_NE(row.read, nullptr);
        EXPECT_NE(row.name, nullptr);
        // Each letter names one command.
        for (size_t j = 0; j < i; j++) EXPECT_NE(COMMANDS[j].letter, row.letter);
    }
    EXPECT_EQ(row_of(command::ppd_list).read, &read_ppd_list);
    EXPECT_EQ(row_of(command::margin_text_4).read, &read_margin_text);
    EXPECT_EQ(row_of(command::paragraph_start).deliver, &command_target::on_paragraph_start);
    // Letters that name no command.
    for (char c : {'9', 'A', 'Y', 'y', 'o'})
        EXPECT_EQ(LETTERS.of[static_cast<unsigned char>(c)], UNKNOWN_LETTER) << c;
}

TEST_F(CommandsTest, TableIsInEnumOrder) {
    EXPECT_TRUE(table_in_enum_order());
    for (size_t i = 0; i < COMMAND_COUNT; i++) EXPECT_EQ(static_cast<size_t>(COMMANDS[i].id), i);
}

// Only letters and digits can be commands; every other byte cannot.
TEST_F(CommandsTest, LettersAndDigitsOnly) {
    for (int b = 0; b < 256; b++) {
        SCOPED_TRACE(b);
        const uint8_t index = LETTERS.of[b];
        if (is_letter_or_digit(b)) {
            EXPECT_NE(index, NOT_A_LETTER);
            if (index != UNKNOWN_LETTER) {
                ASSERT_LT(index, COMMAND_COUNT);
                EXPECT_EQ(COMMANDS[index].letter, static_cast<char>(b));
            }
        } else {
            EXPECT_EQ(index, NOT_A_LETTER);
        }
    }
}

// A letter that names no command: a NOHANDLER warning, and the command is
// skipped up to its ']' (a doubled one does not end it).
TEST_F(CommandsTest, LetterOutsideTheTableIsSkipped) {
    int letters = 0;
    for (int b = 0; b < 256; b++) {
        if (LETTERS.of[b] != UNKNOWN_LETTER) continue;
        ++letters;
        SCOPED_TRACE(static_cast<char>(b));
        reader_states one;
        one.feed("["s + static_cast<char>(b) + "a;\"b\"]]c]text[Z");
        EXPECT_TRUE(read_element(one.r));
        EXPECT_EQ(warnings_of(one.run, ERR_NOHANDLER), 1);
        EXPECT_EQ(one.run.last_warning, ERR_NOHANDLER);
        EXPECT_EQ(one.rec.letters(), "");
        read_document(one.r);
        EXPECT_EQ(one.rec.letters(), "9Z");
        EXPECT_EQ(one.rec.texts(), std::vector<std::string>{"text"});
    }
    EXPECT_EQ(letters, 62 - 32);
}

// A byte after '[' that is no letter ends the run; a NUL or a second '['
// makes the bracket text instead.
TEST_F(CommandsTest, ByteThatIsNoLetterIsFatal) {
    for (int b = 0; b < 256; b++) {
        if (LETTERS.of[b] != NOT_A_LETTER) continue;
        SCOPED_TRACE(b);
        reader_states one;
        one.feed("["s + static_cast<char>(b) + "x]");
        const int16_t code = fatal_code_of([&] { read_element(one.r); });
        if (b == 0 || b == '[') {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(one.rec.letters(), "9Z");  // the run goes on to the end of the input
        } else {
            EXPECT_EQ(code, ERR_QXPARSE);
            EXPECT_EQ(one.run.fatal_code, ERR_QXPARSE);
            EXPECT_TRUE(one.rec.calls.empty());
        }
    }
}

// The rows' shapes are the arguments each command has always taken.
TEST_F(CommandsTest, ShapesOfTheCommands) {
    ASSERT_EQ(std::size(shapes), COMMAND_COUNT);
    for (const shape_case& c : shapes) {
        SCOPED_TRACE(c.letter);
        const uint8_t index = LETTERS.of[static_cast<unsigned char>(c.letter)];
        ASSERT_LT(index, COMMAND_COUNT);
        EXPECT_STREQ(COMMANDS[index].shape, c.shape);
    }
}

// read_args takes a shape's arguments in order and stops after the last.
TEST_F(CommandsTest, ShapeDrivesReadArgs) {
    for (const command_row& row : COMMANDS) {
        if (std::string(row.shape) == "*") continue;  // the PPD list reads its own
        SCOPED_TRACE(row.letter);
        reader_states one;
        one.feed(arguments_of(row.shape) + "@");
        read_args(one.r, row.shape);
        const command_args& a = one.state.args;
        const int ints = count_of(row.shape, 'i');
        for (int k = 0; k < INT_ARGS; k++) EXPECT_EQ(a.ints[k], k < ints ? k + 1 : 0) << k;
        EXPECT_EQ(a.byte, count_of(row.shape, 'b') > 0 ? 'R' : 0);
        const int strings = count_of(row.shape, 's');
        for (int k = 0; k < 2; k++)
            EXPECT_EQ(std::string(a.strings[k]), k < strings ? "s" + std::to_string(k) : "");
        EXPECT_EQ(input_getc(one.r), '@');
        EXPECT_EQ(one.run.warning_count(), 0);
    }
}

namespace {

// What a command brought along when it was passed on.
struct delivery {
    command id = command::count_;
    target_member member = nullptr;
    int16_t ints[INT_ARGS] = {};
    int16_t byte = 0;
    std::string strings[2];
};

// A target that logs each command passed on and the member it arrived at,
// told apart by the member's address.
class member_log : public command_target {
public:
    std::vector<delivery> log;
    int members_called = 0;

    void on_any(command c, const command_args& a) override {
        delivery d;
        d.id = c;
        std::copy(std::begin(a.ints), std::end(a.ints), d.ints);
        d.byte = a.byte;
        for (int k = 0; k < 2; k++) d.strings[k] = std::string(a.strings[k]);
        log.push_back(std::move(d));
    }
    void on_text(const unsigned char*, size_t, bool) override {}

#define QX2WK1_LOGGED(member) \
    void member(const command_args&) override { arrived(&command_target::member); }
    QX2WK1_LOGGED(on_document_start)
    QX2WK1_LOGGED(on_document_end)
    QX2WK1_LOGGED(on_document_size)
    QX2WK1_LOGGED(on_page_start)
    QX2WK1_LOGGED(on_page_end)
    QX2WK1_LOGGED(on_page_margins)
    QX2WK1_LOGGED(on_margin_text)
    QX2WK1_LOGGED(on_zone)
    QX2WK1_LOGGED(on_zone_text)
    QX2WK1_LOGGED(on_paragraph_start)
    QX2WK1_LOGGED(on_centred_line)
    QX2WK1_LOGGED(on_table_paragraph)
    QX2WK1_LOGGED(on_paragraph_end)
    QX2WK1_LOGGED(on_vertical_space)
    QX2WK1_LOGGED(on_first_tab)
    QX2WK1_LOGGED(on_tab_advance)
    QX2WK1_LOGGED(on_line_end)
    QX2WK1_LOGGED(on_font_change)
    QX2WK1_LOGGED(on_hyphen)
    QX2WK1_LOGGED(on_entry_field)
    QX2WK1_LOGGED(on_mark)
#undef QX2WK1_LOGGED

private:
    // A member is told of its command right after on_any.
    void arrived(target_member m) {
        ++members_called;
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().member, nullptr) << "one member for each command";
        log.back().member = m;
    }
};

}  // namespace

// Each command read from the input reaches the target with its arguments, at
// the member its row names. PPD 1 is of type N; the current PPD is the table
// PPD 2, so that a tab advance is passed on.
TEST_F(CommandsTest, EachCommandReachesItsMember) {
    for (const command_row& row : COMMANDS) {
        if (row.deliver == nullptr) continue;
        SCOPED_TRACE(row.letter);
        run_state run;
        model_state model;
        reader_state state;
        member_log target;
        reader rd{run, model, state, target, {}};
        standard_model(model);
        model.doc.current_ppd = model.doc.ppd_list->next;
        ASSERT_EQ(model.doc.current_ppd->type, PPD_TYPE_TABLE);
        set_input(state, stream_of("["s + row.letter + arguments_of(row.shape) + "@"));
        read_element(rd);
        EXPECT_EQ(run.warning_count(), 0);
        // The command is the last one passed on ('a' may come first), at its
        // member, with its arguments.
        ASSERT_FALSE(target.log.empty());
        EXPECT_EQ(target.members_called, static_cast<int>(target.log.size()));
        const delivery& d = target.log.back();
        EXPECT_EQ(d.id, row.id);
        EXPECT_TRUE(d.member == row.deliver);
        const int ints = count_of(row.shape, 'i');
        for (int k = 0; k < ints; k++) EXPECT_EQ(d.ints[k], k + 1) << k;
        if (count_of(row.shape, 'b') > 0) {
            EXPECT_EQ(d.byte, 'R');
        }
        const int strings = count_of(row.shape, 's');
        for (int k = 0; k < strings; k++) EXPECT_EQ(d.strings[k], "s" + std::to_string(k)) << k;
        // Nothing past the command was read.
        EXPECT_EQ(input_getc(rd), '@');
    }
}

// The PPD list is read and passed on to no one.
TEST_F(CommandsTest, PpdListReachesNoMember) {
    member_log target;
    reader rd{run, model, state, target, {}};
    set_input(state, stream_of("[x1;2;3]@"));
    read_element(rd);
    EXPECT_TRUE(target.log.empty());
    EXPECT_EQ(row_of(command::ppd_list).deliver, nullptr);
    EXPECT_EQ(args.ints[2], 3);
    EXPECT_EQ(input_getc(rd), '@');
}
