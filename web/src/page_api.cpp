// The calls the web page's worker makes into the module: a conversion from
// bytes to bytes through the library's Converter, and the worksheet grid of
// a WK1 file as wk1dump's --sheet view lays it out, a window of rows at a
// time. Every result is handed back as a handle the page frees; texts are
// UTF-8, JSON where they have fields.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qx2wk1/qx2wk1.h"
#include "sheet.h"
#include "views.h"

namespace {

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// The line and the column (in bytes, from 1) of an offset in a text.
std::pair<long long, long long> place_of(std::string_view text, long long offset) {
    const auto end =
        static_cast<size_t>(std::clamp<long long>(offset, 0, static_cast<long long>(text.size())));
    long long line = 1;
    size_t start = 0;
    for (size_t i = 0; i < end; i++)
        if (text[i] == '\n') {
            line++;
            start = i + 1;
        }
    return {line, static_cast<long long>(end - start) + 1};
}

struct conversion {
    std::string output;  // the worksheet's bytes
    std::string json;    // what the run says: status, error, warnings
};

// The catalogs, loaded once: the built-in copies of the shipped ones.
const std::shared_ptr<const qx2wk1::Catalogs>& catalogs() {
    static const std::shared_ptr<const qx2wk1::Catalogs> loaded = qx2wk1::load_catalogs({}, {}).catalogs;
    return loaded;
}

std::string describe(const qx2wk1::Result& r, std::string_view document) {
    std::string j = "{\"status\":" + std::to_string(r.status);
    j += ",\"cells\":" + std::to_string(r.cells_written);
    j += ",\"dropped_rows\":" + std::to_string(r.cells_dropped_rows);
    j += ",\"dropped_cols\":" + std::to_string(r.cells_dropped_cols);
    j += ",\"error\":";
    if (r.error_code == 0) {
        j += "null";
    } else {
        j += "{\"code\":" + std::to_string(r.error_code) + ",\"mnemonic\":";
        append_json_string(j, r.mnemonic);
        j += ",\"message\":";
        append_json_string(j, r.message);
        j += ",\"in_document\":";
        j += r.error_offset >= 0 ? "true" : "false";
        j += ",\"line\":" + std::to_string(r.error_line);
        j += ",\"column\":" + std::to_string(r.error_column) + "}";
    }
    j += ",\"warnings\":[";
    bool first = true;
    for (const qx2wk1::Warning& w : r.warnings) {
        if (!first) j += ',';
        first = false;
        j += "{\"code\":" + std::to_string(w.code) + ",\"mnemonic\":";
        append_json_string(j, w.mnemonic);
        j += ",\"count\":" + std::to_string(w.count) + ",\"message\":";
        append_json_string(j, w.message);
        // What a warning the program only counts is about, for the page to
        // show at its place.
        j += ",\"text\":";
        append_json_string(j, qx2wk1::error_text(static_cast<qx2wk1::ErrorCode>(w.code)));
        if (w.first_offset >= 0) {
            const auto [line, column] = place_of(document, w.first_offset);
            j += ",\"line\":" + std::to_string(line) + ",\"column\":" + std::to_string(column);
        }
        j += '}';
    }
    j += "]}";
    return j;
}

// The worksheet a WK1 file holds, with the last row and column that the
// grid shows, found once for the whole sheet as the grid finds them.
struct sheet_view {
    wk1::worksheet sheet;
    bool any_row = false;
    unsigned last_row = 0;
    unsigned last_col = 0;
    std::string text;  // the last answer
};

unsigned shown_width(const wk1::worksheet& sheet, unsigned col) {
    return sheet.hidden[col] ? 0 : sheet.width(col);
}

// The last column a left-aligned label's text runs on to, over empty cells
// (as the grid lays it out).
unsigned reach(const wk1::worksheet& sheet, const wk1::cell& c) {
    const wk1::label_parts parts = wk1::text_of(c);
    const size_t length = wk1::decode_text(parts.text, true).size();
    const unsigned width = shown_width(sheet, c.col);
    wk1::align how = parts.how;
    if (how == wk1::align::right && length >= width) how = wk1::align::left;
    if (how == wk1::align::center && length > width) how = wk1::align::left;
    if (width == 0 || how != wk1::align::left || length <= width) return c.col;
    size_t left = length - width;
    unsigned last = c.col;
    for (unsigned col = c.col + 1; left > 0 && col <= wk1::max_col; col++) {
        const wk1::cell* next = sheet.at(c.row, col);
        if (next != nullptr && next->type != wk1::cell_type::blank) break;
        left -= std::min<size_t>(left, shown_width(sheet, col));
        last = col;
    }
    return last;
}

size_t digits(unsigned n) { return std::to_string(n).size(); }

}  // namespace

extern "C" {

// The objects a process has loaded, which the XLSX sink looks through for the
// libraries it loads: none here, where they are linked in.
int dl_iterate_phdr(int (*)(struct dl_phdr_info*, size_t, void*), void*) { return 0; }

// Converts a document (with its profile, unless profile is null) into the
// format (0 WK1, 1 XLSX, 2 CSV). insert_text and protect_switch are the two
// settings, unset when null.
EMSCRIPTEN_KEEPALIVE conversion* qx_convert(const char* document, int document_size,
                                            const char* document_name, const char* profile, int profile_size,
                                            const char* profile_name, int format, const char* insert_text,
                                            const char* protect_switch, int csv_safe) {
    auto* c = new conversion;
    const std::string_view doc(document, static_cast<size_t>(document_size));
    try {
        qx2wk1::Options options;
        options.csv_safe = csv_safe != 0;
        qx2wk1::Converter converter(options);
        converter.catalogs(catalogs())
            .input(qx2wk1::Source::bytes(doc, document_name))
            .output(qx2wk1::Destination::buffer(c->output))
            .format(format == 1   ? qx2wk1::Format::xlsx
                    : format == 2 ? qx2wk1::Format::csv
                                  : qx2wk1::Format::wk1)
            .temp_dir("/tmp");
        if (profile != nullptr)
            converter.profile(qx2wk1::Source::bytes(
                std::string_view(profile, static_cast<size_t>(profile_size)), profile_name));
        if (insert_text != nullptr) converter.insert_text(std::string(insert_text));
        if (protect_switch != nullptr) converter.protect_switch(std::string(protect_switch));
        const qx2wk1::Result result = converter.convert();
        c->json = describe(result, doc);
    } catch (const std::exception& e) {
        c->output.clear();
        c->json = "{\"status\":255,\"error\":{\"code\":0,\"mnemonic\":\"\",\"message\":";
        append_json_string(c->json, e.what());
        c->json += ",\"line\":0,\"column\":0},\"warnings\":[]}";
    }
    return c;
}

EMSCRIPTEN_KEEPALIVE const char* qx_conversion_json(const conversion* c) { return c->json.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* qx_conversion_data(const conversion* c) { return c->output.data(); }
EMSCRIPTEN_KEEPALIVE int qx_conversion_size(const conversion* c) {
    return static_cast<int>(c->output.size());
}
EMSCRIPTEN_KEEPALIVE void qx_conversion_free(conversion* c) { delete c; }

// The worksheet of a WK1 file, for the grid.
EMSCRIPTEN_KEEPALIVE sheet_view* qx_sheet_open(const unsigned char* wk1_bytes, int size) {
    auto* v = new sheet_view;
    wk1::memory_source source(wk1_bytes, static_cast<size_t>(size));
    wk1::reader in(source);
    wk1::sheet_builder builder(v->sheet);
    wk1::record r;
    while (in.next(r)) builder.add(r);
    const wk1::worksheet& s = v->sheet;
    v->any_row = s.has_range || !s.cells.empty();
    v->last_row = s.has_range ? s.range_row2 : 0;
    v->last_col = s.has_range ? s.range_col2 : 0;
    for (const auto& [where, c] : s.cells) {
        v->last_row = std::max(v->last_row, c.row);
        v->last_col = std::max(v->last_col, wk1::shows_text(c) ? reach(s, c) : c.col);
    }
    return v;
}

// The grid's size and columns: {"rows":N,"columns":[{"name":"A","width":9},...]}
// (rows 0 for a sheet without cells; a hidden column has width 0).
EMSCRIPTEN_KEEPALIVE const char* qx_sheet_info(sheet_view* v) {
    std::string& j = v->text;
    j = "{\"rows\":" + std::to_string(v->any_row ? v->last_row + 1 : 0) + ",\"columns\":[";
    for (unsigned col = 0; col <= v->last_col; col++) {
        if (col > 0) j += ',';
        j += "{\"name\":\"" + wk1::column_name(col) +
             "\",\"width\":" + std::to_string(shown_width(v->sheet, col)) + "}";
    }
    j += "]}";
    return j.c_str();
}

// Rows row1..row2 (from 0) of the grid, one line each after the row number,
// as --sheet draws them on a terminal: label text between ESC[2m and ESC[0m,
// unprotected cells between ESC[4m and ESC[0m.
EMSCRIPTEN_KEEPALIVE const char* qx_sheet_rows(sheet_view* v, int row1, int row2) {
    v->text.clear();
    if (!v->any_row || row1 < 0 || row2 < row1) return v->text.c_str();
    const auto first = static_cast<unsigned>(row1);
    const auto last = std::min(static_cast<unsigned>(row2), v->last_row);
    if (first > last) return v->text.c_str();
    // The rows' cells and the sheet's layout: the grid of that part is the
    // same as those rows of the whole sheet's.
    wk1::worksheet part;
    const wk1::worksheet& s = v->sheet;
    part.has_range = s.has_range;
    part.range_col1 = s.range_col1, part.range_row1 = s.range_row1;
    part.range_col2 = s.range_col2, part.range_row2 = s.range_row2;
    part.default_width = s.default_width;
    part.default_format = s.default_format;
    part.widths = s.widths;
    part.hidden = s.hidden;
    for (auto it = s.cells.lower_bound({first, 0}); it != s.cells.end() && it->first.first <= last; ++it)
        part.cells.insert(*it);
    wk1::grid_options options;
    options.rows_given = options.cols_given = true;
    options.row1 = first;
    options.row2 = last;
    options.col1 = 0;
    options.col2 = v->last_col;
    options.terminal = true;
    const std::string grid = wk1::grid_view(part, options);
    // Each line after the header, less the row number and its space.
    const size_t gutter = digits(last + 1) + 1;
    size_t at = grid.find('\n');
    while (at != std::string::npos && at + 1 < grid.size()) {
        const size_t end = grid.find('\n', at + 1);
        const size_t from = std::min(at + 1 + gutter, end);
        v->text.append(grid, from, end - from);
        v->text += '\n';
        at = end;
    }
    return v->text.c_str();
}

EMSCRIPTEN_KEEPALIVE void qx_sheet_free(sheet_view* v) { delete v; }

}  // extern "C"
