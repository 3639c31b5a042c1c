// The profile file parser: PPD and font blocks into the document model.
#pragma once
#include <cstdint>
#include <string>

// Finds the profile next to the input (base name + ".@qx", else + ".@tf"),
// reads it into the document model and closes it.
int16_t parse_qxcp(const std::string& base_name);
int16_t parse_ppd();
int16_t parse_fid();
int16_t read_block_line();

// The path of the profile found by the last parse_qxcp (empty before).
extern std::string profile_path;

void profile_reset();
