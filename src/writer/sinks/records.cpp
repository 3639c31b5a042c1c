#include "writer/sinks/records.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace qx2wk1::detail {

namespace {

// The spool's file read back a block at a time: most records are a few
// dozen bytes, which one call of the stream's reading each would cost more
// than taking them out of a block.
constexpr size_t READ_BLOCK = 16 * 1024;

}  // namespace

spool_reader::spool_reader(FILE* in) : in_(in), own_(std::make_unique_for_overwrite<char[]>(READ_BLOCK)) {
    block_ = own_.get();
    if (fseeko(in_, 0, SEEK_SET) != 0) error = errno;
}

spool_reader::spool_reader(std::string_view bytes) : block_(bytes.data()), len_(bytes.size()) {}

ptrdiff_t spool_reader::read(void* out, size_t n) {
    auto* to = static_cast<char*>(out);
    size_t got = 0;
    while (got < n) {
        if (pos_ == len_) {
            if (in_ == nullptr) break;
            start_ += static_cast<off_t>(len_);
            pos_ = 0;
            len_ = fread_unlocked(own_.get(), 1, READ_BLOCK, in_);
            if (len_ == 0) {
                if (std::ferror(in_)) {
                    error = errno;
                    return -1;
                }
                break;
            }
        }
        const size_t take = std::min(n - got, len_ - pos_);
        std::memcpy(to + got, block_ + pos_, take);
        pos_ += take;
        got += take;
    }
    return static_cast<ptrdiff_t>(got);
}

int spool_reader::seek(off_t at) {
    if (at >= start_ && at <= start_ + static_cast<off_t>(len_)) {
        pos_ = static_cast<size_t>(at - start_);
        return 0;
    }
    if (in_ == nullptr) return EIO;
    if (fseeko(in_, at, SEEK_SET) != 0) return errno;
    start_ = at;
    pos_ = len_ = 0;
    return 0;
}

int spool_reader::read_head(void* out, size_t n) {
    if (const char* at = take(n); at != nullptr) {
        std::memcpy(out, at, n);
        return 1;
    }
    const ptrdiff_t got = read(out, n);
    if (got == static_cast<ptrdiff_t>(n)) return 1;
    if (got < 0) return -(error != 0 ? error : EIO);
    return got == 0 ? 0 : -EIO;
}

int spool_reader::read_bytes(size_t n, std::string& bytes, std::string_view& view) {
    if (const char* at = take(n); at != nullptr) {
        view = std::string_view(at, n);
        return 0;
    }
    bytes.resize(n);
    view = bytes;
    const ptrdiff_t got = read(bytes.data(), n);
    if (got == static_cast<ptrdiff_t>(n)) return 0;
    return got < 0 && error != 0 ? error : EIO;
}

void grow_bytes(byte_buffer& buffer, size_t n) {
    void* p = std::realloc(buffer.get(), n);
    if (p == nullptr) throw std::bad_alloc();
    (void)buffer.release();
    buffer.reset(static_cast<char*>(p));
}

void record_buffer::grow(size_t n) {
    const size_t capacity = std::max(n, std::min(2 * capacity_, MEMORY_MOST + FIRST_ROOM));
    grow_bytes(buffer_, capacity);
    capacity_ = capacity;
}

record_spool::record_spool(run_state& run, const std::string& folder)
    : run_(run), folder_(folder.empty() ? "/tmp" : folder), file_(nameless_stream(run, folder_)) {}

void record_spool::spill() {
    // Straight to the descriptor, a block in one write: the stream is only
    // read, from its start, once the spool has ended.
    const size_t n = buffer_.size();
    if (n > 0 && write_fully(fileno(file_.get()), buffer_.data(), n) != n) {
        const int err = errno;
        fail_file(run_, ERR_SYSTEM, "cell spool in " + folder_, err);
    }
    buffer_.clear();
    spilled_ = true;
}

void record_spool::end() {
    if (spilled_) spill();
}

spool_reader record_spool::reader() {
    return spilled_ ? spool_reader(file_.get())
                    : spool_reader(std::string_view(buffer_.data(), buffer_.size()));
}

byte_buffer record_spool::take_buffer(size_t& capacity) {
    if (!spilled_ || buffer_.size() > 0) return nullptr;
    return buffer_.release(capacity);
}

namespace {

// A cell of a row that is put in order: its column, its place among the
// row's records, and where its record begins.
struct indexed_cell {
    int32_t col;
    size_t seq;
    off_t offset;
};

}  // namespace

void cell_records::add(const cell_record& head, std::string_view bytes) {
    note_order(head);
    cell_record r = head;
    r.size = static_cast<uint32_t>(bytes.size());
    r.reserved = 0;
    spool_.append(&r, sizeof r);
    spool_.append(bytes.data(), bytes.size());
    if (spool_.full()) spool_.spill();
}

bool cell_records::unordered(int32_t row) const {
    return std::binary_search(unordered_.begin(), unordered_.end(), row);
}

int cell_records::replay(const visit& each) {
    spool_reader in = spool_.reader();
    if (in.error != 0) return in.error;
    cell_record r;
    std::string bytes;
    std::string_view view;
    int got = in.read_head(&r, sizeof r);
    while (got > 0) {
        if (!unordered(r.row)) {
            if (int err = in.read_bytes(r.size, bytes, view); err != 0) return err;
            if (!each(r, view)) return 0;
            got = in.read_head(&r, sizeof r);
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
            got = in.read_head(&r, sizeof r);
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
            if (int h = in.read_head(&c, sizeof c); h <= 0) return h < 0 ? -h : EIO;
            if (int err = in.read_bytes(c.size, bytes, view); err != 0) return err;
            if (!each(c, view)) return 0;
        }
        if (int err = in.seek(resume); err != 0) return err;
        got = in.read_head(&r, sizeof r);
    }
    return got < 0 ? -got : 0;
}

}  // namespace qx2wk1::detail
