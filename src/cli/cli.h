// The qx2wk1 command line over the library: arguments, environment, exit
// status.
#pragma once
#include <string>
#include <vector>

#include "cli/command.h"
#include "qx2wk1/qx2wk1.h"

// Runs the program with its arguments (argv[0] is the program) and returns
// its exit status. The display is how the run shows itself on standard error.
int run_cli(int argc, char** argv, qx2wk1::Display display = qx2wk1::Display::automatic);

// The command line as getopt_long reads it: short options bundled (-qf csv,
// -qfcsv), long ones as --name VALUE or --name=VALUE and cut short while
// they stay unambiguous, operands anywhere among the options, "--" ending
// them. args are the words after the program's name. A wrong option, or a
// wrong value of one, leaves its message in problem and ends the parse.
command_line parse_arguments(const std::vector<std::string>& args);
command_line parse_arguments(int argc, char** argv);

// What --help prints.
std::string help_text();
