// Worksheets left in their temporary files by a deferred commit: put in
// place, or dropped.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qx2wk1/qx2wk1.h"

namespace qx2wk1 {

int commit_pending(PendingOutput& pending) {
    if (pending.temp_path.empty()) return 0;
    int err = 0;
    if (::chmod(pending.temp_path.c_str(), static_cast<mode_t>(pending.mode)) != 0 ||
        ::rename(pending.temp_path.c_str(), pending.target.c_str()) != 0) {
        err = errno;
        ::unlink(pending.temp_path.c_str());
    }
    pending = {};
    return err;
}

void discard_pending(PendingOutput& pending) {
    if (!pending.temp_path.empty()) ::unlink(pending.temp_path.c_str());
    pending = {};
}

}  // namespace qx2wk1
