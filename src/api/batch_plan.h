// The batch planner: inputs and folders walked into documents, each with the
// worksheet it becomes and what was found of both paths, handed out one at a
// time as they are found.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "qx2wk1/batch.h"

namespace qx2wk1 {

struct PlanSettings {
    std::string out_dir;
    Format format = Format::wk1;
    std::string profile;        // the one profile of every document, or "" (each finds its own)
    bool make_folders = false;  // the folders the worksheets go to are created as they come up
    bool in_order = false;      // every document is emitted at the end, in the order of the walk
    // Files written besides the worksheets (a report): the batch is refused
    // when one of them is an input document or a document's profile.
    std::vector<std::string> also_written;
};

// Walks the inputs as plan_batch says, calling emit for each document; emit
// returns false to end the walk. Every input is looked up once (its state
// and size), every output folder once (its entries are read), and only an
// output that exists is looked up itself. A document whose worksheet exists
// already is held back until the walk is done, and fails if that worksheet
// is another document's input or profile (it would be destroyed); while a
// file of also_written exists, every document is held back for the same
// check. Returns "" or why the batch is refused, in which case nothing
// held back is emitted.
std::string walk_batch(const std::vector<std::string>& inputs, const PlanSettings& settings,
                       const std::function<bool(BatchItem&&)>& emit);

}  // namespace qx2wk1
