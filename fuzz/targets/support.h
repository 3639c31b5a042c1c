// What the fuzz targets share: a private scratch folder per process and
// whole-file helpers.
#pragma once
#include <string>
#include <vector>

namespace fuzz {

// A folder of this process's own, made once and removed with its files at
// exit: under $QX2WK1_FUZZ_DIR when set, else /dev/shm when there is one,
// else $TMPDIR, else /tmp.
const std::string& scratch_folder();

// Removes every file of the folder (not its subfolders' contents).
void clear_folder(const std::string& dir);
// The names in the folder, sorted, "." and ".." left out.
std::vector<std::string> folder_names(const std::string& dir);

void write_file(const std::string& path, const std::string& bytes);
// The whole file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes);
bool file_exists(const std::string& path);

}  // namespace fuzz
