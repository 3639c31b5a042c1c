// The qx_text stream reader: one pass over the input's bytes, runs of text
// handed on in pieces straight from the input block, commands looked up in
// the command table and their arguments decoded by shape.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "model/model.h"
#include "reader/commands.h"

namespace qx2wk1::detail {

// The input document's bytes as the reader takes them: read from the stream
// in large blocks, one byte at a time from here.
constexpr size_t INPUT_BLOCK = 64 * 1024;
struct input_buffer {
    std::unique_ptr<unsigned char[]> bytes;  // allocated at the first read
    size_t pos = 0;                          // the next byte to deliver
    size_t len = 0;                          // bytes in the block
    long long read_total = 0;                // bytes read from the stream so far
    bool at_end = false;                     // the last read met the end of the file
    // A pipe's or a terminal's descriptor, under an unbuffered stream of the
    // run's own, whose writer may hold its next bytes back for as long as it
    // likes: the reader waits for them in slices, looking at the stop flag
    // between them (-1: read through the stream).
    int wait_fd = -1;
    // The newlines of the input before the block, and where the line after
    // the last of them begins (0 while there was none): counted once per
    // block when it is used up, so that an error can name its line.
    long long lines_before = 0;
    long long line_start_before = 0;
};

// A place in a text file, from 1 (0 when it is not known).
struct text_position {
    long long line = 0;
    long long column = 0;
};

// The reader's own state in a conversion.
struct reader_state {
    unique_file in_file;  // the input document
    input_buffer input;
    command_args args;
    // The storage behind the string arguments of the command being read.
    std::string strings[2];
    // The position of the next byte the reader takes, kept up to date where
    // a report may need it (errors name it).
    long long offset = 0;
    // The line and column of offset, kept when the block that held it was
    // used up (-1: none kept).
    long long kept_offset = -1;
    text_position kept_position;

    bool document_started = false;  // the start of the document was performed
    bool document_ended = false;    // the end of the document was handled
    bool zone_pending = true;       // the first zone has not been read yet
};

// Told where the reader stands, at page ends and at the end of the input.
struct progress_hook {
    void (*call)(void* context, long long offset) = nullptr;
    void* context = nullptr;
};

// One pass of the reader: the parts of the conversion it works on.
struct reader {
    run_state& run;
    model_state& model;
    reader_state& state;
    command_target& target;
    progress_hook progress;
};

// Makes the stream the reader's input (closing one it had), to be read from
// its current position.
void set_input(reader_state& state, FILE* stream);

// Reads the whole document, handing every command and run of text on.
void read_document(reader& r);
// The end of read_document, after the last element: the end of the
// document, unless it came.
void finish_document(reader& r);

// Reads the next element: a run of text, or a command. False at the end of
// the document.
bool read_element(reader& r);

// The first '[' from p to end, or null. Most runs are a few bytes long: the
// first sixteen bytes are compared together as a vector (which gives -1 in
// each byte that holds a '['), the rest go to memchr.
inline const unsigned char* find_bracket(const unsigned char* p, const unsigned char* end) {
    if (end - p >= 16) {
        using bytes16 = unsigned char __attribute__((vector_size(16)));
        using words2 = uint64_t __attribute__((vector_size(16)));
        bytes16 x;
        std::memcpy(&x, p, sizeof x);
        const auto hits = reinterpret_cast<words2>(x == '[');
        if (hits[0] != 0) return p + __builtin_ctzll(hits[0]) / 8;
        if (hits[1] != 0) return p + 8 + __builtin_ctzll(hits[1]) / 8;
        p += 16;
    }
    return static_cast<const unsigned char*>(std::memchr(p, '[', static_cast<size_t>(end - p)));
}

// A run of text that ends within the block, handed to t (the reader's
// target, or one whose type the caller knows) whole, with the '[' after it,
// and the block moved past it; false when no '[' ends it there.
template <class Target>
inline bool pass_text_in_block(input_buffer& in, Target& t) {
    const unsigned char* b = in.bytes.get();
    const unsigned char* p = b + in.pos;
    const unsigned char* bracket = find_bracket(p, b + in.len);
    if (bracket == nullptr) return false;
    t.on_run(p, static_cast<size_t>(bracket - p));
    in.pos = static_cast<size_t>(bracket - b);
    return true;
}

// Passes a command on to the target.
inline void pass_on(reader& r, command c) {
    const command_row& row = row_of(c);
    r.target.on_any(c, r.state.args);
    if (row.deliver != nullptr) (r.target.*row.deliver)(r.state.args);
}

// Argument decoding (each takes its bytes from the input).
int16_t read_int16_slow(reader& r, int16_t* slot);
// An int16 argument and its terminator; returns ']' or ';'.
inline int16_t read_int16(reader& r, int16_t* slot) {
    // The usual argument, a few digits and its terminator within the block,
    // is read in place; anything else goes the long way.
    input_buffer& in = r.state.input;
    if (in.len - in.pos >= 12) {
        const unsigned char* p = in.bytes.get() + in.pos;
        uint32_t value = 0;
        int n = 0;
        for (uint32_t d; n < 11 && (d = static_cast<uint32_t>(p[n]) - '0') < 10u; n++)
            value = value * 10u + d;
        const unsigned char end = p[n];
        if (n < 11 && (end == ';' || end == ']' || end == 0)) {
            in.pos += static_cast<size_t>(n) + 1;
            *slot = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
            return end == ']' ? ']' : ';';
        }
    }
    return read_int16_slow(r, slot);
}
void read_int8(reader& r, int16_t* slot);
void read_string_slow(reader& r, int index);
// A string argument and its terminator, into string slot index.
inline void read_string(reader& r, int index) {
    // The usual empty string and its terminator are read in place.
    input_buffer& in = r.state.input;
    if (in.len - in.pos >= 3) {
        const unsigned char* p = in.bytes.get() + in.pos;
        if (p[0] == '"' && p[1] == '"' && (p[2] == ';' || p[2] == ']')) {
            in.pos += 3;
            std::string& buf = r.state.strings[index];
            buf.clear();
            r.state.args.strings[index] = buf;
            return;
        }
    }
    read_string_slow(r, index);
}
// Reads the arguments of the shape into the argument record.
void read_args(reader& r, const char* shape);

// The place of the argument at position i of a shape among the arguments of
// its kind (the second string is string 1).
constexpr int rank_in_shape(const char* shape, size_t i) {
    int rank = 0;
    for (size_t k = 0; k < i; k++) rank += shape[k] == shape[i] ? 1 : 0;
    return rank;
}
constexpr size_t shape_length(const char* shape) {
    size_t n = 0;
    while (shape[n] != '\0') n++;
    return n;
}

// One argument of a kind known when compiling, into its slot.
template <char Kind, int Rank>
inline void read_arg(reader& r) {
    if constexpr (Kind == 'i')
        read_int16(r, &r.state.args.ints[Rank]);
    else if constexpr (Kind == 'b')
        read_int8(r, &r.state.args.byte);
    else
        read_string(r, Rank);
}

// The usual form of an argument read in place from p, as the fast paths of
// read_int16 and read_string take it (an int8 is its byte and a terminator):
// false, with nothing taken, when the argument is of another form.
template <char Kind, int Rank>
inline bool take_arg(reader& r, const unsigned char*& p) {
    command_args& a = r.state.args;
    if constexpr (Kind == 'i') {
        // Mostly a single digit.
        const uint32_t d0 = static_cast<uint32_t>(p[0]) - '0';
        if (d0 < 10u && (p[1] == ';' || p[1] == ']')) {
            a.ints[Rank] = static_cast<int16_t>(d0);
            p += 2;
            return true;
        }
        uint32_t value = 0;
        int n = 0;
        for (uint32_t d; n < 11 && (d = static_cast<uint32_t>(p[n]) - '0') < 10u; n++)
            value = value * 10u + d;
        const unsigned char end = p[n];
        if (n == 11 || (end != ';' && end != ']' && end != 0)) return false;
        a.ints[Rank] = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
        p += n + 1;
    } else if constexpr (Kind == 'b') {
        if (p[1] != ';' && p[1] != ']') return false;
        a.byte = static_cast<int16_t>(p[0]);
        p += 2;
    } else {
        if (p[0] != '"' || p[1] != '"' || (p[2] != ';' && p[2] != ']')) return false;
        std::string& buf = r.state.strings[Rank];
        buf.clear();
        a.strings[Rank] = buf;
        p += 3;
    }
    return true;
}

// Reads the arguments of command C as read_args does, the shape unrolled
// when compiling. While the block holds the most its usual forms can take,
// they are read in place in one go; the argument of another form, and those
// after it, go through their decoders.
template <command C>
inline void read_args_of(reader& r) {
    constexpr const char* shape = row_of(C).shape;
    static_assert(shape[0] != '*', "a list reads its own arguments");
    constexpr size_t count = shape_length(shape);
    [&r]<size_t... I>(std::index_sequence<I...>) {
        input_buffer& in = r.state.input;
        size_t done = 0;
        if (in.len - in.pos >= 12 * count) {
            const unsigned char* p = in.bytes.get() + in.pos;
            const unsigned char* const start = p;
            (void)((take_arg<shape[I], rank_in_shape(shape, I)>(r, p) && ++done) && ...);
            in.pos += static_cast<size_t>(p - start);
            if (done == count) return;
        }
        ((I >= done ? read_arg<shape[I], rank_in_shape(shape, I)>(r) : void()), ...);
    }
    (std::make_index_sequence<count>{});
}

// Skips the rest of a command whose letter names none.
void skip_command(reader& r);

// One byte of the input, or EOF at its end (without the end-of-input step).
int input_getc(reader& r);
// One byte of the input; meeting the end of the file runs the reader's
// end-of-input step before EOF is returned. A read error ends the run.
int input_getc_or_end(reader& r);
// Pushes one byte back into the input: the next read delivers it.
void input_ungetc(reader& r, int c);
// The position in the input of the next byte the reader takes.
inline long long input_position(const reader_state& state) {
    const input_buffer& in = state.input;
    return in.read_total - static_cast<long long>(in.len - in.pos);
}
// The line and column (counted in bytes) of an input position: one in the
// current block, or the reader's offset, whose place is kept when its block
// goes; {0, 0} for any other.
text_position input_line_column(const reader_state& state, long long offset);
// Run each time a read of the input meets the end of the file: closes the
// open paragraph and page and ends the document.
void end_of_input(reader& r);
// Refreshes the progress figure, when anyone shows it.
void report_progress(reader& r);

// The start of the document (the prevalent font becomes the base font),
// performed once, passing 'a' on.
void start_document_if_needed(reader& r);

// The usual tab advance after its letter, a tab of one or two digits, an
// empty string and two zeros ("3;\"\";0;0]"), read whole into the arguments
// as read_args_of reads it; false, with nothing taken, for any other.
inline bool take_usual_tab_advance(reader& r) {
    input_buffer& in = r.state.input;
    if (in.len - in.pos < 10) return false;
    const unsigned char* p = in.bytes.get() + in.pos;
    uint32_t tab = static_cast<uint32_t>(p[0]) - '0';
    if (tab >= 10u) return false;
    size_t digits = 1;
    if (const uint32_t d = static_cast<uint32_t>(p[1]) - '0'; d < 10u) {
        tab = tab * 10u + d;
        digits = 2;
    }
    // The rest is compared as one eight-byte word.
    static constexpr char REST[8] = {';', '"', '"', ';', '0', ';', '0', ']'};
    if (std::memcmp(p + digits, REST, sizeof REST) != 0) return false;
    command_args& a = r.state.args;
    a.ints[0] = static_cast<int16_t>(tab);
    std::string& text = r.state.strings[0];
    text.clear();
    a.strings[0] = text;
    a.ints[1] = 0;
    a.ints[2] = 0;
    in.pos += digits + sizeof REST;
    return true;
}

// A tab advance after its letter, passed on to t: the table's handler
// (read_tab_advance) takes it to the reader's target, read_document_as to a
// target whose type it knows.
template <class Target>
inline void read_tab_advance_into(reader& r, Target& t) {
    if (!take_usual_tab_advance(r)) read_args_of<command::tab_advance>(r);
    // Only a table paragraph moves to a tab stop; elsewhere it is dropped.
    const ppd_rec* p = r.model.doc.current_ppd;
    if (p != nullptr && p->type == PPD_TYPE_TABLE) {
        // As pass_on has it: told of the command, then its member.
        t.on_any(command::tab_advance, r.state.args);
        t.on_tab_advance(r.state.args);
    }
    // The string argument is not kept once the command has been passed on.
    r.state.args.strings[0] = {};
    r.state.args.strings[1] = {};
}

// Reads the whole document as read_document does, to t, the reader's own
// target, whose type is known here: runs of text and tab advances, most of
// the elements of a document, go to its members directly, everything else
// through the table.
template <class Target>
void read_document_as(reader& r, Target& t) {
    r.run.input_offset = &r.state.offset;
    for (;;) {
        input_buffer& in = r.state.input;
        if (in.pos < in.len) {
            const unsigned char* p = in.bytes.get() + in.pos;
            if (*p != '[') {
                if (pass_text_in_block(in, t)) continue;
            } else if (in.len - in.pos >= 2 && p[1] == letter_of(command::tab_advance)) {
                r.state.offset = input_position(r.state);
                in.pos += 2;
                read_tab_advance_into(r, t);
                continue;
            }
        }
        if (!read_element(r)) break;
    }
    finish_document(r);
}

}  // namespace qx2wk1::detail
