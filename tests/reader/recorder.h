// Test support for the reader: a command target that records every command
// the reader passes on and every run of text it hands on, and the states of
// one reading pass gathered with a reader over them.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/model_records.h"
#include "reader/commands.h"
#include "reader/reader.h"
#include "support/fresh.h"

// One command as the target received it ('9' for a run of text).
struct forwarded {
    char letter = 0;
    int16_t ints[4] = {};
    int16_t byte0 = 0;
    std::string text0;  // strings[0] (the run's text for '9')
    std::string text1;  // strings[1]
    ppd_rec* target = nullptr;
    uint8_t flags = 0;  // the model's state_flags when it arrived
};

// Records what the reader passes on, in order. A run of text becomes one '9'
// entry holding its text: its pieces joined, without the line ends, form
// feeds and tabs that a target skips. A run of nothing but those holds no
// text and makes no entry.
class recorder : public command_target {
public:
    explicit recorder(const model_state& model) : model_(model) {}

    std::vector<forwarded> calls;
    // Every run as it was handed on, all its bytes, one entry per run.
    std::vector<std::string> runs;
    // The pieces the runs came in, and the largest of them.
    size_t pieces = 0;
    size_t largest_piece = 0;

    void on_any(command c, const command_args& a) override {
        forwarded f;
        f.letter = letter_of(c);
        for (int i = 0; i < 4; ++i) f.ints[i] = a.ints[i];
        f.byte0 = a.byte;
        f.text0 = std::string(a.strings[0]);
        f.text1 = std::string(a.strings[1]);
        f.target = a.target;
        f.flags = model_.doc.state_flags;
        calls.push_back(std::move(f));
        text_entry_ = false;
    }

    void on_text(const unsigned char* bytes, size_t n, bool run_start) override {
        if (run_start) {
            runs.emplace_back();
            text_entry_ = false;
        }
        EXPECT_FALSE(runs.empty()) << "a run's first piece is marked as its start";
        EXPECT_GT(n, 0u) << "pieces are never empty";
        if (runs.empty()) runs.emplace_back();
        runs.back().append(reinterpret_cast<const char*>(bytes), n);
        ++pieces;
        if (n > largest_piece) largest_piece = n;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[i];
            if (c == '\n' || c == '\f' || c == '\t' || c == '\r') continue;
            if (!text_entry_) {
                forwarded f;
                f.letter = '9';
                f.flags = model_.doc.state_flags;
                calls.push_back(std::move(f));
                text_entry_ = true;
            }
            calls.back().text0.push_back(static_cast<char>(c));
        }
    }

    // The letters received so far, in order.
    std::string letters() const {
        std::string s;
        for (const forwarded& f : calls) s += f.letter;
        return s;
    }

    // The texts of the '9' entries so far.
    std::vector<std::string> texts() const {
        std::vector<std::string> v;
        for (const forwarded& f : calls)
            if (f.letter == '9') v.push_back(f.text0);
        return v;
    }

    void clear() {
        calls.clear();
        runs.clear();
        pieces = 0;
        largest_piece = 0;
        text_entry_ = false;
    }

private:
    const model_state& model_;
    bool text_entry_ = false;  // the current run has its '9' entry
};

// The states one reading pass works on, the recorder as its target and a
// reader over them.
struct reader_states {
    run_state run;
    model_state model;
    reader_state state;
    recorder rec{model};
    reader r{run, model, state, rec, {}};

    reader_states() = default;
    reader_states(const reader_states&) = delete;
    reader_states& operator=(const reader_states&) = delete;

    // The input document holds these bytes.
    void feed(const std::string& bytes) {
        FILE* f = stream_of(bytes);
        ASSERT_NE(f, nullptr);
        set_input(state, f);
    }

    // Reads the whole document and gives the letters received.
    std::string read(const std::string& bytes) {
        feed(bytes);
        read_document(r);
        return rec.letters();
    }

    // As read, through the reading pass that knows the target's type.
    std::string read_as(const std::string& bytes) {
        feed(bytes);
        read_document_as(r, rec);
        return rec.letters();
    }

    // As read, but gives the code of a fatal error (0 when none).
    int16_t read_code(const std::string& bytes) {
        feed(bytes);
        return fatal_code_of([&] { read_document(r); });
    }

    // Reads the next element, which has to be a command.
    void step() {
        const int c = input_getc(r);
        ASSERT_EQ(c, '[');
        input_ungetc(r, c);
        read_element(r);
    }
};

// A model with PPD 1 (type N, heading the list), 2 (table) and 3 (type C)
// and font 1.
inline void standard_model(model_state& model) {
    add_font(model, 1, 12);
    add_ppd(model, 3, PPD_TYPE_C);
    add_ppd(model, 2, PPD_TYPE_TABLE);
    add_ppd(model, 1, PPD_TYPE_N, 1, 10);
}

// Reader tests: the states of one pass, with views named like their parts.
class ReaderTest : public ::testing::Test {
protected:
    reader_states states;
    run_state& run = states.run;
    model_state& model = states.model;
    doc_state_rec& doc = model.doc;
    reader_state& state = states.state;
    command_args& args = state.args;
    recorder& rec = states.rec;
    reader& r = states.r;

    void feed(const std::string& bytes) { states.feed(bytes); }
    std::string read(const std::string& bytes) { return states.read(bytes); }
    int16_t read_code(const std::string& bytes) { return states.read_code(bytes); }
    void step() { states.step(); }
};
