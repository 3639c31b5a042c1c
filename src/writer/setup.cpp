// The writer's set-up: the format's sink and limits, and the two settings.
#include <cstring>

#include "base/errors.h"
#include "model/model.h"
#include "writer/writer.h"

namespace qx2wk1::detail {

void set_format(writer_state& w, const format_row& format) {
    w.format = &format;
    w.last_row = format.last_row;
    w.last_sheet_col = static_cast<int16_t>(format.last_col);
    w.row_cap = format.row_cap;
    w.column_widths = format.column_widths;
}

void prepare_writer(writer_state& w, column_map& map, model_state& model, run_state& run) {
    std::memset(map.label_spans, 0, sizeof map.label_spans);
    w.unprot = 0;
    w.line_len = 0;
    w.pend_col = -1;
    init_sheet_columns(map);
    w.col = 0;
    w.last_col = -1;
    w.label_col = -1;
    w.indent = 0;
    w.map_pending = true;
    w.para_col = 0;
    w.para_indent = 0;
    w.max_col = 0;
    w.label_len = 0;
    read_setting(w, &model.doc.insert_text, w.insert_value ? w.insert_value->c_str() : nullptr, run);
    read_setting(w, &w.unprot_switch, w.switch_value ? w.switch_value->c_str() : nullptr, run);
    const char* t = w.unprot_switch.text;
    w.switch_off = t[0] == 'O' && t[1] == 'F' && t[2] == 'F' && t[3] == '\0';
}

bool is_hex_value(const char* text) {
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    for (const char* p = text + 2; *p != '\0'; p++) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
    }
    return true;
}

int16_t hex_byte_count(const char* text) { return static_cast<int16_t>((std::strlen(text) - 2) / 2); }

static unsigned char hex_digit(char d) {
    return static_cast<unsigned char>(d <= '9' ? d - '0' : d - 'A' + 10);
}

unsigned char* hex_bytes(writer_state& w, const char* text, run_state& run) {
    if (std::strlen(text) > SETTING_TEXT_SIZE) fail(run, ERR_SYSTEM);
    std::memset(w.hex_buffer, 0, sizeof w.hex_buffer);
    // Digits are taken in pairs; a last digit without a partner is ignored.
    size_t n = 0;
    for (const char* p = text + 2; p[0] != '\0' && p[1] != '\0'; p += 2)
        w.hex_buffer[n++] = static_cast<unsigned char>(hex_digit(p[0]) << 4 | hex_digit(p[1]));
    return w.hex_buffer;
}

void read_setting(writer_state& w, env_setting* setting, const char* value, run_state& run) {
    std::memset(setting, 0, sizeof *setting);
    setting->kind = SETTING_UNSET;
    if (value == nullptr) return;
    if (is_hex_value(value)) {
        unsigned char* bytes = hex_bytes(w, value, run);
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

}  // namespace qx2wk1::detail
