#include "writer/sinks/records.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace qx2wk1::detail {

namespace {

// The spool read back a block at a time: most records are a few dozen
// bytes, which one call of the stream's reading each would cost more than
// taking them out of a block.
constexpr size_t READ_BLOCK = 16 * 1024;
class spool_reader {
public:
    explicit spool_reader(FILE* in) : in_(in), block_(std::make_unique_for_overwrite<char[]>(READ_BLOCK)) {}

    // Reads n bytes into out: the count read (short at the end of the
    // spool), or -1 with the errno of a read that failed in error.
    ptrdiff_t read(void* out, size_t n) {
        auto* to = static_cast<char*>(out);
        size_t got = 0;
        while (got < n) {
            if (pos_ == len_) {
                start_ += static_cast<off_t>(len_);
                pos_ = 0;
                len_ = fread_unlocked(block_.get(), 1, READ_BLOCK, in_);
                if (len_ == 0) {
                    if (std::ferror(in_)) {
                        error = errno;
                        return -1;
                    }
                    break;
                }
            }
            const size_t take = std::min(n - got, len_ - pos_);
            std::memcpy(to + got, block_.get() + pos_, take);
            pos_ += take;
            got += take;
        }
        return static_cast<ptrdiff_t>(got);
    }
    // Takes n bytes in place when the block holds them: a view of them, valid
    // until the next read, or null.
    const char* take(size_t n) {
        if (len_ - pos_ < n) return nullptr;
        const char* at = block_.get() + pos_;
        pos_ += n;
        return at;
    }
    // Where the next byte read lies in the spool.
    off_t tell() const { return start_ + static_cast<off_t>(pos_); }
    // Goes to a place in the spool: 0, or the errno.
    int seek(off_t at) {
        if (at >= start_ && at <= start_ + static_cast<off_t>(len_)) {
            pos_ = static_cast<size_t>(at - start_);
            return 0;
        }
        if (fseeko(in_, at, SEEK_SET) != 0) return errno;
        start_ = at;
        pos_ = len_ = 0;
        return 0;
    }

    int error = 0;  // the errno of the read that failed

private:
    FILE* in_;
    std::unique_ptr<char[]> block_;
    off_t start_ = 0;  // the place of the block's first byte in the spool
    size_t pos_ = 0;
    size_t len_ = 0;
};

// Reads a record's head: 1, 0 at the end of the spool, or minus the errno of
// a read that failed (EIO for a record cut short).
int read_head(spool_reader& in, cell_record& r) {
    if (const char* at = in.take(sizeof r); at != nullptr) {
        std::memcpy(&r, at, sizeof r);
        return 1;
    }
    const ptrdiff_t got = in.read(&r, sizeof r);
    if (got == static_cast<ptrdiff_t>(sizeof r)) return 1;
    if (got < 0) return -(in.error != 0 ? in.error : EIO);
    return got == 0 ? 0 : -EIO;
}

// Reads the bytes that follow a record's head into view (in place when the
// block holds them, else through bytes): 0, or the errno.
int read_bytes(spool_reader& in, uint32_t size, std::string& bytes, std::string_view& view) {
    if (const char* at = in.take(size); at != nullptr) {
        view = std::string_view(at, size);
        return 0;
    }
    bytes.resize(size);
    view = bytes;
    const ptrdiff_t got = in.read(bytes.data(), size);
    if (got == static_cast<ptrdiff_t>(size)) return 0;
    return got < 0 && in.error != 0 ? in.error : EIO;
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
    add_filled(head, [bytes](std::string& out, size_t) { out.append(bytes); });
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

int cell_records::replay(FILE* stream, const visit& each) const {
    if (fseeko(stream, 0, SEEK_SET) != 0) return errno;
    spool_reader in(stream);
    cell_record r;
    std::string bytes;
    std::string_view view;
    int got = read_head(in, r);
    while (got > 0) {
        if (!unordered(r.row)) {
            if (int err = read_bytes(in, r.size, bytes, view); err != 0) return err;
            if (!each(r, view)) return 0;
            got = read_head(in, r);
            continue;
        }
        // The row's cells, indexed, then read again in column order.
        const int32_t row = r.row;
        std::vector<indexed_cell> index;
        off_t at = in.tell() - static_cast<off_t>(sizeof r);
        do {
            index.push_back({r.col, index.size(), at});
            if (int err = in.seek(in.tell() + static_cast<off_t>(r.size)); err != 0) return err;
            at = in.tell();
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
            if (int err = in.seek(index[i].offset); err != 0) return err;
            if (int h = read_head(in, c); h <= 0) return h < 0 ? -h : EIO;
            if (int err = read_bytes(in, c.size, bytes, view); err != 0) return err;
            if (!each(c, view)) return 0;
        }
        if (int err = in.seek(resume); err != 0) return err;
        got = read_head(in, r);
    }
    return got < 0 ? -got : 0;
}

}  // namespace qx2wk1::detail
