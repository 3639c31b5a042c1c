// The qx2wk1 command line over the library: arguments, environment, exit
// status.
#pragma once
#include "qx2wk1/qx2wk1.h"

// Runs the program with its arguments (argv[0] is the program) and returns
// its exit status. The display is how the run shows itself on standard error.
int run_cli(int argc, char** argv, qx2wk1::Display display = qx2wk1::Display::automatic);
