// What a conversion reads and writes when it is not a file at a path: a
// document or profile in memory or behind a reader, and a worksheet that
// goes into memory or to a cell callback. Each becomes a stream (or, for the
// cells, a receiver), so the reader, the profile parser and the sinks see
// what they always see.
#pragma once
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <semaphore>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "qx2wk1/converter.h"
#include "writer/sinks/callback.h"

namespace qx2wk1::detail {

// A document or a profile.
struct source_record {
    enum class kind : uint8_t { path, bytes, reader };
    kind how = kind::path;
    std::string path;  // a path source's path
    // For bytes and a reader: its name in messages and for the sheet's name
    // ("" when none was given).
    std::string name;
    std::string_view bytes;                             // the caller's bytes, not copied
    std::function<long long(void*, std::size_t)> read;  // bytes read, 0 at the end, -1 failed
};

// Where the worksheet goes.
struct destination_record {
    enum class kind : uint8_t { path, buffer, cells };
    kind how = kind::path;
    std::string path;                          // a path destination's path
    std::string* buffer = nullptr;             // a buffer destination's bytes
    qx2wk1::Destination::CellHandler on_cell;  // a cells destination's handlers
    qx2wk1::Destination::ExtentHandler on_extent;
};

// The streams a run makes of them, and what they leave for the caller.
struct run_io {
    // Null: the path of the options.
    const source_record* document = nullptr;
    const source_record* profile = nullptr;
    const destination_record* output = nullptr;
    cell_receiver* receiver = nullptr;           // where a cells destination's cells go
    stream_cache* streams = nullptr;             // streams kept from run to run (null: none)
    std::binary_semaphore* make_turn = nullptr;  // held while the output's file is made (null: none)

    std::string bytes;           // a buffer destination's worksheet, until the run succeeds
    std::exception_ptr failure;  // what a reader threw, for the caller
};

// The name a run gives a source that is no path: the given one, else what
// it is.
std::string source_name(const source_record& source, const char* what);
// The size of a source, -1 when unknown before it is read.
long long source_size(const source_record& source);
// A stream over a source that is no path; the stream owns what it needs.
// A failure of the reader is recorded (the exception it threw in io, the
// source's name and what failed in the run's error detail) and fails the
// stream's read.
FILE* open_source(run_io& io, run_state& run, const source_record& source, const std::string& name);
// A stream whose bytes are appended to io.bytes.
FILE* open_buffer_output(run_io& io, run_state& run);

}  // namespace qx2wk1::detail
