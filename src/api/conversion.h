// One conversion: the object that owns everything of a run, and the run
// itself in its fixed order.
#pragma once
#include <sys/types.h>

#include <string>

#include "api/output_file.h"
#include "console/console.h"
#include "qx2wk1/qx2wk1.h"

namespace qx2wk1 {
struct Catalogs {
    catalog cat;
};
}  // namespace qx2wk1

// Everything of one run: the document model, the reader, the column map, the
// writer and its spool, the console and the output file. Destroying it
// closes whatever the run left open and removes its temporary files.
struct Conversion : console_ctx {
    // The output worksheet's file (see output_file.h).
    output_file output;

    std::string profile_given;  // the profile named by the caller, if any
    std::function<void(const qx2wk1::Progress&)> progress;

    Conversion() = default;
    ~Conversion();
};

// The run's steps, from the catalogs to the finished worksheet. A fatal
// error leaves by fatal_exit.
int run_steps(Conversion& cv, const qx2wk1::Options& options);

// Closes the output and removes its temporary file, if any.
void discard_output_temp(Conversion& cv);
