// Test support for the tests above the library: the program run in-process.
#pragma once
#include <string>
#include <vector>

// Runs the program in-process with these arguments (the program name is put
// in front), showing nothing, and returns its exit status.
int run_program(const std::vector<std::string>& args);
