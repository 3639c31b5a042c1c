#include "api/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/services.h"
#include "base/stream_cache.h"

namespace qx2wk1::detail {

namespace {

// The folder part of a path with its slash ("" for a bare name).
std::string folder_prefix(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder itself, as a path to open.
std::string folder_of(const std::string& path) {
    std::string dir = folder_prefix(path);
    return dir.empty() ? std::string(".") : dir;
}

// The stream's bytes go to the file with plain writes; closing the stream
// leaves the file open, for it to be synced and linked into place.
ssize_t write_all(void* cookie, const char* buf, size_t size) {
    return static_cast<ssize_t>(write_fully(*static_cast<const int*>(cookie), buf, size));
}

int keep_open(void* /*cookie*/) { return 0; }

// A short name that no other run is likely to pick: ".qx2wk1-" and six
// letters or digits drawn from the clock, the descriptor and the attempt.
std::string hidden_name(const std::string& dir, int fd, int attempt) {
    auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t x = now ^ (static_cast<uint64_t>(fd) << 40) ^ (static_cast<uint64_t>(attempt) << 52) ^
                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&now));
    // splitmix64's finaliser spreads every input bit over the result.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    std::string name = dir + ".qx2wk1-";
    for (int i = 0; i < 6; i++, x /= 36) name += "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
    return name;
}

// Links the open file to a new name; 0 or the errno. The descriptor itself
// is linked where the system allows it (a file the process made, on newer
// kernels; any file, with the capability to), which costs half as much as
// the path of the descriptor under /proc, used otherwise.
int link_fd(int fd, const std::string& name) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    int err = errno;
    if (err != ENOENT && err != EPERM && err != EINVAL) return err;
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

}  // namespace

output_file::~output_file() { output_discard(*this); }

void output_discard(output_file& out) {
    if (out.stream != nullptr) {
        std::fclose(out.stream);
        out.stream = nullptr;
    }
    if (out.fd >= 0) {
        ::close(out.fd);
        out.fd = -1;
    }
    if (!out.temp_path.empty()) {
        ::unlink(out.temp_path.c_str());
        out.temp_path.clear();
    }
}

FILE* standard_stream(run_state& run, int fd, const char* mode, const char* name) {
    int copy = ::dup(fd);
    FILE* f = copy >= 0 ? ::fdopen(copy, mode) : nullptr;
    if (f == nullptr) {
        int err = errno;
        if (copy >= 0) ::close(copy);
        fail_file(run, ERR_BADFIL, name, err);
    }
    return f;
}

void output_look(output_file& out, const std::string& path, const qx2wk1::PathState& known) {
    out.exists = false;
    out.target = path;
    if (path == "-") return;
    if (known.known && !(known.exists && S_ISLNK(known.mode))) {
        out.exists = known.exists;
        out.found_mode = static_cast<mode_t>(known.mode);
        out.device = static_cast<dev_t>(known.device);
        out.inode = static_cast<ino_t>(known.inode);
        return;
    }
    // A chain of symbolic links is followed to the file it finally names; a
    // dangling link names the file it would create.
    std::string p = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) break;
        // What the system finds behind a link may have no name to follow
        // (/proc/self/fd/1 names a pipe): that is the output then.
        struct stat behind;
        if (S_ISLNK(st.st_mode) && ::stat(p.c_str(), &behind) == 0 && !S_ISREG(behind.st_mode)) st = behind;
        if (!S_ISLNK(st.st_mode)) {
            out.exists = true;
            out.found_mode = st.st_mode;
            out.device = st.st_dev;
            out.inode = st.st_ino;
            break;
        }
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) break;
        link.resize(static_cast<size_t>(n));
        if (!link.empty() && link[0] != '/') link.insert(0, folder_prefix(p));
        p = link;
    }
    out.target = p;
}

bool output_is(const output_file& out, dev_t device, ino_t inode) {
    return out.exists && out.device == device && out.inode == inode;
}

void output_open(run_state& run, output_file& out, const std::string& path, int umask,
                 std::binary_semaphore* make_turn) {
    if (path == "-") {
        out.stream = standard_stream(run, STDOUT_FILENO, "wb", "standard output");
        out.direct = true;
        return;
    }
    if (out.exists && S_ISDIR(out.found_mode)) fail_file(run, ERR_BADFIL, path, EISDIR);
    if (out.exists && !S_ISREG(out.found_mode)) {
        // A pipe or a device (what /dev/stdout may name) is no file to put
        // anything in place of.
        out.direct = true;
        out.stream = std::fopen(path.c_str(), "wb");
        if (out.stream == nullptr) fail_file(run, ERR_BADFIL, path, errno);
        return;
    }
    // An existing worksheet's permissions stay; a new one gets what the
    // creation of a file gives (0666 less the umask).
    const mode_t wanted = out.exists ? out.found_mode & 07777 : 0666;
    if (make_turn != nullptr) make_turn->acquire();
    out.fd = ::open(folder_of(out.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, wanted);
    if (make_turn != nullptr) make_turn->release();
    if (out.fd >= 0) {
        const bool given = !out.exists || (umask >= 0 && (wanted & 07000) == 0 &&
                                           (wanted & ~static_cast<mode_t>(umask)) == wanted);
        out.mode = given ? 0 : wanted;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // A file system without nameless files: a short name beside the
        // output (a long output name still fits), kept before the file
        // exists so that whatever ends the run from here on removes it.
        out.temp_path = folder_prefix(out.target) + ".qx2wk1-XXXXXX";
        out.fd = ::mkostemp(out.temp_path.data(), O_CLOEXEC);
        if (out.fd < 0) {
            out.temp_path.clear();
            fail_file(run, ERR_BADFIL, path, errno);
        }
        const mode_t mask = umask >= 0 ? static_cast<mode_t>(umask) : current_umask();
        out.mode = out.exists ? wanted : wanted & ~mask;
    } else {
        fail_file(run, ERR_BADFIL, path, errno);
    }
    if (run.streams != nullptr) {
        // A cached stream writes to the descriptor and leaves it open.
        out.stream = run.streams->open(stream_cache::kind::output, out.fd, true);
        if (out.stream == nullptr) fail_file(run, ERR_BADFIL, path, errno);
        return;
    }
    cookie_io_functions_t io{};
    io.write = write_all;
    io.close = keep_open;
    // The stream goes before the output_file does (output_close, output_discard).
    out.stream = ::fopencookie(&out.fd, "w", io);
    if (out.stream == nullptr) fail_file(run, ERR_BADFIL, path, errno);
}

void output_close(run_state& run, output_file& out, bool defer) {
    FILE* f = out.stream;
    out.stream = nullptr;
    if (std::fflush(f) != 0) {
        int err = errno;
        std::fclose(f);
        fail_file(run, ERR_SYSTEM, output_label(run), err);
    }
    close_file(run, f);
    if (out.direct) return;
    // The permissions before the data is synced, so that they last with it;
    // data that never reached the disk must not replace a good file (the
    // caller of a deferred commit syncs the file system before it commits).
    if (out.mode != 0 && ::fchmod(out.fd, out.mode) != 0)
        fail_file(run, ERR_SYSTEM, output_label(run), errno);
    out.mode = 0;
    if (!defer && ::fsync(out.fd) != 0) fail_file(run, ERR_SYSTEM, output_label(run), errno);
}

void output_commit(run_state& run, output_file& out, bool defer) {
    if (out.direct || (out.fd < 0 && out.temp_path.empty())) return;
    check_stop(run);
    if (defer) return;
    // The folder is opened first: once the worksheet is in place nothing
    // may fail but the folder's sync.
    const int folder = ::open(folder_of(out.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail_file(run, ERR_SYSTEM, out.target, errno);
    int err = output_place(out.temp_path.empty() ? out.fd : -1, out.temp_path, out.target, out.exists);
    if (err == 0) {
        out.temp_path.clear();
        ::close(out.fd);
        out.fd = -1;
        // Only a folder on disk keeps the new name: success is reported
        // once it is.
        if (::fsync(folder) != 0) err = errno;
    }
    ::close(folder);
    if (err != 0) fail_file(run, ERR_SYSTEM, out.target, err);
}

qx2wk1::PendingOutput output_release(output_file& out) {
    qx2wk1::PendingOutput p;
    if (out.direct || (out.fd < 0 && out.temp_path.empty())) return p;
    p.temp_path = out.temp_path;
    p.target = out.target;
    p.fd = out.fd;
    p.replace = out.exists;
    p.device = out.device;
    struct stat st;
    if (p.device == 0 && ::fstat(out.fd, &st) == 0) p.device = st.st_dev;
    out.fd = -1;
    out.temp_path.clear();
    return p;
}

int output_place(int fd, const std::string& temp_path, const std::string& target, bool replace) {
    if (fd < 0) return ::rename(temp_path.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (!replace) {
        int err = link_fd(fd, target);
        // A file that came meanwhile is replaced as one that was there.
        if (err != EEXIST) return err;
    }
    // A link cannot replace a file: the worksheet gets a hidden name beside
    // the target first, then takes the target's place at once.
    const std::string dir = folder_prefix(target);
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string hidden = hidden_name(dir, fd, attempt);
        int err = link_fd(fd, hidden);
        if (err == EEXIST) continue;
        if (err != 0) return err;
        if (::rename(hidden.c_str(), target.c_str()) == 0) return 0;
        err = errno;
        ::unlink(hidden.c_str());
        return err;
    }
    return EEXIST;
}

int output_sync_folder(const std::string& path) {
    int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int err = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return err;
}

}  // namespace qx2wk1::detail
