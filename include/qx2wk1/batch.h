// qx2wk1 batch: many documents converted by a pool of threads, each into a
// worksheet byte for byte what a conversion of its own writes.
//
// The batch runs conversions with convert(); it shares nothing between them
// but the caller's read-only options (the catalogs among them). Each worker
// converts a document and puts its worksheet in place itself, once the data
// is on disk (one sync of the file system for all the worksheets finished
// meanwhile). Its results come back one document at a time through a
// callback.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "qx2wk1/qx2wk1.h"

namespace qx2wk1 {

// One document of a batch.
struct BatchItem {
    std::string input;           // the document's path
    std::string output;          // the worksheet to write ("" when there is none)
    long long input_bytes = -1;  // the input's size, -1 when unknown
    // Set when the document is not to be converted: why, as the message of
    // its failure, with the mnemonic of its error. It fails at its turn.
    std::string problem;
    std::string problem_mnemonic;
    // What the planner found of the input (stat) and of the output (lstat,
    // or its folder's entries), so that the conversion does not look again.
    PathState input_state;
    PathState output_state;
};

// The worksheet name of a document: its file name without its last
// extension, plus the format's ("q3.final.qxt" -> "q3.final.wk1").
QX2WK1_API std::string output_name(const std::string& input, Format format);

// The documents of a batch, in order: each input that is no folder as
// given, into out_dir/output_name(input); a folder walked for its files
// named *.qxt (any case) in sorted order, each into the same relative folder
// under out_dir. A later document whose worksheet is that of an earlier one
// gets a problem (FLXSTS) and a folder that cannot be read becomes an item
// with a problem (BADFIL): nothing is written twice in one batch.
QX2WK1_API std::vector<BatchItem> plan_batch(const std::vector<std::string>& inputs,
                                             const std::string& out_dir, Format format);

// Where a batch stands.
struct BatchProgress {
    std::size_t total = 0;      // documents in the batch (found so far, while the inputs are walked)
    std::size_t done = 0;       // finished: written, or failed
    std::size_t failed = 0;     // of them, failed
    std::size_t dropped = 0;    // of them, written with cells left out
    long long bytes_read = 0;   // of the inputs, so far
    long long bytes_total = 0;  // of the inputs whose size is known
    double seconds = 0;         // since the batch started
};

// A finished document.
struct BatchDocument {
    std::size_t index = 0;  // of its item
    const BatchItem* item = nullptr;
    Result result;
    double milliseconds = 0;  // its conversion's time
};

struct BatchOptions {
    // Applied to every document. The batch sets input, output, display
    // (silent: a failure comes back in the result, nothing waits for a key),
    // progress, defer_commit, the paths' states and the umask for each.
    Options conversion;
    // Worker threads, at least one; never more than there are documents, nor
    // than four for each processor.
    unsigned jobs = 1;
    // Worksheets are synced to disk in groups before they are put in place:
    // one sync of the file system for every worksheet finished meanwhile
    // instead of one per file, made by a thread of its own while the workers
    // go on converting. False: each conversion syncs its own, as a single run
    // does.
    bool group_commit = true;
    // Called for each finished document as it finishes (a written one once it
    // is in place), one call at a time, on the workers' threads. A document
    // cut short by a stop is not reported.
    std::function<void(const BatchDocument&, const BatchProgress&)> on_document;
    // Called about every progress_interval_ms while the batch runs, and once
    // at its end; never at the same time as on_document.
    std::function<void(const BatchProgress&)> on_progress;
    int progress_interval_ms = 100;
    // Files the caller writes besides the worksheets (its report): with
    // convert_batch, the batch is refused before anything is written when
    // one of them is an input document or a document's profile, by any path
    // or link.
    std::vector<std::string> also_written;
    // When nonzero: once the stop flag is set, this signal is sent to the
    // workers still converting, again at every progress interval, so that a
    // read waiting on a pipe returns and the worker sees the stop. Its
    // handler must be installed without SA_RESTART.
    int wake_signal = 0;
    // Each worker thread gets a descriptor table of its own, a copy of the
    // process's when it starts: its opens and closes then take no lock that
    // the other workers wait on. Files a callback opens on a worker's thread
    // are seen by that thread alone and closed when the batch ends, and a
    // file the caller closes while the batch runs stays open until its end.
    bool private_descriptors = false;
};

struct BatchSummary {
    BatchProgress totals;
    int status = EXIT_DONE;  // the highest status of the documents
    int stopped = 0;         // the stop flag's value when it ended the batch early
    // Why the batch failed as a whole ("" when it did not): it was refused
    // (a file of also_written is an input or a profile), it ran out of
    // memory, or the worksheets' new names could not be synced at its end.
    // The status is then EXIT_FATAL.
    std::string error;
};

// Converts the items with options.jobs threads, each running conversions
// one after another; creates the folders the outputs need. A document's
// failure ends only that document. When the stop flag of options.conversion
// is set, the workers stop, worksheets not yet in place are dropped (their
// outputs stay as they were), and the summary says so.
QX2WK1_API BatchSummary run_batch(const std::vector<BatchItem>& items, const BatchOptions& options);

// Plans and converts at once: the documents plan_batch would find in the
// inputs (into out_dir, in options.conversion.format) are handed to the
// workers as they are found, so that a long list starts converting at once;
// the folders the worksheets go to are created as they come up.
BatchSummary convert_batch(const std::vector<std::string>& inputs, const std::string& out_dir,
                           const BatchOptions& options);

}  // namespace qx2wk1
