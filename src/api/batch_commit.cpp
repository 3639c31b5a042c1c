// Worksheets left waiting by a deferred commit: put in place, or dropped.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "api/output_file.h"
#include "qx2wk1/qx2wk1.h"

namespace qx2wk1 {

int commit_pending(PendingOutput& pending) {
    const int err = detail::place_pending(pending);
    discard_pending(pending);
    return err;
}

void discard_pending(PendingOutput& pending) {
    if (pending.fd >= 0) ::close(pending.fd);
    if (!pending.temp_path.empty()) ::unlink(pending.temp_path.c_str());
    pending = {};
}

namespace detail {

int place_pending(PendingOutput& pending) {
    if (!pending.waiting()) return 0;
    int err = 0;
    if (pending.mode != 0) {
        const auto mode = static_cast<mode_t>(pending.mode);
        int rc = pending.fd >= 0 ? ::fchmod(pending.fd, mode) : ::chmod(pending.temp_path.c_str(), mode);
        if (rc != 0) err = errno;
    }
    if (err == 0)
        err = detail::output_place(pending.temp_path.empty() ? pending.fd : -1, pending.temp_path,
                                   pending.target, pending.replace);
    if (err != 0 && !pending.temp_path.empty()) ::unlink(pending.temp_path.c_str());
    // Renamed into place, or removed: the name is no more.
    pending.temp_path.clear();
    return err;
}

}  // namespace detail

}  // namespace qx2wk1
