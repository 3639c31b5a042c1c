// The qx_text stream reader, its argument parsers and the reader's command
// handlers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "model/model.h"
#include "reader/dispatch.h"

constexpr int ARG_SLOTS = 100;

// The command argument record, filled by the reader's handlers and passed to
// every writer handler.
struct command_args_rec {
    int16_t ints[ARG_SLOTS];
    int16_t bytes[ARG_SLOTS];
    char* strings[ARG_SLOTS];
    ppd_rec* target;
    char letter;
};

// The input document's bytes as the reader takes them: read from the stream
// in large blocks, one byte at a time from here.
constexpr size_t INPUT_BLOCK = 64 * 1024;
struct input_buffer {
    std::unique_ptr<unsigned char[]> bytes;  // allocated at the first read
    size_t pos = 0;                          // the next byte to deliver
    size_t len = 0;                          // bytes in the block
    long long read_total = 0;                // bytes read from the stream so far
    bool at_end = false;                     // the last read met the end of the file
};

// The reader's part of a conversion.
struct reader_ctx : model_ctx {
    command_args_rec command_args = {};
    FILE* in_file = nullptr;  // the input document
    input_buffer input;

    // The run of text being collected; reused for every run.
    std::string text_buf;
    // The storage behind each string slot of command_args; a slot's buffer is
    // reused by the next string read into that slot.
    std::string string_store[ARG_SLOTS];

    int16_t doc_ended = 0;
    int16_t stdoc_done = 0;
    int16_t zone_pending = 1;

    dispatch_state dispatch;

    // Called where the progress figure may have changed (page ends, the end
    // of the input); the console installs it.
    void (*stats_hook)(reader_ctx& cv) = nullptr;

    reader_ctx() = default;
    ~reader_ctx();
};

// Stream reading.
int16_t parse_document(reader_ctx& cv);
int16_t parse_command(reader_ctx& cv, char letter);
int16_t trp_text(reader_ctx& cv, int first);
int trp_forward(reader_ctx& cv, char letter);
int16_t parse_INT16(reader_ctx& cv, int16_t* slot);
int16_t parse_INT8(reader_ctx& cv, int16_t* slot);
// slot is one of cv.command_args.strings: its own buffer keeps the string.
int16_t parse_string(reader_ctx& cv, char** slot);
int16_t skip_command(reader_ctx& cv);
// Refills the input block and returns its first byte, or EOF; a read error
// is fatal.
int input_refill(reader_ctx& cv);
// One byte of the input, or EOF at its end (without the end-of-input step).
inline int input_getc(reader_ctx& cv) {
    input_buffer& in = cv.input;
    if (in.pos < in.len) return in.bytes[in.pos++];
    return input_refill(cv);
}
// Reads one byte of the input document (the stream is the conversion's
// input); at the end of the file it runs the reader's end-of-input step and
// returns EOF. A read error is fatal.
int tr_fgetc_at_end(reader_ctx& cv);
inline int tr_fgetc(reader_ctx& cv, FILE* /*stream*/) {
    input_buffer& in = cv.input;
    if (in.pos < in.len) return in.bytes[in.pos++];
    return tr_fgetc_at_end(cv);
}
// Pushes one byte back into the input: the next read delivers it.
int16_t input_ungetc(reader_ctx& cv, int c);
// Makes the stream the conversion's input document (closing one it had), to
// be read from its current position.
void set_input(reader_ctx& cv, FILE* stream);
// Whether the last read of the input met the end of the file.
bool input_at_end(const reader_ctx& cv);
// The position in the input of the next byte the reader takes.
long long input_position(reader_ctx& cv);
// Run by tr_fgetc each time a read of the input meets the end of the file.
void end_of_input(reader_ctx& cv);
// Refreshes the progress figure through the installed hook, if any.
void report_stats(reader_ctx& cv);

// Reader command handlers (table 0).
int trp_stdoc(reader_ctx& cv, char letter);
int trp_noargs(reader_ctx& cv, char letter);
int trp_two_int_args(reader_ctx& cv, char letter);
int trp_four_int_args(reader_ctx& cv, char letter);
int trp_one_int_arg(reader_ctx& cv, char letter);
int trp_ndpage(reader_ctx& cv, char letter);
int trp_margin(reader_ctx& cv, char letter);
int trp_center(reader_ctx& cv, char letter);
int trp_vspace(reader_ctx& cv, char letter);
int trp_zone(reader_ctx& cv, char letter);
int trp_zone_text(reader_ctx& cv, char letter);
int trp_tbadv(reader_ctx& cv, char letter);
int trp_ppdid(reader_ctx& cv, char letter);

void trp_sub_stdoc(reader_ctx& cv);
// Performs the start of the document unless it has been performed, and then
// forwards 'a' to the writer.
void start_doc_if_needed(reader_ctx& cv);
bool continues_after_zone(reader_ctx& cv);
bool continues_after_page(reader_ctx& cv);
