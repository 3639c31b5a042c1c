// The writer's set-up, its two environment settings and the character
// translation applied while text is appended to a line.
#include <cstring>

#include "base/errors.h"
#include "model/model.h"
#include "writer/writer.h"

void wk_init_state(writer_ctx& cv) {
    std::memset(cv.label_spans, 0, sizeof cv.label_spans);
    wk_reset_line(cv);
    init_sheet_columns(cv);
    wk_reset_row(cv);
    cv.wk_state->map_pending = 1;
    cv.wk_state->para_col = 0;
    cv.wk_state->para_indent = 0;
    cv.wk_state->max_col = 0;
    cv.wk_state->label_len = 0;
}

void tr_pre_process(writer_ctx& cv) {
    wk_register_handlers(cv);
    wk_init_state(cv);
    // Only the WK1 sheet needs the cell spool; the others keep their own.
    if (cv.format == sheet_format::wk1) wk_open_temp(cv);
    wk_read_setting(cv, &cv.doc_state->insert_text, cv.insert_value ? cv.insert_value->c_str() : nullptr);
    wk_read_setting(cv, &cv.wk_state->unprot_switch, cv.switch_value ? cv.switch_value->c_str() : nullptr);
}

int16_t is_hex_value(const char* text) {
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
    for (const char* p = text + 2; *p != '\0'; p++) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return 0;
    }
    return 1;
}

int16_t hex_byte_count(const char* text) { return static_cast<int16_t>((std::strlen(text) - 2) / 2); }

static unsigned char hex_digit(char d) {
    return static_cast<unsigned char>(d <= '9' ? d - '0' : d - 'A' + 10);
}

unsigned char* a2h(writer_ctx& cv, const char* text) {
    if (std::strlen(text) > SETTING_TEXT_SIZE) report_error(cv, SEV_FATAL, "a2h", ERR_SYSTEM);
    std::memset(cv.hex_buffer, 0, sizeof cv.hex_buffer);
    // Digits are taken in pairs; a last digit without a partner is ignored.
    size_t n = 0;
    for (const char* p = text + 2; p[0] != '\0' && p[1] != '\0'; p += 2) {
        cv.hex_buffer[n++] = static_cast<unsigned char>(hex_digit(p[0]) << 4 | hex_digit(p[1]));
    }
    return cv.hex_buffer;
}

void wk_read_setting(writer_ctx& cv, env_setting* setting, const char* value) {
    std::memset(setting, 0, sizeof *setting);
    setting->kind = SETTING_UNSET;
    if (value == nullptr) return;
    if (is_hex_value(value)) {
        unsigned char* bytes = a2h(cv, value);
        int16_t count = hex_byte_count(value);
        std::memcpy(setting->text, bytes, static_cast<size_t>(count));
        setting->length = count;
        setting->kind = SETTING_GIVEN;
        return;
    }
    if (value[0] == '\0') return;
    // A plain value longer than the setting's text is cut to fit it.
    size_t n = std::strlen(value);
    if (n > SETTING_TEXT_SIZE) n = SETTING_TEXT_SIZE;
    std::memcpy(setting->text, value, n);
    setting->length = static_cast<int16_t>(n);
    setting->kind = SETTING_GIVEN;
}

// Document characters 0x80 to 0xFF; 0 means the character is dropped.
static const unsigned char high_chars[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 0x8_
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFD, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0,    0xA0,  // 0x9_
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x52, 0,    0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // 0xA_
    0x2C, 0xB4, 0,    0x22, 0x2D, 0xC1, 0xC2, 0xC0, 0xA9, 0,    0,    0,    0,    0xA2, 0xA5, 0,     // 0xB_
    0,    0,    0,    0,    0,    0,    0xE3, 0xC3, 0,    0,    0,    0,    0,    0,    0,    0,     // 0xC_
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0,    0xCD, 0xCE, 0xCF, 0,    0,    0,    0,    0,    0xCC, 0,     // 0xD_
    0xD3, 0xDF, 0xD4, 0xD5, 0xF5, 0xD5, 0,    0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0x79, 0x59, 0,    0x27,  // 0xE_
    0,    0,    0,    0,    0,    0,    0,    0,    0xB0, 0,    0xB7, 0,    0,    0,    0,    0,     // 0xF_
};

int16_t wk_translate_char(writer_ctx& cv, unsigned char c) {
    switch (c) {
        case 0x14: wk_append_char(cv, 0xB6); return 1;
        case 0x15: wk_append_char(cv, 0xA7); return 1;
        case 0x1F: wk_append_char(cv, 0x2D); return 1;
        case 0x7F: wk_append_char(cv, 0x7E); return 1;
        default: break;
    }
    if (c < 0x80) return 0;
    unsigned char t = high_chars[c - 0x80];
    if (t != 0) wk_append_char(cv, t);
    return 1;
}
