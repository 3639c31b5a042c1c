// The CSV sink: RFC 4180 (comma separated, CRLF line ends, fields with a
// comma, quote, CR or LF quoted, quotes doubled), UTF-8 without a byte-order
// mark. Every line has as many fields as the widest row, which is known only
// at the end: each row goes to a spool file as it is finished, and the lines
// are written out, padded, when the sheet is done.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/services.h"
#include "writer/sinks/text.h"
#include "writer/writer.h"

namespace {

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

// A row in the spool: its index, its field count, the length of its line.
struct row_header {
    int32_t row;
    uint32_t fields;
    uint32_t length;
};

class csv_sink final : public cell_sink {
public:
    explicit csv_sink(writer_ctx& cv) : spool_(wk_nameless_stream(cv)) {}

    void put(writer_ctx& cv, const sheet_cell& cell) override {
        if (cell.row < row_) report_error(cv, SEV_FATAL, "csv_sink", ERR_SYSTEM);
        if (cell.row != row_) end_row(cv);
        row_ = cell.row;
        const auto col = static_cast<size_t>(cell.col);
        // The row's fields keep their storage from row to row.
        if (fields_.size() <= col) fields_.resize(col + 1);
        for (; used_ <= col; used_++) fields_[used_].clear();
        std::string& field = fields_[col];
        field.clear();
        if (cell.kind == cell_kind::label) {
            append_label_utf8(field, cell.label + cell.prefix_len, cell.label_len - cell.prefix_len, false);
            if (field.find_first_of(",\"\r\n") != std::string::npos) quote(field);
        } else {
            // The shortest text that reads back to the same value.
            char buf[64];
            auto r = cell.kind == cell_kind::number ? std::to_chars(buf, buf + sizeof buf, cell.dvalue)
                                                    : std::to_chars(buf, buf + sizeof buf, cell.ivalue);
            field.assign(buf, r.ptr);
        }
    }

    void finish(writer_ctx& cv) override {
        end_row(cv);
        if (std::fflush(spool_.get()) != 0 || std::fseek(spool_.get(), 0, SEEK_SET) != 0)
            report_error(cv, SEV_FATAL, "csv_sink", ERR_SYSTEM);
        FILE* out = cv.doc_state->out_file;
        std::string line;
        int32_t next = 0;
        row_header h;
        // Rows without cells are lines of empty fields.
        const std::string empty_line = widest_ > 0 ? std::string(widest_ - 1, ',') + "\r\n" : "";
        while (std::fread(&h, sizeof h, 1, spool_.get()) == 1) {
            check_stop(cv);
            line.resize(h.length);
            if (h.length > 0 && std::fread(line.data(), 1, h.length, spool_.get()) != h.length)
                report_error(cv, SEV_FATAL, "csv_sink", ERR_SYSTEM);
            for (; next < h.row; next++) tr_fwrite(cv, out, empty_line.data(), empty_line.size());
            line.append(widest_ - h.fields, ',');
            line += "\r\n";
            tr_fwrite(cv, out, line.data(), line.size());
            next = h.row + 1;
        }
        if (std::ferror(spool_.get())) report_error(cv, SEV_FATAL, "csv_sink", ERR_SYSTEM);
    }

private:
    // Puts the field in quotes, its quotes doubled.
    void quote(std::string& field) {
        text_.assign(1, '"');
        for (char c : field) {
            if (c == '"') text_.push_back('"');
            text_.push_back(c);
        }
        text_.push_back('"');
        field.swap(text_);
    }

    // The row being filled goes to the spool as one line.
    void end_row(writer_ctx& cv) {
        if (used_ == 0) return;
        std::string& line = text_;
        line.clear();
        for (size_t i = 0; i < used_; i++) {
            if (i > 0) line.push_back(',');
            line += fields_[i];
        }
        const row_header h{row_, static_cast<uint32_t>(used_), static_cast<uint32_t>(line.size())};
        if (std::fwrite(&h, sizeof h, 1, spool_.get()) != 1 ||
            (!line.empty() && std::fwrite(line.data(), 1, line.size(), spool_.get()) != line.size()))
            report_error(cv, SEV_FATAL, "csv_sink", ERR_SYSTEM);
        if (used_ > widest_) widest_ = used_;
        used_ = 0;
    }

    std::unique_ptr<FILE, file_closer> spool_;
    std::vector<std::string> fields_;  // the row being filled, by column
    size_t used_ = 0;                  // its fields so far
    std::string text_;
    int32_t row_ = 0;
    size_t widest_ = 0;
};

}  // namespace

std::unique_ptr<cell_sink> make_csv_sink(writer_ctx& cv) { return std::make_unique<csv_sink>(cv); }
