// The writer's set-up, the two settings and the character translation.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "reader/dispatch.h"
#include "writer/spool_cells.h"

namespace {

class WriterSetup : public WriterTest {};

TEST_F(WriterSetup, RegistersTheThirteenWriterLetters) {
    setup_writer();
    const std::string letters = "pcebTRHzNnE9Z";
    for (char l : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        dispatch_entry* e = tr_dispatch_lookup(cv, WRITER_TABLE, l);
        EXPECT_EQ(e != nullptr, letters.find(l) != std::string::npos) << l;
    }
    EXPECT_EQ(tr_dispatch_lookup(cv, WRITER_TABLE, 'p')->handler.writer, &as_writer_handler<wk_stpara>);
    EXPECT_EQ(tr_dispatch_lookup(cv, WRITER_TABLE, 'Z')->handler.writer, &as_writer_handler<wk_nddoc>);
}

TEST_F(WriterSetup, StartsWithAnEmptyLineRowAndPendingMap) {
    label_spans[3][7] = 12;
    setup_writer();
    EXPECT_EQ(label_spans[3][7], 0);
    EXPECT_EQ(wk_state->map_pending, 1);
    EXPECT_EQ(wk_state->line_len, 0);
    EXPECT_EQ(wk_state->pend_col, -1);
    EXPECT_EQ(wk_state->last_col, -1);
    EXPECT_EQ(wk_state->label_col, -1);
    EXPECT_EQ(sheet_columns[0].width, 5);
    EXPECT_EQ(sheet_columns[0].first, -1);
    EXPECT_EQ(skip_para_space, 1);
    ASSERT_NE(wk_temp_file, nullptr);
    EXPECT_TRUE(spool_cells(cv).empty());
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
    wk_read_setting(cv, &s, c.value);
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
    EXPECT_EQ(fatal_code_of([&] { wk_read_setting(cv, &s, value); }), ERR_SYSTEM);
}

TEST_F(WriterSetup, HexValueOfThirtyCharactersGivesFourteenBytes) {
    env_setting s;
    wk_read_setting(cv, &s, "0x0102030405060708090A0B0C0D0E");
    ASSERT_EQ(s.length, 14);
    EXPECT_EQ(s.text[0], 1);
    EXPECT_EQ(s.text[13], 0x0E);
}

TEST_F(WriterSetup, IsHexValue) {
    EXPECT_EQ(is_hex_value("0x"), 1);
    EXPECT_EQ(is_hex_value("0XAF09"), 1);
    EXPECT_EQ(is_hex_value("0xaf"), 0);
    EXPECT_EQ(is_hex_value("1x20"), 0);
    EXPECT_EQ(is_hex_value("0"), 0);
    EXPECT_EQ(is_hex_value(""), 0);
    EXPECT_EQ(is_hex_value("0x1G"), 0);
    EXPECT_EQ(hex_byte_count("0x2A2B"), 2);
    EXPECT_EQ(hex_byte_count("0x2A2"), 1);
}

TEST_F(WriterSetup, SetUpReadsBothSettings) {
    cv.insert_value = "0x2A";
    cv.switch_value = "OFF";
    setup_writer();
    EXPECT_EQ(doc_state->insert_text.kind, SETTING_GIVEN);
    EXPECT_EQ(doc_state->insert_text.text[0], '*');
    EXPECT_STREQ(wk_state->unprot_switch.text, "OFF");
    EXPECT_TRUE(wk_switch_off(cv));
}

// What one document character becomes in the line ("" = dropped, "?" = not
// handled by the translation).
std::string translated(writer_ctx& cv, unsigned char c) {
    cv.wk_state->line_len = 0;
    if (!wk_translate_char(cv, c)) return "?";
    return std::string(reinterpret_cast<char*>(cv.wk_state->line),
                       static_cast<size_t>(cv.wk_state->line_len));
}

TEST_F(WriterSetup, TranslatesCharacters) {
    setup_writer();
    EXPECT_EQ(translated(cv, 0x81), "\xFC");
    EXPECT_EQ(translated(cv, 0x82), "\xE9");
    EXPECT_EQ(translated(cv, 0x9E), "");
    EXPECT_EQ(translated(cv, 0xC0), "");
    EXPECT_EQ(translated(cv, 0xF0), "");
    EXPECT_EQ(translated(cv, 0xE3), "\xD5");
    EXPECT_EQ(translated(cv, 0xE5), "\xD5");
    EXPECT_EQ(translated(cv, 0xA9), "R");
    EXPECT_EQ(translated(cv, 0xFA), "\xB7");
    EXPECT_EQ(translated(cv, 0x14), "\xB6");
    EXPECT_EQ(translated(cv, 0x15), "\xA7");
    EXPECT_EQ(translated(cv, 0x1F), "-");
    EXPECT_EQ(translated(cv, 0x7F), "~");
    EXPECT_EQ(translated(cv, 'A'), "?");
    EXPECT_EQ(translated(cv, ' '), "?");
    EXPECT_EQ(translated(cv, 0x01), "?");
}

TEST_F(WriterSetup, DropsFortyFiveOfTheHighCharacters) {
    setup_writer();
    int dropped = 0;
    for (int c = 0x80; c <= 0xFF; c++) {
        std::string t = translated(cv, static_cast<unsigned char>(c));
        ASSERT_NE(t, "?") << c;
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
        Conversion run;
        presenter_set_mode(run, PRESENT_SILENT);
        run.spool_dir = spool_dir.path();
        tr_pre_process(run);
        run.wk_state->row = 12;
        run.skip_para_space = 0;
    }
    Conversion next;
    EXPECT_EQ(next.wk_state->row, 0);
    EXPECT_EQ(next.skip_para_space, 1);
    EXPECT_EQ(next.wk_temp_file, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(spool_dir.path()));
}

}  // namespace
