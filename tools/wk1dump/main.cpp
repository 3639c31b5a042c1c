// wk1dump: shows a WK1 worksheet file.
//
//   wk1dump FILE.wk1            the records, one per line (the default)
//   wk1dump --sheet FILE.wk1    the worksheet as a grid, as a spreadsheet shows it
//   wk1dump --json FILE.wk1     the worksheet's cells as one JSON document
//
// The record listing shows each record as
//
//   OFFSET NAME len=N fields...
//
// OFFSET is the record's position in the file (6 hex digits). Cells show
// their column, row, format byte (decoded) and value or label text; label
// bytes outside printable ASCII are shown as \xNN. Header records are decoded
// briefly; records this tool does not know are shown as hex.
//
// --sheet takes --rows N or N:M (rows 1..8192 as shown, inclusive) and
// --cols X or X:Y (columns A..IV, either case, inclusive) to show only part of
// the grid. On a terminal, labels are dim and unprotected cells underlined.
//
// Exit status: 0 for a well-formed file, 1 for a truncated or malformed one
// (the listing still prints what was read before the fault; the other views
// print nothing), 2 when the file cannot be read or the arguments are wrong.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "records.h"
#include "sheet.h"
#include "views.h"

namespace {

const char usage_line[] = "Usage: wk1dump [--sheet [--rows N[:M]] [--cols X[:Y]] | --json] FILE.wk1\n";
const char help_text[] =
    "Shows a WK1 worksheet file: its records, one per line (the default), the\n"
    "worksheet as a grid (--sheet), or its cells as JSON (--json).\n"
    "  --rows N[:M]  rows to show, 1 to 8192\n"
    "  --cols X[:Y]  columns to show, A to IV\n";

int bad_arguments(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "wk1dump: %s\n", why.c_str());
    std::fputs(usage_line, stderr);
    return 2;
}

// "N" or "N:M", 1 <= N <= M <= 8192; stored 0-based.
bool parse_rows(const std::string& range, unsigned& first, unsigned& last) {
    auto number = [](const std::string& s, unsigned& v) {
        if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        v = static_cast<unsigned>(std::stoul(s));
        return v >= 1 && v <= wk1::max_row + 1;
    };
    size_t colon = range.find(':');
    std::string a = range.substr(0, colon), b = colon == std::string::npos ? a : range.substr(colon + 1);
    unsigned n, m;
    if (!number(a, n) || !number(b, m) || n > m) return false;
    first = n - 1, last = m - 1;
    return true;
}

bool parse_cols(const std::string& range, unsigned& first, unsigned& last) {
    size_t colon = range.find(':');
    std::string a = range.substr(0, colon), b = colon == std::string::npos ? a : range.substr(colon + 1);
    return wk1::parse_column(a, first) && wk1::parse_column(b, last) && first <= last;
}

}  // namespace

int main(int argc, char** argv) {
    enum { listing, sheet_view, json_view } mode = listing;
    bool mode_given = false;
    wk1::grid_options grid;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage_line, stdout);
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg == "--sheet" || arg == "--json") {
            if (mode_given) return bad_arguments("--sheet and --json are used alone");
            mode = arg == "--sheet" ? sheet_view : json_view;
            mode_given = true;
            continue;
        }
        std::string name = arg.substr(0, arg.find('='));
        if (name == "--rows" || name == "--cols") {
            std::string value;
            if (name.size() < arg.size()) {
                value = arg.substr(name.size() + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return bad_arguments(name + " needs a value");
            }
            bool ok = name == "--rows" ? parse_rows(value, grid.row1, grid.row2)
                                       : parse_cols(value, grid.col1, grid.col2);
            if (!ok) {
                std::string why = "bad " + name;
                why += " '" + value + "' (rows N or N:M from 1 to 8192, columns X or X:Y from A to IV)";
                return bad_arguments(why);
            }
            (name == "--rows" ? grid.rows_given : grid.cols_given) = true;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') return bad_arguments("unknown option " + arg);
        if (path != nullptr) return bad_arguments("one file only");
        path = argv[i];
    }
    if (path == nullptr) return bad_arguments("");
    if ((grid.rows_given || grid.cols_given) && mode != sheet_view)
        return bad_arguments("--rows and --cols go with --sheet");

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wk1dump: cannot open %s\n", path);
        return 2;
    }
    wk1::bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "wk1dump: cannot read %s\n", path);
        return 2;
    }

    wk1::scan_result scan = wk1::scan(file);
    std::string out;
    if (mode == listing) {
        out = wk1::listing_view(scan);
    } else if (scan.fault.empty()) {
        wk1::worksheet sheet;
        if (wk1::build(scan.records, sheet, scan.fault, scan.fault_offset)) {
            grid.terminal = isatty(STDOUT_FILENO) != 0;
            out = mode == sheet_view ? wk1::grid_view(sheet, grid) : wk1::json_view(sheet);
        }
    }
    std::cout << out;
    std::cout.flush();
    if (!scan.fault.empty()) {
        std::fprintf(stderr, "wk1dump: %s: malformed at offset %06zX: %s\n", path, scan.fault_offset,
                     scan.fault.c_str());
        return 1;
    }
    return 0;
}
