// The CSV sink: RFC 4180 (comma separated, CRLF line ends, fields with a
// comma, quote, CR or LF quoted, quotes doubled), UTF-8 without a byte-order
// mark. Every line has as many fields as the widest row, which is known only
// at the end: each cell's field goes to a spool as it comes, and the lines
// are written out, padded, when the sheet is done. Memory does not grow with
// the sheet, nor with a row of many cells.
#include <charconv>
#include <cstring>
#include <string>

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

// The characters that put a field in quotes: comma, quote, CR and LF.
struct quoted_char_table {
    bool of[256] = {};
    constexpr quoted_char_table() {
        for (const unsigned char c : {',', '"', '\r', '\n'}) of[c] = true;
    }
};
constexpr quoted_char_table QUOTED_CHAR;

class csv_sink final : public cell_sink {
public:
    explicit csv_sink(const sink_setup& setup)
        : run_(setup.run),
          out_(setup.out),
          out_name_(setup.out_name),
          safe_(setup.csv_safe),
          records_(setup.run, setup.spool_dir) {}

    void put(const sheet_cell& cell) override {
        if (cell.row < row_) fail(run_, ERR_SYSTEM);
        row_ = cell.row;
        cell_record head;
        head.row = cell.row;
        head.col = cell.col;
        head.kind = cell.kind;
        // The field goes straight into the spool's buffer.
        if (cell.kind == cell_kind::label) {
            records_.add_filled(head, [&](std::string& out, size_t start) {
                if (cell.lead_char >= 0) {
                    const unsigned char lead[2] = {static_cast<unsigned char>(cell.lead_char), ' '};
                    append_label_utf8(out, lead, 2);
                } else {
                    out.append(static_cast<size_t>(cell.lead_spaces), ' ');
                }
                append_label_utf8(out, reinterpret_cast<const unsigned char*>(cell.text.data()),
                                  cell.text.size());
                if (safe_) guard_formula(out, start);
                if (needs_quotes(out, start)) quote(out, start);
            });
        } else {
            // The shortest text that reads back to the same value.
            char buf[64];
            char* end =
                cell.kind == cell_kind::number
                    ? shortest_number_text(buf, buf + sizeof buf, cell.dvalue, decimals_of(cell.format))
                    : std::to_chars(buf, buf + sizeof buf, cell.ivalue).ptr;
            records_.add(head, std::string_view(buf, static_cast<size_t>(end - buf)));
        }
        if (static_cast<size_t>(cell.col) + 1 > widest_) widest_ = static_cast<size_t>(cell.col) + 1;
    }

    void finish(const sheet_extent& /*extent*/) override {
        records_.flush();
        // Rows without cells are lines of empty fields.
        empty_line_ = widest_ > 0 ? std::string(widest_ - 1, ',') + "\r\n" : "";
        const int err =
            records_.replay(records_.stream(), [this](const cell_record& r, std::string_view field) {
                check_stop(run_);
                if (r.row != line_row_) {
                    end_line();
                    for (; next_row_ < r.row; next_row_++) text_ += empty_line_;
                    line_row_ = r.row;
                }
                // The empty fields before this one, and the comma that ends the
                // field before them.
                const auto col = static_cast<size_t>(r.col);
                text_.append(col - used_ + (used_ > 0 ? 1 : 0), ',');
                text_ += field;
                used_ = col + 1;
                if (text_.size() >= OUT_BLOCK) write_out();
                return true;
            });
        if (err != 0) fail_file(run_, ERR_SYSTEM, "cell spool in " + records_.folder(), err);
        end_line();
        write_out();
    }

private:
    // The decimals a number's value was written with: those of its format,
    // and two more for a percentage (whose value is a hundredth of them).
    static int decimals_of(uint8_t format) { return (format & 0x0F) + ((format & 0x70) == 0x30 ? 2 : 0); }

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

    // The line of the row being written is padded to the widest row's fields.
    void end_line() {
        if (line_row_ < 0) return;
        text_.append(widest_ - used_, ',');
        text_ += "\r\n";
        used_ = 0;
        next_row_ = line_row_ + 1;
        line_row_ = -1;
    }

    void write_out() {
        write_bytes(run_, out_, text_.data(), text_.size(), out_name_);
        text_.clear();
    }

    run_state& run_;
    FILE* out_;
    std::string out_name_;
    bool safe_;
    cell_records records_;
    std::string quoted_;
    int32_t row_ = 0;
    size_t widest_ = 0;
    // Writing the lines out: the row of the line being written (-1 between
    // lines), its fields so far, the next row without a line yet.
    std::string text_;
    std::string empty_line_;
    int32_t line_row_ = -1;
    size_t used_ = 0;
    int32_t next_row_ = 0;
};

}  // namespace

std::unique_ptr<cell_sink> make_csv_sink(const sink_setup& setup) {
    return std::make_unique<csv_sink>(setup);
}

}  // namespace qx2wk1::detail
