// The two command dispatch tables of a conversion: table 0 holds the
// reader's handlers, table 1 the writer's.
#pragma once
#include <cstdint>

#include "base/errors.h"

struct reader_ctx;
struct command_args_rec;

using reader_handler = int (*)(reader_ctx& cv, char letter);
// Writer handlers are reached through the reader, which knows the conversion
// only as far as its own layer; the writer's entries turn it back into the
// writer's view of the same conversion.
using writer_handler = int (*)(reader_ctx& cv, command_args_rec* args);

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

// Both tables of one conversion; a table reference stays null until the
// first registration into that table.
struct dispatch_state {
    dispatch_entry slots[2][DISPATCH_SLOTS] = {};
    dispatch_entry* dispatch_tables[2] = {nullptr, nullptr};
};

// Slot of a letter: 'A'-'Z' 0-25, 'a'-'z' 26-51, '0'-'9' 52-61. Any other
// character ends the run with QXPARSE.
int16_t calculate_index(base_ctx& cv, char letter);

int16_t tr_dispatch_register(reader_ctx& cv, int table, char letter, reader_handler handler);
int16_t tr_dispatch_register(reader_ctx& cv, int table, char letter, writer_handler handler);

// The entry of the letter, or null when its slot is empty. A table that was
// never registered into ends the run with NOHANDLER.
dispatch_entry* tr_dispatch_lookup(reader_ctx& cv, int table, char letter);

// Fills table 0 with the reader's handlers.
void register_reader_handlers(reader_ctx& cv);
