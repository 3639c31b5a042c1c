#include "writer/sinks/records.h"

#include <algorithm>
#include <cerrno>

namespace qx2wk1::detail {

namespace {

// Records are gathered in memory and go to the spool a block at a time.
constexpr size_t SPOOL_BLOCK = 64 * 1024;

// Reads a record's head: 1, 0 at the end of the spool, or minus the errno of
// a read that failed (EIO for a record cut short).
int read_head(FILE* in, cell_record& r) {
    const size_t got = fread_unlocked(&r, 1, sizeof r, in);
    if (got == sizeof r) return 1;
    if (std::ferror(in)) return -(errno != 0 ? errno : EIO);
    return got == 0 ? 0 : -EIO;
}

// Reads the bytes that follow a record's head: 0, or the errno.
int read_bytes(FILE* in, uint32_t size, std::string& bytes) {
    bytes.resize(size);
    if (size == 0 || fread_unlocked(bytes.data(), 1, size, in) == size) return 0;
    return std::ferror(in) && errno != 0 ? errno : EIO;
}

// A cell of a row that is put in order: its column, its place among the
// row's records, and where its record begins.
struct indexed_cell {
    int32_t col;
    size_t seq;
    off_t offset;
};

}  // namespace

cell_records::cell_records(run_state& run, const std::string& folder)
    : run_(run), folder_(folder.empty() ? "/tmp" : folder), spool_(nameless_stream(run, folder_)) {
    buffer_.reserve(SPOOL_BLOCK + 512);
}

void cell_records::add(const cell_record& head, std::string_view bytes) {
    cell_record r = head;
    r.size = static_cast<uint32_t>(bytes.size());
    r.reserved = 0;
    if (r.row != row_) {
        row_ = r.row;
        last_col_ = r.col;
    } else if (r.col > last_col_) {
        last_col_ = r.col;
    } else if (unordered_.empty() || unordered_.back() != r.row) {
        unordered_.push_back(r.row);
    }
    buffer_.append(reinterpret_cast<const char*>(&r), sizeof r);
    buffer_.append(bytes);
    if (buffer_.size() >= SPOOL_BLOCK) flush();
}

void cell_records::flush() {
    if (!buffer_.empty() &&
        fwrite_unlocked(buffer_.data(), 1, buffer_.size(), spool_.get()) != buffer_.size()) {
        const int err = errno;
        fail_file(run_, ERR_SYSTEM, "cell spool in " + folder_, err);
    }
    buffer_.clear();
    if (std::fflush(spool_.get()) != 0) {
        const int err = errno;
        fail_file(run_, ERR_SYSTEM, "cell spool in " + folder_, err);
    }
}

bool cell_records::unordered(int32_t row) const {
    return std::binary_search(unordered_.begin(), unordered_.end(), row);
}

int cell_records::replay(FILE* in, const visit& each) const {
    if (fseeko(in, 0, SEEK_SET) != 0) return errno;
    cell_record r;
    std::string bytes;
    int got = read_head(in, r);
    while (got > 0) {
        if (!unordered(r.row)) {
            if (int err = read_bytes(in, r.size, bytes); err != 0) return err;
            if (!each(r, bytes)) return 0;
            got = read_head(in, r);
            continue;
        }
        // The row's cells, indexed, then read again in column order.
        const int32_t row = r.row;
        std::vector<indexed_cell> index;
        off_t at = ftello(in) - static_cast<off_t>(sizeof r);
        do {
            index.push_back({r.col, index.size(), at});
            if (fseeko(in, r.size, SEEK_CUR) != 0) return errno;
            at = ftello(in);
            got = read_head(in, r);
        } while (got > 0 && r.row == row);
        if (got < 0) return -got;
        const off_t resume = at;
        std::sort(index.begin(), index.end(), [](const indexed_cell& a, const indexed_cell& b) {
            return a.col != b.col ? a.col < b.col : a.seq < b.seq;
        });
        for (size_t i = 0; i < index.size(); i++) {
            // Of the cells of one column, the last one given counts.
            if (i + 1 < index.size() && index[i + 1].col == index[i].col) continue;
            cell_record c;
            if (fseeko(in, index[i].offset, SEEK_SET) != 0) return errno;
            if (int h = read_head(in, c); h <= 0) return h < 0 ? -h : EIO;
            if (int err = read_bytes(in, c.size, bytes); err != 0) return err;
            if (!each(c, bytes)) return 0;
        }
        if (fseeko(in, resume, SEEK_SET) != 0) return errno;
        got = read_head(in, r);
    }
    return got < 0 ? -got : 0;
}

}  // namespace qx2wk1::detail
