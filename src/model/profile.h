// The profile file parser: PPD and font blocks into the document model.
#pragma once
#include <cstdio>
#include <string>

#include "model/model.h"

namespace qx2wk1::detail {

// Reads the profile at this path into the document model and closes it. A
// profile larger than PROFILE_MAX_BYTES is refused (BADFIL, naming it);
// every line looks at the run's stop flag.
void read_profile(model_state& model, run_state& run, const std::string& path);
// Reads the profile beside the input, as read_profile does: base name +
// ".@qx", else + ".@tf", each path looked up once. Neither there ends the
// run with NOQXCP.
void read_profile_beside(model_state& model, run_state& run, const std::string& base_name);
// Reads the profile from a stream (that it then closes), named name.
void read_profile_stream(model_state& model, run_state& run, FILE* stream, const std::string& name);

}  // namespace qx2wk1::detail
