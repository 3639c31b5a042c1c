// The spools of the XLSX and CSV sinks. A spool keeps what a sink writes
// while the document is read, in a buffer of up to 1 MiB that goes to a
// private nameless file whenever it is full, and gives it back at the end;
// while all of it still fits the buffer, it never reaches the file.
//
// cell_records, over a spool, holds the cells of a sheet and gives them back
// row by row, each row's cells in column order, in memory that does not grow
// with the sheet: the XLSX sink writes its sheet from it. A row whose cells
// came in column order is read straight through; only a row that did not is
// put in order, through an index of its cells.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/services.h"
#include "writer/sink.h"

namespace qx2wk1::detail {

// Bytes from the C allocator, which can grow a block in place (realloc):
// memory that grows by copying would touch twice the pages.
struct free_bytes {
    void operator()(char* p) const { std::free(p); }
};
using byte_buffer = std::unique_ptr<char[], free_bytes>;
// The buffer grown (or made, from null) to room for n bytes, its bytes kept;
// std::bad_alloc when there is no memory for it.
void grow_bytes(byte_buffer& buffer, size_t n);

// Reads a spool back a block at a time, from its file or, when it never
// reached one, from its buffer.
class spool_reader {
public:
    // Over the spool's file, from its start.
    explicit spool_reader(FILE* in);
    // Over bytes in memory, which must outlive the reader.
    explicit spool_reader(std::string_view bytes);

    // Reads n bytes into out: the count read (short at the end of the
    // spool), or -1 with the errno of a read that failed in error.
    ptrdiff_t read(void* out, size_t n);
    // Takes n bytes in place when the block holds them: a view of them, valid
    // until the next read, or null.
    const char* take(size_t n) {
        if (len_ - pos_ < n) return nullptr;
        const char* at = block_ + pos_;
        pos_ += n;
        return at;
    }
    // Where the next byte read lies in the spool.
    off_t tell() const { return start_ + static_cast<off_t>(pos_); }
    // Goes to a place in the spool: 0, or the errno.
    int seek(off_t at);

    // Reads a head of n bytes into out: 1, 0 at the end of the spool, or
    // minus the errno of a read that failed (EIO for a head cut short).
    int read_head(void* out, size_t n);
    // Reads the n bytes that follow a head into view (in place when the
    // block holds them, else through bytes): 0, or the errno.
    int read_bytes(size_t n, std::string& bytes, std::string_view& view);

    int error = 0;  // the errno of the read that failed

private:
    FILE* in_ = nullptr;  // null for bytes in memory
    std::unique_ptr<char[]> own_;
    const char* block_ = nullptr;
    off_t start_ = 0;  // the place of the block's first byte in the spool
    size_t pos_ = 0;
    size_t len_ = 0;
};

// Records put together in memory, in a buffer that starts at FIRST_ROOM
// and grows in place, to twice its room within MEMORY_MOST (more only for a
// record that does not fit then); its pages are touched only as records
// fill them. Its owner empties it into a file once it is full.
class record_buffer {
public:
    static constexpr size_t FIRST_ROOM = 64 * 1024;
    static constexpr size_t MEMORY_MOST = 1024 * 1024;

    record_buffer() { grow(FIRST_ROOM); }

    // room(n) gives the place of n more bytes at the end of the buffer,
    // used(end) keeps those written up to end; take(n) does both.
    char* room(size_t n) {
        if (size_ + n > capacity_) grow(size_ + n);
        return buffer_.get() + size_;
    }
    void used(const char* end) { size_ = static_cast<size_t>(end - buffer_.get()); }
    char* take(size_t n) {
        char* at = room(n);
        size_ += n;
        return at;
    }
    void append(const void* bytes, size_t n) { std::memcpy(take(n), bytes, n); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    char* data() { return buffer_.get(); }
    bool full() const { return size_ >= MEMORY_MOST; }
    void clear() { size_ = 0; }
    // Frees the memory, and is empty.
    void drop() {
        buffer_.reset();
        size_ = capacity_ = 0;
    }
    // Gives the memory away, with its capacity, and is empty.
    byte_buffer release(size_t& capacity) {
        capacity = capacity_;
        size_ = capacity_ = 0;
        return std::move(buffer_);
    }

private:
    void grow(size_t n);

    byte_buffer buffer_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class record_spool {
public:
    // The spool's file is a nameless one in the folder, made now, so that a
    // folder that cannot hold it fails the run from the start.
    record_spool(run_state& run, const std::string& folder);

    // Where records are added (see record_buffer); once it is full, spill()
    // puts what it holds into the file.
    char* room(size_t n) { return buffer_.room(n); }
    void used(const char* end) { buffer_.used(end); }
    void append(const void* bytes, size_t n) { buffer_.append(bytes, n); }
    size_t size() const { return buffer_.size(); }
    char* data() { return buffer_.data(); }
    bool full() const { return buffer_.full(); }
    void spill();
    // Ends the adding; then reader() gives the spool back from its start,
    // from the buffer if nothing went to the file.
    void end();
    spool_reader reader();
    // Once ended with all of it in the file, the buffer is idle: gives it
    // away, with its capacity, for other use (null while it holds the spool).
    byte_buffer take_buffer(size_t& capacity);

    const std::string& folder() const { return folder_; }

private:
    run_state& run_;
    std::string folder_;
    unique_file file_;
    record_buffer buffer_;
    bool spilled_ = false;  // whether the file holds any of it
};

// A cell's record: its place, kind and format, and the size of the bytes
// that follow it in the spool (a label's text).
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
    cell_records(run_state& run, const std::string& folder) : spool_(run, folder) {}

    // Adds a cell. Cells come row by row; within a row, in any order.
    void add(const cell_record& head, std::string_view bytes);
    // Ends the adding.
    void end() { spool_.end(); }

    // Reads the cells back from the start: each row in order, its cells in
    // column order, a later cell of a column in place of an earlier one;
    // each returns false to stop. 0, or the errno of a read that failed (EIO
    // for a spool cut short).
    using visit = std::function<bool(const cell_record&, std::string_view)>;
    int replay(const visit& each);

    const std::string& folder() const { return spool_.folder(); }

private:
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

    record_spool spool_;
    int32_t row_ = -1;
    int32_t last_col_ = -1;
    std::vector<int32_t> unordered_;  // rows whose cells did not come in column order, ascending
};

}  // namespace qx2wk1::detail
