// The WK1 sink: cell records are put together in memory while the document
// is read, and pass through a private spool file when there are many; at
// the end the header (whose extent and column widths are only known then) is
// written to the output, followed by the cells and the end record.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/services.h"
#include "writer/formats.h"
#include "writer/sink.h"
#include "writer/sinks/records.h"

namespace qx2wk1::detail {

namespace {

constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

// Little-endian words and doubles, as the format stores them: one store
// each on a little-endian machine.
inline void put_le16(unsigned char* p, int w) {
    const auto v = static_cast<uint16_t>(w);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        p[0] = static_cast<unsigned char>(v & 0xFF);
        p[1] = static_cast<unsigned char>(v >> 8);
    }
}
inline void put_le64(unsigned char* p, double d) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof d);
    std::memcpy(&bits, &d, sizeof bits);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>((bits >> (8 * k)) & 0xFF);
    }
}

// Record bytes put together in memory.
struct record_bytes {
    std::string bytes;
    void byte(int b) { bytes.push_back(static_cast<char>(b & 0xFF)); }
    void word(int w) {
        const auto v = static_cast<uint16_t>(w);
        byte(v & 0xFF);
        byte(v >> 8);
    }
    void words(std::initializer_list<int> ws) {
        for (int w : ws) word(w);
    }
    void zeros(int n) { bytes.append(static_cast<size_t>(n), '\0'); }
    // Undefined ranges: start column 0xFFFF, row 0, end column 0xFFFF, row 0.
    void empty_ranges(int n) {
        for (int k = 0; k < n; k++) words({0xFFFF, 0, 0xFFFF, 0});
    }
    void raw(const unsigned char* p, size_t n) { bytes.append(reinterpret_cast<const char*>(p), n); }
};

// What the header records are made of.
struct header_facts {
    int16_t last_col;
    int16_t last_row;
    const sheet_extent& extent;
};

// The header: one row per record, in file order, each with its body. Records
// marked per_column are written once for every column of the sheet.
struct header_record {
    const char* name;
    uint16_t opcode;
    bool per_column;
    void (*body)(record_bytes& r, const header_facts& h, int col);
};

const unsigned char GRAPH_TYPES[9] = {0x04, 0x00, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03};
const unsigned char GRAPH_TAIL[6] = {0x71, 0x71, 0x01, 0x00, 0x00, 0x00};

// clang-format off
const std::array<header_record, 32> HEADER = {{
    {"BOF",          0x0000, false, [](record_bytes& r, const header_facts&, int) { r.word(0x0406); }},
    {"RANGE",        0x0006, false, [](record_bytes& r, const header_facts& h, int) { r.words({0, 0, h.last_col, h.last_row}); }},
    {"CPI",          0x0096, false, [](record_bytes& r, const header_facts& h, int) {
         for (int c = 0; c <= h.last_col; ++c) r.words({c, 0, h.last_row});
     }},
    {"CALCCOUNT",    0x002F, false, [](record_bytes& r, const header_facts&, int) { r.byte(0x01); }},
    {"CALCMODE",     0x0002, false, [](record_bytes& r, const header_facts&, int) { r.byte(0xFF); }},
    {"CALCORDER",    0x0003, false, [](record_bytes& r, const header_facts&, int) { r.byte(0x00); }},
    {"SPLIT",        0x0004, false, [](record_bytes& r, const header_facts&, int) { r.byte(0x00); }},
    {"SYNC",         0x0005, false, [](record_bytes& r, const header_facts&, int) { r.byte(0xFF); }},
    {"WINDOW1",      0x0007, false, [](record_bytes& r, const header_facts&, int) {
         r.words({0, 0});
         r.byte(0x71);
         r.byte(0x00);
         r.words({9, 8, 20, 0, 0, 0, 0, 0, 0, 4, 4, 72, 0});
     }},
    {"COLW1",        0x0008, true,  [](record_bytes& r, const header_facts& h, int c) {
         r.word(c);
         r.byte(h.extent.widths[static_cast<size_t>(c)]);
     }},
    {"HIDCOL",       0x0064, false, [](record_bytes& r, const header_facts&, int) { r.zeros(32); }},
    {"TABLE",        0x0018, false, [](record_bytes& r, const header_facts&, int) { r.byte(0); r.empty_ranges(3); }},
    {"QRANGE",       0x0019, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(3); r.byte(0); }},
    {"PRANGE",       0x001A, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(1); }},
    {"UNFORMATTED",  0x0030, false, [](record_bytes& r, const header_facts&, int) { r.byte(0); }},
    {"FRANGE",       0x001C, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(1); }},
    {"SRANGE",       0x001B, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(1); }},
    {"KRANGE",       0x001D, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(1); r.byte(0); }},
    {"KRANGE2",      0x0023, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(1); r.byte(0); }},
    {"RRANGES",      0x0067, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(3); r.byte(0); }},
    {"MATRIXRANGES", 0x0069, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(5); }},
    {"HRANGE",       0x0020, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(2); }},
    {"PARSERANGES",  0x0066, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(2); }},
    {"PROTEC",       0x0024, false, [](record_bytes& r, const header_facts&, int) { r.byte(0); }},
    {"FOOTER",       0x0025, false, [](record_bytes& r, const header_facts&, int) { r.zeros(242); }},
    {"HEADER",       0x0026, false, [](record_bytes& r, const header_facts&, int) { r.zeros(242); }},
    {"SETUP",        0x0027, false, [](record_bytes& r, const header_facts&, int) { r.zeros(40); }},
    {"MARGINS",      0x0028, false, [](record_bytes& r, const header_facts&, int) { r.words({4, 76, 66, 2, 2}); }},
    {"LABELFMT",     0x0029, false, [](record_bytes& r, const header_facts&, int) { r.byte(0x27); }},
    {"TITLES",       0x002A, false, [](record_bytes& r, const header_facts&, int) { r.empty_ranges(2); }},
    {"GRAPH",        0x002D, false, [](record_bytes& r, const header_facts&, int) {
         r.empty_ranges(13);
         r.raw(GRAPH_TYPES, sizeof GRAPH_TYPES);
         r.zeros(320);
         r.raw(GRAPH_TAIL, sizeof GRAPH_TAIL);
     }},
    {"EOF",          0x0001, false, nullptr},  // written after the cells
}};
// clang-format on

// The header's records, each with its opcode and length in front.
std::string header_bytes(const header_facts& facts) {
    record_bytes out;
    record_bytes body;
    for (const header_record& rec : HEADER) {
        if (rec.body == nullptr) continue;
        const int times = rec.per_column ? facts.last_col + 1 : 1;
        for (int c = 0; c < times; c++) {
            body.bytes.clear();
            rec.body(body, facts, c);
            out.word(rec.opcode);
            out.word(static_cast<int>(body.bytes.size()));
            out.bytes += body.bytes;
        }
    }
    return std::move(out.bytes);
}

class wk1_sink final : public cell_sink {
public:
    explicit wk1_sink(const sink_setup& setup)
        : run_(setup.run),
          out_(setup.out),
          out_name_(setup.out_name),
          spool_dir_(setup.spool_dir.empty() ? "/tmp" : setup.spool_dir),
          spool_(spool_stream(setup.run, spool_dir_)) {}

    void put(const sheet_cell& cell) override {
        switch (cell.kind) {
            case cell_kind::number: {
                put_le64(begin(0x000E, 13, cell, 8), cell.dvalue);
                break;
            }
            case cell_kind::integer: {
                put_le16(begin(0x000D, 7, cell, 2), cell.ivalue);
                break;
            }
            case cell_kind::label: {
                // The record length is a 16-bit word, as the format has it.
                const size_t bytes = cell.prefix.size() + cell.body_size();
                auto* r =
                    reinterpret_cast<char*>(begin(0x000F, i16(static_cast<int>(bytes) + 6), cell, bytes + 1));
                std::memcpy(r, cell.prefix.data(), cell.prefix.size());
                r += cell.prefix.size();
                if (cell.lead_char >= 0) {
                    *r++ = static_cast<char>(cell.lead_char);
                    *r++ = ' ';
                } else if (cell.lead_spaces > 0) {
                    std::memset(r, ' ', static_cast<size_t>(cell.lead_spaces));
                    r += cell.lead_spaces;
                }
                std::memcpy(r, cell.text.data(), cell.text.size());
                r[cell.text.size()] = '\0';
                break;
            }
        }
    }

    void finish(const sheet_extent& extent) override {
        word(0x0001);  // the end record
        word(0x0000);
        // Records that never went to the spool go from memory to the output.
        const bool in_memory = !spooled_;
        if (!in_memory) spill();
        const header_facts facts{last_col(extent), last_row(extent), extent};
        const std::string header = header_bytes(facts);
        write_bytes(run_, out_, header.data(), header.size(), out_name_);
        if (in_memory) {
            write_bytes(run_, out_, records_.data(), records_.size(), out_name_);
        } else {
            // Every cell must reach the output: a spool that cannot be read
            // back ends the run. The idle buffer carries the copy.
            copy_stream(run_, spool_.get(), out_, out_name_, {records_.data(), records_.capacity()});
        }
        // The memory goes back now, while its pages are fresh in the cache,
        // not after the output has waited for the disk.
        records_.drop();
        FILE* f = spool_.release();
        close_file(run_, f);
    }

private:
    void word(int w) { put_le16(reserve(2), w); }
    // Room for n more bytes of records. Records are put together in memory
    // (so that a sheet of up to 1 MiB of them goes to the output in one
    // write); the spool takes them whenever the memory is full.
    unsigned char* reserve(size_t n) {
        if (records_.full()) spill();
        return reinterpret_cast<unsigned char*>(records_.take(n));
    }
    // Opcode, length, format, column and row: the part every cell record
    // has. Returns where the rest bytes of the record go.
    unsigned char* begin(int opcode, int length, const sheet_cell& cell, size_t rest) {
        unsigned char* r = reserve(9 + rest);
        put_le16(r, opcode);
        put_le16(r + 2, length);
        r[4] = cell.format;
        put_le16(r + 5, cell.col);
        // Rows past the sheet's last never reach a WK1 sink: 16 bits hold it.
        put_le16(r + 7, cell.row);
        return r + 9;
    }

    // The records in memory, to the spool.
    void spill() {
        spooled_ = true;
        const size_t n = records_.size();
        if (n > 0 && fwrite_unlocked(records_.data(), 1, n, spool_.get()) != n) {
            const int err = errno;
            fail_file(run_, ERR_SYSTEM, "cell spool in " + spool_dir_, err);
        }
        records_.clear();
    }

    // The last column: the highest column used, and at least every column a
    // cell was written in; WK1 holds no column above 255.
    static int16_t last_col(const sheet_extent& e) { return i16(std::clamp<int32_t>(e.last_col, 0, 255)); }
    // The last row: the row counter minus 1 within 0 to 8190, and at least
    // every row a cell was written in.
    static int16_t last_row(const sheet_extent& e) {
        const int r = std::clamp(e.row_counter - 1, 0, 8190);
        return i16(std::max<int>(r, std::min<int>(e.top_row, 8190)));
    }

    run_state& run_;
    FILE* out_;
    std::string out_name_;
    std::string spool_dir_;
    unique_file spool_;
    record_buffer records_;
    bool spooled_ = false;  // some of the records went to the spool
};

}  // namespace

std::unique_ptr<cell_sink> make_wk1_sink(const sink_setup& setup) {
    return std::make_unique<wk1_sink>(setup);
}

}  // namespace qx2wk1::detail
