// The WK1 file itself: cell records go to a private spool file while the
// document is read; at the end the header (whose extent and column widths are
// only known then) is written to the output, followed by the spooled cells.
#include <fcntl.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/services.h"
#include "colmap/colmap.h"
#include "model/model.h"
#include "writer/writer.h"

static constexpr size_t COPY_BUFFER_SIZE = 12000;

static constexpr int16_t i16(int v) { return static_cast<int16_t>(v); }

// ---------------------------------------------------------------------------
// The spool file.

// A file without a name in the folder: nothing is left behind whatever ends
// the process. The kernel makes one directly where it can; elsewhere the
// file is created and its name removed at once.
static int nameless_file(const std::string& dir) {
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string templ = dir + "qx2wk1-cells-XXXXXX";
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(templ.c_str()) != 0) {
        // A spool that keeps its name would outlive the run.
        int err = errno;
        ::close(fd);
        ::unlink(templ.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

FILE* wk_nameless_stream(writer_ctx& cv) {
    std::string dir = cv.spool_dir.empty() ? "/tmp" : cv.spool_dir;
    if (dir.back() != '/') dir += '/';
    int fd = nameless_file(dir);
    if (fd < 0) report_file_error(cv, "wk_open_temp", ERR_BADFIL, dir, errno);
    FILE* f = fdopen(fd, "w+b");
    if (f == nullptr) {
        int err = errno;
        close(fd);
        report_file_error(cv, "wk_open_temp", ERR_BADFIL, dir, err);
    }
    return f;
}

int16_t wk_open_temp(writer_ctx& cv) {
    wk_discard_temp(cv);
    cv.wk_temp_file = wk_nameless_stream(cv);
    return 0;
}

int16_t wk_close_temp(writer_ctx& cv) {
    // The stream is gone after fclose whether or not it succeeded.
    FILE* f = cv.wk_temp_file;
    cv.wk_temp_file = nullptr;
    if (f != nullptr) tr_fclose(cv, f);
    return 0;
}

void wk_discard_temp(writer_ctx& cv) {
    if (cv.wk_temp_file != nullptr) {
        std::fclose(cv.wk_temp_file);
        cv.wk_temp_file = nullptr;
    }
}

writer_ctx::writer_ctx() : sink(make_wk1_sink()) {}

writer_ctx::~writer_ctx() { wk_discard_temp(*this); }

// A write to the spool failed: the spool's folder and the system's reason.
static void spool_failed(writer_ctx& cv, const char* origin) {
    int err = errno;
    if (cv.wk_temp_file == nullptr) report_error(cv, SEV_FATAL, origin, ERR_SYSTEM);
    report_file_error(cv, origin, ERR_SYSTEM,
                      "cell spool in " + (cv.spool_dir.empty() ? "/tmp" : cv.spool_dir), err);
}

int16_t wk_fwrite(writer_ctx& cv, const void* text, size_t count) {
    if (count == 0) return 0;
    // The spool is the conversion's own: no other thread writes it.
    if (cv.wk_temp_file == nullptr || fwrite_unlocked(text, 1, count, cv.wk_temp_file) != count)
        spool_failed(cv, "wk_fwrite");
    return 0;
}

int16_t wk_putchar(writer_ctx& cv, int byte) {
    if (cv.wk_temp_file == nullptr || putc_unlocked(byte, cv.wk_temp_file) == EOF)
        spool_failed(cv, "wk_putchar");
    return 0;
}

int16_t wk_putword(writer_ctx& cv, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    wk_putchar(cv, v & 0xFF);
    wk_putchar(cv, v >> 8);
    return 0;
}

int16_t out_putword(writer_ctx& cv, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    tr_putchar(cv, cv.doc_state->out_file, v & 0xFF);
    tr_putchar(cv, cv.doc_state->out_file, v >> 8);
    return 0;
}

bool wk_switch_off(writer_ctx& cv) {
    const char* t = cv.wk_state->unprot_switch.text;
    return t[0] == 'O' && t[1] == 'F' && t[2] == 'F' && t[3] == '\0';
}

// ---------------------------------------------------------------------------
// The header.

static void out_byte(writer_ctx& cv, int b) { tr_putchar(cv, cv.doc_state->out_file, b & 0xFF); }

static void out_zeros(writer_ctx& cv, int count) {
    static const unsigned char zeros[256] = {};
    while (count > 0) {
        const int part = std::min(count, 256);
        tr_fwrite(cv, cv.doc_state->out_file, zeros, static_cast<size_t>(part));
        count -= part;
    }
}

static void out_record(writer_ctx& cv, int opcode, int length) {
    out_putword(cv, i16(opcode));
    out_putword(cv, i16(length));
}

// An undefined range: start column 0xFFFF, row 0, end column 0xFFFF, row 0.
static void out_empty_ranges(writer_ctx& cv, int count) {
    static const unsigned char range[8] = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    for (int k = 0; k < count; ++k) tr_fwrite(cv, cv.doc_state->out_file, range, sizeof range);
}

static void out_words(writer_ctx& cv, std::initializer_list<int> words) {
    for (int w : words) out_putword(cv, i16(w));
}

// The last column of the sheet: the highest column used, and at least every
// column a cell was written in; WK1 holds no column above 255.
static int16_t header_last_col(writer_ctx& cv) {
    int c = std::max<int>(cv.wk_state->max_col, cv.wk_top_col);
    return i16(std::clamp(c, 0, static_cast<int>(WK_LAST_COL)));
}

// The last row: the row counter minus 1 within 0 to 8190, and at least
// every row a cell was written in.
static int16_t header_last_row(writer_ctx& cv) {
    int r = std::clamp(cv.wk_state->row - 1, 0, static_cast<int>(WK_LAST_ROW));
    return i16(std::max<int>(r, std::min<int>(cv.wk_top_row, WK_LAST_ROW)));
}

// The COLW1 width byte: the text width plus 2; columns without an extent
// keep the start width 5.
int wk_column_width(const writer_ctx& cv, int c) {
    if (c >= SHEET_COLUMNS) return 7;
    return std::clamp(cv.sheet_columns[c].width + 2, 0, 255);
}

int16_t output_file_header(writer_ctx& cv) {
    const int16_t last_col = header_last_col(cv);
    const int16_t last_row = header_last_row(cv);
    const int columns = last_col + 1;

    out_record(cv, 0x0000, 2);  // BOF
    out_words(cv, {0x0406});
    out_record(cv, 0x0006, 8);  // RANGE
    out_words(cv, {0, 0, last_col, last_row});
    out_record(cv, 0x0096, 6 * columns);  // CPI
    for (int c = 0; c < columns; ++c) out_words(cv, {c, 0, last_row});
    out_record(cv, 0x002F, 1);  // CALCCOUNT
    out_byte(cv, 0x01);
    out_record(cv, 0x0002, 1);  // CALCMODE
    out_byte(cv, 0xFF);
    out_record(cv, 0x0003, 1);  // CALCORDER
    out_byte(cv, 0x00);
    out_record(cv, 0x0004, 1);  // SPLIT
    out_byte(cv, 0x00);
    out_record(cv, 0x0005, 1);  // SYNC
    out_byte(cv, 0xFF);
    out_record(cv, 0x0007, 32);  // WINDOW1
    out_words(cv, {0, 0});
    out_byte(cv, 0x71);
    out_byte(cv, 0x00);
    out_words(cv, {9, 8, 20, 0, 0, 0, 0, 0, 0, 4, 4, 72, 0});
    for (int c = 0; c < columns; ++c) {  // COLW1
        out_record(cv, 0x0008, 3);
        out_putword(cv, i16(c));
        out_byte(cv, wk_column_width(cv, c));
    }
    out_record(cv, 0x0064, 32);  // HIDCOL
    out_zeros(cv, 32);
    out_record(cv, 0x0018, 25);  // TABLE
    out_byte(cv, 0x00);
    out_empty_ranges(cv, 3);
    out_record(cv, 0x0019, 25);  // QRANGE
    out_empty_ranges(cv, 3);
    out_byte(cv, 0x00);
    out_record(cv, 0x001A, 8);  // PRANGE
    out_empty_ranges(cv, 1);
    out_record(cv, 0x0030, 1);  // UNFORMATTED
    out_byte(cv, 0x00);
    out_record(cv, 0x001C, 8);  // FRANGE
    out_empty_ranges(cv, 1);
    out_record(cv, 0x001B, 8);  // SRANGE
    out_empty_ranges(cv, 1);
    out_record(cv, 0x001D, 9);  // KRANGE
    out_empty_ranges(cv, 1);
    out_byte(cv, 0x00);
    out_record(cv, 0x0023, 9);  // KRANGE2
    out_empty_ranges(cv, 1);
    out_byte(cv, 0x00);
    out_record(cv, 0x0067, 25);  // RRANGES
    out_empty_ranges(cv, 3);
    out_byte(cv, 0x00);
    out_record(cv, 0x0069, 40);  // MATRIXRANGES
    out_empty_ranges(cv, 5);
    out_record(cv, 0x0020, 16);  // HRANGE
    out_empty_ranges(cv, 2);
    out_record(cv, 0x0066, 16);  // PARSERANGES
    out_empty_ranges(cv, 2);
    out_record(cv, 0x0024, 1);  // PROTEC
    out_byte(cv, 0x00);
    out_record(cv, 0x0025, 242);  // FOOTER
    out_zeros(cv, 242);
    out_record(cv, 0x0026, 242);  // HEADER
    out_zeros(cv, 242);
    out_record(cv, 0x0027, 40);  // SETUP
    out_zeros(cv, 40);
    out_record(cv, 0x0028, 10);  // MARGINS
    out_words(cv, {4, 76, 66, 2, 2});
    out_record(cv, 0x0029, 1);  // LABELFMT
    out_byte(cv, 0x27);
    out_record(cv, 0x002A, 16);  // TITLES
    out_empty_ranges(cv, 2);
    out_record(cv, 0x002D, 439);  // GRAPH
    out_empty_ranges(cv, 13);
    static const unsigned char graph_types[9] = {0x04, 0x00, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03};
    tr_fwrite(cv, cv.doc_state->out_file, graph_types, sizeof graph_types);
    out_zeros(cv, 320);
    static const unsigned char graph_tail[6] = {0x71, 0x71, 0x01, 0x00, 0x00, 0x00};
    tr_fwrite(cv, cv.doc_state->out_file, graph_tail, sizeof graph_tail);
    return 0;
}

int16_t output_file_end(writer_ctx& cv) {
    wk_putword(cv, 0x0001);
    wk_putword(cv, 0x0000);
    return 0;
}

// ---------------------------------------------------------------------------
// The WK1 sink: each cell as its record in the spool; at the end the header,
// the spooled records and the end record.

namespace {

// One record put together on the stack; it reaches the spool in one piece.
struct record_bytes {
    // The longest label: a full line, its prefix, and the widest indent.
    unsigned char bytes[16 + 32767 + WK_LINE_MAX + 4];
    size_t n = 0;
    void byte(int b) { bytes[n++] = static_cast<unsigned char>(b & 0xFF); }
    void word(int16_t w) {
        const auto v = static_cast<uint16_t>(w);
        byte(v & 0xFF);
        byte(v >> 8);
    }
};

class wk1_sink final : public cell_sink {
public:
    void put(writer_ctx& cv, const sheet_cell& cell) override {
        record_bytes rec;
        switch (cell.kind) {
            case cell_kind::number: {
                rec.word(0x000E);
                rec.word(13);
                begin(rec, cell);
                uint64_t bits;
                static_assert(sizeof bits == sizeof cell.dvalue);
                std::memcpy(&bits, &cell.dvalue, sizeof bits);
                for (int k = 0; k < 8; ++k) rec.byte(static_cast<int>((bits >> (8 * k)) & 0xFF));
                break;
            }
            case cell_kind::integer:
                rec.word(0x000D);
                rec.word(7);
                begin(rec, cell);
                rec.word(cell.ivalue);
                break;
            case cell_kind::label:
                rec.word(0x000F);
                // The record length is a 16-bit word, as the format has it.
                rec.word(i16(static_cast<int>(cell.label_len) + 6));
                begin(rec, cell);
                std::memcpy(rec.bytes + rec.n, cell.label, cell.label_len);
                rec.n += cell.label_len;
                rec.byte(0x00);
                break;
        }
        wk_fwrite(cv, rec.bytes, rec.n);
    }

    void finish(writer_ctx& cv) override {
        output_file_end(cv);
        // The spool is read back from its start; every cell must reach the
        // output, so a spool that cannot be read back ends the run.
        if (std::fflush(cv.wk_temp_file) != 0 || std::fseek(cv.wk_temp_file, 0, SEEK_SET) != 0)
            report_error(cv, SEV_FATAL, "wk_write_output", ERR_SYSTEM);
        output_file_header(cv);
        unsigned char buffer[COPY_BUFFER_SIZE];
        size_t got;
        while ((got = std::fread(buffer, 1, COPY_BUFFER_SIZE, cv.wk_temp_file)) > 0) {
            check_stop(cv);
            tr_fwrite(cv, cv.doc_state->out_file, buffer, got);
        }
        if (std::ferror(cv.wk_temp_file)) report_error(cv, SEV_FATAL, "wk_write_output", ERR_SYSTEM);
        wk_close_temp(cv);
    }

private:
    // Format, column and row: the part every cell record has.
    static void begin(record_bytes& rec, const sheet_cell& cell) {
        rec.byte(cell.format);
        rec.word(cell.col);
        // Rows past the sheet's last never reach a WK1 sink: 16 bits hold it.
        rec.word(i16(cell.row));
    }
};

}  // namespace

std::unique_ptr<cell_sink> make_wk1_sink() { return std::make_unique<wk1_sink>(); }

// ---------------------------------------------------------------------------
// The final output step.

int16_t wk_write_output(writer_ctx& cv) {
    fit_label_spans(cv);
    cv.sink->finish(cv);
    return 0;
}
