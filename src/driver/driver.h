// The conversion run: one entry point that performs the whole run in its
// fixed order and returns the exit status.
#pragma once
#include <cstdio>
#include <string>

// Exit statuses of a run.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_DROPPED_CELLS = 1;
constexpr int EXIT_FATAL = 255;

extern std::string in_name;   // the input document's path as given
extern std::string out_name;  // the output worksheet's path as given
extern FILE* in_file;         // the input document, read by the reader

// Runs one conversion with the program's arguments (argv[0] is the program).
int run_conversion(int argc, char** argv);

// The directory holding "bmenus.msg" ($OKV, else "/OKV/") and the one holding
// "udf.msg" ($CONVERT, else "/OKV/CONVERT/"); used unchanged, no separator added.
std::string get_home_dir();
std::string get_convert_dir();

// The path without its extension: cut inside the last path part ('/' and '\'
// both separate parts) at its first '.' whose next character is not '.'.
std::string cut_extension(const std::string& path);

// True when both paths name one existing file.
bool same_file(const char* a, const char* b);

void driver_reset();
