#include "base/stream_cache.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/services.h"

namespace qx2wk1::detail {

namespace {

// The input is taken in blocks this large: a stream with a buffer of a
// block asks the system for a block at a time.
constexpr size_t INPUT_BUFFER = 64 * 1024;

}  // namespace

struct stream_cache::entry {
    FILE* stream = nullptr;
    kind what = kind::input;
    int fd = -1;
    bool busy = false;
    bool keep_fd = false;
    bool gone = false;  // closed with fclose: the C library freed it
    std::unique_ptr<char[]> buffer;
    // A spool's folder, the place of the next read or write, and the bytes
    // of this use.
    std::string folder;
    off_t at = 0;
    off_t size = 0;
};

namespace {

using entry = stream_cache::entry;

// A read as the C library's own file streams make it: an interrupted one
// fails, for the caller to see the signal.
ssize_t read_fd(void* cookie, char* buf, size_t size) {
    return ::read(static_cast<entry*>(cookie)->fd, buf, size);
}

// A cookie stream takes a short write for a failure: the whole buffer goes.
ssize_t write_fd(void* cookie, const char* buf, size_t size) {
    return static_cast<ssize_t>(write_fully(static_cast<entry*>(cookie)->fd, buf, size));
}

int seek_fd(void* cookie, off64_t* at, int whence) {
    off_t to = ::lseek(static_cast<entry*>(cookie)->fd, static_cast<off_t>(*at), whence);
    if (to < 0) return -1;
    *at = to;
    return 0;
}

// Only a stream closed with fclose comes here (the cache's own at its end,
// or one that a failed run closed as any stream): its descriptor goes with
// it, unless it was kept.
int close_fd(void* cookie) {
    auto* e = static_cast<entry*>(cookie);
    e->gone = true;
    e->busy = false;
    int rc = 0;
    if (e->fd >= 0 && !e->keep_fd) rc = ::close(e->fd);
    e->fd = -1;
    return rc;
}

// A spool is read and written at a place of its own: a file kept from an
// earlier use ends where this use ends, whatever the earlier one left
// beyond.
ssize_t spool_read(void* cookie, char* buf, size_t size) {
    auto* e = static_cast<entry*>(cookie);
    if (e->at >= e->size) return 0;
    const auto left = static_cast<size_t>(e->size - e->at);
    ssize_t n = ::pread(e->fd, buf, size < left ? size : left, e->at);
    if (n > 0) e->at += n;
    return n;
}

ssize_t spool_write(void* cookie, const char* buf, size_t size) {
    auto* e = static_cast<entry*>(cookie);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(e->fd, buf + done, size - done, e->at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        e->at += n;
    }
    if (e->at > e->size) e->size = e->at;
    return static_cast<ssize_t>(done);
}

int spool_seek(void* cookie, off64_t* at, int whence) {
    auto* e = static_cast<entry*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? e->at : whence == SEEK_END ? e->size : -1;
    if (base < 0 || base + *at < 0) {
        errno = EINVAL;
        return -1;
    }
    e->at = static_cast<off_t>(base + *at);
    *at = e->at;
    return 0;
}

// A spool kept for the next use holds at most this much; a larger one's
// file goes, and the next use makes a new one.
constexpr off_t SPOOL_KEPT = off_t{4} << 20;

const char* mode_of(stream_cache::kind k) {
    switch (k) {
        case stream_cache::kind::spool: return "w+b";
        case stream_cache::kind::output: return "wb";
        default: return "rb";
    }
}

}  // namespace

stream_cache::stream_cache() = default;

stream_cache::~stream_cache() {
    for (auto& e : entries_)
        if (!e->gone) std::fclose(e->stream);
}

FILE* stream_cache::open_path(kind k, const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE* f = open(k, fd);
    if (f == nullptr) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

FILE* stream_cache::open(kind k, int fd, bool keep_fd) {
    entry* e = nullptr;
    for (auto& have : entries_)
        if (!have->busy && !have->gone && have->what == k) {
            e = have.get();
            break;
        }
    if (e == nullptr) {
        // A stream closed with fclose leaves its entry for a new one.
        for (auto& have : entries_)
            if (have->gone) {
                have = std::make_unique<entry>();
                e = have.get();
                break;
            }
        if (e == nullptr) e = entries_.emplace_back(std::make_unique<entry>()).get();
        e->what = k;
        const cookie_io_functions_t io =
            k == kind::spool ? cookie_io_functions_t{spool_read, spool_write, spool_seek, close_fd}
                             : cookie_io_functions_t{read_fd, write_fd, seek_fd, close_fd};
        e->stream = fopencookie(e, mode_of(k), io);
        if (e->stream == nullptr) {
            e->gone = true;
            return nullptr;
        }
        if (k == kind::input) {
            e->buffer = std::make_unique_for_overwrite<char[]>(INPUT_BUFFER);
            std::setvbuf(e->stream, e->buffer.get(), _IOFBF, INPUT_BUFFER);
        }
    }
    e->fd = fd;
    e->keep_fd = keep_fd;
    e->busy = true;
    e->at = 0;
    e->size = 0;
    clearerr_unlocked(e->stream);
    return e->stream;
}

FILE* stream_cache::reuse_spool(const std::string& folder) {
    for (auto& e : entries_)
        if (!e->busy && !e->gone && e->what == kind::spool && e->fd >= 0 && e->folder == folder) {
            e->busy = true;
            e->at = 0;
            e->size = 0;
            clearerr_unlocked(e->stream);
            return e->stream;
        }
    return nullptr;
}

FILE* stream_cache::open_spool(int fd, const std::string& folder) {
    FILE* f = open(kind::spool, fd);
    if (f != nullptr) find(f)->folder = folder;
    return f;
}

stream_cache::entry* stream_cache::find(FILE* f) const {
    if (f == nullptr) return nullptr;
    for (const auto& e : entries_)
        if (e->stream == f && e->busy && !e->gone) return e.get();
    return nullptr;
}

int stream_cache::descriptor(FILE* f) const {
    const entry* e = find(f);
    return e != nullptr ? e->fd : -1;
}

int stream_cache::release(FILE* f) {
    entry* e = find(f);
    if (e == nullptr) return EBADF;
    int err = 0;
    // What was written goes to the file, as fclose would send it.
    if (e->what == kind::spool || e->what == kind::output)
        if (std::fflush(f) != 0) err = errno != 0 ? errno : EIO;
    // Whatever is left (input not read, bytes put back, writes that failed)
    // is dropped; the flush after it forgets the position, so that the next
    // file's first seek or tell asks its own descriptor.
    __fpurge(f);
    std::fflush(f);
    clearerr_unlocked(f);
    // A spool keeps its file for the next use, unless it grew large.
    const bool keep = e->keep_fd || (e->what == kind::spool && e->size <= SPOOL_KEPT);
    if (!keep && e->fd >= 0 && ::close(e->fd) != 0 && err == 0) err = errno;
    if (!keep || e->keep_fd) e->fd = -1;
    e->busy = false;
    return err;
}

}  // namespace qx2wk1::detail
