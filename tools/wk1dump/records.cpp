// Record layer of wk1dump: the record kinds, the body checks and the
// one-line descriptions of the record listing (see records.h).
#include "records.h"

#include <charconv>
#include <cstdio>
#include <cstring>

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

// Decodes one record body; false when the body does not fit its record kind.
bool decode(uint16_t op, const bytes& b, std::string& out, std::string& fault) {
    auto need = [&](size_t n) {
        if (b.size() < n) {
            fault = "body of " + std::to_string(b.size()) + " bytes, " + std::to_string(n) + " needed";
            return false;
        }
        return true;
    };
    switch (op) {
        case 0x0000:
            if (!need(2)) return false;
            out = "version=0x" + hex2(b[1]) + hex2(b[0]);
            return true;
        case 0x0001: return true;
        case 0x0006:
            if (!need(8)) return false;
            out = range_at(b, 0);
            return true;
        case 0x0096:
            if (b.size() % 6 != 0) {
                fault = "cell-pointer index not a multiple of 6 bytes";
                return false;
            }
            for (size_t i = 0; i < b.size(); i += 6) {
                if (!out.empty()) out += ' ';
                out += "c" + std::to_string(word_at(b, i)) + ":r" + std::to_string(word_at(b, i + 2)) + ".." +
                       std::to_string(word_at(b, i + 4));
            }
            return true;
        case 0x0008:
            if (!need(3)) return false;
            out = "col=" + std::to_string(word_at(b, 0)) + " width=" + std::to_string(b[2]);
            return true;
        case 0x0028:
            if (!need(10)) return false;
            out = "left=" + std::to_string(word_at(b, 0)) + " right=" + std::to_string(word_at(b, 2)) +
                  " page=" + std::to_string(word_at(b, 4)) + " top=" + std::to_string(word_at(b, 6)) +
                  " bottom=" + std::to_string(word_at(b, 8));
            return true;
        case 0x0007:
            if (!need(32)) return false;
            out = "cursor=c" + std::to_string(word_at(b, 0)) + "r" + std::to_string(word_at(b, 2)) + " " +
                  format_byte(b[4]) + " colwidth=" + std::to_string(word_at(b, 6)) +
                  " rest=" + hex_body(b, 8);
            return true;
        case 0x000D:
            if (!need(7)) return false;
            out = "col=" + std::to_string(word_at(b, 1)) + " row=" + std::to_string(word_at(b, 3)) + " " +
                  format_byte(b[0]) + " value=" + std::to_string(sword_at(b, 5));
            return true;
        case 0x000E:
            if (!need(13)) return false;
            out = "col=" + std::to_string(word_at(b, 1)) + " row=" + std::to_string(word_at(b, 3)) + " " +
                  format_byte(b[0]) + " value=" + double_text(b, 5);
            return true;
        case 0x000F: {
            if (!need(6)) return false;
            if (b.back() != 0) {
                fault = "label text without its closing 0x00";
                return false;
            }
            out = "col=" + std::to_string(word_at(b, 1)) + " row=" + std::to_string(word_at(b, 3)) + " " +
                  format_byte(b[0]) + " text=" + label_text(b, 5, b.size() - 1);
            return true;
        }
        default: break;
    }
    for (const range_layout& r : range_records) {
        if (r.opcode != op) continue;
        size_t size = static_cast<size_t>(r.ranges) * 8;
        if (b.size() < size) break;
        size_t at = r.byte_first && b.size() > size ? 1 : 0;
        if (at == 1) out = "byte=" + hex2(b[0]);
        for (int k = 0; k < r.ranges; k++, at += 8) {
            if (!out.empty()) out += ' ';
            out += range_at(b, at);
        }
        if (at < b.size()) out += " bytes=" + hex_body(b, at);
        return true;
    }
    if (op == 0x002D && b.size() >= 104) {
        for (size_t at = 0; at < 104; at += 8) {
            if (!out.empty()) out += ' ';
            out += range_at(b, at);
        }
        if (b.size() > 104) out += " bytes=" + hex_body(b, 104);
        return true;
    }
    if (!b.empty()) out = hex_body(b);
    return true;
}

}  // namespace

std::string record_name(uint16_t opcode) {
    const char* name = kind_name(opcode);
    return name != nullptr ? name : "op_0x" + hex2(opcode >> 8) + hex2(opcode);
}

scan_result scan(const bytes& file) {
    scan_result result;
    std::string& fault = result.fault;
    size_t at = 0;
    bool seen_eof = false;
    while (at < file.size()) {
        if (seen_eof) {
            fault = "bytes after the EOF record";
            break;
        }
        if (file.size() - at < 4) {
            fault = "record header cut off";
            break;
        }
        uint16_t op = static_cast<uint16_t>(word_at(file, at));
        size_t len = word_at(file, at + 2);
        if (file.size() - at - 4 < len) {
            fault = "record body cut off (" + std::to_string(len) + " bytes announced, " +
                    std::to_string(file.size() - at - 4) + " left)";
            break;
        }
        if (at == 0 && op != op::bof) {
            fault = "the file does not start with a BOF record";
            break;
        }
        record r{
            at,
            op,
            bytes(file.begin() + static_cast<long>(at + 4), file.begin() + static_cast<long>(at + 4 + len)),
            {}};
        if (!decode(op, r.body, r.fields, fault)) break;
        result.records.push_back(std::move(r));
        if (op == op::eof) seen_eof = true;
        at += 4 + len;
    }
    if (fault.empty() && !seen_eof) fault = file.empty() ? "empty file" : "no EOF record at the end";
    result.fault_offset = at;
    return result;
}

std::string listing_view(const scan_result& scan) {
    std::string out;
    for (const record& r : scan.records) {
        char head[32];
        std::snprintf(head, sizeof head, "%06zX ", r.offset);
        out += head + record_name(r.opcode) + " len=" + std::to_string(r.body.size());
        if (!r.fields.empty()) out += ' ' + r.fields;
        out += '\n';
    }
    return out;
}

}  // namespace wk1
