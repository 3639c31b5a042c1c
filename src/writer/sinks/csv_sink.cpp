// The CSV sink: RFC 4180 (comma separated, CRLF line ends, fields with a
// comma, quote, CR or LF quoted, quotes doubled), UTF-8 without a byte-order
// mark. Every line has as many fields as the widest row, which is known only
// at the end: the lines go to a spool as they are made, without their
// padding, and are written out, padded, when the sheet is done. Memory does
// not grow with the sheet, nor with a row of many cells.
//
// The spool holds pieces of lines: a head (the row, the columns of the first
// and last field, the size) and the fields from the first column to the
// last, a comma between two, an empty field for a column without a cell. A
// row whose cells come in column order is one piece (more where the spool's
// buffer fills up), read back and written as it is. From the cell of a row
// that comes out of column order on, each cell of the row is a piece of its
// own; at the end the row's pieces are split into their fields again, and
// the fields written in column order, of two of one column the later one.
#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/services.h"
#include "writer/formats.h"
#include "writer/sink.h"
#include "writer/sinks/records.h"
#include "writer/sinks/text.h"

namespace qx2wk1::detail {

namespace {

// Output goes out a block at a time.
constexpr size_t OUT_BLOCK = 64 * 1024;
// The room a number's text takes at most.
constexpr size_t NUMBER_ROOM = 32;

// The head of a piece of a line in the spool.
struct line_piece {
    int32_t row = 0;
    int32_t first = 0;  // the column of its first field
    int32_t last = 0;   // the column of its last field
    uint32_t size = 0;  // the size of its fields, which follow it
};
static_assert(sizeof(line_piece) == 16);

// The characters that put a field in quotes: comma, quote, CR and LF.
struct quoted_char_table {
    bool of[256] = {};
    constexpr quoted_char_table() {
        for (const unsigned char c : {',', '"', '\r', '\n'}) of[c] = true;
    }
};
constexpr quoted_char_table QUOTED_CHAR;

// Whether the bytes are all printable ASCII (0x20 to 0x7F) other than the
// quote, which a field takes as they are; if so, comma tells whether one of
// them is a comma. Looked at eight bytes at a time: most labels are such
// text.
bool plain_ascii(const unsigned char* p, size_t n, bool& comma) {
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGH = 0x8080808080808080ULL;
    // Whether a byte of w is below b (b at most 0x80, no byte of w from 0x80).
    const auto any_below = [](uint64_t w, uint64_t b) { return ((w - b * ONES) & ~w & HIGH) != 0; };
    bool seen = false;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & HIGH) != 0 || any_below(w, 0x20) || any_below(w ^ ('"' * ONES), 1)) return false;
        seen = seen || any_below(w ^ (',' * ONES), 1);
    }
    for (; i < n; i++) {
        if (p[i] < 0x20 || p[i] >= 0x80 || p[i] == '"') return false;
        seen = seen || p[i] == ',';
    }
    comma = seen;
    return true;
}

// The end of the field that begins at i in the fields of a piece: at the
// comma after it, or at the end.
size_t field_end(std::string_view fields, size_t i) {
    if (i < fields.size() && fields[i] == '"') {
        // A quoted field ends at the quote that is not one of a doubled pair.
        for (i++; i < fields.size(); i++) {
            if (fields[i] != '"') continue;
            if (i + 1 < fields.size() && fields[i + 1] == '"') {
                i++;
                continue;
            }
            return i + 1;
        }
        return i;
    }
    const size_t comma = fields.find(',', i);
    return comma == std::string_view::npos ? fields.size() : comma;
}

// A field of a row that is put in order: its column, its place among the
// row's fields, and where its bytes lie in the spool.
struct indexed_field {
    int32_t col;
    size_t seq;
    off_t offset;
    size_t size;
};

class csv_sink final : public cell_sink {
public:
    explicit csv_sink(const sink_setup& setup)
        : run_(setup.run),
          out_(setup.out),
          out_name_(setup.out_name),
          safe_(setup.csv_safe),
          spool_(setup.run, setup.spool_dir) {}

    void put(const sheet_cell& cell) override {
        if (cell.row < row_) fail(run_, ERR_SYSTEM);
        place(cell.row, cell.col);
        if (cell.kind == cell_kind::label) {
            put_label(cell);
        } else {
            // The shortest text that reads back to the same value.
            char* out = start_field(cell, NUMBER_ROOM);
            spool_.used(
                cell.kind == cell_kind::number
                    ? shortest_number_text(out, out + NUMBER_ROOM, cell.dvalue, decimals_of(cell.format))
                    : std::to_chars(out, out + NUMBER_ROOM, cell.ivalue).ptr);
        }
        if (static_cast<size_t>(cell.col) + 1 > widest_) widest_ = static_cast<size_t>(cell.col) + 1;
        if (spool_.full()) {
            close_piece();
            spool_.spill();
        }
    }

    void finish(const sheet_extent& /*extent*/) override {
        close_piece();
        spool_.end();
        // Rows without cells are lines of empty fields.
        empty_line_ = widest_ > 0 ? std::string(widest_ - 1, ',') + "\r\n" : "";
        // The output block: the spool's buffer once all of the spool is in
        // its file, else one of its own.
        block_ = spool_.take_buffer(block_room_);
        if (block_ == nullptr) {
            block_room_ = OUT_BLOCK + 512;
            grow_bytes(block_, block_room_);
        }
        spool_reader in = spool_.reader();
        if (in.error != 0) spool_failed(in.error);
        line_piece p;
        int got = in.read_head(&p, sizeof p);
        while (got > 0) {
            check_stop(run_);
            if (std::binary_search(unordered_.begin(), unordered_.end(), p.row)) {
                got = write_unordered_row(in, p);
                continue;
            }
            if (int err = in.read_bytes(p.size, bytes_, view_); err != 0) spool_failed(err);
            write_fields(p.row, p.first, p.last, view_);
            got = in.read_head(&p, sizeof p);
        }
        if (got < 0) spool_failed(-got);
        end_line();
        write_out();
    }

private:
    // The decimals a number's value was written with: those of its format,
    // and two more for a percentage (whose value is a hundredth of them).
    static int decimals_of(uint8_t format) { return (format & 0x0F) + ((format & 0x70) == 0x30 ? 2 : 0); }

    // Where the cell goes among the pieces: a new row, or a cell out of its
    // row's column order (and every cell of that row after it), begins a
    // piece of its own.
    void place(int32_t row, int32_t col) {
        if (row != row_) {
            close_piece();
            row_ = row;
            row_last_ = col;
            row_unordered_ = false;
            return;
        }
        if (col <= row_last_ && !row_unordered_) {
            row_unordered_ = true;
            unordered_.push_back(row);
        }
        if (row_unordered_) close_piece();
        row_last_ = std::max(row_last_, col);
    }

    // Where the cell's field goes in the spool's buffer, with room for n
    // bytes; spool_.used() then keeps what was written. Before it go the
    // comma that ends the piece's last field and the empty fields between,
    // or, for the first field of a piece, the room of its head, which is
    // written when the piece is closed.
    char* start_field(const sheet_cell& cell, size_t n) {
        if (open_) {
            const auto commas = static_cast<size_t>(cell.col - piece_.last);
            char* out = spool_.room(commas + n);
            // Mostly the one comma after the last field.
            if (commas == 1)
                *out = ',';
            else
                std::memset(out, ',', commas);
            piece_.last = cell.col;
            return out + commas;
        }
        piece_at_ = spool_.size();
        piece_.row = cell.row;
        piece_.first = piece_.last = cell.col;
        open_ = true;
        return spool_.room(sizeof(line_piece) + n) + sizeof(line_piece);
    }

    void close_piece() {
        if (!open_) return;
        piece_.size = static_cast<uint32_t>(spool_.size() - piece_at_ - sizeof(line_piece));
        std::memcpy(spool_.data() + piece_at_, &piece_, sizeof piece_);
        open_ = false;
    }

    // A label's field: its bytes as UTF-8, guarded (with csv_safe) and
    // quoted as they need. Plain text, the bulk of any sheet, is looked at
    // once and copied as it is.
    void put_label(const sheet_cell& cell) {
        const auto* text = reinterpret_cast<const unsigned char*>(cell.text.data());
        const int lead = cell.lead_char;
        bool comma = false;
        if ((lead >= 0 && (lead < 0x20 || lead >= 0x80 || lead == '"')) ||
            !plain_ascii(text, cell.text.size(), comma)) {
            put_label_in_general(cell);
            return;
        }
        comma = comma || lead == ',';
        const int head = lead >= 0 ? lead : cell.lead_spaces > 0 ? ' ' : cell.text.empty() ? -1 : text[0];
        const auto spaces = static_cast<size_t>(lead >= 0 ? 1 : cell.lead_spaces);
        // The field's bytes, and room for its quotes and apostrophe.
        char* out = start_field(cell, spaces + 1 + cell.text.size() + 3);
        if (comma) *out++ = '"';
        if (safe_ && (head == '=' || head == '+' || head == '-' || head == '@')) *out++ = '\'';
        if (lead >= 0) *out++ = static_cast<char>(lead);
        std::memset(out, ' ', spaces);
        out += spaces;
        std::memcpy(out, cell.text.data(), cell.text.size());
        out += cell.text.size();
        if (comma) *out++ = '"';
        spool_.used(out);
    }

    // Any label: converted, then guarded and quoted, in a field of its own
    // first.
    void put_label_in_general(const sheet_cell& cell) {
        std::string& field = field_;
        field.clear();
        if (cell.lead_char >= 0) {
            const unsigned char lead[2] = {static_cast<unsigned char>(cell.lead_char), ' '};
            append_label_utf8(field, lead, 2);
        } else {
            field.append(static_cast<size_t>(cell.lead_spaces), ' ');
        }
        append_label_utf8(field, reinterpret_cast<const unsigned char*>(cell.text.data()), cell.text.size());
        if (safe_) guard_formula(field, 0);
        if (needs_quotes(field, 0)) quote(field, 0);
        char* out = start_field(cell, field.size());
        spool_.used(out + field.copy(out, field.size()));
    }

    // Whether the field, from start to the end of text, holds a comma,
    // quote, CR or LF.
    static bool needs_quotes(const std::string& text, size_t start) {
        for (size_t i = start; i < text.size(); i++)
            if (QUOTED_CHAR.of[static_cast<unsigned char>(text[i])]) return true;
        return false;
    }

    // Puts the field (from start to the end of text) in quotes, its quotes
    // doubled.
    void quote(std::string& text, size_t start) {
        if (text.find('"', start) == std::string::npos) {
            // Mostly a comma: the field goes in quotes as it is.
            text.insert(start, 1, '"');
            text.push_back('"');
            return;
        }
        quoted_.assign(1, '"');
        for (size_t i = start; i < text.size(); i++) {
            const char c = text[i];
            if (c == '"') quoted_.push_back('"');
            quoted_.push_back(c);
        }
        quoted_.push_back('"');
        text.resize(start);
        text += quoted_;
    }

    // A field (from start to the end of text) that a spreadsheet would take
    // for a formula (or for the start of one) gets a leading apostrophe,
    // which makes it text.
    static void guard_formula(std::string& text, size_t start) {
        if (start < text.size() && std::strchr("=+-@\t\r", text[start]) != nullptr)
            text.insert(start, 1, '\'');
    }

    // A row whose cells did not come in column order, whose first piece's
    // head p holds: its fields are indexed, then read again in column order.
    // Leaves the head after the row's pieces in p; returns what reading it
    // gave (see spool_reader::read_head).
    int write_unordered_row(spool_reader& in, line_piece& p) {
        const int32_t row = p.row;
        std::vector<indexed_field> index;
        int got = 0;
        do {
            const off_t at = in.tell();
            if (int err = in.read_bytes(p.size, bytes_, view_); err != 0) spool_failed(err);
            index_fields(p, view_, at, index);
            got = in.read_head(&p, sizeof p);
        } while (got > 0 && p.row == row);
        if (got < 0) return got;
        const off_t resume = in.tell();
        const line_piece next = p;
        std::sort(index.begin(), index.end(), [](const indexed_field& a, const indexed_field& b) {
            return a.col != b.col ? a.col < b.col : a.seq < b.seq;
        });
        for (size_t i = 0; i < index.size(); i++) {
            // Of the fields of one column, the last one given counts.
            if (i + 1 < index.size() && index[i + 1].col == index[i].col) continue;
            check_stop(run_);
            if (int err = in.seek(index[i].offset); err != 0) spool_failed(err);
            if (int err = in.read_bytes(index[i].size, bytes_, view_); err != 0) spool_failed(err);
            write_fields(row, index[i].col, index[i].col, view_);
        }
        if (int err = in.seek(resume); err != 0) spool_failed(err);
        p = next;
        return got;
    }

    // The fields of a piece whose bytes begin at `at` in the spool. The
    // pieces made before the row left column order come first, their fields
    // in rising columns (an empty one for a column without a cell); each one
    // after holds one cell. So a later field of a column is always that of a
    // later cell, or an empty one of a column without a cell before it.
    static void index_fields(const line_piece& p, std::string_view fields, off_t at,
                             std::vector<indexed_field>& index) {
        size_t i = 0;
        for (int32_t col = p.first; col <= p.last && i <= fields.size(); col++) {
            const size_t end = field_end(fields, i);
            index.push_back({col, index.size(), at + static_cast<off_t>(i), end - i});
            i = end + 1;
        }
    }

    // Fields of the row from column first to column last, put on its line.
    void write_fields(int32_t row, int32_t first, int32_t last, std::string_view fields) {
        if (row != line_row_) start_line(row);
        // The empty fields before these, and the comma that ends the field
        // before them.
        const auto col = static_cast<size_t>(first);
        put_commas(col - used_ + (used_ > 0 ? 1 : 0));
        used_ = static_cast<size_t>(last) + 1;
        put_out(fields);
    }

    // Ends the line before, and puts lines of empty fields for the rows
    // without cells up to this one.
    void start_line(int32_t row) {
        end_line();
        for (; next_row_ < row; next_row_++) {
            put_out(empty_line_);
        }
        line_row_ = row;
    }

    // The line of the row being written is padded to the widest row's fields.
    void end_line() {
        if (line_row_ < 0) return;
        put_commas(widest_ - used_);
        put_out("\r\n");
        used_ = 0;
        next_row_ = line_row_ + 1;
        line_row_ = -1;
    }

    // Bytes for the output, through the block; as many as the block holds,
    // or more (a piece of a long row), go out as they are.
    void put_out(std::string_view bytes) {
        if (block_used_ + bytes.size() > block_room_) {
            write_out();
            if (bytes.size() >= block_room_) {
                write_bytes(run_, out_, bytes.data(), bytes.size(), out_name_);
                return;
            }
        }
        std::memcpy(block_.get() + block_used_, bytes.data(), bytes.size());
        block_used_ += bytes.size();
        if (block_used_ >= std::min(OUT_BLOCK, block_room_)) write_out();
    }

    // n commas for the output, the empty fields of a line.
    void put_commas(size_t n) {
        while (n > 0) {
            if (block_used_ == block_room_) write_out();
            const size_t k = std::min(n, block_room_ - block_used_);
            std::memset(block_.get() + block_used_, ',', k);
            block_used_ += k;
            n -= k;
        }
    }

    void write_out() {
        write_bytes(run_, out_, block_.get(), block_used_, out_name_);
        block_used_ = 0;
    }

    [[noreturn]] void spool_failed(int err) {
        fail_file(run_, ERR_SYSTEM, "cell spool in " + spool_.folder(), err);
    }

    run_state& run_;
    FILE* out_;
    std::string out_name_;
    bool safe_;
    record_spool spool_;
    std::string field_;  // a label's field, when it is not plain text
    std::string quoted_;
    // Making the pieces: the row of the last cell, its highest column so far
    // and whether its cells left column order; the piece being made, and
    // where its head lies in the spool's buffer.
    int32_t row_ = 0;
    int32_t row_last_ = -1;
    bool row_unordered_ = false;
    std::vector<int32_t> unordered_;  // rows whose cells did not come in column order, ascending
    line_piece piece_;
    size_t piece_at_ = 0;
    bool open_ = false;
    size_t widest_ = 0;
    // Writing the lines out: the output block, its size and the bytes in
    // it; the row of the line being written (-1 between lines), its fields
    // so far, the next row without a line yet.
    byte_buffer block_;
    size_t block_room_ = 0;
    size_t block_used_ = 0;
    std::string empty_line_;
    std::string bytes_;
    std::string_view view_;
    int32_t line_row_ = -1;
    size_t used_ = 0;
    int32_t next_row_ = 0;
};

}  // namespace

std::unique_ptr<cell_sink> make_csv_sink(const sink_setup& setup) {
    return std::make_unique<csv_sink>(setup);
}

}  // namespace qx2wk1::detail
