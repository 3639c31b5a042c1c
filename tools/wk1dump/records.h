// The record layer of wk1dump: reads a WK1 or WKS file record by record,
// checks each record's body against its kind, and describes records for the
// record listing. The views (listing, grid, JSON) all read a file through a
// reader, so they agree on what a malformed file is, and none of them holds
// more than one record of the file at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace wk1 {

using bytes = std::vector<unsigned char>;

namespace op {
constexpr uint16_t bof = 0x0000, eof = 0x0001, range = 0x0006, window1 = 0x0007, colw1 = 0x0008,
                   blank = 0x000C, integer = 0x000D, number = 0x000E, label = 0x000F, formula = 0x0010,
                   string = 0x0033, hidcol = 0x0064;
}

// The worksheet's last column and row, 0-based.
constexpr unsigned max_col = 255;   // IV
constexpr unsigned max_row = 8191;  // row 8192 as shown

// BOF versions: the older WKS release and WK1.
constexpr unsigned version_wks = 0x0404, version_wk1 = 0x0406;

// The most bytes a file is read to. A worksheet has 256 columns and 8192
// rows, 2097152 cells; 256 MiB is 128 bytes for each of them, more than any
// worksheet needs, and bounds the time and the memory that a file, or an
// endless stream, can take.
constexpr size_t max_file_bytes = size_t{256} << 20;

// Little-endian fields.
unsigned word_at(const bytes& b, size_t at);
int sword_at(const bytes& b, size_t at);
double double_at(const bytes& b, size_t at);

struct record {
    size_t offset = 0;  // of the record header in the file
    uint16_t opcode = 0;
    bytes body;
};

enum class fault_kind {
    none,
    malformed,   // truncated, or a record that does not suit its kind
    too_large,   // past max_file_bytes
    unreadable,  // a read error; `error` holds its errno
};

struct fault_info {
    fault_kind kind = fault_kind::none;
    size_t offset = 0;   // where the first bad record starts
    std::string reason;  // "record body cut off (13 bytes announced, 9 left)"
    int error = 0;
    bool empty() const { return kind == fault_kind::none; }
};

// Where a reader's bytes come from.
class byte_source {
public:
    virtual ~byte_source() = default;
    // Reads up to `size` bytes: how many were read, 0 at the end, -1 on a
    // read error with errno set.
    virtual long read(unsigned char* to, size_t size) = 0;
    // The number of bytes, when known before reading (a regular file).
    virtual std::optional<uint64_t> size() const { return std::nullopt; }
};

class memory_source final : public byte_source {
public:
    memory_source(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    long read(unsigned char* to, size_t size) override;
    std::optional<uint64_t> size() const override { return size_; }

private:
    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
};

// Reads records one by one. A file is well formed when it starts with BOF,
// every record fits in the file and suits its kind, and it ends with EOF.
class reader {
public:
    explicit reader(byte_source& source) : source_(source) {}
    // The next record, checked; false at the end of a well-formed file or at
    // the first fault, which fault() then describes.
    bool next(record& r);
    const fault_info& fault() const { return fault_; }
    unsigned version() const { return version_; }  // the BOF's, 0 before it
    size_t records_read() const { return count_; }

private:
    size_t take(unsigned char* to, size_t size);  // from the buffer; short at the end or an error
    bool stop(fault_kind kind, size_t offset, std::string reason, int error = 0);

    byte_source& source_;
    bytes buffer_;
    size_t buffer_at_ = 0, buffer_end_ = 0;
    int read_error_ = 0;
    size_t offset_ = 0, count_ = 0;
    unsigned version_ = 0;
    bool seen_eof_ = false, done_ = false;
    fault_info fault_;
};

// The record's name ("LABEL"), or op_0xNNNN for a kind this tool does not know.
std::string record_name(uint16_t opcode);

// The decoded fields of a checked record, as the listing shows them; the
// BOF version places a formula's relative references.
std::string describe(const record& r, unsigned version);

// One line of the record listing: offset, name, length, fields.
void write_listing_line(std::ostream& out, const record& r, unsigned version);

// A whole file image read at once, for the fuzz targets.
struct scan_result {
    std::vector<record> records;  // the well-formed records before any fault
    std::string fault;            // empty for a well-formed file
    size_t fault_offset = 0;      // where the first bad record starts
};
scan_result scan(const bytes& file);
std::string listing_view(const scan_result& scan);

}  // namespace wk1
