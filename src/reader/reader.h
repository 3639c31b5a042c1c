// The qx_text stream reader, its argument parsers and the reader's command
// handlers.
#pragma once
#include <cstddef>
#include <cstdint>

struct ppd_rec;

constexpr int ARG_SLOTS = 100;

// The one command argument record, filled by the reader's handlers and passed
// to every writer handler.
struct command_args_rec {
    int16_t ints[ARG_SLOTS];
    int16_t bytes[ARG_SLOTS];
    char* strings[ARG_SLOTS];
    ppd_rec* target;
    char letter;
};
extern command_args_rec command_args;

// Reader state.
extern char* text_buf;
extern size_t text_cap;
extern int16_t doc_ended;
extern int16_t stdoc_done;
extern int16_t zone_pending;

// Stream reading.
int16_t parse_document();
int16_t parse_command(char letter);
int16_t trp_text(int first);
int trp_forward(char letter);
int16_t parse_INT16(int16_t* slot);
int16_t parse_INT8(int16_t* slot);
int16_t parse_string(char** slot);
int16_t skip_command();
// Run by tr_fgetc each time a read of the input meets the end of the file.
void end_of_input();

// Reader command handlers (table 0).
int trp_stdoc(char letter);
int trp_noargs(char letter);
int trp_two_int_args(char letter);
int trp_four_int_args(char letter);
int trp_one_int_arg(char letter);
int trp_ndpage(char letter);
int trp_margin(char letter);
int trp_center(char letter);
int trp_vspace(char letter);
int trp_zone(char letter);
int trp_zone_text(char letter);
int trp_tbadv(char letter);
int trp_ppdid(char letter);

void trp_sub_stdoc();
// Performs the start of the document unless it has been performed, and then
// forwards 'a' to the writer.
void start_doc_if_needed();
bool continues_after_zone();
bool continues_after_page();

void reader_reset();
