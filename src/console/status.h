// The status line: the document's name and the progress percentage, composed
// on the virtual screen for the program to draw.
#pragma once
#include <cstdint>
#include <string>

#include "console/console.h"

namespace qx2wk1::detail {

constexpr int16_t STATUS_ROW = 21;

// The status line for the input document (its path as given).
void status_screen(console_state& cv, const std::string& in_name);
// Rewrites the percentage (or, for an input of no known size, the bytes
// read) for a position in the input; returns the percentage (0 without a
// size).
int show_progress(console_state& cv, long long pos);
// The status line as it stands: its row of the screen, trailing blanks
// removed.
std::string status_line_text(const console_state& cv);
// The percentage for a position in a file of a size (computed in 64 bits).
int percent_of(long long pos, long long size);

}  // namespace qx2wk1::detail
