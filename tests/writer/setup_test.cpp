// The writer's set-up, the two settings and the character translation.
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

#include "writer/spool_cells.h"

namespace {

class WriterSetup : public WriterTest {};

// True when the writer has a handler of its own for the member (an inherited
// member's address has the type of the class that declares it).
template <typename M>
constexpr bool acted_on_by_writer(M) {
    return std::is_same_v<M, void (sheet_writer::*)(const command_args&)>;
}

TEST_F(WriterSetup, ActsOnTheTwelveWriterLettersAndOnText) {
    using T = command_target;
    struct member_case {
        target_member member;
        bool writer_acts;
    };
    const member_case members[] = {
        {&T::on_document_start, acted_on_by_writer(&sheet_writer::on_document_start)},
        {&T::on_document_end, acted_on_by_writer(&sheet_writer::on_document_end)},
        {&T::on_document_size, acted_on_by_writer(&sheet_writer::on_document_size)},
        {&T::on_page_start, acted_on_by_writer(&sheet_writer::on_page_start)},
        {&T::on_page_end, acted_on_by_writer(&sheet_writer::on_page_end)},
        {&T::on_page_margins, acted_on_by_writer(&sheet_writer::on_page_margins)},
        {&T::on_margin_text, acted_on_by_writer(&sheet_writer::on_margin_text)},
        {&T::on_zone, acted_on_by_writer(&sheet_writer::on_zone)},
        {&T::on_zone_text, acted_on_by_writer(&sheet_writer::on_zone_text)},
        {&T::on_paragraph_start, acted_on_by_writer(&sheet_writer::on_paragraph_start)},
        {&T::on_centred_line, acted_on_by_writer(&sheet_writer::on_centred_line)},
        {&T::on_table_paragraph, acted_on_by_writer(&sheet_writer::on_table_paragraph)},
        {&T::on_paragraph_end, acted_on_by_writer(&sheet_writer::on_paragraph_end)},
        {&T::on_vertical_space, acted_on_by_writer(&sheet_writer::on_vertical_space)},
        {&T::on_first_tab, acted_on_by_writer(&sheet_writer::on_first_tab)},
        {&T::on_tab_advance, acted_on_by_writer(&sheet_writer::on_tab_advance)},
        {&T::on_line_end, acted_on_by_writer(&sheet_writer::on_line_end)},
        {&T::on_font_change, acted_on_by_writer(&sheet_writer::on_font_change)},
        {&T::on_hyphen, acted_on_by_writer(&sheet_writer::on_hyphen)},
        {&T::on_entry_field, acted_on_by_writer(&sheet_writer::on_entry_field)},
        {&T::on_mark, acted_on_by_writer(&sheet_writer::on_mark)},
    };
    const std::string letters = "pcebTRHzNnEZ";
    for (char l : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        bool acts = false;
        const uint8_t i = LETTERS.of[static_cast<unsigned char>(l)];
        if (i < COMMAND_COUNT && COMMANDS[i].deliver != nullptr) {
            bool found = false;
            for (const member_case& m : members) {
                if (m.member != COMMANDS[i].deliver) continue;
                found = true;
                acts = m.writer_acts;
            }
            EXPECT_TRUE(found) << l;
        }
        EXPECT_EQ(acts, letters.find(l) != std::string::npos) << l;
    }
    EXPECT_TRUE(row_of(command::paragraph_start).deliver == &T::on_paragraph_start);
    EXPECT_TRUE(row_of(command::document_end).deliver == &T::on_document_end);
    EXPECT_EQ(letter_of(command::paragraph_start), 'p');
    EXPECT_EQ(letter_of(command::document_end), 'Z');
    // Text is the writer's too.
    static_assert(std::is_same_v<decltype(&sheet_writer::on_text),
                                 void (sheet_writer::*)(const unsigned char*, size_t, bool)>);
}

TEST_F(WriterSetup, StartsWithAnEmptyLineRowAndPendingMap) {
    columns.label_spans[3][7] = 12;
    setup_writer();
    EXPECT_EQ(columns.label_spans[3][7], 0);
    EXPECT_TRUE(w.map_pending);
    EXPECT_EQ(w.line_len, 0);
    EXPECT_EQ(w.pend_col, -1);
    EXPECT_EQ(w.last_col, -1);
    EXPECT_EQ(w.label_col, -1);
    EXPECT_EQ(columns.columns[0].width, 5);
    EXPECT_EQ(columns.columns[0].first, -1);
    EXPECT_TRUE(w.skip_para_space);
    EXPECT_TRUE(spool_cells().empty());
}

struct setting_case {
    const char* value;  // null: the variable is not set
    int16_t kind;
    std::string bytes;  // the setting's value bytes (its length is their count)
};

class WriterSettings : public WriterTest, public ::testing::WithParamInterface<setting_case> {};

TEST_P(WriterSettings, ReadsTheValueForms) {
    const setting_case& c = GetParam();
    env_setting s;
    read_setting(w, &s, c.value, run);
    EXPECT_EQ(s.kind, c.kind);
    ASSERT_EQ(s.length, static_cast<int16_t>(c.bytes.size()));
    EXPECT_EQ(std::string(s.text, static_cast<size_t>(s.length)), c.bytes);
    // The rest of the text stays zero.
    for (size_t i = c.bytes.size(); i < sizeof s.text; i++) EXPECT_EQ(s.text[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WriterSettings,
    ::testing::Values(setting_case{nullptr, SETTING_UNSET, ""}, setting_case{"", SETTING_UNSET, ""},
                      setting_case{"0x2A", SETTING_GIVEN, "*"}, setting_case{"0X41", SETTING_GIVEN, "A"},
                      setting_case{"0x", SETTING_GIVEN, ""},
                      // lower-case digits are not hexadecimal: plain text
                      setting_case{"0x1b", SETTING_GIVEN, "0x1b"},
                      setting_case{"0x2A00", SETTING_GIVEN, std::string("*\0", 2)},
                      // an odd digit count ignores the last digit
                      setting_case{"0x2A3", SETTING_GIVEN, "*"}, setting_case{"N/A", SETTING_GIVEN, "N/A"},
                      // a plain value longer than 30 bytes is cut to 30
                      setting_case{"abcdefghijklmnopqrstuvwxyz0123456789", SETTING_GIVEN,
                                   "abcdefghijklmnopqrstuvwxyz0123"}));

TEST_F(WriterSetup, HexValueLongerThanThirtyCharactersIsFatal) {
    const char* value = "0x0102030405060708090A0B0C0D0E0F";  // 32 characters
    env_setting s;
    EXPECT_EQ(fatal_code_of([&] { read_setting(w, &s, value, run); }), ERR_SYSTEM);
}

TEST_F(WriterSetup, HexValueOfThirtyCharactersGivesFourteenBytes) {
    env_setting s;
    read_setting(w, &s, "0x0102030405060708090A0B0C0D0E", run);
    ASSERT_EQ(s.length, 14);
    EXPECT_EQ(s.text[0], 1);
    EXPECT_EQ(s.text[13], 0x0E);
}

TEST_F(WriterSetup, IsHexValue) {
    EXPECT_TRUE(is_hex_value("0x"));
    EXPECT_TRUE(is_hex_value("0XAF09"));
    EXPECT_FALSE(is_hex_value("0xaf"));
    EXPECT_FALSE(is_hex_value("1x20"));
    EXPECT_FALSE(is_hex_value("0"));
    EXPECT_FALSE(is_hex_value(""));
    EXPECT_FALSE(is_hex_value("0x1G"));
    EXPECT_EQ(hex_byte_count("0x2A2B"), 2);
    EXPECT_EQ(hex_byte_count("0x2A2"), 1);
}

TEST_F(WriterSetup, SetUpReadsBothSettings) {
    w.insert_value = "0x2A";
    w.switch_value = "OFF";
    setup_writer();
    EXPECT_EQ(doc.insert_text.kind, SETTING_GIVEN);
    EXPECT_EQ(doc.insert_text.text[0], '*');
    EXPECT_STREQ(w.unprot_switch.text, "OFF");
    EXPECT_TRUE(w.switch_off);
}

// What one document character becomes in an empty line of the first column.
std::string translated(sheet_writer& writer, writer_state& w, unsigned char c) {
    writer.reset_line();
    const char text[2] = {static_cast<char>(c), '\0'};
    writer.append_text(text);
    return std::string(reinterpret_cast<const char*>(w.line), static_cast<size_t>(w.line_len));
}

TEST_F(WriterSetup, TranslatesCharacters) {
    setup_writer();
    const struct {
        unsigned char c;
        std::string becomes;  // "" = dropped
    } cases[] = {
        {0x81, "\xFC"},
        {0x82, "\xE9"},
        {0x9E, ""},
        {0xC0, ""},
        {0xF0, ""},
        {0xE3, "\xD5"},
        {0xE5, "\xD5"},
        {0xA9, "R"},
        {0xFA, "\xB7"},
        {0x14, "\xB6"},
        {0x15, "\xA7"},
        {0x1F, "-"},
        {0x7F, "~"},
        // characters the translation leaves alone
        {'A', "A"},
        {' ', " "},
        {0x01, "\x01"},
    };
    for (const auto& c : cases) EXPECT_EQ(translated(writer, w, c.c), c.becomes) << int(c.c);
}

TEST_F(WriterSetup, DropsFortyFiveOfTheHighCharacters) {
    setup_writer();
    int dropped = 0;
    for (int c = 0x80; c <= 0xFF; c++) {
        std::string t = translated(writer, w, static_cast<unsigned char>(c));
        ASSERT_LE(t.size(), 1u) << c;
        if (t.empty()) dropped++;
    }
    EXPECT_EQ(dropped, 45);
}

// A conversion that ends takes its spool with it; the next one starts from
// the writer's start state.
TEST_F(WriterSetup, EndedConversionLeavesNoSpoolAndTheNextStartsAfresh) {
    TempDir spool_dir;
    {
        writer_states ended;
        ended.w.sink = make_wk1_sink({ended.run, nullptr, "ended.wk1", spool_dir.path(), "Sheet1"});
        prepare_writer(ended.w, ended.columns, ended.model, ended.run);
        ended.w.row = 12;
        ended.w.skip_para_space = false;
    }
    writer_state next;
    EXPECT_EQ(next.row, 0);
    EXPECT_TRUE(next.skip_para_space);
    EXPECT_EQ(next.sink, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(spool_dir.path()));
}

}  // namespace
