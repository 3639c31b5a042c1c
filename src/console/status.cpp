#include "console/status.h"

#include <cstdio>
#include <string>

#include "base/errors.h"
#include "base/services.h"

static void puts_key(console_ctx& cv, const char* key) {
    const char* text = catalog_text(cv, key);
    if (text != nullptr) con_puts(cv, text);
}

void status_screen(console_ctx& cv) {
    con_open(cv);
    con_goto(cv, STATUS_ROW, 1);
    for (int i = 0; i < 78; i++) con_putc(cv, ' ');
    con_goto(cv, STATUS_ROW, 1);
    puts_key(cv, "SOURCE");
    con_puts(cv, cut_extension(cv.in_name).c_str());
    con_goto(cv, STATUS_ROW, 38);
    puts_key(cv, "STATUS");
    puts_key(cv, "CONVERT");
    con_goto(cv, STATUS_ROW, 58);
    puts_key(cv, "PERCENT");
    con_goto(cv, STATUS_ROW, 75);
    con_puts(cv, "  0%");
    con_close(cv);
    present_status(cv);
}

// The amount read in the percentage's place, e.g. "   12 KB" or "  3.4 MB".
static void show_bytes_read(console_ctx& cv, long long bytes) {
    char shown[24];
    if (bytes < 10 * 1024)
        std::snprintf(shown, sizeof shown, "%6lld B", bytes);
    else if (bytes < 10 * 1024 * 1024)
        std::snprintf(shown, sizeof shown, "%5lld KB", bytes / 1024);
    else
        std::snprintf(shown, sizeof shown, "%5lld MB", bytes / (1024 * 1024));
    if (cv.on_progress) cv.on_progress(0, bytes, 0);
    con_open(cv);
    con_goto(cv, STATUS_ROW, 71);
    con_puts(cv, shown);
    con_close(cv);
    present_status(cv);
}

int percent_of(long long pos, long long size) {
    if (size <= 0) return 0;
    // 64 bits: a 32-bit product would wrap for inputs above about 21 MB.
    long long p = pos * 100 / size;
    if (p == 99) p = 100;
    return static_cast<int>(p);
}

int16_t tr_report_stats(console_ctx& cv, int16_t mode) {
    if (mode != 2) return 0;
    if (cv.in_file == nullptr) return 0;  // no document is open
    struct stat st;
    if (tr_fstat(cv, cv.in_file, &st) < 0) report_error(cv, SEV_FATAL, "tr_report_stats", ERR_SYSTEM);
    long long size = static_cast<long long>(st.st_size);
    if (!S_ISREG(st.st_mode)) {
        // A pipe has no size to take a percentage of: the bytes read so far.
        show_bytes_read(cv, input_position(cv));
        return 0;
    }
    long long pos = size == 0 ? 0 : input_position(cv);
    if (pos < 0) pos = 0;
    int p = percent_of(pos, size);
    if (cv.on_progress) cv.on_progress(p, pos, size);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%3d%%", p);
    con_open(cv);
    con_goto(cv, STATUS_ROW, 75);
    con_puts(cv, shown);
    con_close(cv);
    present_status(cv);
    return 0;
}
