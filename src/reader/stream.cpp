#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/status.h"
#include "driver/dispatch.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "model/model.h"
#include "model/services.h"
#include "reader/reader.h"

command_args_rec command_args;
char* text_buf = nullptr;
size_t text_cap = 10;
int16_t doc_ended = 0;

namespace {

// Line ends, form feeds and tabs carry no meaning in a run of text.
bool is_text_space(int c) { return c == '\n' || c == '\f' || c == '\t' || c == '\r'; }

bool ends_int_arg(int c) { return c == 0 || c == ';' || c == ']' || c == EOF; }

// The collected text of an integer argument as a number: leading blanks and
// tabs skipped, an optional sign, then digits; the low 16 bits are kept.
int16_t int_of(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

}  // namespace

int16_t parse_document() {
    for (;;) {
        // The first byte of an element: meeting the end of the file here is
        // the normal end, so it does not run the end-of-input step.
        int c = std::fgetc(in_file);
        if (c == EOF) {
            if (std::ferror(in_file)) report_error(SEV_FATAL, "parse_document", ERR_SYSTEM);
            break;
        }
        if (c != '[') {
            trp_text(c);
            continue;
        }
        int letter = tr_fgetc(in_file);
        if (letter == 0 || letter == '[') {
            tr_ungetc(letter, in_file);
            trp_text('[');
            continue;
        }
        // The end-of-file value has no slot: '[' as the last byte is fatal.
        parse_command(static_cast<char>(letter));
        if (letter == 'Z') break;
    }
    if (doc_ended == 0) trp_noargs('Z');
    return 0;
}

int16_t parse_command(char letter) {
    dispatch_entry* e = tr_dispatch_lookup(READER_TABLE, letter);
    if (e != nullptr) {
        e->handler.reader(letter);
    } else {
        report_error(SEV_INPUT, "parse_command", ERR_NOHANDLER);
        skip_command();
    }
    return 0;
}

int16_t trp_text(int first) {
    if (text_buf == nullptr) text_buf = static_cast<char*>(tr_malloc(text_cap));
    // While the run is collected the buffer is unterminated and may move, so
    // slot 0 holds no text: the end of the file met here forwards commands.
    command_args.strings[0] = nullptr;
    int c = first;
    // A literal bracket: the text is the byte that was pushed back.
    if (c == '[') c = tr_fgetc(in_file);
    size_t n = 0;
    bool visible = false;
    for (;;) {
        if (c == EOF) return 0;  // the run cut off by the end of the file is dropped
        if (!is_text_space(c)) {
            text_buf[n++] = static_cast<char>(c);
            visible = true;
        }
        c = tr_fgetc(in_file);
        if (n == text_cap) tr_grow_buffer(&text_buf, &text_cap);
        if (c == '[') break;
    }
    text_buf[n] = '\0';
    command_args.strings[0] = text_buf;
    if (visible) trp_forward('9');
    tr_ungetc('[', in_file);
    return 0;
}

int trp_forward(char letter) {
    command_args.letter = letter;
    dispatch_entry* e = tr_dispatch_lookup(WRITER_TABLE, letter);
    if (e == nullptr) return 0;
    return e->handler.writer(&command_args);
}

int16_t parse_INT16(int16_t* slot) {
    // 11 characters and the terminator.
    char text[12];
    int n = 0;
    int c;
    for (;;) {
        c = tr_fgetc(in_file);
        if (ends_int_arg(c)) break;
        if (n == 11) break;  // the byte after 11 characters is consumed and lost
        if (c < '0' || c > '9') report_error(SEV_INPUT, "parse_INT16", ERR_QXPARSE);
        text[n++] = static_cast<char>(c);
    }
    text[n] = '\0';
    if (n == 11) report_error(SEV_INPUT, "parse_INT16", ERR_QXPARSE);
    *slot = int_of(text);
    return c == ']' ? ']' : ';';
}

int16_t parse_INT8(int16_t* slot) {
    int c = tr_fgetc(in_file);
    if (c == EOF) return 0;
    *slot = static_cast<int16_t>(c);
    c = tr_fgetc(in_file);
    if (c != ']' && c != ';' && c != EOF) report_error(SEV_INPUT, "parse_INT8", ERR_QXPARSE);
    return 0;
}

int16_t parse_string(char** slot) {
    size_t cap = 10;
    size_t len = 0;
    auto* buf = static_cast<char*>(tr_malloc(cap));
    int c = tr_fgetc(in_file);
    if (c != EOF) {
        // Whatever byte opens the string is taken as its quote.
        if (c != '"') report_error(SEV_INPUT, "parse_string", ERR_QXPARSE);
        for (;;) {
            c = tr_fgetc(in_file);
            if (c == EOF) {
                len = 0;  // a string cut off by the end of the file is empty
                break;
            }
            if (len == cap) tr_grow_buffer(&buf, &cap);
            if (c == '"') {
                int next = tr_fgetc(in_file);
                if (next == '"') {
                    buf[len++] = '"';
                    continue;
                }
                if (next != ';' && next != ']' && next != EOF)
                    report_error(SEV_INPUT, "parse_string", ERR_QXPARSE);
                break;
            }
            buf[len++] = static_cast<char>(c);
        }
    }
    buf[len] = '\0';
    *slot = buf;
    return 0;
}

int16_t skip_command() {
    for (;;) {
        int c;
        do c = tr_fgetc(in_file);
        while (c != ']' && c != EOF);
        // A doubled ']' does not end the command.
        c = tr_fgetc(in_file);
        if (c == ']') continue;
        if (c != EOF) tr_ungetc(c, in_file);
        return 0;
    }
}

void end_of_input() {
    uint8_t& flags = doc_state->state_flags;
    if (flags & PARA_OPEN) {
        trp_forward('N');
        flags &= static_cast<uint8_t>(~PARA_OPEN);
    }
    if (flags & PAGE_OPEN) {
        trp_forward('R');
        flags &= static_cast<uint8_t>(~PAGE_OPEN);
        tr_report_stats(2);
    }
    doc_ended = 1;
    trp_forward('Z');
}

void reader_reset() {
    std::memset(&command_args, 0, sizeof command_args);
    // The blocks go with the allocator's reset; only the references are dropped.
    text_buf = nullptr;
    text_cap = 10;
    doc_ended = 0;
    stdoc_done = 0;
    zone_pending = 1;
}
