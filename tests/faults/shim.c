/* A preloaded library that makes one call of a kind fail, for the fault
 * tests of tests/scripts/faults.sh:
 *
 *   LD_PRELOAD=shim.so QX2WK1_FAULT=write QX2WK1_FAULT_AT=3 qx2wk1 IN OUT
 *
 * makes the third call that writes data fail with ENOSPC. The kinds and the
 * calls they count:
 *
 *   open    open, openat, creat, fopen, freopen, tmpfile, mkstemp, mkostemp
 *           and their 64-bit forms                       ENOENT (or EACCES)
 *   read    read, pread, readv, fread, fgets, getc, fgetc, getline, getdelim,
 *           and __uflow (the buffer fill behind getc_unlocked)
 *                                                        EIO
 *   write   write, pwrite, writev, fwrite, fputc, putc, fputs, fflush of a
 *           stream, and __overflow (the buffer flush behind putc_unlocked)
 *                                                        ENOSPC
 *   fsync   fsync, fdatasync, syncfs                     EIO
 *   rename  rename, renameat, renameat2                  EIO
 *   unlink  unlink, unlinkat, remove                     EIO
 *   link    link, linkat                                 EIO
 *   chmod   chmod, fchmod, fchmodat                      EIO
 *   alloc   malloc, calloc, realloc, reallocarray, aligned_alloc, memalign,
 *           posix_memalign, valloc (operator new allocates through malloc)
 *                                                        ENOMEM, null
 *
 * A failing stream call sets the stream's error flag, as a failed transfer
 * of its buffer does. Only calls made while main runs are counted: the
 * loader's and the start-up code's are not.
 *
 * Environment:
 *   QX2WK1_FAULT         a kind, or a list of KIND@K or KIND@K:ERRNO separated
 *                        by commas ("open@4:EOPNOTSUPP,unlink@1") for several
 *                        faults in one run
 *   QX2WK1_FAULT_AT      K, for a single kind: the K-th call fails (from 1)
 *   QX2WK1_FAULT_ERRNO   the errno of the failure, by name (ENOENT, EACCES,
 *                        EIO, ENOSPC, ENOMEM, EOPNOTSUPP) or number
 *   QX2WK1_FAULT_COUNT   1: the counts of every kind are written to standard
 *                        error at exit, as "qx2wk1-fault-counts: open=N ..."
 *   QX2WK1_FAULT_TRACE   a file that gets one line per counted call:
 *                        "KIND K WHAT" (the path, the descriptor's file,
 *                        or the size and the two functions, with their
 *                        libraries, that asked for the memory: "malloc 32 by
 *                        libstdc++.so.6 _Znwm < qx2wk1 ?")
 *   QX2WK1_FAULT_LOG     a file that gets the line of each call made to fail
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* The wrapped names, as functions rather than the header's macros. */
#undef fread_unlocked
#undef fwrite_unlocked
#undef getc
#undef putc
#undef getc_unlocked
#undef putc_unlocked
#undef fgetc_unlocked
#undef fputc_unlocked

enum kind { K_OPEN, K_READ, K_WRITE, K_FSYNC, K_RENAME, K_UNLINK, K_ALLOC, K_LINK, K_CHMOD, K_KINDS };
static const char* const kind_names[K_KINDS] = {"open",   "read",  "write", "fsync", "rename",
                                                "unlink", "alloc", "link",  "chmod"};
static const int kind_errno[K_KINDS] = {ENOENT, EIO, ENOSPC, EIO, EIO, EIO, ENOMEM, EIO, EIO};

#define MAX_FAULTS 8
static struct {
    int kind;
    long at;
    int errno_value; /* 0: the run's or the kind's */
} faults[MAX_FAULTS];
static int fault_count;
static int fault_errno; /* 0: the kind's own */
static long counts[K_KINDS];
static int armed; /* while main runs */
static int report_counts;
static int trace_fd = -1, log_fd = -1;
static __thread int busy; /* inside the shim's own work */

/* ------------------------------------------------------------------------
 * Output of the shim's own, by system calls that no wrapper sees. */

static void put_line(int fd, const char* text) {
    size_t n = strlen(text);
    while (n > 0) {
        long w = syscall(SYS_write, fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= (size_t)w;
    }
}

static int open_for_append(const char* name) {
    const char* path = getenv(name);
    if (path == NULL || path[0] == '\0') return -1;
    return (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

/* The file behind a descriptor, as /proc shows it. */
static void fd_name(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, size - 1);
    if (n < 0) n = snprintf(out, size, "fd %d", fd);
    out[n] = '\0';
}

/* The library and the function an address lies in ("libc.so.6
 * _IO_file_doallocate"; "?" for what dladdr cannot name), and whether it is
 * the shim's own. */
static int code_name(void* address, char* out, size_t size) {
    static Dl_info own;
    if (own.dli_fname == NULL) dladdr((void*)code_name, &own);
    Dl_info info;
    if (address == NULL || dladdr(address, &info) == 0 || info.dli_fname == NULL) {
        snprintf(out, size, "? ?");
        return 0;
    }
    const char* slash = strrchr(info.dli_fname, '/');
    snprintf(out, size, "%s %s", slash != NULL ? slash + 1 : info.dli_fname,
             info.dli_sname != NULL ? info.dli_sname : "?");
    return info.dli_fbase == own.dli_fbase;
}

/* ------------------------------------------------------------------------
 * The count, and the decision. */

/* What a call is, written only when the trace or the log wants it. */
struct call {
    const char* name;
    const char* path;  /* the path, or null */
    const char* extra; /* after the path */
    int fd;            /* the descriptor, or -1 */
    size_t size;       /* for memory */
};

static void describe(const struct call* c, int k, char* out, size_t size) {
    if (k == K_ALLOC) {
        /* The two callers outside the shim: operator new, and its caller. */
        void* frames[12];
        int n = backtrace(frames, 12);
        char first[512] = "? ?", second[512] = "? ?";
        int found = 0;
        for (int i = 0; i < n && found < 2; i++) {
            char name[512];
            if (code_name(frames[i], name, sizeof name)) continue;
            snprintf(found == 0 ? first : second, sizeof first, "%s", name);
            found++;
        }
        snprintf(out, size, "%s %zu by %s < %s", c->name, c->size, first, second);
    } else if (c->path != NULL) {
        snprintf(out, size, "%s %s%s", c->name, c->path, c->extra);
    } else {
        char name[4096];
        fd_name(c->fd, name, sizeof name);
        snprintf(out, size, "%s %s", c->name, name);
    }
}

/* Counts the call; true when it is to fail (errno is then set). */
static int counted(int k, const struct call* c) {
    if (!armed || busy) return 0;
    busy = 1;
    long n = __atomic_add_fetch(&counts[k], 1, __ATOMIC_SEQ_CST);
    int fail = 0, err = 0;
    for (int i = 0; i < fault_count; i++)
        if (faults[i].kind == k && faults[i].at == n) {
            fail = 1;
            err = faults[i].errno_value;
        }
    if (trace_fd >= 0 || (fail && log_fd >= 0)) {
        char what[4400], line[4500];
        describe(c, k, what, sizeof what);
        snprintf(line, sizeof line, "%s %ld %s\n", kind_names[k], n, what);
        if (trace_fd >= 0) put_line(trace_fd, line);
        if (fail && log_fd >= 0) put_line(log_fd, line);
    }
    busy = 0;
    if (fail) errno = err != 0 ? err : fault_errno != 0 ? fault_errno : kind_errno[k];
    return fail;
}

static int counted_path(int k, const char* name, const char* path, const char* extra) {
    struct call c = {name, path != NULL ? path : "(null)", extra, -1, 0};
    return counted(k, &c);
}

static int counted_fd(int k, const char* name, int fd) {
    struct call c = {name, NULL, "", fd, 0};
    return counted(k, &c);
}

static int counted_stream(int k, const char* name, FILE* f) {
    if (!armed || busy) return 0;
    return counted_fd(k, name, f != NULL ? fileno(f) : -1);
}

static int counted_alloc(const char* name, size_t size) {
    struct call c = {name, NULL, "", -1, size};
    return counted(K_ALLOC, &c);
}

/* A stream's error flag, as a failed transfer sets it. */
static void stream_error(FILE* f) {
    if (f != NULL) f->_flags |= _IO_ERR_SEEN;
}

/* ------------------------------------------------------------------------
 * The functions wrapped: each is found once in the next library. */

#define NEXT(name) next_##name
#define DECLARE_NEXT(ret, name, params) static ret(*next_##name) params
#define FIND(name)                                           \
    do {                                                     \
        if (next_##name == NULL) {                           \
            int was = busy;                                  \
            busy = 1;                                        \
            *(void**)&next_##name = dlsym(RTLD_NEXT, #name); \
            busy = was;                                      \
        }                                                    \
    } while (0)

/* Memory handed out while dlsym finds the allocator itself. */
static char boot_heap[1 << 16] __attribute__((aligned(16)));
static size_t boot_used;
static int finding_allocator;

static int from_boot(const void* p) {
    return (const char*)p >= boot_heap && (const char*)p < boot_heap + sizeof boot_heap;
}

static void* boot_alloc(size_t size) {
    size_t at = (boot_used + 15) & ~(size_t)15;
    if (at + size + 16 > sizeof boot_heap) return NULL;
    memcpy(boot_heap + at, &size, sizeof size);
    boot_used = at + 16 + size;
    return boot_heap + at + 16;
}

DECLARE_NEXT(void*, malloc, (size_t));
DECLARE_NEXT(void*, calloc, (size_t, size_t));
DECLARE_NEXT(void*, realloc, (void*, size_t));
DECLARE_NEXT(void, free, (void*));
DECLARE_NEXT(void*, reallocarray, (void*, size_t, size_t));
DECLARE_NEXT(void*, aligned_alloc, (size_t, size_t));
DECLARE_NEXT(void*, memalign, (size_t, size_t));
DECLARE_NEXT(int, posix_memalign, (void**, size_t, size_t));
DECLARE_NEXT(void*, valloc, (size_t));

static void find_allocator(void) {
    if (next_malloc != NULL) return;
    finding_allocator = 1;
    FIND(malloc);
    FIND(calloc);
    FIND(realloc);
    FIND(free);
    finding_allocator = 0;
}

void* malloc(size_t size) {
    if (finding_allocator) return boot_alloc(size);
    find_allocator();
    if (counted_alloc("malloc", size)) return NULL;
    return NEXT(malloc)(size);
}

void* calloc(size_t n, size_t size) {
    if (finding_allocator) {
        if (size != 0 && n > SIZE_MAX / size) return NULL;
        void* p = boot_alloc(n * size);
        if (p != NULL) memset(p, 0, n * size);
        return p;
    }
    find_allocator();
    if (counted_alloc("calloc", n * size)) return NULL;
    return NEXT(calloc)(n, size);
}

void* realloc(void* p, size_t size) {
    if (finding_allocator) return boot_alloc(size);
    find_allocator();
    if (counted_alloc("realloc", size)) return NULL;
    if (from_boot(p)) {
        size_t old;
        memcpy(&old, (char*)p - 16, sizeof old);
        void* q = NEXT(malloc)(size);
        if (q != NULL) memcpy(q, p, old < size ? old : size);
        return q;
    }
    return NEXT(realloc)(p, size);
}

void free(void* p) {
    if (p == NULL || from_boot(p)) return;
    find_allocator();
    NEXT(free)(p);
}

void* reallocarray(void* p, size_t n, size_t size) {
    FIND(reallocarray);
    if (counted_alloc("reallocarray", n * size)) return NULL;
    return NEXT(reallocarray)(p, n, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    FIND(aligned_alloc);
    if (counted_alloc("aligned_alloc", size)) return NULL;
    return NEXT(aligned_alloc)(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    FIND(memalign);
    if (counted_alloc("memalign", size)) return NULL;
    return NEXT(memalign)(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    FIND(posix_memalign);
    if (counted_alloc("posix_memalign", size)) return ENOMEM;
    return NEXT(posix_memalign)(out, alignment, size);
}

void* valloc(size_t size) {
    FIND(valloc);
    if (counted_alloc("valloc", size)) return NULL;
    return NEXT(valloc)(size);
}

/* Opening. */

static const char* open_flags(int flags) {
    if ((flags & O_TMPFILE) == O_TMPFILE) return " O_TMPFILE";
    if (flags & O_CREAT) return " O_CREAT";
    return "";
}

#define WRAP_OPEN(name)                                                      \
    DECLARE_NEXT(int, name, (const char*, int, ...));                        \
    int name(const char* path, int flags, ...) {                             \
        mode_t mode = 0;                                                     \
        if (flags & (O_CREAT | O_TMPFILE)) {                                 \
            va_list ap;                                                      \
            va_start(ap, flags);                                             \
            mode = va_arg(ap, mode_t);                                       \
            va_end(ap);                                                      \
        }                                                                    \
        FIND(name);                                                          \
        if (counted_path(K_OPEN, #name, path, open_flags(flags))) return -1; \
        return NEXT(name)(path, flags, mode);                                \
    }
WRAP_OPEN(open)
WRAP_OPEN(open64)

#define WRAP_OPENAT(name)                                                    \
    DECLARE_NEXT(int, name, (int, const char*, int, ...));                   \
    int name(int dir, const char* path, int flags, ...) {                    \
        mode_t mode = 0;                                                     \
        if (flags & (O_CREAT | O_TMPFILE)) {                                 \
            va_list ap;                                                      \
            va_start(ap, flags);                                             \
            mode = va_arg(ap, mode_t);                                       \
            va_end(ap);                                                      \
        }                                                                    \
        FIND(name);                                                          \
        if (counted_path(K_OPEN, #name, path, open_flags(flags))) return -1; \
        return NEXT(name)(dir, path, flags, mode);                           \
    }
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)

#define WRAP_CREAT(name)                                      \
    DECLARE_NEXT(int, name, (const char*, mode_t));           \
    int name(const char* path, mode_t mode) {                 \
        FIND(name);                                           \
        if (counted_path(K_OPEN, #name, path, "")) return -1; \
        return NEXT(name)(path, mode);                        \
    }
WRAP_CREAT(creat)
WRAP_CREAT(creat64)

#define WRAP_FOPEN(name)                                        \
    DECLARE_NEXT(FILE*, name, (const char*, const char*));      \
    FILE* name(const char* path, const char* mode) {            \
        FIND(name);                                             \
        if (counted_path(K_OPEN, #name, path, "")) return NULL; \
        return NEXT(name)(path, mode);                          \
    }
WRAP_FOPEN(fopen)
WRAP_FOPEN(fopen64)

DECLARE_NEXT(FILE*, freopen, (const char*, const char*, FILE*));
FILE* freopen(const char* path, const char* mode, FILE* f) {
    FIND(freopen);
    if (counted_path(K_OPEN, "freopen", path, "")) return NULL;
    return NEXT(freopen)(path, mode, f);
}

#define WRAP_TMPFILE(name)                                    \
    DECLARE_NEXT(FILE*, name, (void));                        \
    FILE* name(void) {                                        \
        FIND(name);                                           \
        if (counted_path(K_OPEN, #name, "", "")) return NULL; \
        return NEXT(name)();                                  \
    }
WRAP_TMPFILE(tmpfile)
WRAP_TMPFILE(tmpfile64)

#define WRAP_MKSTEMP(name)                                             \
    DECLARE_NEXT(int, name, (char*));                                  \
    int name(char* templ) {                                            \
        FIND(name);                                                    \
        if (counted_path(K_OPEN, #name, templ, " O_CREAT")) return -1; \
        return NEXT(name)(templ);                                      \
    }
WRAP_MKSTEMP(mkstemp)
WRAP_MKSTEMP(mkstemp64)

#define WRAP_MKOSTEMP(name)                                            \
    DECLARE_NEXT(int, name, (char*, int));                             \
    int name(char* templ, int flags) {                                 \
        FIND(name);                                                    \
        if (counted_path(K_OPEN, #name, templ, " O_CREAT")) return -1; \
        return NEXT(name)(templ, flags);                               \
    }
WRAP_MKOSTEMP(mkostemp)
WRAP_MKOSTEMP(mkostemp64)

/* Reading. */

DECLARE_NEXT(ssize_t, read, (int, void*, size_t));
ssize_t read(int fd, void* buf, size_t n) {
    FIND(read);
    if (counted_fd(K_READ, "read", fd)) return -1;
    return NEXT(read)(fd, buf, n);
}

#define WRAP_PREAD(name)                                      \
    DECLARE_NEXT(ssize_t, name, (int, void*, size_t, off_t)); \
    ssize_t name(int fd, void* buf, size_t n, off_t at) {     \
        FIND(name);                                           \
        if (counted_fd(K_READ, #name, fd)) return -1;         \
        return NEXT(name)(fd, buf, n, at);                    \
    }
WRAP_PREAD(pread)
WRAP_PREAD(pread64)

DECLARE_NEXT(ssize_t, readv, (int, const struct iovec*, int));
ssize_t readv(int fd, const struct iovec* iov, int n) {
    FIND(readv);
    if (counted_fd(K_READ, "readv", fd)) return -1;
    return NEXT(readv)(fd, iov, n);
}

#define WRAP_FREAD(name)                                        \
    DECLARE_NEXT(size_t, name, (void*, size_t, size_t, FILE*)); \
    size_t name(void* buf, size_t size, size_t n, FILE* f) {    \
        FIND(name);                                             \
        if (counted_stream(K_READ, #name, f)) {                 \
            stream_error(f);                                    \
            return 0;                                           \
        }                                                       \
        return NEXT(name)(buf, size, n, f);                     \
    }
WRAP_FREAD(fread)
WRAP_FREAD(fread_unlocked)

DECLARE_NEXT(char*, fgets, (char*, int, FILE*));
char* fgets(char* buf, int n, FILE* f) {
    FIND(fgets);
    if (counted_stream(K_READ, "fgets", f)) {
        stream_error(f);
        return NULL;
    }
    return NEXT(fgets)(buf, n, f);
}

#define WRAP_GETC(name)                         \
    DECLARE_NEXT(int, name, (FILE*));           \
    int name(FILE* f) {                         \
        FIND(name);                             \
        if (counted_stream(K_READ, #name, f)) { \
            stream_error(f);                    \
            return EOF;                         \
        }                                       \
        return NEXT(name)(f);                   \
    }
WRAP_GETC(getc)
WRAP_GETC(fgetc)
WRAP_GETC(_IO_getc)
WRAP_GETC(getc_unlocked)
WRAP_GETC(fgetc_unlocked)

/* getc_unlocked is a macro that takes bytes from the stream's buffer and
 * calls __uflow to fill it: each fill is one read. */
DECLARE_NEXT(int, __uflow, (FILE*));
int __uflow(FILE* f) {
    FIND(__uflow);
    if (counted_stream(K_READ, "__uflow", f)) {
        stream_error(f);
        return EOF;
    }
    return NEXT(__uflow)(f);
}

DECLARE_NEXT(ssize_t, getdelim, (char**, size_t*, int, FILE*));
ssize_t getdelim(char** line, size_t* size, int delim, FILE* f) {
    FIND(getdelim);
    if (counted_stream(K_READ, "getdelim", f)) {
        stream_error(f);
        return -1;
    }
    return NEXT(getdelim)(line, size, delim, f);
}

DECLARE_NEXT(ssize_t, getline, (char**, size_t*, FILE*));
ssize_t getline(char** line, size_t* size, FILE* f) {
    FIND(getline);
    if (counted_stream(K_READ, "getline", f)) {
        stream_error(f);
        return -1;
    }
    return NEXT(getline)(line, size, f);
}

/* Writing. */

DECLARE_NEXT(ssize_t, write, (int, const void*, size_t));
ssize_t write(int fd, const void* buf, size_t n) {
    FIND(write);
    if (counted_fd(K_WRITE, "write", fd)) return -1;
    return NEXT(write)(fd, buf, n);
}

#define WRAP_PWRITE(name)                                           \
    DECLARE_NEXT(ssize_t, name, (int, const void*, size_t, off_t)); \
    ssize_t name(int fd, const void* buf, size_t n, off_t at) {     \
        FIND(name);                                                 \
        if (counted_fd(K_WRITE, #name, fd)) return -1;              \
        return NEXT(name)(fd, buf, n, at);                          \
    }
WRAP_PWRITE(pwrite)
WRAP_PWRITE(pwrite64)

DECLARE_NEXT(ssize_t, writev, (int, const struct iovec*, int));
ssize_t writev(int fd, const struct iovec* iov, int n) {
    FIND(writev);
    if (counted_fd(K_WRITE, "writev", fd)) return -1;
    return NEXT(writev)(fd, iov, n);
}

#define WRAP_FWRITE(name)                                             \
    DECLARE_NEXT(size_t, name, (const void*, size_t, size_t, FILE*)); \
    size_t name(const void* buf, size_t size, size_t n, FILE* f) {    \
        FIND(name);                                                   \
        if (counted_stream(K_WRITE, #name, f)) {                      \
            stream_error(f);                                          \
            return 0;                                                 \
        }                                                             \
        return NEXT(name)(buf, size, n, f);                           \
    }
WRAP_FWRITE(fwrite)
WRAP_FWRITE(fwrite_unlocked)

#define WRAP_PUTC(name)                          \
    DECLARE_NEXT(int, name, (int, FILE*));       \
    int name(int c, FILE* f) {                   \
        FIND(name);                              \
        if (counted_stream(K_WRITE, #name, f)) { \
            stream_error(f);                     \
            return EOF;                          \
        }                                        \
        return NEXT(name)(c, f);                 \
    }
WRAP_PUTC(fputc)
WRAP_PUTC(putc)
WRAP_PUTC(_IO_putc)
WRAP_PUTC(putc_unlocked)
WRAP_PUTC(fputc_unlocked)

/* putc_unlocked is a macro that puts bytes in the stream's buffer and calls
 * __overflow to write it out when it is full: each is one write. */
DECLARE_NEXT(int, __overflow, (FILE*, int));
int __overflow(FILE* f, int c) {
    FIND(__overflow);
    if (counted_stream(K_WRITE, "__overflow", f)) {
        stream_error(f);
        return EOF;
    }
    return NEXT(__overflow)(f, c);
}

DECLARE_NEXT(int, fputs, (const char*, FILE*));
int fputs(const char* s, FILE* f) {
    FIND(fputs);
    if (counted_stream(K_WRITE, "fputs", f)) {
        stream_error(f);
        return EOF;
    }
    return NEXT(fputs)(s, f);
}

DECLARE_NEXT(int, fflush, (FILE*));
int fflush(FILE* f) {
    FIND(fflush);
    if (f != NULL && counted_stream(K_WRITE, "fflush", f)) {
        stream_error(f);
        return EOF;
    }
    return NEXT(fflush)(f);
}

/* Syncing, renaming, removing. */

#define WRAP_SYNC(name)                                \
    DECLARE_NEXT(int, name, (int));                    \
    int name(int fd) {                                 \
        FIND(name);                                    \
        if (counted_fd(K_FSYNC, #name, fd)) return -1; \
        return NEXT(name)(fd);                         \
    }
WRAP_SYNC(fsync)
WRAP_SYNC(fdatasync)
WRAP_SYNC(syncfs)

DECLARE_NEXT(int, rename, (const char*, const char*));
int rename(const char* from, const char* to) {
    FIND(rename);
    if (counted_path(K_RENAME, "rename", from, "")) return -1;
    return NEXT(rename)(from, to);
}

DECLARE_NEXT(int, renameat, (int, const char*, int, const char*));
int renameat(int fd1, const char* from, int fd2, const char* to) {
    FIND(renameat);
    if (counted_path(K_RENAME, "renameat", from, "")) return -1;
    return NEXT(renameat)(fd1, from, fd2, to);
}

DECLARE_NEXT(int, renameat2, (int, const char*, int, const char*, unsigned));
int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) {
    FIND(renameat2);
    if (counted_path(K_RENAME, "renameat2", from, "")) return -1;
    return NEXT(renameat2)(fd1, from, fd2, to, flags);
}

DECLARE_NEXT(int, unlink, (const char*));
int unlink(const char* path) {
    FIND(unlink);
    if (counted_path(K_UNLINK, "unlink", path, "")) return -1;
    return NEXT(unlink)(path);
}

DECLARE_NEXT(int, unlinkat, (int, const char*, int));
int unlinkat(int dir, const char* path, int flags) {
    FIND(unlinkat);
    if (counted_path(K_UNLINK, "unlinkat", path, "")) return -1;
    return NEXT(unlinkat)(dir, path, flags);
}

DECLARE_NEXT(int, remove, (const char*));
int remove(const char* path) {
    FIND(remove);
    if (counted_path(K_UNLINK, "remove", path, "")) return -1;
    return NEXT(remove)(path);
}

/* Linking, and permissions. */

DECLARE_NEXT(int, link, (const char*, const char*));
int link(const char* from, const char* to) {
    FIND(link);
    if (counted_path(K_LINK, "link", to, "")) return -1;
    return NEXT(link)(from, to);
}

DECLARE_NEXT(int, linkat, (int, const char*, int, const char*, int));
int linkat(int fd1, const char* from, int fd2, const char* to, int flags) {
    FIND(linkat);
    if (counted_path(K_LINK, "linkat", to, "")) return -1;
    return NEXT(linkat)(fd1, from, fd2, to, flags);
}

DECLARE_NEXT(int, chmod, (const char*, mode_t));
int chmod(const char* path, mode_t mode) {
    FIND(chmod);
    if (counted_path(K_CHMOD, "chmod", path, "")) return -1;
    return NEXT(chmod)(path, mode);
}

DECLARE_NEXT(int, fchmod, (int, mode_t));
int fchmod(int fd, mode_t mode) {
    FIND(fchmod);
    if (counted_fd(K_CHMOD, "fchmod", fd)) return -1;
    return NEXT(fchmod)(fd, mode);
}

DECLARE_NEXT(int, fchmodat, (int, const char*, mode_t, int));
int fchmodat(int dir, const char* path, mode_t mode, int flags) {
    FIND(fchmodat);
    if (counted_path(K_CHMOD, "fchmodat", path, "")) return -1;
    return NEXT(fchmodat)(dir, path, mode, flags);
}

/* ------------------------------------------------------------------------
 * Set-up, and main. */

static int kind_named(const char* name, size_t len) {
    for (int k = 0; k < K_KINDS; k++)
        if (strlen(kind_names[k]) == len && strncmp(kind_names[k], name, len) == 0) return k;
    return -1;
}

static void bad_setting(const char* what) {
    put_line(2, "qx2wk1 fault shim: bad ");
    put_line(2, what);
    put_line(2, "\n");
    _exit(125);
}

/* An errno by name or number; 0 when it is neither. */
static int errno_named(const char* e, size_t len) {
    static const struct {
        const char* name;
        int value;
    } names[] = {{"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EIO", EIO},
                 {"ENOSPC", ENOSPC}, {"ENOMEM", ENOMEM}, {"EOPNOTSUPP", EOPNOTSUPP}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if (strlen(names[i].name) == len && strncmp(e, names[i].name, len) == 0) return names[i].value;
    int n = 0;
    for (size_t i = 0; i < len; i++) {
        if (e[i] < '0' || e[i] > '9') return 0;
        n = n * 10 + (e[i] - '0');
    }
    return n;
}

static void read_settings(void) {
    const char* setting = getenv("QX2WK1_FAULT");
    if (setting != NULL && setting[0] != '\0') {
        if (strchr(setting, '@') == NULL) {
            const char* at = getenv("QX2WK1_FAULT_AT");
            faults[0].kind = kind_named(setting, strlen(setting));
            faults[0].at = at != NULL ? atol(at) : 0;
            if (faults[0].kind < 0) bad_setting("QX2WK1_FAULT");
            if (faults[0].at <= 0) bad_setting("QX2WK1_FAULT_AT");
            fault_count = 1;
        } else {
            for (const char* p = setting; *p != '\0' && fault_count < MAX_FAULTS;) {
                const char* at = strchr(p, '@');
                if (at == NULL) bad_setting("QX2WK1_FAULT");
                faults[fault_count].kind = kind_named(p, (size_t)(at - p));
                faults[fault_count].at = atol(at + 1);
                if (faults[fault_count].kind < 0 || faults[fault_count].at <= 0) bad_setting("QX2WK1_FAULT");
                const char* comma = strchr(at, ',');
                const char* colon = strchr(at, ':');
                if (colon != NULL && (comma == NULL || colon < comma)) {
                    size_t len = comma != NULL ? (size_t)(comma - colon - 1) : strlen(colon + 1);
                    faults[fault_count].errno_value = errno_named(colon + 1, len);
                    if (faults[fault_count].errno_value <= 0) bad_setting("QX2WK1_FAULT");
                }
                fault_count++;
                if (comma == NULL) break;
                p = comma + 1;
            }
        }
    }
    const char* e = getenv("QX2WK1_FAULT_ERRNO");
    if (e != NULL && e[0] != '\0') {
        fault_errno = errno_named(e, strlen(e));
        if (fault_errno <= 0) bad_setting("QX2WK1_FAULT_ERRNO");
    }
    const char* c = getenv("QX2WK1_FAULT_COUNT");
    report_counts = c != NULL && strcmp(c, "1") == 0;
    trace_fd = open_for_append("QX2WK1_FAULT_TRACE");
    log_fd = open_for_append("QX2WK1_FAULT_LOG");
}

static void finish(void) {
    if (!armed) return;
    armed = 0;
    if (!report_counts) return;
    char line[512];
    int n = snprintf(line, sizeof line, "qx2wk1-fault-counts:");
    for (int k = 0; k < K_KINDS; k++)
        n += snprintf(line + n, sizeof line - (size_t)n, " %s=%ld", kind_names[k], counts[k]);
    snprintf(line + n, sizeof line - (size_t)n, "\n");
    put_line(2, line);
}

typedef int (*main_function)(int, char**, char**);
static main_function real_main;

static int counted_main(int argc, char** argv, char** envp) {
    read_settings();
    if (trace_fd >= 0 || log_fd >= 0) {
        /* The first backtrace loads the unwinder: done here, before the
         * program starts any thread, and not first in the middle of a call
         * that is made to fail. */
        void* frame[1];
        busy = 1;
        backtrace(frame, 1);
        busy = 0;
    }
    atexit(finish);
    armed = 1;
    int status = real_main(argc, argv, envp);
    finish();
    return status;
}

int __libc_start_main(main_function main_fn, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
    int (*next_start)(main_function, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);
    *(void**)&next_start = dlsym(RTLD_NEXT, "__libc_start_main");
    real_main = main_fn;
    return next_start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
