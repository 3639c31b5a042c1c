#include "console/status.h"

#include <cstdio>
#include <string>

#include "base/errors.h"
#include "base/services.h"

namespace qx2wk1::detail {

static void puts_key(console_state& cv, const char* key) {
    const char* text = catalog_text(cv, key);
    if (text != nullptr) con_puts(cv, text);
}

void status_screen(console_state& cv, const std::string& in_name) {
    con_open(cv);
    con_goto(cv, STATUS_ROW, 1);
    for (int i = 0; i < 78; i++) con_putc(cv, ' ');
    con_goto(cv, STATUS_ROW, 1);
    puts_key(cv, "SOURCE");
    con_puts(cv, cut_extension(in_name).c_str());
    con_goto(cv, STATUS_ROW, 38);
    puts_key(cv, "STATUS");
    puts_key(cv, "CONVERT");
    con_goto(cv, STATUS_ROW, 58);
    puts_key(cv, "PERCENT");
    con_goto(cv, STATUS_ROW, 75);
    con_puts(cv, "  0%");
    con_close(cv);
}

std::string status_line_text(const console_state& cv) {
    char buf[SCREEN_COLS];
    return std::string(screen_row_text(cv, STATUS_ROW, buf, SCREEN_COLS));
}

// The amount read in the percentage's place, e.g. "   12 KB" or "  3.4 MB".
static void show_bytes_read(console_state& cv, long long bytes) {
    char shown[24];
    if (bytes < 10 * 1024)
        std::snprintf(shown, sizeof shown, "%6lld B", bytes);
    else if (bytes < 10 * 1024 * 1024)
        std::snprintf(shown, sizeof shown, "%5lld KB", bytes / 1024);
    else
        std::snprintf(shown, sizeof shown, "%5lld MB", bytes / (1024 * 1024));
    con_open(cv);
    con_goto(cv, STATUS_ROW, 71);
    con_puts(cv, shown);
    con_close(cv);
}

int percent_of(long long pos, long long size) {
    if (size <= 0) return 0;
    // 64 bits: a 32-bit product would wrap for inputs above about 21 MB.
    long long p = pos * 100 / size;
    if (p == 99) p = 100;
    return static_cast<int>(p);
}

int show_progress(console_state& cv, long long pos) {
    if (cv.input_size < 0) {
        // A pipe has no size to take a percentage of: the bytes read so far.
        show_bytes_read(cv, pos);
        return 0;
    }
    const long long size = cv.input_size;
    if (size == 0 || pos < 0) pos = 0;
    int p = percent_of(pos, size);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%3d%%", p);
    con_open(cv);
    con_goto(cv, STATUS_ROW, 75);
    con_puts(cv, shown);
    con_close(cv);
    return p;
}

}  // namespace qx2wk1::detail
