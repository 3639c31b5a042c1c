// wk1dump: shows a WK1 or WKS worksheet file.
//
//   wk1dump FILE                the records, one per line (the default)
//   wk1dump --sheet FILE        the worksheet as a grid, as a spreadsheet shows it
//   wk1dump --json FILE         the worksheet's cells as one JSON document
//   wk1dump --version           the version
//
// FILE "-" is standard input. The record listing shows each record as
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
// The file is read a record at a time and every view writes as it reads (the
// grid once the whole worksheet is read), so memory follows the worksheet's
// cells, not the file's size.
//
// Exit status: 0 for a well-formed file; 1 for a truncated, malformed or too
// large one, after every view has printed what was read before the fault;
// 2 when the file cannot be read (what was read before a read error is
// printed too), standard output cannot be written, or the arguments are
// wrong. Every failure is one line on standard error: "wk1dump: FILE: reason".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>

#include "records.h"
#include "sheet.h"
#include "views.h"

#ifndef WK1DUMP_VERSION
#define WK1DUMP_VERSION "unknown"
#endif

namespace {

const char usage_line[] = "Usage: wk1dump [--sheet [--rows N[:M]] [--cols X[:Y]] | --json] FILE\n";
const char help_text[] =
    "Shows a WK1 or WKS worksheet file (- for standard input): its records, one\n"
    "per line (the default), the worksheet as a grid (--sheet), or its cells as\n"
    "JSON (--json).\n"
    "  --rows N[:M]  rows to show, 1 to 8192\n"
    "  --cols X[:Y]  columns to show, A to IV\n"
    "  --version     print the version\n";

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

// Bytes from a file descriptor, read as they are asked for.
class fd_source final : public wk1::byte_source {
public:
    fd_source(int fd, std::optional<uint64_t> size) : fd_(fd), size_(size) {}
    long read(unsigned char* to, size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, to, size);
            if (n >= 0 || errno != EINTR) return static_cast<long>(n);
        }
    }
    std::optional<uint64_t> size() const override { return size_; }

private:
    int fd_;
    std::optional<uint64_t> size_;
};

// Standard output through a buffer of its own, so that a failed write keeps
// its reason (errno) for the message; after one, the rest is dropped.
class stdout_buffer final : public std::streambuf {
public:
    stdout_buffer() { setp(buffer_, buffer_ + sizeof buffer_); }
    int error() const { return error_; }
    int sync() override { return drain() ? 0 : -1; }

protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

private:
    bool drain() {
        const char* at = pbase();
        while (error_ == 0 && at < pptr()) {
            ssize_t n = ::write(STDOUT_FILENO, at, static_cast<size_t>(pptr() - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                break;
            }
            at += n;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0;
    }

    char buffer_[1 << 16];
    int error_ = 0;
};

void report(const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "wk1dump: %s: %s\n", name.c_str(), reason.c_str());
}

// The exit status after printing the help or the version.
int stdout_written() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    report("standard output", std::strerror(errno));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    enum { listing, sheet_view, json_view } mode = listing;
    bool mode_given = false, options_end = false, path_after_options = false;
    wk1::grid_options grid;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (!options_end && arg == "--") {
            options_end = true;
            continue;
        }
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            if (path != nullptr) return bad_arguments("one file only");
            path = argv[i];
            path_after_options = options_end;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage_line, stdout);
            std::fputs(help_text, stdout);
            return stdout_written();
        }
        if (arg == "--version") {
            std::fputs("wk1dump " WK1DUMP_VERSION "\n", stdout);
            return stdout_written();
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
        return bad_arguments("unknown option " + arg);
    }
    if (path == nullptr) return bad_arguments("");
    if ((grid.rows_given || grid.cols_given) && mode != sheet_view)
        return bad_arguments("--rows and --cols go with --sheet");

    // The file, or standard input for "-".
    const bool from_stdin = std::strcmp(path, "-") == 0 && !path_after_options;
    const std::string name = from_stdin ? "standard input" : path;
    int fd = from_stdin ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        report(name, std::strerror(errno));
        return 2;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        report(name, std::strerror(errno));
        return 2;
    }
    if (S_ISDIR(st.st_mode)) {
        report(name, std::strerror(EISDIR));
        return 2;
    }
    std::optional<uint64_t> size;
    if (S_ISREG(st.st_mode) && st.st_size >= 0) size = static_cast<uint64_t>(st.st_size);
    fd_source source(fd, size);
    wk1::reader in(source);

    stdout_buffer out_buffer;
    std::ostream out(&out_buffer);
    wk1::record r;
    if (mode == listing) {
        while (out && in.next(r)) wk1::write_listing_line(out, r, in.version());
    } else if (mode == sheet_view) {
        wk1::worksheet sheet;
        wk1::sheet_builder builder(sheet);
        while (in.next(r)) builder.add(r);
        if (in.records_read() > 0) {
            grid.terminal = isatty(STDOUT_FILENO) != 0;
            wk1::write_grid(out, sheet, grid);
        }
    } else {
        wk1::json_writer json(out);
        while (out && in.next(r)) json.add(r, in.version());
        json.finish(in.fault());
    }
    out.flush();
    if (out_buffer.error() != 0) {
        report("standard output", std::strerror(out_buffer.error()));
        return 2;
    }

    const wk1::fault_info& fault = in.fault();
    char at[32];
    std::snprintf(at, sizeof at, "%06zX", fault.offset);
    switch (fault.kind) {
        case wk1::fault_kind::none: return 0;
        case wk1::fault_kind::malformed:
            report(name, std::string("malformed at offset ") + at + ": " + fault.reason);
            return 1;
        case wk1::fault_kind::too_large: report(name, "too large: " + fault.reason); return 1;
        case wk1::fault_kind::unreadable: report(name, fault.reason); return 2;
    }
    return 0;
}
