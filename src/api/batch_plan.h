// The batch planner: inputs and folders walked into documents, each with the
// worksheet it becomes and what was found of both paths, handed out one at a
// time as they are found.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "qx2wk1/batch.h"

namespace qx2wk1 {

// Walks the inputs as plan_batch says, calling emit for each document in
// order; emit returns false to end the walk. With make_folders, the folders
// the worksheets go to are created as they come up. Every input is looked
// up once (its state and size), every output folder once (its entries are
// read), and only an output that exists is looked up itself.
void walk_batch(const std::vector<std::string>& inputs, const std::string& out_dir, Format format,
                bool make_folders, const std::function<bool(BatchItem&&)>& emit);

}  // namespace qx2wk1
