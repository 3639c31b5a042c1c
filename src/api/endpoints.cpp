// Streams over memory and readers, made with fopencookie: the reader takes
// its 64 KiB blocks from them as from a file. Such a stream always reads
// through its buffer (an unbuffered one would ask its source for one byte at
// a time), so it gets one of a block: the source is asked for 64 KiB at a
// time, and the bytes are copied once more than a file's.
#include "api/endpoints.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/errors.h"
#include "reader/reader.h"

namespace qx2wk1::detail {

namespace {

// The stream's buffer, which its cookie owns: a block.
struct stream_buffer {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(INPUT_BLOCK);
};

struct memory_cookie {
    explicit memory_cookie(std::string_view b) : bytes(b) {}
    std::string_view bytes;
    size_t pos = 0;
    stream_buffer buffer;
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
    reader_cookie(const source_record& s, run_io& i, run_state& r, std::string n)
        : source(s), io(i), run(r), name(std::move(n)) {}
    const source_record& source;
    run_io& io;
    run_state& run;
    std::string name;
    bool failed = false;
    stream_buffer buffer;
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

std::string source_name(const source_record& source, const char* what) {
    if (source.how == source_record::kind::path) return source.path;
    return source.name.empty() ? what : source.name;
}

long long source_size(const source_record& source) {
    return source.how == source_record::kind::bytes ? static_cast<long long>(source.bytes.size()) : -1;
}

// The stream of a cookie, with the cookie's block as its buffer; the stream
// owns the cookie from here (its close function deletes it).
template <typename Cookie>
static FILE* cookie_stream(run_state& run, std::unique_ptr<Cookie> cookie, cookie_read_function_t* read,
                           cookie_close_function_t* close) {
    char* buffer = cookie->buffer.bytes.get();
    Cookie* owned = cookie.release();
    FILE* f = fopencookie(owned, "rb", {read, nullptr, nullptr, close});
    if (f == nullptr) {
        delete owned;
        fail(run, ERR_FLSYSER);
    }
    // A cookie stream reads through its buffer a fill at a time, never
    // straight into the caller's block: a buffer of a block asks the source
    // for a block at a time.
    if (std::setvbuf(f, buffer, _IOFBF, INPUT_BLOCK) != 0) {
        std::fclose(f);
        fail(run, ERR_FLSYSER);
    }
    return f;
}

FILE* open_source(run_io& io, run_state& run, const source_record& source, const std::string& name) {
    if (source.how == source_record::kind::bytes) {
        auto cookie = std::unique_ptr<memory_cookie>(new memory_cookie(source.bytes));
        return cookie_stream(run, std::move(cookie), memory_read, memory_close);
    }
    auto cookie = std::unique_ptr<reader_cookie>(new reader_cookie(source, io, run, name));
    return cookie_stream(run, std::move(cookie), reader_read, reader_close);
}

FILE* open_buffer_output(run_io& io, run_state& run) {
    FILE* f = fopencookie(&io.bytes, "wb", {nullptr, buffer_write, nullptr, nullptr});
    if (f == nullptr) fail(run, ERR_FLSYSER);
    return f;
}

}  // namespace qx2wk1::detail
