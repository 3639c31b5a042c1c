// The status line: the document's name and the progress percentage.
#pragma once
#include <cstdint>

#include "console/console.h"

namespace qx2wk1::detail {

constexpr int16_t STATUS_ROW = 21;

// The status line for the input document (its path as given).
void status_screen(console_state& cv, const std::string& in_name);
// Rewrites the percentage for a position in the input.
void show_progress(console_state& cv, long long pos);
// The percentage for a position in a file of a size (computed in 64 bits).
int percent_of(long long pos, long long size);

}  // namespace qx2wk1::detail
