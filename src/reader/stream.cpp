// The stream reader: elements, runs of text, argument decoding and the end
// of the input.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/services.h"
#include "model/model.h"
#include "reader/commands.h"
#include "reader/reader.h"

namespace qx2wk1::detail {

namespace {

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

// The newlines among n bytes, thirty-two at a time: a comparison of vectors
// gives -1 in each byte that holds a newline, which is taken from a count
// per byte position (two per round, 127 rounds at most, so that no count
// passes 255), and the counts are then summed.
long long count_newlines(const unsigned char* p, size_t n) {
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    using words2 = uint64_t __attribute__((vector_size(16)));
    const bytes16 newlines = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                              '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
    constexpr uint64_t PAIRS = 0x00FF00FF00FF00FFULL;
    long long count = 0;
    size_t i = 0;
    while (n - i >= 32) {
        bytes16 counts = {};
        for (int k = 0; k < 127 && n - i >= 32; k++, i += 32) {
            bytes16 low;
            bytes16 high;
            std::memcpy(&low, p + i, sizeof low);
            std::memcpy(&high, p + i + 16, sizeof high);
            counts -= reinterpret_cast<bytes16>(low == newlines);
            counts -= reinterpret_cast<bytes16>(high == newlines);
        }
        words2 w = reinterpret_cast<words2>(counts);
        for (int h = 0; h < 2; h++) {
            uint64_t a = (w[h] & PAIRS) + ((w[h] >> 8) & PAIRS);  // four sums of two bytes
            count += static_cast<long long>((a * 0x0001000100010001ULL) >> 48);
        }
    }
    for (; i < n; i++) count += p[i] == '\n' ? 1 : 0;
    return count;
}

// The place of an offset among the block's first n bytes (its bytes from
// start, their newlines counted as lines).
text_position place_after(const input_buffer& in, long long start, size_t n, long long newlines) {
    const unsigned char* b = in.bytes.get();
    const void* last = n > 0 ? ::memrchr(b, '\n', n) : nullptr;
    const long long line_start =
        last != nullptr ? start + (static_cast<const unsigned char*>(last) - b) + 1 : in.line_start_before;
    return {1 + in.lines_before + newlines, start + static_cast<long long>(n) - line_start + 1};
}

// The place of an offset within the current block.
text_position place_in_block(const input_buffer& in, long long offset) {
    const long long start = in.read_total - static_cast<long long>(in.len);
    const auto n = static_cast<size_t>(offset - start);
    return place_after(in, start, n, count_newlines(in.bytes.get(), n));
}

// The block is used up: its newlines are counted, and the place of the
// command being read is kept when it began in the block (one pass).
void count_block_lines(reader_state& state) {
    input_buffer& in = state.input;
    if (in.len == 0) return;
    const long long start = in.read_total - static_cast<long long>(in.len);
    const unsigned char* b = in.bytes.get();
    size_t counted = 0;
    long long newlines = 0;
    if (state.offset >= start && state.offset < in.read_total) {
        counted = static_cast<size_t>(state.offset - start);
        newlines = count_newlines(b, counted);
        state.kept_offset = state.offset;
        state.kept_position = place_after(in, start, counted, newlines);
    }
    newlines += count_newlines(b + counted, in.len - counted);
    in.lines_before += newlines;
    const void* last = ::memrchr(b, '\n', in.len);
    if (last != nullptr) in.line_start_before = start + (static_cast<const unsigned char*>(last) - b) + 1;
}

namespace {

// How long one wait for a pipe's next bytes lasts before the stop flag is
// looked at again.
constexpr int WAIT_SLICE_MS = 50;

// The next bytes of a pipe or terminal, once it has some: a stop asked for
// just before a blocking read would leave that read waiting for a writer
// that may never write again, so the wait is a poll in slices with the stop
// flag looked at between them, and the read takes only what is there. 0 at
// the end.
size_t read_when_ready(reader& r, int fd, unsigned char* buf, size_t size) {
    for (;;) {
        check_stop(r.run);
        struct pollfd p {};
        p.fd = fd;
        p.events = POLLIN;
        const int ready = ::poll(&p, 1, WAIT_SLICE_MS);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready > 0) {
            const ssize_t n = ::read(fd, buf, size);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        }
        fail_file(r.run, ERR_SYSTEM, input_label(r.run), errno);
    }
}

}  // namespace

// Refills the input block and returns its first byte, or EOF; a read error
// ends the run.
int input_refill(reader& r) {
    input_buffer& in = r.state.input;
    check_stop(r.run);
    count_block_lines(r.state);
    if (!in.bytes) in.bytes = std::make_unique_for_overwrite<unsigned char[]>(INPUT_BLOCK);
    in.pos = 0;
    in.len = 0;
    FILE* f = r.state.in_file.get();
    if (f == nullptr) {
        in.at_end = true;
        return EOF;
    }
    size_t got = in.wait_fd >= 0 ? read_when_ready(r, in.wait_fd, in.bytes.get(), INPUT_BLOCK)
                                 : fread_unlocked(in.bytes.get(), 1, INPUT_BLOCK, f);
    if (got == 0) {
        // A signal that interrupted the read asks the run to stop.
        check_stop(r.run);
        // A read error is never taken for the end of the document.
        // A reader of the caller's has said what failed already.
        if (std::ferror(f) && !r.run.error_detail.empty()) fail(r.run, ERR_SYSTEM);
        if (std::ferror(f)) fail_file(r.run, ERR_SYSTEM, input_label(r.run), errno);
        in.at_end = true;
        return EOF;
    }
    in.len = got;
    in.read_total += static_cast<long long>(got);
    in.at_end = false;
    return in.bytes[in.pos++];
}

// Hands the run's pieces on, the first one marked as the run's start.
struct text_pieces {
    command_target& target;
    bool started = false;
    void put(const unsigned char* p, size_t n) {
        target.on_text(p, n, !started);
        started = true;
    }
};

// A run of text: from the byte just taken up to the next '[' (which stays in
// the input) or the end of the file. A literal bracket ('[' followed by '['
// or a NUL, the second byte pushed back) begins a run with that byte.
void read_text(reader& r, int first) {
    input_buffer& in = r.state.input;
    text_pieces out{r.target};
    int c = first;
    if (c == '[') {
        c = input_getc(r);
        if (c != EOF) {
            const auto byte = static_cast<unsigned char>(c);
            out.put(&byte, 1);
        }
    } else if (c != EOF) {
        // The byte just taken is still in the block: the scan starts at it.
        in.pos--;
    }
    while (c != EOF) {
        if (in.pos < in.len) {
            const unsigned char* p = in.bytes.get() + in.pos;
            const unsigned char* end = in.bytes.get() + in.len;
            const unsigned char* bracket = find_bracket(p, end);
            const unsigned char* stop = bracket != nullptr ? bracket : end;
            if (stop > p) out.put(p, static_cast<size_t>(stop - p));
            in.pos = static_cast<size_t>(stop - in.bytes.get());
            if (bracket != nullptr) break;
        }
        c = input_getc(r);
        if (c == '[') {
            input_ungetc(r, '[');
            break;
        }
        if (c != EOF) in.pos--;
    }
    if (c == EOF) {
        // The end of the file cut the run off: the run has been handed on,
        // and only now is the document's end handled.
        end_of_input(r);
    }
}

// A command: its letter looked up in the table, its handler run.
inline void read_command(reader& r, int letter) {
    // Bytes from 128 up, the end of the file and anything but a letter or
    // digit cannot be a command.
    const uint8_t index = letter >= 0 && letter < 256 ? LETTERS.of[letter] : NOT_A_LETTER;
    if (index == NOT_A_LETTER) fail_in_document(r.run, ERR_QXPARSE);
    if (index == UNKNOWN_LETTER) {
        warn(r.run, ERR_NOHANDLER);
        skip_command(r);
        return;
    }
    const command_row& row = COMMANDS[index];
    row.read(r, row.id);
}

}  // namespace

int input_getc(reader& r) {
    input_buffer& in = r.state.input;
    if (in.pos < in.len) return in.bytes[in.pos++];
    return input_refill(r);
}

int input_getc_or_end(reader& r) {
    input_buffer& in = r.state.input;
    if (in.pos < in.len) return in.bytes[in.pos++];
    int c = input_refill(r);
    if (c == EOF) end_of_input(r);
    return c;
}

void input_ungetc(reader& r, int c) {
    input_buffer& in = r.state.input;
    if (c == EOF) fail(r.run, ERR_SYSTEM);
    in.at_end = false;
    if (in.pos > 0) {
        in.bytes[--in.pos] = static_cast<unsigned char>(c);
        return;
    }
    // Nothing was read from this block yet: the byte, the last of the block
    // before, goes in front of it, where it was in the input (the offsets
    // stay those of the input). Its newline now counts in this block.
    if (!in.bytes) in.bytes = std::make_unique_for_overwrite<unsigned char[]>(INPUT_BLOCK);
    if (in.len == INPUT_BLOCK) fail(r.run, ERR_SYSTEM);
    std::memmove(in.bytes.get() + 1, in.bytes.get(), in.len);
    in.bytes[0] = static_cast<unsigned char>(c);
    in.len++;
    if (c == '\n' && in.lines_before > 0) in.lines_before--;
}

text_position input_line_column(const reader_state& state, long long offset) {
    const input_buffer& in = state.input;
    const long long start = in.read_total - static_cast<long long>(in.len);
    if (offset >= start && offset <= in.read_total) return place_in_block(in, offset);
    if (offset == state.kept_offset) return state.kept_position;
    return {};
}

void set_input(reader_state& state, FILE* stream) {
    if (state.in_file.get() != stream) state.in_file.reset(stream);
    state.kept_offset = -1;
    std::unique_ptr<unsigned char[]> block = std::move(state.input.bytes);
    state.input = input_buffer{};
    state.input.bytes = std::move(block);
}

bool read_element(reader& r) {
    // The usual element lies within the block: a command's '[' and letter,
    // or a run of text up to the next '['.
    input_buffer& in = r.state.input;
    if (in.pos < in.len) {
        const unsigned char* p = in.bytes.get() + in.pos;
        if (*p != '[') {
            if (pass_text_in_block(in, r.target)) return true;
        } else if (in.len - in.pos >= 2 && p[1] != 0 && p[1] != '[') {
            const int letter = p[1];
            r.state.offset = input_position(r.state);
            in.pos += 2;
            read_command(r, letter);
            return letter != 'Z';
        }
    }
    // The first byte of an element: meeting the end of the file here is the
    // normal end, so it does not run the end-of-input step.
    int c = input_getc(r);
    if (c == EOF) return false;
    if (c != '[') {
        read_text(r, c);
        return true;
    }
    r.state.offset = input_position(r.state) - 1;
    int letter = input_getc_or_end(r);
    if (letter == 0 || letter == '[') {
        input_ungetc(r, letter);
        read_text(r, '[');
        return true;
    }
    read_command(r, letter);
    return letter != 'Z';
}

void read_document(reader& r) {
    r.run.input_offset = &r.state.offset;
    while (read_element(r)) {}
    finish_document(r);
}

void finish_document(reader& r) {
    if (!r.state.document_ended) read_without_arguments(r, command::document_end);
}

int16_t read_int16_slow(reader& r, int16_t* slot) {
    // 11 characters and the terminator.
    char text[12];
    int n = 0;
    int c;
    for (;;) {
        c = input_getc_or_end(r);
        if (ends_int_arg(c)) break;
        if (n == 11) break;  // the byte after 11 characters is consumed and lost
        if (c < '0' || c > '9') warn(r.run, ERR_QXPARSE);
        text[n++] = static_cast<char>(c);
    }
    text[n] = '\0';
    if (n == 11) warn(r.run, ERR_QXPARSE);
    *slot = int_of(text);
    return c == ']' ? ']' : ';';
}

void read_int8(reader& r, int16_t* slot) {
    int c = input_getc_or_end(r);
    if (c == EOF) return;
    *slot = static_cast<int16_t>(c);
    c = input_getc_or_end(r);
    if (c != ']' && c != ';' && c != EOF) warn(r.run, ERR_QXPARSE);
}

void read_string_slow(reader& r, int index) {
    // The slot's own buffer holds the string until the next one read into it.
    std::string& buf = r.state.strings[index];
    buf.clear();
    int c = input_getc_or_end(r);
    if (c != EOF) {
        // Whatever byte opens the string is taken as its quote.
        if (c != '"') warn(r.run, ERR_QXPARSE);
        for (;;) {
            c = input_getc_or_end(r);
            if (c == EOF) {
                buf.clear();  // a string cut off by the end of the file is empty
                break;
            }
            if (c == '"') {
                int next = input_getc_or_end(r);
                if (next == '"') {
                    buf.push_back('"');
                    continue;
                }
                if (next != ';' && next != ']' && next != EOF) warn(r.run, ERR_QXPARSE);
                break;
            }
            buf.push_back(static_cast<char>(c));
        }
    }
    r.state.args.strings[index] = buf;
}

void read_args(reader& r, const char* shape) {
    command_args& a = r.state.args;
    int ints = 0;
    int strings = 0;
    for (const char* s = shape; *s != '\0'; s++) {
        switch (*s) {
            case 'i': read_int16(r, &a.ints[ints++]); break;
            case 'b': read_int8(r, &a.byte); break;
            case 's': read_string(r, strings++); break;
            default: break;
        }
    }
}

void skip_command(reader& r) {
    for (;;) {
        int c;
        do c = input_getc_or_end(r);
        while (c != ']' && c != EOF);
        // A doubled ']' does not end the command.
        c = input_getc_or_end(r);
        if (c == ']') continue;
        if (c != EOF) input_ungetc(r, c);
        return;
    }
}

void end_of_input(reader& r) {
    uint8_t& flags = r.model.doc.state_flags;
    if (flags & PARA_OPEN) {
        pass_on(r, command::paragraph_end);
        flags &= static_cast<uint8_t>(~PARA_OPEN);
    }
    if (flags & PAGE_OPEN) {
        pass_on(r, command::line_end);
        flags &= static_cast<uint8_t>(~PAGE_OPEN);
        report_progress(r);
    }
    r.state.document_ended = true;
    pass_on(r, command::document_end);
}

void report_progress(reader& r) {
    if (r.progress.call != nullptr) r.progress.call(r.progress.context, input_position(r.state));
}

}  // namespace qx2wk1::detail
