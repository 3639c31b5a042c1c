// The record layer of wk1dump: splits a WK1 file into its records, checks
// each record's body against its kind, and describes records for the record
// listing. The views (listing, grid, JSON) all read a file through scan(), so
// they agree on what a malformed file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wk1 {

using bytes = std::vector<unsigned char>;

namespace op {
constexpr uint16_t bof = 0x0000, eof = 0x0001, range = 0x0006, window1 = 0x0007, colw1 = 0x0008,
                   blank = 0x000C, integer = 0x000D, number = 0x000E, label = 0x000F, formula = 0x0010,
                   hidcol = 0x0064;
}

// Little-endian fields.
unsigned word_at(const bytes& b, size_t at);
int sword_at(const bytes& b, size_t at);
double double_at(const bytes& b, size_t at);

struct record {
    size_t offset;  // of the record header in the file
    uint16_t opcode;
    bytes body;
    std::string fields;  // the decoded body as the listing shows it
};

struct scan_result {
    std::vector<record> records;  // the well-formed records before any fault
    std::string fault;            // empty for a well-formed file
    size_t fault_offset = 0;      // where the first bad record starts
};

// Reads a whole file image. A file is well formed when it starts with BOF,
// every record fits in the file and suits its kind, and it ends with EOF.
scan_result scan(const bytes& file);

// The record's name ("LABEL"), or op_0xNNNN for a kind this tool does not know.
std::string record_name(uint16_t opcode);

// The record listing, a line per record: offset, name, length, fields.
std::string listing_view(const scan_result& scan);

}  // namespace wk1
