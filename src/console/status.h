// The status line: the document's name and the progress percentage.
#pragma once
#include <cstdint>

#include "console/console.h"

constexpr int16_t STATUS_ROW = 21;

void status_screen(console_ctx& cv);
// Mode 2 rewrites the percentage for the input's current position.
int16_t tr_report_stats(console_ctx& cv, int16_t mode);
// The percentage for a position in a file of a size (computed in 64 bits).
int percent_of(long long pos, long long size);
