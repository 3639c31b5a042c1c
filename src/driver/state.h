// Putting every global of the program back to its start values, so that many
// conversions can run in one process.
#pragma once

void reset_all_state();
