// One conversion: the object that owns everything of a run, and the run
// itself in its fixed order.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

#include "api/output_file.h"
#include "base/errors.h"
#include "colmap/colmap.h"
#include "console/console.h"
#include "model/model.h"
#include "qx2wk1/qx2wk1.h"
#include "reader/reader.h"
#include "writer/writer.h"

namespace qx2wk1 {
struct Catalogs {
    detail::catalog cat;
};
}  // namespace qx2wk1

namespace qx2wk1::detail {

// Everything of one run, one plain state object per layer: the document
// model, the reader, the column map, the writer and its sink, the console,
// and the output file. Destroying it closes whatever the run left open and
// removes its temporary files.
struct Conversion {
    run_state run;
    model_state model;
    reader_state reader;
    column_map columns;
    writer_state writer;
    console_state console;
    // The caller's progress callback (empty: no one is told).
    std::function<void(const qx2wk1::Progress&)> on_progress;

    // The output worksheet's file (see output_file.h).
    output_file output;

    Conversion() = default;
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion();
};

struct run_io;

// The run's steps, from the catalogs to the finished worksheet. A fatal
// error leaves by fatal_exit. The document, profile and worksheet are the
// options' paths, or what io gives in their place.
int run_steps(Conversion& cv, const qx2wk1::Options& options, run_io* io = nullptr);

// One conversion and its result, as convert() runs it (io as for run_steps).
qx2wk1::Result run_conversion(const qx2wk1::Options& options, run_io* io);

// Reads the document with the writer as its target (the profile and the
// writer must be ready), then finishes the sheet.
void convert_document(Conversion& cv);

// Closes the output and removes its temporary file, if any.
void discard_output_temp(Conversion& cv);

}  // namespace qx2wk1::detail
