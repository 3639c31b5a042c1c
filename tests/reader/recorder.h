// Test support for the reader: a writer table that records every command the
// reader forwards, and a small document model built in code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "driver/driver.h"
#include "model/model.h"
#include "reader/reader.h"
#include "support/fresh.h"

// One command as the writer received it.
struct forwarded {
    char letter;
    int16_t ints[4];
    int16_t byte0;
    std::string text0;  // strings[0] when set (the run of text for '9')
    std::string text1;
    ppd_rec* target;
    uint8_t flags;  // doc_state->state_flags when it arrived
};

inline std::vector<forwarded>& forwarded_calls() {
    static std::vector<forwarded> calls;
    return calls;
}

inline int record_forward(command_args_rec* a) {
    forwarded f{};
    f.letter = a->letter;
    for (int i = 0; i < 4; ++i) f.ints[i] = a->ints[i];
    f.byte0 = a->bytes[0];
    if (a->strings[0] != nullptr) f.text0 = a->strings[0];
    if (a->strings[1] != nullptr) f.text1 = a->strings[1];
    f.target = a->target;
    f.flags = doc_state->state_flags;
    forwarded_calls().push_back(f);
    return 0;
}

// Every slot of table 1 records.
inline void install_recording_table() {
    forwarded_calls().clear();
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const char* p = letters; *p != '\0'; ++p)
        tr_dispatch_register(WRITER_TABLE, *p, record_forward);
}

// The letters forwarded so far, in order.
inline std::string forwarded_letters() {
    std::string s;
    for (const auto& f : forwarded_calls()) s += f.letter;
    return s;
}

// The texts of the '9' commands forwarded so far.
inline std::vector<std::string> forwarded_texts() {
    std::vector<std::string> v;
    for (const auto& f : forwarded_calls())
        if (f.letter == '9') v.push_back(f.text0);
    return v;
}

// Model records made in code (pushed at the list heads, as the profile does).
inline ppd_rec* add_ppd(int16_t id, int16_t type, int16_t font_id = 1, int16_t count = 0) {
    new_ppd();
    ppd_rec* p = doc_state->ppd_list;
    p->id = id;
    p->type = type;
    p->font_id = font_id;
    p->count = count;
    if (id > doc_state->max_ppd_id) doc_state->max_ppd_id = id;
    return p;
}

inline tab_stop* add_tab(int16_t pos1) {
    tab_spec s{};
    s.kind = TAB_LEFT;
    s.pos[0] = 0;
    s.pos[1] = pos1;
    tab_stop* t = new_tab_stop(&s);
    doc_state->ppd_list->tab_count = static_cast<int16_t>(doc_state->ppd_list->tab_count + 1);
    return t;
}

inline font_rec* add_font(int16_t id, int16_t col_width = 12) {
    new_font();
    font_rec* f = doc_state->font_list;
    f->id = id;
    f->col_width = col_width;
    return f;
}

// Reader tests: the recording table and the reader's table are in place.
class ReaderTest : public FreshState {
protected:
    void SetUp() override {
        FreshState::SetUp();
        install_recording_table();
        register_reader_handlers();
    }
    // The input document holds these bytes.
    void feed(const std::string& bytes) {
        if (in_file != nullptr) std::fclose(in_file);
        in_file = stream_of(bytes);
        ASSERT_NE(in_file, nullptr);
    }
    // Reads the whole document and returns the letters forwarded.
    std::string run(const std::string& bytes) {
        feed(bytes);
        parse_document();
        return forwarded_letters();
    }
    // As run, but gives the code of a fatal error (0 when none).
    int16_t run_code(const std::string& bytes) {
        feed(bytes);
        return fatal_code_of([] { parse_document(); });
    }
    // A model with PPD 1 (type N), 2 (table) and 3 (type C) and font 1.
    void standard_model() {
        add_font(1, 12);
        add_ppd(3, PPD_TYPE_C);
        add_ppd(2, PPD_TYPE_TABLE);
        add_ppd(1, PPD_TYPE_N, 1, 10);
    }
};
