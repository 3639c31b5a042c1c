// The parsed command line and the batch mode, shared by the program's two
// modes: one document (cli.cpp) and many (batch_cli.cpp).
#pragma once
#include <string>
#include <vector>

#include "qx2wk1/qx2wk1.h"

struct command_line {
    std::vector<std::string> operands;
    std::string profile;
    std::string format;   // the word given with -f ("" when none)
    std::string out_dir;  // -d: many documents into this folder
    bool batch = false;   // -d was given
    unsigned jobs = 0;    // -j (0: the number of processors; see capped_jobs)
    std::string report;   // --report: the JSON lines' file, "-" for standard output
    bool quiet = false;
    bool pause = false;  // --pause: after a fatal error on a terminal, wait for a key
    bool csv_safe =
        false;  // --csv-safe: CSV cells that a spreadsheet would take for a formula get a leading '
    bool help = false;
    bool version = false;
    std::string problem;  // what is wrong with the command line, if anything
};

// Converts every operand of the command line into its out_dir. base holds
// the options every conversion shares (catalogs, settings, stop flag); the
// display says how the batch shows itself on standard error. Returns the
// exit status.
int run_batch_command(const command_line& cl, const qx2wk1::Options& base, qx2wk1::Display display);
