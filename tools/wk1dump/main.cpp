// wk1dump: prints a WK1 worksheet file record by record in a readable,
// stable text form, one record per line:
//
//   OFFSET NAME len=N fields...
//
// OFFSET is the record's position in the file (6 hex digits). Cells show
// their column, row, format byte (decoded) and value or label text; label
// bytes outside printable ASCII are shown as \xNN. Header records are decoded
// briefly; records this tool does not know are shown as hex.
//
// Exit status: 0 for a well-formed file, 1 for a truncated or malformed one
// (what was read before the fault is still printed), 2 when the file cannot
// be read or the arguments are wrong.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

struct record_kind {
    uint16_t opcode;
    const char* name;
};

const record_kind kinds[] = {
    {0x0000, "BOF"},         {0x0001, "EOF"},          {0x0002, "CALCMODE"},   {0x0003, "CALCORDER"},
    {0x0004, "SPLIT"},       {0x0005, "SYNC"},         {0x0006, "RANGE"},      {0x0007, "WINDOW1"},
    {0x0008, "COLW1"},       {0x0009, "WINTWO"},       {0x000A, "COLW2"},      {0x000B, "NAME"},
    {0x000C, "BLANK"},       {0x000D, "INTEGER"},      {0x000E, "NUMBER"},     {0x000F, "LABEL"},
    {0x0010, "FORMULA"},     {0x0018, "TABLE"},        {0x0019, "QRANGE"},     {0x001A, "PRANGE"},
    {0x001B, "SRANGE"},      {0x001C, "FRANGE"},       {0x001D, "KRANGE"},     {0x0020, "HRANGE"},
    {0x0023, "KRANGE2"},     {0x0024, "PROTEC"},       {0x0025, "FOOTER"},     {0x0026, "HEADER"},
    {0x0027, "SETUP"},       {0x0028, "MARGINS"},      {0x0029, "LABELFMT"},   {0x002A, "TITLES"},
    {0x002D, "GRAPH"},       {0x002E, "NGRAPH"},       {0x002F, "CALCCOUNT"},  {0x0030, "UNFORMATTED"},
    {0x0031, "CURSORW12"},   {0x0033, "STRING"},       {0x0064, "HIDCOL"},     {0x0066, "PARSERANGES"},
    {0x0067, "RRANGES"},     {0x0069, "MATRIXRANGES"}, {0x0096, "CPI"},
};

const char* kind_name(uint16_t opcode) {
    for (const record_kind& k : kinds)
        if (k.opcode == opcode) return k.name;
    return nullptr;
}

unsigned word_at(const bytes& b, size_t at) { return b[at] | static_cast<unsigned>(b[at + 1]) << 8; }
int sword_at(const bytes& b, size_t at) { return static_cast<int16_t>(word_at(b, at)); }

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
    {0x0018, 3, true},  {0x0019, 3, false}, {0x001A, 1, false}, {0x001B, 1, false}, {0x001C, 1, false},
    {0x001D, 1, false}, {0x0020, 2, false}, {0x0023, 1, false}, {0x002A, 2, false}, {0x0066, 2, false},
    {0x0067, 3, false}, {0x0069, 5, false},
};

std::string format_byte(unsigned f) {
    static const char* const formats[8] = {"fixed", "sci", "currency", "percent",
                                           "comma", "fmt5",   "fmt6",     "special"};
    std::string out = "fmt=0x" + hex2(f) + "(" + ((f & 0x80) ? "prot" : "unprot") + ",";
    unsigned kind = (f >> 4) & 7;
    if (kind == 7) {
        static const char* const specials[16] = {"+/-",   "general", "day-month-year", "day-month", "month-year",
                                                 "text",  "hidden",  "time1",          "time2",     "date4",
                                                 "date5", "time3",   "time4",          "sp13",      "sp14",
                                                 "default"};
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
    uint64_t bits = 0;
    for (int k = 7; k >= 0; k--) bits = bits << 8 | b[at + static_cast<size_t>(k)];
    double v;
    std::memcpy(&v, &bits, sizeof v);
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
        case 0x0001:
            return true;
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
                  format_byte(b[4]) + " colwidth=" + std::to_string(word_at(b, 6)) + " rest=" + hex_body(b, 8);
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
        default:
            break;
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

int main(int argc, char** argv) {
    static const char usage[] = "Usage: wk1dump FILE.wk1\nPrints the records of a WK1 worksheet file.\n";
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wk1dump: cannot open %s\n", argv[1]);
        return 2;
    }
    bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "wk1dump: cannot read %s\n", argv[1]);
        return 2;
    }

    std::string fault;
    size_t at = 0;
    bool seen_eof = false;
    std::ostringstream text;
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
        if (at == 0 && op != 0x0000) {
            fault = "the file does not start with a BOF record";
            break;
        }
        bytes body(file.begin() + static_cast<long>(at + 4), file.begin() + static_cast<long>(at + 4 + len));
        const char* name = kind_name(op);
        std::string fields;
        if (!decode(op, body, fields, fault)) break;
        char head[32];
        std::snprintf(head, sizeof head, "%06zX ", at);
        text << head << (name != nullptr ? name : ("op_0x" + hex2(op >> 8) + hex2(op))) << " len=" << len;
        if (!fields.empty()) text << ' ' << fields;
        text << '\n';
        if (op == 0x0001) seen_eof = true;
        at += 4 + len;
    }
    if (fault.empty() && !seen_eof) fault = file.empty() ? "empty file" : "no EOF record at the end";
    std::cout << text.str();
    std::cout.flush();
    if (!fault.empty()) {
        char where[32];
        std::snprintf(where, sizeof where, "%06zX", at);
        std::fprintf(stderr, "wk1dump: %s: malformed at offset %s: %s\n", argv[1], where, fault.c_str());
        return 1;
    }
    return 0;
}
