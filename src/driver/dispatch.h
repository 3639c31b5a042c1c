// The two command dispatch tables: table 0 holds the reader's handlers,
// table 1 the writer's.
#pragma once
#include <cstdint>

struct command_args_rec;

using reader_handler = int (*)(char letter);
using writer_handler = int (*)(command_args_rec* args);

constexpr int DISPATCH_SLOTS = 62;
constexpr int READER_TABLE = 0;
constexpr int WRITER_TABLE = 1;

struct dispatch_entry {
    union {
        reader_handler reader;
        writer_handler writer;
    } handler;
    char letter;
};

// Both table references; null until the first registration into that table.
extern dispatch_entry* dispatch_tables[2];

// Slot of a letter: 'A'-'Z' 0-25, 'a'-'z' 26-51, '0'-'9' 52-61. Any other
// character ends the run with QXPARSE.
int16_t calculate_index(char letter);

int16_t tr_dispatch_register(int table, char letter, reader_handler handler);
int16_t tr_dispatch_register(int table, char letter, writer_handler handler);

// The entry of the letter, or null when its slot is empty. A table that was
// never registered into ends the run with NOHANDLER.
dispatch_entry* tr_dispatch_lookup(int table, char letter);

// Fills table 0 with the reader's handlers.
void register_reader_handlers();

void dispatch_reset();
