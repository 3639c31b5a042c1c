// Streams over memory and readers, made with fopencookie: the reader takes
// its 64 KiB blocks from them as from a file (one copy of the bytes, no
// buffer of the stream's own: the reader's stream is unbuffered).
#include "api/endpoints.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"

namespace qx2wk1::detail {

namespace {

struct memory_cookie {
    std::string_view bytes;
    size_t pos = 0;
};

ssize_t memory_read(void* cookie, char* buf, size_t size) {
    auto* m = static_cast<memory_cookie*>(cookie);
    const size_t n = std::min(size, m->bytes.size() - m->pos);
    if (n > 0) std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return static_cast<ssize_t>(n);
}

int memory_close(void* cookie) {
    delete static_cast<memory_cookie*>(cookie);
    return 0;
}

struct reader_cookie {
    const source_spec& source;
    run_io& io;
    run_state& run;
    std::string name;
    bool failed = false;
};

ssize_t reader_read(void* cookie, char* buf, size_t size) {
    auto* r = static_cast<reader_cookie*>(cookie);
    // A reader that failed is not asked again.
    if (r->failed) return -1;
    long long got = -1;
    // Nothing may unwind through the C library's frames: what the reader
    // throws waits in io for the caller.
    try {
        got = r->source.read(buf, size);
    } catch (...) {
        r->io.failure = std::current_exception();
        got = -1;
    }
    if (got < 0 || static_cast<unsigned long long>(got) > size) {
        r->failed = true;
        try {
            r->run.error_detail =
                r->name + (got < 0 ? ": the reader failed" : ": the reader gave too many bytes");
        } catch (const std::bad_alloc&) {
            r->run.error_detail.clear();
        }
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

int reader_close(void* cookie) {
    delete static_cast<reader_cookie*>(cookie);
    return 0;
}

ssize_t buffer_write(void* cookie, const char* buf, size_t size) {
    auto* bytes = static_cast<std::string*>(cookie);
    try {
        bytes->append(buf, size);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return 0;
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

std::string source_name(const source_spec& source, const char* what) {
    if (source.how == source_spec::kind::path) return source.path;
    return source.name.empty() ? what : source.name;
}

long long source_size(const source_spec& source) {
    return source.how == source_spec::kind::bytes ? static_cast<long long>(source.bytes.size()) : -1;
}

FILE* open_source(run_io& io, run_state& run, const source_spec& source, const std::string& name) {
    FILE* f = nullptr;
    if (source.how == source_spec::kind::bytes) {
        auto* cookie = new memory_cookie{source.bytes};
        f = fopencookie(cookie, "rb", {memory_read, nullptr, nullptr, memory_close});
        if (f == nullptr) delete cookie;
    } else {
        auto* cookie = new reader_cookie{source, io, run, name};
        f = fopencookie(cookie, "rb", {reader_read, nullptr, nullptr, reader_close});
        if (f == nullptr) delete cookie;
    }
    if (f == nullptr) fail(run, ERR_FLSYSER);
    return f;
}

FILE* open_buffer_output(run_io& io, run_state& run) {
    FILE* f = fopencookie(&io.bytes, "wb", {nullptr, buffer_write, nullptr, nullptr});
    if (f == nullptr) fail(run, ERR_FLSYSER);
    return f;
}

}  // namespace qx2wk1::detail
