// Streams kept from one conversion to the next by a caller that runs many of
// them in a row (a batch's worker). The C library links every stream it
// makes into one list of the whole process and unlinks it when the stream is
// closed, under one lock; with several streams a document and a worker on
// every processor, the workers would spend most of their time queued on that
// lock. A cached stream is made once, over a descriptor that changes from
// one file to the next, and a closed one waits, empty, for the next file.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qx2wk1::detail {

class stream_cache {
public:
    // What a stream is for: each kind keeps its own streams, with their
    // buffers and modes.
    enum class kind { input, profile, spool, output };

    stream_cache();
    stream_cache(const stream_cache&) = delete;
    stream_cache& operator=(const stream_cache&) = delete;
    ~stream_cache();

    // A stream over fd, a free one of the kind or a new one; it owns fd
    // (release closes it) unless keep_fd. Null, with errno, when no stream
    // could be made (fd is then still open).
    FILE* open(kind k, int fd, bool keep_fd = false);
    // The file at path opened for reading, under a stream of the kind; null,
    // with errno, when either fails.
    FILE* open_path(kind k, const char* path);
    // A spool in the folder: one kept from an earlier use, emptied, or (null)
    // none, when the caller makes the file and opens it as kind::spool. A
    // spool's file stays open from one use to the next; it is read up to
    // what this use wrote, never further.
    FILE* reuse_spool(const std::string& folder);
    FILE* open_spool(int fd, const std::string& folder);
    // The descriptor under one of the cache's streams in use, -1 for any
    // other stream.
    int descriptor(FILE* f) const;
    bool owns(FILE* f) const { return descriptor(f) >= 0; }
    // Ends the use of one of the cache's streams as fclose would: writes what
    // it holds, closes its descriptor unless it was kept, and keeps the
    // stream, emptied, for the next file. 0, or the errno of what failed.
    int release(FILE* f);

    struct entry;

private:
    entry* find(FILE* f) const;
    std::vector<std::unique_ptr<entry>> entries_;
};

}  // namespace qx2wk1::detail
