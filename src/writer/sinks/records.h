// The cells of a sheet, kept in a private spool file while the document is
// read and given back at the end row by row, each row's cells in column
// order, in memory that does not grow with the sheet: the XLSX and CSV sinks
// write their sheets from it. A row whose cells came in column order is read
// straight through; only a row that did not is put in order, through an
// index of its cells.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/services.h"
#include "writer/sink.h"

namespace qx2wk1::detail {

// A cell's record: its place, kind and format, and the size of the bytes
// that follow it in the spool (a label's text, a CSV field).
struct cell_record {
    int32_t row = 0;
    int32_t col = 0;
    uint32_t size = 0;
    cell_kind kind = cell_kind::label;
    uint8_t format = 0;
    uint8_t align = 0;  // a label's alignment (label_align)
    uint8_t reserved = 0;
    double value = 0;  // a number's value
};
// Written as it is: no padding byte goes to the spool unset.
static_assert(sizeof(cell_record) == 24);

class cell_records {
public:
    // The spool goes to a nameless file in the folder.
    cell_records(run_state& run, const std::string& folder);

    // Adds a cell. Cells come row by row; within a row, in any order.
    void add(const cell_record& head, std::string_view bytes);
    // Adds a cell whose bytes fill(out, start) appends to out, the spool's
    // buffer, where they begin at start: they go in without a copy of their
    // own.
    template <class Fill>
    void add_filled(const cell_record& head, Fill&& fill) {
        note_order(head);
        const size_t at = buffer_.size();
        buffer_.append(reinterpret_cast<const char*>(&head), sizeof head);
        fill(buffer_, at + sizeof head);
        cell_record r = head;
        r.size = static_cast<uint32_t>(buffer_.size() - at - sizeof head);
        r.reserved = 0;
        std::memcpy(buffer_.data() + at, &r, sizeof r);
        if (buffer_.size() >= SPOOL_BLOCK) flush();
    }
    // Puts what is buffered into the spool file.
    void flush();

    // Reads the spool back from its start through the stream given (the
    // spool's own, or another one on its file): each row in order, its cells
    // in column order, a later cell of a column in place of an earlier one;
    // each returns false to stop. 0, or the errno of a read that failed (EIO
    // for a spool cut short).
    using visit = std::function<bool(const cell_record&, std::string_view)>;
    int replay(FILE* in, const visit& each) const;

    FILE* stream() const { return spool_.get(); }
    const std::string& folder() const { return folder_; }

private:
    // Records are gathered in memory and go to the spool a block at a time.
    static constexpr size_t SPOOL_BLOCK = 64 * 1024;

    bool unordered(int32_t row) const;
    // Keeps track of the rows whose cells do not come in column order.
    void note_order(const cell_record& head) {
        if (head.row != row_) {
            row_ = head.row;
            last_col_ = head.col;
        } else if (head.col > last_col_) {
            last_col_ = head.col;
        } else if (unordered_.empty() || unordered_.back() != head.row) {
            unordered_.push_back(head.row);
        }
    }

    run_state& run_;
    std::string folder_;
    unique_file spool_;
    std::string buffer_;
    int32_t row_ = -1;
    int32_t last_col_ = -1;
    std::vector<int32_t> unordered_;  // rows whose cells did not come in column order, ascending
};

}  // namespace qx2wk1::detail
