#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/services.h"
#include "model/model.h"
#include "reader/dispatch.h"
#include "reader/reader.h"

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

int16_t parse_document(reader_ctx& cv) {
    for (;;) {
        // The first byte of an element: meeting the end of the file here is
        // the normal end, so it does not run the end-of-input step.
        int c = input_getc(cv);
        if (c == EOF) break;
        if (c != '[') {
            trp_text(cv, c);
            continue;
        }
        int letter = tr_fgetc(cv, cv.in_file);
        if (letter == 0 || letter == '[') {
            input_ungetc(cv, letter);
            trp_text(cv, '[');
            continue;
        }
        // The end-of-file value has no slot: '[' as the last byte is fatal.
        parse_command(cv, static_cast<char>(letter));
        if (letter == 'Z') break;
    }
    if (cv.doc_ended == 0) trp_noargs(cv, 'Z');
    return 0;
}

int16_t parse_command(reader_ctx& cv, char letter) {
    dispatch_entry* e = tr_dispatch_lookup(cv, READER_TABLE, letter);
    if (e != nullptr) {
        e->handler.reader(cv, letter);
    } else {
        report_error(cv, SEV_INPUT, "parse_command", ERR_NOHANDLER);
        skip_command(cv);
    }
    return 0;
}

// The bytes a run of text drops: line ends, form feeds and tabs.
struct text_space_table {
    bool space[256] = {};
    constexpr text_space_table() {
        for (unsigned char c : {'\n', '\f', '\t', '\r'}) space[c] = true;
    }
};
constexpr text_space_table TEXT_SPACE;

// Appends the bytes of [p, end) that a run keeps; true when any was kept.
static bool append_kept(std::string& text, const unsigned char* p, const unsigned char* end) {
    bool kept = false;
    while (p < end) {
        const unsigned char* run = p;
        while (p < end && !TEXT_SPACE.space[*p]) ++p;
        if (p > run) {
            text.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
            kept = true;
        }
        while (p < end && TEXT_SPACE.space[*p]) ++p;
    }
    return kept;
}

int16_t trp_text(reader_ctx& cv, int first) {
    std::string& text = cv.text_buf;
    text.clear();
    // While the run is collected slot 0 holds no text.
    cv.command_args.strings[0] = nullptr;
    int c = first;
    // A literal bracket: the text is the byte that was pushed back.
    if (c == '[') c = input_getc(cv);
    bool visible = false;
    input_buffer& in = cv.input;
    while (c != EOF) {
        if (!is_text_space(c)) {
            text.push_back(static_cast<char>(c));
            visible = true;
        }
        // The rest of the run, a block at a time, up to the next '[' (which
        // stays in the input for the next element).
        if (in.pos < in.len) {
            const unsigned char* p = in.bytes.get() + in.pos;
            const unsigned char* end = in.bytes.get() + in.len;
            const auto* bracket =
                static_cast<const unsigned char*>(std::memchr(p, '[', static_cast<size_t>(end - p)));
            const unsigned char* stop = bracket != nullptr ? bracket : end;
            if (append_kept(text, p, stop)) visible = true;
            in.pos = static_cast<size_t>(stop - in.bytes.get());
            if (bracket != nullptr) break;
        }
        c = input_getc(cv);
        if (c == '[') {
            input_ungetc(cv, '[');
            break;
        }
    }
    cv.command_args.strings[0] = text.data();
    if (visible) trp_forward(cv, '9');
    if (c == EOF) {
        // The end of the file cut the run off: the run has gone to the
        // writer, and only now is the document's end handled (its commands
        // carry no text).
        cv.command_args.strings[0] = nullptr;
        end_of_input(cv);
    }
    return 0;
}

int trp_forward(reader_ctx& cv, char letter) {
    cv.command_args.letter = letter;
    dispatch_entry* e = tr_dispatch_lookup(cv, WRITER_TABLE, letter);
    if (e == nullptr) return 0;
    return e->handler.writer(cv, &cv.command_args);
}

int16_t parse_INT16(reader_ctx& cv, int16_t* slot) {
    // The usual argument, a few digits and its terminator within the block,
    // is read in place; anything else goes the long way below.
    input_buffer& in = cv.input;
    if (in.len - in.pos >= 12) {
        const unsigned char* p = in.bytes.get() + in.pos;
        uint32_t value = 0;
        int n = 0;
        while (n < 11 && p[n] >= '0' && p[n] <= '9')
            value = value * 10u + static_cast<uint32_t>(p[n++] - '0');
        const unsigned char end = p[n];
        if (n < 11 && (end == 0 || end == ';' || end == ']')) {
            in.pos += static_cast<size_t>(n) + 1;
            *slot = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
            return end == ']' ? ']' : ';';
        }
    }
    // 11 characters and the terminator.
    char text[12];
    int n = 0;
    int c;
    for (;;) {
        c = tr_fgetc(cv, cv.in_file);
        if (ends_int_arg(c)) break;
        if (n == 11) break;  // the byte after 11 characters is consumed and lost
        if (c < '0' || c > '9') report_error(cv, SEV_INPUT, "parse_INT16", ERR_QXPARSE);
        text[n++] = static_cast<char>(c);
    }
    text[n] = '\0';
    if (n == 11) report_error(cv, SEV_INPUT, "parse_INT16", ERR_QXPARSE);
    *slot = int_of(text);
    return c == ']' ? ']' : ';';
}

int16_t parse_INT8(reader_ctx& cv, int16_t* slot) {
    int c = tr_fgetc(cv, cv.in_file);
    if (c == EOF) return 0;
    *slot = static_cast<int16_t>(c);
    c = tr_fgetc(cv, cv.in_file);
    if (c != ']' && c != ';' && c != EOF) report_error(cv, SEV_INPUT, "parse_INT8", ERR_QXPARSE);
    return 0;
}

int16_t parse_string(reader_ctx& cv, char** slot) {
    // The slot's own buffer holds the string until the next one read into it.
    std::string& buf = cv.string_store[slot - cv.command_args.strings];
    buf.clear();
    int c = tr_fgetc(cv, cv.in_file);
    if (c != EOF) {
        // Whatever byte opens the string is taken as its quote.
        if (c != '"') report_error(cv, SEV_INPUT, "parse_string", ERR_QXPARSE);
        for (;;) {
            c = tr_fgetc(cv, cv.in_file);
            if (c == EOF) {
                buf.clear();  // a string cut off by the end of the file is empty
                break;
            }
            if (c == '"') {
                int next = tr_fgetc(cv, cv.in_file);
                if (next == '"') {
                    buf.push_back('"');
                    continue;
                }
                if (next != ';' && next != ']' && next != EOF)
                    report_error(cv, SEV_INPUT, "parse_string", ERR_QXPARSE);
                break;
            }
            buf.push_back(static_cast<char>(c));
        }
    }
    *slot = buf.data();
    return 0;
}

int16_t skip_command(reader_ctx& cv) {
    for (;;) {
        int c;
        do c = tr_fgetc(cv, cv.in_file);
        while (c != ']' && c != EOF);
        // A doubled ']' does not end the command.
        c = tr_fgetc(cv, cv.in_file);
        if (c == ']') continue;
        if (c != EOF) input_ungetc(cv, c);
        return 0;
    }
}

void end_of_input(reader_ctx& cv) {
    uint8_t& flags = cv.doc_state->state_flags;
    if (flags & PARA_OPEN) {
        trp_forward(cv, 'N');
        flags &= static_cast<uint8_t>(~PARA_OPEN);
    }
    if (flags & PAGE_OPEN) {
        trp_forward(cv, 'R');
        flags &= static_cast<uint8_t>(~PAGE_OPEN);
        report_stats(cv);
    }
    cv.doc_ended = 1;
    trp_forward(cv, 'Z');
}

int input_refill(reader_ctx& cv) {
    input_buffer& in = cv.input;
    check_stop(cv);
    if (!in.bytes) in.bytes = std::make_unique_for_overwrite<unsigned char[]>(INPUT_BLOCK);
    in.pos = 0;
    in.len = 0;
    if (cv.in_file == nullptr) {
        in.at_end = true;
        return EOF;
    }
    size_t got = std::fread(in.bytes.get(), 1, INPUT_BLOCK, cv.in_file);
    if (got == 0) {
        // A signal that interrupted the read asks the run to stop.
        check_stop(cv);
        // A read error is never taken for the end of the document.
        if (std::ferror(cv.in_file)) report_error(cv, SEV_FATAL, "tr_fgetc", ERR_SYSTEM);
        in.at_end = true;
        return EOF;
    }
    in.len = got;
    in.read_total += static_cast<long long>(got);
    in.at_end = false;
    return in.bytes[in.pos++];
}

int tr_fgetc_at_end(reader_ctx& cv) {
    int c = input_refill(cv);
    if (c == EOF) end_of_input(cv);
    return c;
}

int16_t input_ungetc(reader_ctx& cv, int c) {
    input_buffer& in = cv.input;
    if (c == EOF) report_error(cv, SEV_FATAL, "tr_ungetc", ERR_SYSTEM);
    in.at_end = false;
    if (in.pos > 0) {
        in.bytes[--in.pos] = static_cast<unsigned char>(c);
        return 0;
    }
    // Nothing was read from this block yet: the byte goes in front of it.
    if (!in.bytes) in.bytes = std::make_unique_for_overwrite<unsigned char[]>(INPUT_BLOCK);
    if (in.len == INPUT_BLOCK) report_error(cv, SEV_FATAL, "tr_ungetc", ERR_SYSTEM);
    std::memmove(in.bytes.get() + 1, in.bytes.get(), in.len);
    in.bytes[0] = static_cast<unsigned char>(c);
    in.len++;
    in.read_total++;
    return 0;
}

void set_input(reader_ctx& cv, FILE* stream) {
    if (cv.in_file != nullptr && cv.in_file != stream) std::fclose(cv.in_file);
    cv.in_file = stream;
    std::unique_ptr<unsigned char[]> block = std::move(cv.input.bytes);
    cv.input = input_buffer{};
    cv.input.bytes = std::move(block);
}

bool input_at_end(const reader_ctx& cv) { return cv.input.at_end; }

long long input_position(reader_ctx& cv) {
    const input_buffer& in = cv.input;
    const long long unread = static_cast<long long>(in.len - in.pos);
    // The stream's own position where it has one (a file); a pipe's is the
    // count of bytes read from it.
    long long at = cv.in_file != nullptr ? static_cast<long long>(ftello(cv.in_file)) : -1;
    if (at < 0) at = in.read_total;
    return at - unread;
}

void report_stats(reader_ctx& cv) {
    if (cv.stats_hook != nullptr) cv.stats_hook(cv);
}

reader_ctx::~reader_ctx() {
    if (in_file != nullptr) std::fclose(in_file);
}
