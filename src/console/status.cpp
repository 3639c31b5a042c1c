#include "console/status.h"

#include <cstdio>
#include <string>

#include "console/catalog.h"
#include "console/console.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "model/services.h"

void status_reset() {}

static void puts_key(const char* key) {
    const char* text = catalog_lookup(key);
    if (text != nullptr) con_puts(text);
}

void status_screen() {
    con_open();
    con_goto(STATUS_ROW, 1);
    for (int i = 0; i < 78; i++) con_putc(' ');
    con_goto(STATUS_ROW, 1);
    puts_key("SOURCE");
    con_puts(cut_extension(in_name).c_str());
    con_goto(STATUS_ROW, 38);
    puts_key("STATUS");
    puts_key("CONVERT");
    con_goto(STATUS_ROW, 58);
    puts_key("PERCENT");
    con_goto(STATUS_ROW, 75);
    con_puts("  0%");
    con_close();
    present_status();
}

int percent_of(long long pos, long long size) {
    if (size <= 0) return 0;
    // 64 bits: a 32-bit product would wrap for inputs above about 21 MB.
    long long p = pos * 100 / size;
    if (p == 99) p = 100;
    return static_cast<int>(p);
}

int16_t tr_report_stats(int16_t mode) {
    if (mode != 2) return 0;
    if (in_file == nullptr) return 0;  // no document is open
    struct stat st;
    if (tr_fstat(in_file, &st) < 0) report_error(SEV_FATAL, "tr_report_stats", ERR_SYSTEM);
    long long size = static_cast<long long>(st.st_size);
    long long pos = size == 0 ? 0 : static_cast<long long>(ftello(in_file));
    int p = percent_of(pos < 0 ? 0 : pos, size);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%3d%%", p);
    con_open();
    con_goto(STATUS_ROW, 75);
    con_puts(shown);
    con_close();
    present_status();
    return 0;
}
