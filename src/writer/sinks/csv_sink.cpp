// The CSV sink: RFC 4180 (comma separated, CRLF line ends, fields with a
// comma, quote, CR or LF quoted, quotes doubled), UTF-8 without a byte-order
// mark. Every line has as many fields as the widest row, which is known only
// at the end: each row goes to a spool file as it is finished, and the lines
// are written out, padded, when the sheet is done.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/services.h"
#include "writer/formats.h"
#include "writer/sink.h"
#include "writer/sinks/text.h"

namespace qx2wk1::detail {

namespace {

// A row in the spool: its index, its field count, the length of its line.
struct row_header {
    int32_t row;
    uint32_t fields;
    uint32_t length;
};

class csv_sink final : public cell_sink {
public:
    explicit csv_sink(const sink_setup& setup)
        : run_(setup.run),
          out_(setup.out),
          out_name_(setup.out_name),
          spool_dir_(setup.spool_dir.empty() ? "/tmp" : setup.spool_dir),
          spool_(nameless_stream(run_, spool_dir_)) {}

    void put(const sheet_cell& cell) override {
        if (cell.row < row_) fail(run_, ERR_SYSTEM);
        if (cell.row != row_) end_row();
        row_ = cell.row;
        const auto col = static_cast<size_t>(cell.col);
        // The row's fields keep their storage from row to row.
        if (fields_.size() <= col) fields_.resize(col + 1);
        for (; used_ <= col; used_++) fields_[used_].clear();
        std::string& field = fields_[col];
        field.clear();
        if (cell.kind == cell_kind::label) {
            body_.clear();
            cell.append_body(body_);
            append_label_utf8(field, reinterpret_cast<const unsigned char*>(body_.data()), body_.size(),
                              false);
            if (field.find_first_of(",\"\r\n") != std::string::npos) quote(field);
        } else {
            // The shortest text that reads back to the same value.
            char buf[64];
            auto r = cell.kind == cell_kind::number ? std::to_chars(buf, buf + sizeof buf, cell.dvalue)
                                                    : std::to_chars(buf, buf + sizeof buf, cell.ivalue);
            field.assign(buf, r.ptr);
        }
    }

    void finish(const sheet_extent& /*extent*/) override {
        end_row();
        if (std::fflush(spool_.get()) != 0 || std::fseek(spool_.get(), 0, SEEK_SET) != 0) fail_spool();
        FILE* out = out_;
        std::string line;
        int32_t next = 0;
        row_header h;
        // Rows without cells are lines of empty fields.
        const std::string empty_line = widest_ > 0 ? std::string(widest_ - 1, ',') + "\r\n" : "";
        while (std::fread(&h, sizeof h, 1, spool_.get()) == 1) {
            check_stop(run_);
            line.resize(h.length);
            if (h.length > 0 && std::fread(line.data(), 1, h.length, spool_.get()) != h.length) fail_spool();
            for (; next < h.row; next++)
                write_bytes(run_, out, empty_line.data(), empty_line.size(), out_name_);
            line.append(widest_ - h.fields, ',');
            line += "\r\n";
            write_bytes(run_, out, line.data(), line.size(), out_name_);
            next = h.row + 1;
        }
        if (std::ferror(spool_.get())) fail_spool();
    }

private:
    // The spool could not be written or read back: its folder and the
    // system's reason.
    [[noreturn]] void fail_spool() {
        const int err = errno;
        fail_file(run_, ERR_SYSTEM, "cell spool in " + spool_dir_, err != 0 ? err : EIO);
    }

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
    void end_row() {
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
            fail_spool();
        if (used_ > widest_) widest_ = used_;
        used_ = 0;
    }

    run_state& run_;
    FILE* out_;
    std::string out_name_;
    std::string spool_dir_;
    unique_file spool_;
    std::string body_;
    std::vector<std::string> fields_;  // the row being filled, by column
    size_t used_ = 0;                  // its fields so far
    std::string text_;
    int32_t row_ = 0;
    size_t widest_ = 0;
};

}  // namespace

std::unique_ptr<cell_sink> make_csv_sink(const sink_setup& setup) {
    return std::make_unique<csv_sink>(setup);
}

}  // namespace qx2wk1::detail
