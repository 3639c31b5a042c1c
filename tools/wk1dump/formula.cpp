// Formula code as text: see formula.h.
#include "formula.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "records.h"
#include "sheet.h"

namespace wk1 {

namespace {

// How tightly an operator binds, loosest first; an operand binds as tightly
// as the operator that made it, and a constant, a reference, a call or a
// parenthesis most.
enum precedence : int {
    logical = 1,   // #AND# #OR# &
    negation = 2,  // #NOT#
    comparison = 3,
    additive = 4,
    multiplicative = 5,
    sign = 6,  // unary - and +
    power = 7,
    atom = 9,
};

struct operand {
    std::string text;
    int binding = atom;
};

struct binary_op {
    unsigned char code;
    const char* text;
    int binding;
};

const binary_op binary_ops[] = {
    {0x09, "+", additive},       {0x0A, "-", additive},    {0x0B, "*", multiplicative},
    {0x0C, "/", multiplicative}, {0x0D, "^", power},       {0x0E, "=", comparison},
    {0x0F, "<>", comparison},    {0x10, "<=", comparison}, {0x11, ">=", comparison},
    {0x12, "<", comparison},     {0x13, ">", comparison},  {0x14, "#AND#", logical},
    {0x15, "#OR#", logical},     {0x18, "&", logical},
};

// The @functions: how many arguments each takes, or -1 when a byte after
// the opcode says how many. A function of no arguments is written without
// parentheses (@PI).
struct function {
    unsigned char code;
    const char* name;
    int args;
};

const function functions[] = {
    {0x1F, "@NA", 0},          {0x20, "@ERR", 0},      {0x21, "@ABS", 1},       {0x22, "@INT", 1},
    {0x23, "@SQRT", 1},        {0x24, "@LOG", 1},      {0x25, "@LN", 1},        {0x26, "@PI", 0},
    {0x27, "@SIN", 1},         {0x28, "@COS", 1},      {0x29, "@TAN", 1},       {0x2A, "@ATAN2", 2},
    {0x2B, "@ATAN", 1},        {0x2C, "@ASIN", 1},     {0x2D, "@ACOS", 1},      {0x2E, "@EXP", 1},
    {0x2F, "@MOD", 2},         {0x30, "@CHOOSE", -1},  {0x31, "@ISNA", 1},      {0x32, "@ISERR", 1},
    {0x33, "@FALSE", 0},       {0x34, "@TRUE", 0},     {0x35, "@RAND", 0},      {0x36, "@DATE", 3},
    {0x37, "@NOW", 0},         {0x38, "@PMT", 3},      {0x39, "@PV", 3},        {0x3A, "@FV", 3},
    {0x3B, "@IF", 3},          {0x3C, "@DAY", 1},      {0x3D, "@MONTH", 1},     {0x3E, "@YEAR", 1},
    {0x3F, "@ROUND", 2},       {0x40, "@TIME", 3},     {0x41, "@HOUR", 1},      {0x42, "@MINUTE", 1},
    {0x43, "@SECOND", 1},      {0x44, "@ISNUMBER", 1}, {0x45, "@ISSTRING", 1},  {0x46, "@LENGTH", 1},
    {0x47, "@VALUE", 1},       {0x48, "@STRING", 2},   {0x49, "@MID", 3},       {0x4A, "@CHAR", 1},
    {0x4B, "@CODE", 1},        {0x4C, "@FIND", 3},     {0x4D, "@DATEVALUE", 1}, {0x4E, "@TIMEVALUE", 1},
    {0x4F, "@CELLPOINTER", 1}, {0x50, "@SUM", -1},     {0x51, "@AVG", -1},      {0x52, "@COUNT", -1},
    {0x53, "@MIN", -1},        {0x54, "@MAX", -1},     {0x55, "@VLOOKUP", 3},   {0x56, "@NPV", 2},
    {0x57, "@VAR", -1},        {0x58, "@STD", -1},     {0x59, "@IRR", 2},       {0x5A, "@HLOOKUP", 3},
    {0x63, "@COLS", 1},        {0x64, "@ROWS", 1},     {0x65, "@REPEAT", 2},    {0x66, "@UPPER", 1},
    {0x67, "@LOWER", 1},       {0x68, "@LEFT", 2},     {0x69, "@RIGHT", 2},     {0x6A, "@REPLACE", 4},
    {0x6B, "@PROPER", 1},      {0x6C, "@CELL", 2},     {0x6D, "@TRIM", 1},      {0x6E, "@CLEAN", 1},
    {0x6F, "@S", 1},           {0x70, "@N", 1},        {0x71, "@EXACT", 2},     {0x73, "@@", 1},
    {0x74, "@RATE", 3},        {0x75, "@TERM", 3},     {0x76, "@CTERM", 3},     {0x77, "@SLN", 3},
    {0x78, "@SYD", 4},         {0x79, "@DDB", 4},
};

constexpr size_t max_written = size_t{1} << 20;

unsigned word(const unsigned char* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }

std::string hex_code(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "op 0x%02X", c);
    return buf;
}

// A cell reference of two words. Bit 15 of each makes it relative: its low
// bits are then an offset from the formula's cell, signed and wrapping
// around the worksheet (8 bits of columns; 13 bits of rows, 11 in WKS).
std::string reference(const unsigned char* p, unsigned col, unsigned row, bool wks) {
    unsigned c = word(p), r = word(p + 2);
    unsigned row_bits = wks ? 0x07FF : 0x1FFF;
    std::string out;
    if ((c & 0x8000) != 0) {
        c = (col + c) & 0xFF;
    } else {
        out += '$';
        c &= 0xFF;
    }
    out += column_name(c);
    if ((r & 0x8000) != 0) {
        r = (row + r) & row_bits;
    } else {
        out += '$';
        r &= wks ? 0x07FF : 0x3FFF;
    }
    return out + std::to_string(r + 1);
}

std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// An operand as part of an operator that binds `binding` tightly.
std::string bound(const operand& o, int binding) { return o.binding < binding ? "(" + o.text + ")" : o.text; }

}  // namespace

std::string formula_text(const unsigned char* code, size_t size, unsigned col, unsigned row,
                         unsigned version) {
    const bool wks = version == version_wks;
    std::vector<operand> stack;
    auto pop = [&stack] {
        if (stack.empty()) return operand{"?", atom};  // an operator without its operand
        operand o = std::move(stack.back());
        stack.pop_back();
        return o;
    };
    std::string stopped;  // what ended the code before its return, if anything
    // Each operator copies its operands' text into its own, so that a code
    // of deeply nested operators would take time that grows with the square
    // of its length; the characters written are counted, and past a budget
    // that no formula typed into a worksheet (240 characters at most) comes
    // near, the rest of the code is left undecoded.
    size_t written = 0;
    auto push = [&](operand o) {
        written += o.text.size();
        stack.push_back(std::move(o));
        if (written > max_written && stopped.empty()) stopped = "(formula text too long)";
    };
    size_t i = 0;
    while (i < size && stopped.empty()) {
        const unsigned char c = code[i];
        const size_t left = size - i - 1;  // bytes after the opcode
        auto cut = [&](size_t need) {
            if (left < need) stopped = hex_code(c) + " cut off";
            return left < need;
        };
        if (c == 0x03) break;  // return
        switch (c) {
            case 0x00: {  // a number, 8 bytes
                if (cut(8)) break;
                uint64_t bits = 0;
                for (int k = 7; k >= 0; k--) bits = bits << 8 | code[i + 1 + static_cast<size_t>(k)];
                double v;
                std::memcpy(&v, &bits, sizeof v);
                push({number_text(v), v < 0 ? sign : atom});
                i += 9;
                continue;
            }
            case 0x01:  // a cell
                if (cut(4)) break;
                push({reference(code + i + 1, col, row, wks), atom});
                i += 5;
                continue;
            case 0x02:  // a range of two cells
                if (cut(8)) break;
                push({reference(code + i + 1, col, row, wks) + ".." + reference(code + i + 5, col, row, wks),
                      atom});
                i += 9;
                continue;
            case 0x04: {  // parentheses around the operand on top
                operand o = pop();
                push({"(" + o.text + ")", atom});
                i += 1;
                continue;
            }
            case 0x05:  // an integer, 2 bytes
                if (cut(2)) break;
                push({std::to_string(static_cast<int16_t>(word(code + i + 1))),
                      (code[i + 2] & 0x80) != 0 ? sign : atom});
                i += 3;
                continue;
            case 0x06: {  // a string, up to its 0x00
                const void* end = std::memchr(code + i + 1, 0, left);
                size_t n = end != nullptr ? static_cast<const unsigned char*>(end) - (code + i + 1) : left;
                push({"\"" + std::string(code + i + 1, code + i + 1 + n) + "\"", atom});
                i += 1 + n + (end != nullptr ? 1 : 0);
                continue;
            }
            case 0x08:
            case 0x17: {  // unary minus and plus
                operand o = pop();
                push({(c == 0x08 ? "-" : "+") + bound(o, sign), sign});
                i += 1;
                continue;
            }
            case 0x16: {
                operand o = pop();
                push({"#NOT#" + bound(o, negation), negation});
                i += 1;
                continue;
            }
            default: break;
        }
        if (!stopped.empty()) break;
        bool known = false;
        for (const binary_op& b : binary_ops) {
            if (b.code != c) continue;
            operand right = pop(), left_operand = pop();
            // Operators of one binding group left to right: a right operand
            // of the same binding was grouped first, in parentheses.
            std::string right_text = right.binding <= b.binding ? "(" + right.text + ")" : right.text;
            push({bound(left_operand, b.binding) + b.text + right_text, b.binding});
            i += 1;
            known = true;
            break;
        }
        for (const function& f : functions) {
            if (known || f.code != c) continue;
            size_t args = static_cast<size_t>(f.args);
            if (f.args < 0) {
                if (cut(1)) break;
                args = code[i + 1];
            }
            std::vector<operand> taken(args);
            for (size_t k = args; k-- > 0;) taken[k] = pop();
            // The older release calls today's date @TODAY.
            std::string text = wks && c == 0x37 ? "@TODAY" : f.name;
            if (f.args != 0) {
                text += '(';
                for (size_t k = 0; k < args; k++) text += (k > 0 ? "," : "") + taken[k].text;
                text += ')';
            }
            push({text, atom});
            i += f.args < 0 ? 2 : 1;
            known = true;
            break;
        }
        if (!known && stopped.empty()) stopped = hex_code(c);
    }
    // A well-formed code leaves one operand; whatever else is left is shown
    // too, so that nothing read is hidden.
    std::string out;
    for (const operand& o : stack) out += (out.empty() ? "" : " ") + o.text;
    if (!stopped.empty()) out += (out.empty() ? "" : " ") + stopped;
    return out;
}

}  // namespace wk1
