// Record layer of wk1dump: the record kinds, the reader and its body checks,
// and the one-line descriptions of the record listing (see records.h).
#include "records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "formula.h"

namespace wk1 {

unsigned word_at(const bytes& b, size_t at) { return b[at] | static_cast<unsigned>(b[at + 1]) << 8; }
int sword_at(const bytes& b, size_t at) { return static_cast<int16_t>(word_at(b, at)); }

double double_at(const bytes& b, size_t at) {
    uint64_t bits = 0;
    for (int k = 7; k >= 0; k--) bits = bits << 8 | b[at + static_cast<size_t>(k)];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

namespace {

struct record_kind {
    uint16_t opcode;
    const char* name;
};

const record_kind kinds[] = {
    {0x0000, "BOF"},       {0x0001, "EOF"},          {0x0002, "CALCMODE"},  {0x0003, "CALCORDER"},
    {0x0004, "SPLIT"},     {0x0005, "SYNC"},         {0x0006, "RANGE"},     {0x0007, "WINDOW1"},
    {0x0008, "COLW1"},     {0x0009, "WINTWO"},       {0x000A, "COLW2"},     {0x000B, "NAME"},
    {0x000C, "BLANK"},     {0x000D, "INTEGER"},      {0x000E, "NUMBER"},    {0x000F, "LABEL"},
    {0x0010, "FORMULA"},   {0x0018, "TABLE"},        {0x0019, "QRANGE"},    {0x001A, "PRANGE"},
    {0x001B, "SRANGE"},    {0x001C, "FRANGE"},       {0x001D, "KRANGE"},    {0x0020, "HRANGE"},
    {0x0023, "KRANGE2"},   {0x0024, "PROTEC"},       {0x0025, "FOOTER"},    {0x0026, "HEADER"},
    {0x0027, "SETUP"},     {0x0028, "MARGINS"},      {0x0029, "LABELFMT"},  {0x002A, "TITLES"},
    {0x002D, "GRAPH"},     {0x002E, "NGRAPH"},       {0x002F, "CALCCOUNT"}, {0x0030, "UNFORMATTED"},
    {0x0031, "CURSORW12"}, {0x0033, "STRING"},       {0x0064, "HIDCOL"},    {0x0066, "PARSERANGES"},
    {0x0067, "RRANGES"},   {0x0069, "MATRIXRANGES"}, {0x0096, "CPI"},
};

const char* kind_name(uint16_t opcode) {
    for (const record_kind& k : kinds)
        if (k.opcode == opcode) return k.name;
    return nullptr;
}

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Hex bytes separated by spaces; a run of four or more equal bytes is
// written as BYTE*COUNT.
std::string hex_body(const bytes& b, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < b.size();) {
        size_t j = i;
        while (j < b.size() && b[j] == b[i]) j++;
        if (!out.empty()) out += ' ';
        if (j - i >= 4) {
            out += hex2(b[i]) + "*" + std::to_string(j - i);
            i = j;
        } else {
            out += hex2(b[i]);
            i++;
        }
    }
    return out;
}

// A range of four words: start column, start row, end column, end row.
std::string range_at(const bytes& b, size_t at) {
    unsigned c1 = word_at(b, at), r1 = word_at(b, at + 2), c2 = word_at(b, at + 4), r2 = word_at(b, at + 6);
    if (c1 == 0xFFFF && c2 == 0xFFFF && r1 == 0 && r2 == 0) return "empty";
    return "c" + std::to_string(c1) + "r" + std::to_string(r1) + ":c" + std::to_string(c2) + "r" +
           std::to_string(r2);
}

// Records made of ranges and, at a fixed place, single bytes.
struct range_layout {
    uint16_t opcode;
    int ranges;
    bool byte_first;  // one byte before the ranges (TABLE), otherwise after
};
const range_layout range_records[] = {
    {0x0018, 3, true},  {0x0019, 3, false}, {0x001A, 1, false}, {0x001B, 1, false},
    {0x001C, 1, false}, {0x001D, 1, false}, {0x0020, 2, false}, {0x0023, 1, false},
    {0x002A, 2, false}, {0x0066, 2, false}, {0x0067, 3, false}, {0x0069, 5, false},
};

std::string format_byte(unsigned f) {
    static const char* const formats[8] = {"fixed", "sci",  "currency", "percent",
                                           "comma", "fmt5", "fmt6",     "special"};
    std::string out = "fmt=0x" + hex2(f) + "(" + ((f & 0x80) ? "prot" : "unprot") + ",";
    unsigned kind = (f >> 4) & 7;
    if (kind == 7) {
        static const char* const specials[16] = {
            "+/-",   "general", "day-month-year", "day-month", "month-year", "text", "hidden", "time1",
            "time2", "date4",   "date5",          "time3",     "time4",      "sp13", "sp14",   "default"};
        out += specials[f & 15];
    } else {
        out += std::string(formats[kind]) + "," + std::to_string(f & 15);
    }
    return out + ")";
}

std::string label_text(const bytes& b, size_t from, size_t to) {
    std::string out = "\"";
    for (size_t i = from; i < to; i++) {
        unsigned char c = b[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x" + hex2(c);
        }
    }
    return out + "\"";
}

std::string double_text(const bytes& b, size_t at) {
    double v = double_at(b, at);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Records with fields of their own beyond those that records.h names.
constexpr uint16_t margins = 0x0028, cpi = 0x0096;

// The cell records: a format byte, then the column and the row.
bool is_cell(uint16_t op) {
    return op == op::blank || op == op::integer || op == op::number || op == op::label || op == op::formula ||
           op == op::string;
}

// Checks one record body against its kind; false, with the reason, when it
// does not suit it.
bool check(uint16_t op, const bytes& b, unsigned version, std::string& fault) {
    auto need = [&](size_t n) {
        if (b.size() < n) {
            fault = "body of " + std::to_string(b.size()) + " bytes, " + std::to_string(n) + " needed";
            return false;
        }
        return true;
    };
    size_t least = 0;
    switch (op) {
        case op::bof: least = 2; break;
        case op::range: least = 8; break;
        case op::colw1: least = 3; break;
        case margins: least = 10; break;
        // The WKS release's WINDOW1 lacks the last byte of WK1's.
        case op::window1: least = version == version_wks ? 31 : 32; break;
        case op::blank: least = 5; break;
        case op::integer: least = 7; break;
        case op::number: least = 13; break;
        case op::label:
        case op::string: least = 6; break;
        case op::formula: least = 15; break;  // value and the size of the formula's code
        default: break;
    }
    if (!need(least)) return false;
    if (op == cpi && b.size() % 6 != 0) {
        fault = "cell-pointer index not a multiple of 6 bytes";
        return false;
    }
    if ((op == op::label || op == op::string) && b.back() != 0) {
        fault = std::string(op == op::label ? "label" : "string") + " text without its closing 0x00";
        return false;
    }
    if (op == op::formula && b.size() - 15 < word_at(b, 13)) {
        fault = "formula code of " + std::to_string(word_at(b, 13)) + " bytes, " +
                std::to_string(b.size() - 15) + " in the record";
        return false;
    }
    if (is_cell(op) && (word_at(b, 1) > max_col || word_at(b, 3) > max_row)) {
        fault = "cell at column " + std::to_string(word_at(b, 1)) + ", row " + std::to_string(word_at(b, 3)) +
                " is outside the worksheet";
        return false;
    }
    // Column widths are one byte in COLW1: a default past 255 is no width a
    // worksheet has (and would make an endless grid).
    if (op == op::window1 && word_at(b, 6) > 255) {
        fault = "default column width " + std::to_string(word_at(b, 6)) + " past 255";
        return false;
    }
    return true;
}

std::string cell_head(const bytes& b) {
    return "col=" + std::to_string(word_at(b, 1)) + " row=" + std::to_string(word_at(b, 3)) + " " +
           format_byte(b[0]);
}

}  // namespace

std::string record_name(uint16_t opcode) {
    const char* name = kind_name(opcode);
    return name != nullptr ? name : "op_0x" + hex2(opcode >> 8) + hex2(opcode);
}

std::string describe(const record& r, unsigned version) {
    const bytes& b = r.body;
    switch (r.opcode) {
        case op::bof: return "version=0x" + hex2(b[1]) + hex2(b[0]);
        case op::eof: return "";
        case op::range: return range_at(b, 0);
        case cpi: {
            std::string out;
            for (size_t i = 0; i < b.size(); i += 6) {
                if (!out.empty()) out += ' ';
                out += "c" + std::to_string(word_at(b, i)) + ":r" + std::to_string(word_at(b, i + 2)) + ".." +
                       std::to_string(word_at(b, i + 4));
            }
            return out;
        }
        case op::colw1: return "col=" + std::to_string(word_at(b, 0)) + " width=" + std::to_string(b[2]);
        case margins:
            return "left=" + std::to_string(word_at(b, 0)) + " right=" + std::to_string(word_at(b, 2)) +
                   " page=" + std::to_string(word_at(b, 4)) + " top=" + std::to_string(word_at(b, 6)) +
                   " bottom=" + std::to_string(word_at(b, 8));
        case op::window1:
            return "cursor=c" + std::to_string(word_at(b, 0)) + "r" + std::to_string(word_at(b, 2)) + " " +
                   format_byte(b[4]) + " colwidth=" + std::to_string(word_at(b, 6)) +
                   " rest=" + hex_body(b, 8);
        case op::integer: return cell_head(b) + " value=" + std::to_string(sword_at(b, 5));
        case op::number: return cell_head(b) + " value=" + double_text(b, 5);
        case op::label:
        case op::string: return cell_head(b) + " text=" + label_text(b, 5, b.size() - 1);
        case op::formula: {
            size_t size = word_at(b, 13);
            std::string text = formula_text(b.data() + 15, size, word_at(b, 1), word_at(b, 3), version);
            bytes code(b.begin() + 15, b.begin() + 15 + static_cast<long>(size));
            std::string out = cell_head(b) + " value=" + double_text(b, 5) +
                              " formula=" + label_text(bytes(text.begin(), text.end()), 0, text.size());
            if (!code.empty()) out += " code=" + hex_body(code);
            if (b.size() > 15 + size) out += " bytes=" + hex_body(b, 15 + size);
            return out;
        }
        default: break;
    }
    std::string out;
    for (const range_layout& l : range_records) {
        if (l.opcode != r.opcode) continue;
        size_t size = static_cast<size_t>(l.ranges) * 8;
        if (b.size() < size) break;
        size_t at = l.byte_first && b.size() > size ? 1 : 0;
        if (at == 1) out = "byte=" + hex2(b[0]);
        for (int k = 0; k < l.ranges; k++, at += 8) {
            if (!out.empty()) out += ' ';
            out += range_at(b, at);
        }
        if (at < b.size()) out += " bytes=" + hex_body(b, at);
        return out;
    }
    if (r.opcode == 0x002D && b.size() >= 104) {
        for (size_t at = 0; at < 104; at += 8) {
            if (!out.empty()) out += ' ';
            out += range_at(b, at);
        }
        if (b.size() > 104) out += " bytes=" + hex_body(b, 104);
        return out;
    }
    return hex_body(b);
}

void write_listing_line(std::ostream& out, const record& r, unsigned version) {
    char head[32];
    std::snprintf(head, sizeof head, "%06zX ", r.offset);
    std::string line = head + record_name(r.opcode) + " len=" + std::to_string(r.body.size());
    std::string fields = describe(r, version);
    if (!fields.empty()) line += ' ' + fields;
    line += '\n';
    out << line;
}

long memory_source::read(unsigned char* to, size_t size) {
    size_t n = std::min(size, size_ - at_);
    if (n > 0) std::memcpy(to, data_ + at_, n);
    at_ += n;
    return static_cast<long>(n);
}

size_t reader::take(unsigned char* to, size_t size) {
    size_t got = 0;
    while (got < size) {
        if (buffer_at_ == buffer_end_) {
            if (read_error_ != 0) break;
            if (buffer_.empty()) buffer_.resize(size_t{1} << 16);
            long n = source_.read(buffer_.data(), buffer_.size());
            if (n < 0) read_error_ = errno != 0 ? errno : EIO;
            if (n <= 0) break;
            buffer_at_ = 0;
            buffer_end_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size - got, buffer_end_ - buffer_at_);
        std::memcpy(to + got, buffer_.data() + buffer_at_, n);
        buffer_at_ += n;
        got += n;
    }
    return got;
}

bool reader::stop(fault_kind kind, size_t offset, std::string reason, int error) {
    fault_ = {kind, offset, std::move(reason), error};
    done_ = true;
    return false;
}

bool reader::next(record& r) {
    if (done_) return false;
    auto too_large = [] {
        return "over " + std::to_string(max_file_bytes >> 20) + " MiB, more than a worksheet file holds";
    };
    if (offset_ == 0) {
        std::optional<uint64_t> size = source_.size();
        if (size && *size > max_file_bytes) return stop(fault_kind::too_large, 0, too_large());
    }
    unsigned char head[4];
    size_t got = take(head, 4);
    auto read_failed = [&] { return read_error_ != 0; };
    if (got < 4 && read_failed())
        return stop(fault_kind::unreadable, offset_, std::strerror(read_error_), read_error_);
    if (got == 0) {
        done_ = true;
        if (seen_eof_) return false;
        return stop(fault_kind::malformed, offset_, offset_ == 0 ? "empty file" : "no EOF record at the end");
    }
    if (seen_eof_) return stop(fault_kind::malformed, offset_, "bytes after the EOF record");
    if (got < 4) return stop(fault_kind::malformed, offset_, "record header cut off");
    auto opcode = static_cast<uint16_t>(head[0] | head[1] << 8);
    size_t len = head[2] | static_cast<size_t>(head[3]) << 8;
    if (offset_ + 4 + len > max_file_bytes) return stop(fault_kind::too_large, offset_, too_large());
    r.offset = offset_;
    r.opcode = opcode;
    r.body.resize(len);
    got = take(r.body.data(), len);
    if (got < len && read_failed())
        return stop(fault_kind::unreadable, offset_, std::strerror(read_error_), read_error_);
    if (got < len) {
        return stop(fault_kind::malformed, offset_,
                    "record body cut off (" + std::to_string(len) + " bytes announced, " +
                        std::to_string(got) + " left)");
    }
    if (offset_ == 0 && opcode != op::bof)
        return stop(fault_kind::malformed, 0, "the file does not start with a BOF record");
    std::string why;
    if (!check(opcode, r.body, offset_ == 0 ? 0 : version_, why))
        return stop(fault_kind::malformed, offset_, why);
    if (offset_ == 0) version_ = word_at(r.body, 0);
    if (opcode == op::eof) seen_eof_ = true;
    offset_ += 4 + len;
    count_++;
    return true;
}

scan_result scan(const bytes& file) {
    scan_result result;
    memory_source source(file.data(), file.size());
    reader in(source);
    record r;
    while (in.next(r)) result.records.push_back(r);
    result.fault = in.fault().reason;
    result.fault_offset = in.fault().offset;
    if (in.fault().empty()) result.fault_offset = file.size();
    return result;
}

std::string listing_view(const scan_result& scan) {
    std::ostringstream out;
    unsigned version = 0;
    for (const record& r : scan.records) {
        if (r.offset == 0 && r.opcode == op::bof) version = word_at(r.body, 0);
        write_listing_line(out, r, version);
    }
    return out.str();
}

}  // namespace wk1
