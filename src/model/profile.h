// The profile file parser: PPD and font blocks into the document model.
#pragma once
#include <cstdint>
#include <string>

#include "model/model.h"

// Finds the profile next to the input (base name + ".@qx", else + ".@tf"),
// reads it into the document model and closes it.
int16_t parse_qxcp(model_ctx& cv, const std::string& base_name);
// Reads the profile at this path into the document model.
int16_t parse_qxcp_file(model_ctx& cv, const std::string& path);
int16_t parse_ppd(model_ctx& cv);
int16_t parse_fid(model_ctx& cv);
int16_t read_block_line(model_ctx& cv);
