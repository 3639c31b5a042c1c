// Test support for the reader: a writer table that records every command the
// reader forwards, and a small document model built in code.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/conversion.h"
#include "model/model.h"
#include "reader/dispatch.h"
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

inline int record_forward(reader_ctx& cv, command_args_rec* a) {
    forwarded f{};
    f.letter = a->letter;
    for (int i = 0; i < 4; ++i) f.ints[i] = a->ints[i];
    f.byte0 = a->bytes[0];
    if (a->strings[0] != nullptr) f.text0 = a->strings[0];
    if (a->strings[1] != nullptr) f.text1 = a->strings[1];
    f.target = a->target;
    f.flags = cv.doc_state->state_flags;
    forwarded_calls().push_back(f);
    return 0;
}

// Every slot of table 1 records.
inline void install_recording_table(reader_ctx& cv) {
    forwarded_calls().clear();
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const char* p = letters; *p != '\0'; ++p) tr_dispatch_register(cv, WRITER_TABLE, *p, record_forward);
}

// A conversion of its own, silent, with the recording table and the reader's
// table in place (the recorded calls start empty).
inline std::unique_ptr<Conversion> recording_conversion() {
    auto c = std::make_unique<Conversion>();
    presenter_set_mode(*c, PRESENT_SILENT);
    install_recording_table(*c);
    register_reader_handlers(*c);
    return c;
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
inline ppd_rec* add_ppd(model_ctx& cv, int16_t id, int16_t type, int16_t font_id = 1, int16_t count = 0) {
    new_ppd(cv);
    ppd_rec* p = cv.doc_state->ppd_list;
    p->id = id;
    p->type = type;
    p->font_id = font_id;
    p->count = count;
    if (id > cv.doc_state->max_ppd_id) cv.doc_state->max_ppd_id = id;
    return p;
}

inline tab_stop* add_tab(model_ctx& cv, int16_t pos1) {
    tab_spec s{};
    s.kind = TAB_LEFT;
    s.pos[0] = 0;
    s.pos[1] = pos1;
    tab_stop* t = new_tab_stop(cv, &s);
    cv.doc_state->ppd_list->tab_count = static_cast<int16_t>(cv.doc_state->ppd_list->tab_count + 1);
    return t;
}

inline font_rec* add_font(model_ctx& cv, int16_t id, int16_t col_width = 12) {
    new_font(cv);
    font_rec* f = cv.doc_state->font_list;
    f->id = id;
    f->col_width = col_width;
    return f;
}

// A model with PPD 1 (type N), 2 (table) and 3 (type C) and font 1.
inline void standard_model(model_ctx& cv) {
    add_font(cv, 1, 12);
    add_ppd(cv, 3, PPD_TYPE_C);
    add_ppd(cv, 2, PPD_TYPE_TABLE);
    add_ppd(cv, 1, PPD_TYPE_N, 1, 10);
}

// The input document of the conversion holds these bytes.
inline void feed(reader_ctx& cv, const std::string& bytes) {
    set_input(cv, stream_of(bytes));
    ASSERT_NE(cv.in_file, nullptr);
}

// Reads the whole document and returns the letters forwarded.
inline std::string run(reader_ctx& cv, const std::string& bytes) {
    feed(cv, bytes);
    parse_document(cv);
    return forwarded_letters();
}

// As run, but gives the code of a fatal error (0 when none).
inline int16_t run_code(reader_ctx& cv, const std::string& bytes) {
    feed(cv, bytes);
    return fatal_code_of([&] { parse_document(cv); });
}

// Reader tests: the recording table and the reader's table are in place.
class ReaderTest : public FreshState {
protected:
    void SetUp() override {
        FreshState::SetUp();
        install_recording_table(cv);
        register_reader_handlers(cv);
    }
    // The helpers above, on the fixture's conversion or on another one.
    void feed(const std::string& bytes) { ::feed(cv, bytes); }
    std::string run(const std::string& bytes) { return ::run(cv, bytes); }
    std::string run(reader_ctx& c, const std::string& bytes) { return ::run(c, bytes); }
    int16_t run_code(const std::string& bytes) { return ::run_code(cv, bytes); }
    int16_t run_code(reader_ctx& c, const std::string& bytes) { return ::run_code(c, bytes); }
    ppd_rec* add_ppd(int16_t id, int16_t type, int16_t font_id = 1, int16_t count = 0) {
        return ::add_ppd(cv, id, type, font_id, count);
    }
    ppd_rec* add_ppd(model_ctx& c, int16_t id, int16_t type, int16_t font_id = 1, int16_t count = 0) {
        return ::add_ppd(c, id, type, font_id, count);
    }
    tab_stop* add_tab(int16_t pos1) { return ::add_tab(cv, pos1); }
    font_rec* add_font(int16_t id, int16_t col_width = 12) { return ::add_font(cv, id, col_width); }
    void standard_model() { ::standard_model(cv); }
    void standard_model(model_ctx& c) { ::standard_model(c); }
};
