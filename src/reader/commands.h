// The qx_text commands: their names, the arguments each takes, and the
// interface through which the reader hands them to whoever acts on them (the
// worksheet writer, or a test's recorder). One table lists them all.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/model.h"

namespace qx2wk1::detail {

enum class command : uint8_t {
    ppd_list,         // x: the PPDs of the document, any number of int16
    document_start,   // a: string, string
    document_end,     // Z
    document_size,    // d: int16, int16
    page_end,         // n: int8, the kind of the page end ('R' or 'O')
    page_start,       // s: int16
    page_margins,     // m: four int16
    margin_text_0,    // 0: int8, string
    margin_text_1,    // 1: string
    margin_text_2,    // 2: int8, string
    margin_text_3,    // 3: int8, string
    margin_text_4,    // 4: string
    margin_text_5,    // 5: int8, string
    zone,             // z: 14 int16
    zone_text,        // g: string, four int16
    paragraph_end,    // N
    paragraph_start,  // p: int16, the PPD
    centred_line,     // c: int16 the PPD, int16 a character count
    table_paragraph,  // e: int16, the PPD
    vertical_space,   // v: int16, int16
    first_tab,        // T
    tab_advance,      // b: int16 the tab (from 1), string, int16, int16
    line_end,         // R
    font_change,      // f: int16, the font
    hyphen,           // H
    entry_field,      // E
    mark_Q,           // Q, U, B, S, K, L: marks the worksheet ignores
    mark_U,
    mark_B,
    mark_S,
    mark_K,
    mark_L,
    count_
};
constexpr size_t COMMAND_COUNT = static_cast<size_t>(command::count_);

// The arguments of the command being handled. The integers, the byte and
// the target PPD stay until a later command overwrites them; the strings
// are valid while their command is handled.
constexpr int INT_ARGS = 14;  // the most a command takes ('z')
struct command_args {
    int16_t ints[INT_ARGS] = {};
    int16_t byte = 0;                  // the int8 argument
    std::string_view strings[2] = {};  // the string arguments
    ppd_rec* target = nullptr;         // the PPD a paragraph or centred line uses
};

// What acts on the commands. Each command the reader passes on arrives at
// its member below (the table names it); text arrives as the bytes of each
// run, in one or more pieces straight from the input: line ends, form feeds
// and tabs among them are no text, and the target skips them. The defaults
// do nothing.
class command_target {
public:
    virtual ~command_target() = default;
    virtual void on_document_start(const command_args&) {}
    virtual void on_document_end(const command_args&) {}
    virtual void on_document_size(const command_args&) {}
    virtual void on_page_start(const command_args&) {}
    virtual void on_page_end(const command_args&) {}
    virtual void on_page_margins(const command_args&) {}
    virtual void on_margin_text(const command_args&) {}
    virtual void on_zone(const command_args&) {}
    virtual void on_zone_text(const command_args&) {}
    virtual void on_paragraph_start(const command_args&) {}
    virtual void on_centred_line(const command_args&) {}
    virtual void on_table_paragraph(const command_args&) {}
    virtual void on_paragraph_end(const command_args&) {}
    virtual void on_vertical_space(const command_args&) {}
    virtual void on_first_tab(const command_args&) {}
    virtual void on_tab_advance(const command_args&) {}
    virtual void on_line_end(const command_args&) {}
    virtual void on_font_change(const command_args&) {}
    virtual void on_hyphen(const command_args&) {}
    virtual void on_entry_field(const command_args&) {}
    virtual void on_mark(const command_args&) {}
    // A piece of a run of text: run_start is true for the first piece of
    // each run. Pieces are never empty; a run may hold no text at all.
    virtual void on_text(const unsigned char* bytes, size_t n, bool run_start) = 0;
    // A whole run of text in one piece, the byte after it (bytes[n]) the
    // '[' that ends it, still readable in the input block: a target may read
    // up to that byte without counting. The default is the run as one piece.
    virtual void on_run(const unsigned char* bytes, size_t n) { on_text(bytes, n, true); }
    // Told of every command passed on, before its member (for recording).
    virtual void on_any(command, const command_args&) {}
};

struct reader;
using reader_handler = void (*)(reader& r, command c);
using target_member = void (command_target::*)(const command_args&);

// One row of the command table. The shape lists the arguments in stream
// order: 'i' an int16, 'b' an int8, 's' a string, '*' a list of int16 up to
// ']' (none: no arguments and no closing bracket).
struct command_row {
    char letter;
    command id;
    const char* name;
    const char* shape;
    reader_handler read;    // reads the arguments and keeps the document state
    target_member deliver;  // what the command becomes when it is passed on
};

// The handlers of the reader, named in the table.
void read_ppd_list(reader& r, command c);
void read_document_start(reader& r, command c);
void read_without_arguments(reader& r, command c);
void read_after_document_start(reader& r, command c);
void read_page_end(reader& r, command c);
void read_page_start(reader& r, command c);
void read_margin_text(reader& r, command c);
void read_zone(reader& r, command c);
void read_and_pass_on(reader& r, command c);
void read_paragraph_start(reader& r, command c);
void read_centred_line(reader& r, command c);
void read_vertical_space(reader& r, command c);
void read_tab_advance(reader& r, command c);

using T = command_target;
// One table for the whole program (inline): row_of, an inline function,
// hands out addresses into it, which must be the same in every file.
// clang-format off
inline constexpr std::array<command_row, COMMAND_COUNT> COMMANDS = {{
    {'x', command::ppd_list,        "ppd list",        "*",              read_ppd_list,             nullptr},
    {'a', command::document_start,  "document start",  "ss",             read_document_start,       &T::on_document_start},
    {'Z', command::document_end,    "document end",    "",               read_without_arguments,    &T::on_document_end},
    {'d', command::document_size,   "document size",   "ii",             read_after_document_start, &T::on_document_size},
    {'n', command::page_end,        "page end",        "b",              read_page_end,             &T::on_page_end},
    {'s', command::page_start,      "page start",      "i",              read_page_start,           &T::on_page_start},
    {'m', command::page_margins,    "page margins",    "iiii",           read_after_document_start, &T::on_page_margins},
    {'0', command::margin_text_0,   "margin text",     "bs",             read_margin_text,          &T::on_margin_text},
    {'1', command::margin_text_1,   "margin text",     "s",              read_margin_text,          &T::on_margin_text},
    {'2', command::margin_text_2,   "margin text",     "bs",             read_margin_text,          &T::on_margin_text},
    {'3', command::margin_text_3,   "margin text",     "bs",             read_margin_text,          &T::on_margin_text},
    {'4', command::margin_text_4,   "margin text",     "s",              read_margin_text,          &T::on_margin_text},
    {'5', command::margin_text_5,   "margin text",     "bs",             read_margin_text,          &T::on_margin_text},
    {'z', command::zone,            "zone",            "iiiiiiiiiiiiii", read_zone,                 &T::on_zone},
    {'g', command::zone_text,       "zone text",       "siiii",          read_and_pass_on,          &T::on_zone_text},
    {'N', command::paragraph_end,   "paragraph end",   "",               read_without_arguments,    &T::on_paragraph_end},
    {'p', command::paragraph_start, "paragraph start", "i",              read_paragraph_start,      &T::on_paragraph_start},
    {'c', command::centred_line,    "centred line",    "ii",             read_centred_line,         &T::on_centred_line},
    {'e', command::table_paragraph, "table paragraph", "i",              read_paragraph_start,      &T::on_table_paragraph},
    {'v', command::vertical_space,  "vertical space",  "ii",             read_vertical_space,       &T::on_vertical_space},
    {'T', command::first_tab,       "first tab",       "",               read_without_arguments,    &T::on_first_tab},
    {'b', command::tab_advance,     "tab advance",     "isii",           read_tab_advance,          &T::on_tab_advance},
    {'R', command::line_end,        "line end",        "",               read_without_arguments,    &T::on_line_end},
    {'f', command::font_change,     "font change",     "i",              read_and_pass_on,          &T::on_font_change},
    {'H', command::hyphen,          "hyphen",          "",               read_without_arguments,    &T::on_hyphen},
    {'E', command::entry_field,     "entry field",     "",               read_without_arguments,    &T::on_entry_field},
    {'Q', command::mark_Q,          "mark",            "",               read_without_arguments,    &T::on_mark},
    {'U', command::mark_U,          "mark",            "",               read_without_arguments,    &T::on_mark},
    {'B', command::mark_B,          "mark",            "",               read_without_arguments,    &T::on_mark},
    {'S', command::mark_S,          "mark",            "",               read_without_arguments,    &T::on_mark},
    {'K', command::mark_K,          "mark",            "",               read_without_arguments,    &T::on_mark},
    {'L', command::mark_L,          "mark",            "",               read_without_arguments,    &T::on_mark},
}};
// clang-format on

constexpr const command_row& row_of(command c) { return COMMANDS[static_cast<size_t>(c)]; }
constexpr char letter_of(command c) { return row_of(c).letter; }

// What a byte after '[' is: a command of the table, a letter that names no
// command, or a byte that cannot be a command letter at all.
constexpr uint8_t NOT_A_LETTER = 0xFF;
constexpr uint8_t UNKNOWN_LETTER = 0xFE;
struct letter_index {
    uint8_t of[256] = {};
    constexpr letter_index() {
        for (int b = 0; b < 256; b++) {
            const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
            of[b] = letter ? UNKNOWN_LETTER : NOT_A_LETTER;
        }
        for (size_t i = 0; i < COMMAND_COUNT; i++)
            of[static_cast<unsigned char>(COMMANDS[i].letter)] = static_cast<uint8_t>(i);
    }
};
inline constexpr letter_index LETTERS;

// The table is in the order of the enum, so that a command finds its row by
// its value.
constexpr bool table_in_enum_order() {
    for (size_t i = 0; i < COMMAND_COUNT; i++)
        if (static_cast<size_t>(COMMANDS[i].id) != i) return false;
    return true;
}
static_assert(table_in_enum_order(), "COMMANDS lists the commands in the order of the enum");

}  // namespace qx2wk1::detail
