// The XLSX sink: the cells as a workbook of one sheet. While the document is
// read the cells go to a spool of records; at the end a worker process of
// the sink's own makes the workbook from them with the XLSX library, into a
// file without a name whose bytes then go to the output.
//
// The library (with the zip and compression libraries it pulls in) is loaded
// only by a conversion that writes XLSX, so that the others start and run as
// small as they are.
//
// Why a process: the library writes the parts of the workbook through
// temporary files without looking at what most of those writes and reads
// return, goes on with a null pointer after many failed allocations, and
// prints its errors on standard error. In the worker, the references of the
// library (and of the zip and compression libraries) to the file and memory
// functions of the C library are pointed at wrappers that end the worker
// with the errno of the first call that fails; a fault that crashes the
// library ends only the worker; its standard streams are /dev/null. The
// conversion sees how the worker ended and fails with the reason, leaving
// the older output as it was. The library's temporary files go to a folder
// of the sink's own in the conversion's temporary folder, removed with
// whatever the library left in it.
//
// The worker writes the sheet's rows itself, as the XML the library would
// write, into the library's stream of the sheet's rows: the library keeps
// every cell of a row until the row is done (this version with seven bytes
// for every byte of text), which a row of many long labels makes tens of
// megabytes. That uses the layout of the library's worksheet that the header
// the sink was built with gives; with another version of the library the
// cells go in through the library's own calls.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/services.h"
#include "writer/formats.h"
#include "writer/sink.h"
#include "writer/sinks/records.h"
#include "writer/sinks/text.h"

namespace qx2wk1::detail {

namespace {

// The functions of the XLSX library the sink calls, looked up when it loads.
struct xlsx_api {
    void* handle = nullptr;
    decltype(&workbook_new_opt) new_opt = nullptr;
    decltype(&workbook_add_worksheet) add_worksheet = nullptr;
    decltype(&workbook_set_properties) set_properties = nullptr;
    decltype(&workbook_add_format) add_format = nullptr;
    decltype(&workbook_close) close = nullptr;
    decltype(&worksheet_write_number) write_number = nullptr;
    decltype(&worksheet_write_string) write_string = nullptr;
    decltype(&worksheet_set_column) set_column = nullptr;
    decltype(&format_set_align) set_align = nullptr;
    decltype(&format_set_num_format) set_num_format = nullptr;
    decltype(&format_set_unlocked) set_unlocked = nullptr;
    decltype(&lxw_format_get_xf_index) xf_index = nullptr;
    decltype(&lxw_strerror) strerror = nullptr;
    decltype(&lxw_version_id) version_id = nullptr;

    xlsx_api() = default;
    xlsx_api(const xlsx_api&) = delete;
    xlsx_api& operator=(const xlsx_api&) = delete;
    ~xlsx_api() {
        if (handle != nullptr) dlclose(handle);
    }

    // Loads the library; false (with the reason in *why, and errno ENOMEM
    // when memory ran out) when it cannot.
    bool load(std::string* why) {
#ifdef __EMSCRIPTEN__
        // WebAssembly loads no libraries: the XLSX library is linked in.
        (void)why;
        new_opt = workbook_new_opt, add_worksheet = workbook_add_worksheet;
        set_properties = workbook_set_properties, add_format = workbook_add_format;
        close = workbook_close, write_number = worksheet_write_number;
        write_string = worksheet_write_string, set_column = worksheet_set_column;
        set_align = format_set_align, set_num_format = format_set_num_format;
        set_unlocked = format_set_unlocked, xf_index = lxw_format_get_xf_index;
        strerror = lxw_strerror, version_id = lxw_version_id;
        return true;
#endif
        errno = 0;
        handle = dlopen("libxlsxwriter.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const int err = errno;
            const char* e = dlerror();
            *why = e != nullptr ? e : "libxlsxwriter.so.4 cannot be loaded";
            errno = err;
            return false;
        }
        return find(&new_opt, "workbook_new_opt", why) &&
               find(&add_worksheet, "workbook_add_worksheet", why) &&
               find(&set_properties, "workbook_set_properties", why) &&
               find(&add_format, "workbook_add_format", why) && find(&close, "workbook_close", why) &&
               find(&write_number, "worksheet_write_number", why) &&
               find(&write_string, "worksheet_write_string", why) &&
               find(&set_column, "worksheet_set_column", why) && find(&set_align, "format_set_align", why) &&
               find(&set_num_format, "format_set_num_format", why) &&
               find(&set_unlocked, "format_set_unlocked", why) &&
               find(&xf_index, "lxw_format_get_xf_index", why) && find(&strerror, "lxw_strerror", why) &&
               find(&version_id, "lxw_version_id", why);
    }

private:
    template <typename F>
    bool find(F* fn, const char* name, std::string* why) {
        *fn = reinterpret_cast<F>(dlsym(handle, name));
        if (*fn == nullptr) *why = std::string("libxlsxwriter.so.4 has no ") + name;
        return *fn != nullptr;
    }
};

// ---------------------------------------------------------------------------
// The worker's wrappers of the C library's file and memory functions: each
// calls the function and ends the worker, with the errno as its exit status,
// when the call fails. They hold no state.

[[noreturn]] void call_failed(int err) { _exit(err > 0 && err < 200 ? err : EIO); }

void* checked_malloc(size_t n) {
    void* p = std::malloc(n);
    if (p == nullptr && n != 0) call_failed(ENOMEM);
    return p;
}
void* checked_calloc(size_t n, size_t size) {
    void* p = std::calloc(n, size);
    if (p == nullptr && n != 0 && size != 0) call_failed(ENOMEM);
    return p;
}
void* checked_realloc(void* old, size_t n) {
    void* p = std::realloc(old, n);
    if (p == nullptr && n != 0) call_failed(ENOMEM);
    return p;
}
int checked_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    const int fd = ::open(path, flags, mode);
    // A name that is taken is tried again with another by the library.
    if (fd < 0 && errno != EEXIST) call_failed(errno);
    return fd;
}
FILE* checked_fopen(const char* path, const char* mode) {
    FILE* f = std::fopen(path, mode);
    if (f == nullptr) call_failed(errno);
    return f;
}
FILE* checked_fdopen(int fd, const char* mode) {
    FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) call_failed(errno);
    return f;
}
int checked_fclose(FILE* f) {
    const int r = std::fclose(f);
    if (r == EOF) call_failed(errno);
    return r;
}
int checked_fflush(FILE* f) {
    const int r = std::fflush(f);
    if (r == EOF) call_failed(errno);
    return r;
}
int checked_fputs(const char* s, FILE* f) {
    const int r = std::fputs(s, f);
    if (r == EOF) call_failed(errno);
    return r;
}
int checked_fputc(int c, FILE* f) {
    const int r = std::fputc(c, f);
    if (r == EOF) call_failed(errno);
    return r;
}
size_t checked_fwrite(const void* p, size_t size, size_t n, FILE* f) {
    const size_t r = std::fwrite(p, size, n, f);
    if (r < n && size != 0) call_failed(errno);
    return r;
}
int checked_fprintf(FILE* f, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = std::vfprintf(f, format, ap);
    va_end(ap);
    if (r < 0) call_failed(errno);
    return r;
}
int checked_fprintf_chk(FILE* f, int /*flag*/, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = std::vfprintf(f, format, ap);
    va_end(ap);
    if (r < 0) call_failed(errno);
    return r;
}
// A short read is the end of the file, unless the stream failed.
size_t checked_fread(void* p, size_t size, size_t n, FILE* f) {
    const size_t r = std::fread(p, size, n, f);
    if (r < n && std::ferror(f)) call_failed(errno);
    return r;
}
size_t checked_fread_chk(void* p, size_t /*room*/, size_t size, size_t n, FILE* f) {
    return checked_fread(p, size, n, f);
}
int checked_fseek(FILE* f, long at, int whence) {
    const int r = std::fseek(f, at, whence);
    if (r != 0) call_failed(errno);
    return r;
}
int checked_fseeko(FILE* f, off_t at, int whence) {
    const int r = fseeko(f, at, whence);
    if (r != 0) call_failed(errno);
    return r;
}
long checked_ftell(FILE* f) {
    const long r = std::ftell(f);
    if (r < 0) call_failed(errno);
    return r;
}
off_t checked_ftello(FILE* f) {
    const off_t r = ftello(f);
    if (r < 0) call_failed(errno);
    return r;
}

struct wrapped_call {
    const char* name;
    void* wrapper;
};

// Where a loaded library lies: its load address and its dynamic section.
struct loaded_object {
    ElfW(Addr) base = 0;
    const ElfW(Dyn) * dynamic = nullptr;
};

// An address the loader gives as a number, as a pointer.
template <typename T>
T* pointer_at(uintptr_t address) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader's addresses are numbers
    return reinterpret_cast<T*>(address);
}

// The XLSX library and the libraries it writes through.
constexpr std::array<const char*, 3> WATCHED = {"libxlsxwriter.so", "libminizip.so", "libz.so"};

int find_watched(dl_phdr_info* info, size_t /*size*/, void* data) {
    auto* found = static_cast<std::array<loaded_object, WATCHED.size()>*>(data);
    const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    for (size_t i = 0; i < WATCHED.size(); i++) {
        if (std::strncmp(name, WATCHED[i], std::strlen(WATCHED[i])) != 0) continue;
        for (ElfW(Half) k = 0; k < info->dlpi_phnum; k++) {
            if (info->dlpi_phdr[k].p_type != PT_DYNAMIC) continue;
            (*found)[i].base = info->dlpi_addr;
            (*found)[i].dynamic = pointer_at<const ElfW(Dyn)>(info->dlpi_addr + info->dlpi_phdr[k].p_vaddr);
        }
    }
    return 0;
}

#if defined(__x86_64__)
constexpr unsigned long RELOC_TYPES[] = {R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT, R_X86_64_64};
#elif defined(__aarch64__)
constexpr unsigned long RELOC_TYPES[] = {R_AARCH64_JUMP_SLOT, R_AARCH64_GLOB_DAT, R_AARCH64_ABS64};
#else
constexpr unsigned long RELOC_TYPES[] = {0};
#endif

// Points the object's references to the wrapped functions at the wrappers:
// the slots that its relocations of those symbols filled in. In the worker
// only; false when the object cannot be read.
bool point_at_wrappers(const loaded_object& o, const wrapped_call* calls, size_t count) {
#if defined(__x86_64__) || defined(__aarch64__)
    if (o.dynamic == nullptr) return false;
    // The dynamic section's addresses, relocated by the loader or not.
    const auto address = [&o](ElfW(Addr) a) { return a < o.base ? a + o.base : a; };
    ElfW(Addr) strtab = 0, symtab = 0, jmprel = 0, rela = 0;
    size_t pltrelsz = 0, relasz = 0;
    for (const ElfW(Dyn)* d = o.dynamic; d->d_tag != DT_NULL; d++) {
        switch (d->d_tag) {
            case DT_STRTAB: strtab = address(d->d_un.d_ptr); break;
            case DT_SYMTAB: symtab = address(d->d_un.d_ptr); break;
            case DT_JMPREL: jmprel = address(d->d_un.d_ptr); break;
            case DT_PLTRELSZ: pltrelsz = d->d_un.d_val; break;
            case DT_RELA: rela = address(d->d_un.d_ptr); break;
            case DT_RELASZ: relasz = d->d_un.d_val; break;
            default: break;
        }
    }
    if (strtab == 0 || symtab == 0) return false;
    const long page = sysconf(_SC_PAGESIZE);
    const auto* names = pointer_at<const char>(strtab);
    const auto* symbols = pointer_at<const ElfW(Sym)>(symtab);
    for (const auto& [table, bytes] : {std::pair{jmprel, pltrelsz}, std::pair{rela, relasz}}) {
        if (table == 0) continue;
        const auto* relocs = pointer_at<const ElfW(Rela)>(table);
        for (size_t i = 0; i < bytes / sizeof(ElfW(Rela)); i++) {
            const unsigned long type = ELF64_R_TYPE(relocs[i].r_info);
            if (std::find(std::begin(RELOC_TYPES), std::end(RELOC_TYPES), type) == std::end(RELOC_TYPES))
                continue;
            const char* name = names + symbols[ELF64_R_SYM(relocs[i].r_info)].st_name;
            for (size_t k = 0; k < count; k++) {
                if (std::strcmp(name, calls[k].name) != 0) continue;
                auto* slot = pointer_at<void*>(o.base + relocs[i].r_offset);
                const auto at = reinterpret_cast<uintptr_t>(slot);
                void* start = reinterpret_cast<char*>(slot) - at % static_cast<uintptr_t>(page);
                // The slots lie in memory the loader made read-only: the
                // worker's copy of it becomes writable.
                if (mprotect(start, static_cast<size_t>(page), PROT_READ | PROT_WRITE) != 0) return false;
                *slot = calls[k].wrapper;
            }
        }
    }
    return true;
#else
    (void)o;
    (void)calls;
    (void)count;
    return false;
#endif
}

// What a worker reports before it ends (when it can): done, a library call
// that failed (with the library's error, -1 for a null result, and the
// call's name), or a spool that could not be read (with its errno).
enum class worker_outcome : int32_t { done, library, spool };
struct worker_status {
    worker_outcome outcome = worker_outcome::done;
    int32_t error = 0;
    char call[40] = {};
};

// The name of the folder of the library's temporary files begins so.
constexpr char FOLDER_PREFIX[] = "qx2wk1-xlsx-";

// The folder of the library's temporary files, and whatever they left there
// (only a folder of that name).
void remove_folder(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos ||
        folder.compare(slash + 1, std::strlen(FOLDER_PREFIX), FOLDER_PREFIX) != 0)
        return;
    if (::rmdir(folder.c_str()) == 0 || errno == ENOENT) return;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ::unlinkat(dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
    ::rmdir(folder.c_str());
}

// The column's letters (A, B, ..., XFD) and the row's number, from 1.
void append_cell_ref(std::string& out, int32_t row, int32_t col) {
    char letters[4];
    int n = 0;
    for (int32_t c = col + 1; c > 0 && n < 4; c = (c - 1) / 26)
        letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) out.push_back(letters[--n]);
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, row + 1);
    out.append(digits, r.ptr);
}

// The formats of the cells: one per WK1 format byte, kind and alignment.
constexpr size_t FORMAT_KEYS = 0x600;
size_t format_key(const cell_record& r) {
    const bool label = r.kind == cell_kind::label;
    return r.format | (label ? 0x100u : 0u) | static_cast<unsigned>(label ? r.align : 0) << 9;
}

// Rows written by the worker go out a block at a time.
constexpr size_t ROWS_BLOCK = 64 * 1024;

class xlsx_sink final : public cell_sink {
public:
    explicit xlsx_sink(const sink_setup& setup)
        : run_(setup.run),
          out_(setup.out),
          out_name_(setup.out_name),
          temp_dir_(setup.spool_dir.empty() ? "/tmp" : setup.spool_dir),
          sheet_name_(setup.sheet_name),
          records_(setup.run, temp_dir_) {
        std::string why;
        if (!api_.load(&why)) {
            // The loader's allocations that failed leave their errno.
            if (errno == ENOMEM) fail(run_, ERR_FLSYSER);
            run_.error_detail = "XLSX output: " + why;
            fail(run_, ERR_SYSTEM);
        }
        own_rows_ = api_.version_id() == LXW_VERSION_ID;
        dl_iterate_phdr(find_watched, &watched_);
        file_.reset(nameless_stream(run_, temp_dir_));
    }

    ~xlsx_sink() override {
        if (worker_ > 0) {
            ::kill(worker_, SIGKILL);
            while (::waitpid(worker_, nullptr, 0) < 0 && errno == EINTR) {}
        }
        if (status_ >= 0) ::close(status_);
        remove_folder(folder_);
        if (!book_.empty()) ::unlink(book_.c_str());
    }

    xlsx_sink(const xlsx_sink&) = delete;
    xlsx_sink& operator=(const xlsx_sink&) = delete;

    void put(const sheet_cell& cell) override {
        // The rows are written in order: a cell above the row being written
        // could not go in any more.
        if (cell.row < row_) fail(run_, ERR_SYSTEM);
        row_ = cell.row;
        cell_record head;
        head.row = cell.row;
        head.col = cell.col;
        head.kind = cell.kind;
        head.format = cell.format;
        text_.clear();
        if (cell.kind == cell_kind::label) {
            head.align = static_cast<uint8_t>(align_of_prefix(static_cast<unsigned char>(cell.prefix[0])));
            body_.clear();
            cell.append_body(body_);
            append_label_utf8(text_, reinterpret_cast<const unsigned char*>(body_.data()), body_.size());
        } else {
            head.value = cell.kind == cell_kind::number ? cell.dvalue : cell.ivalue;
        }
        records_.add(head, text_);
    }

    void finish(const sheet_extent& extent) override {
        records_.end();
        widths_ = extent.widths;
        last_col_ = extent.last_col;
        // The library's own folder in the conversion's temporary folder; the
        // sink holds its name from the moment it exists (a swap cannot fail),
        // so that whatever ends the run removes it.
        std::string folder = temp_dir_;
        if (folder.back() != '/') folder += '/';
        folder += FOLDER_PREFIX;
        folder += "XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            const int err = errno;
            fail_file(run_, ERR_SYSTEM, "XLSX temporary files in " + temp_dir_, err);
        }
        folder_.swap(folder);
#ifdef __EMSCRIPTEN__
        // WebAssembly has no processes: the workbook is made here, into a
        // file beside the folder (there is no /proc to name the nameless one).
        book_ = folder_ + ".xlsx";
        const worker_status made = make_workbook();
        if (made.outcome == worker_outcome::spool) fail_system("cell spool in " + temp_dir_, made.error);
        if (made.outcome == worker_outcome::library) {
            if (made.error == LXW_ERROR_MEMORY_MALLOC_FAILED) fail(run_, ERR_FLSYSER);
            run_.error_detail =
                std::string("XLSX output: ") + made.call + ": " +
                (made.error >= 0 ? api_.strerror(static_cast<lxw_error>(made.error)) : "failed");
            fail(run_, ERR_SYSTEM);
        }
        file_.reset(std::fopen(book_.c_str(), "rb"));
        if (!file_) fail_system("XLSX output", errno);
        remove_folder(folder_);
        folder_.clear();
        copy_stream(run_, file_.get(), out_, out_name_);
        return;
#endif
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) fail_system("XLSX output", errno);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe_ends[0]);
            work(pipe_ends[1]);
        }
        const int fork_error = errno;
        ::close(pipe_ends[1]);
        status_ = pipe_ends[0];
        if (pid < 0) fail_system("XLSX output", fork_error);
        worker_ = pid;
        await_worker();
        remove_folder(folder_);
        folder_.clear();
        // The workbook's bytes, from the start of the nameless file.
        copy_stream(run_, file_.get(), out_, out_name_);
    }

private:
    [[noreturn]] void fail_system(const std::string& what, int err) {
        fail_file(run_, ERR_SYSTEM, what, err);
    }

    // Reads what the worker sent of its status: true once it is all there or
    // the pipe is at its end; waits at most the timeout.
    bool read_status(worker_status& status, size_t& got, int timeout_ms) {
        pollfd p{status_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno != EINTR) fail_system("XLSX output", errno);
        if (ready <= 0) return false;
        const ssize_t n = ::read(status_, reinterpret_cast<char*>(&status) + got, sizeof status - got);
        if (n > 0) got += static_cast<size_t>(n);
        return n == 0 || got == sizeof status || (n < 0 && errno != EINTR);
    }

    // Waits for the worker, looking at the stop flag meanwhile, and fails
    // the run with the reason when the worker did not make the workbook.
    void await_worker() {
        worker_status status;
        size_t got = 0;
        int wait_status = 0;
        for (;;) {
            check_stop(run_);
            if (read_status(status, got, 50)) break;
            // The pipe stays open while another process holds a copy of its
            // end: the worker's end is looked for too.
            if (::waitpid(worker_, &wait_status, WNOHANG) == worker_) {
                worker_ = 0;
                // Its status, written at once (less than a pipe's atomic
                // write), is in the pipe if it sent it.
                read_status(status, got, 0);
                break;
            }
        }
        if (worker_ > 0) {
            pid_t w;
            while ((w = ::waitpid(worker_, &wait_status, 0)) < 0 && errno == EINTR) check_stop(run_);
            worker_ = 0;
            if (w < 0) {
                // Not to be seen when the caller has SIGCHLD ignored: the
                // status the worker sent tells.
                if (got == sizeof status && status.outcome == worker_outcome::done) return;
                run_.error_detail = "XLSX output: the end of the XLSX library's process could not be seen";
                fail(run_, ERR_SYSTEM);
            }
        }
        if (got == sizeof status) {
            switch (status.outcome) {
                case worker_outcome::done:
                    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return;
                    break;
                case worker_outcome::library:
                    if (status.error == LXW_ERROR_MEMORY_MALLOC_FAILED) fail(run_, ERR_FLSYSER);
                    status.call[sizeof status.call - 1] = '\0';
                    run_.error_detail =
                        std::string("XLSX output: ") + status.call + ": " +
                        (status.error >= 0 ? api_.strerror(static_cast<lxw_error>(status.error)) : "failed");
                    fail(run_, ERR_SYSTEM);
                case worker_outcome::spool: fail_system("cell spool in " + temp_dir_, status.error);
            }
        }
        if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) > 0 && WEXITSTATUS(wait_status) < 200)
            fail_system("XLSX temporary files in " + temp_dir_, WEXITSTATUS(wait_status));
        if (WIFSIGNALED(wait_status)) {
            const int sig = WTERMSIG(wait_status);
            run_.error_detail = "XLSX output: the XLSX library ended by signal " + std::to_string(sig) +
                                " (" + strsignal(sig) + ")";
        } else {
            run_.error_detail = "XLSX output: the XLSX library's process ended with status " +
                                std::to_string(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1);
        }
        fail(run_, ERR_SYSTEM);
    }

    // ------------------------------------------------------------------
    // The worker: a copy of the conversion's process that makes the
    // workbook and ends, without returning.

    [[noreturn]] void work(int status_fd) noexcept {
        worker_status status;
        try {
            status = make_workbook();
        } catch (...) {
            // Its own allocations that failed (the library's end the worker
            // at once).
            _exit(ENOMEM);
        }
        // The worker's end is the pipe's; a write that fails leaves the
        // conversion its exit status.
        if (::write(status_fd, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) {}
        _exit(0);
    }

    static worker_status library_failed(const char* call, int error) {
        worker_status s;
        s.outcome = worker_outcome::library;
        s.error = error;
        std::snprintf(s.call, sizeof s.call, "%s", call);
        return s;
    }

    worker_status make_workbook() {
#ifdef __EMSCRIPTEN__
        const std::string path = book_;
#else
        // Nothing the library prints reaches the terminal.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) call_failed(errno);
        for (int fd = 0; fd <= 2; fd++)
            if (::dup2(null, fd) < 0) call_failed(errno);
        if (null > 2) ::close(null);
        watch_library_calls();

        const std::string path = "/proc/self/fd/" + std::to_string(fileno(file_.get()));
#endif
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = folder_.data();
        workbook_ = api_.new_opt(path.c_str(), &options);
        if (workbook_ == nullptr) return library_failed("workbook_new_opt", -1);
        sheet_ = api_.add_worksheet(workbook_, sheet_name_.c_str());
        if (sheet_ == nullptr) return library_failed("workbook_add_worksheet", -1);
        lxw_doc_properties properties = {};
        properties.title = sheet_name_.data();
        properties.comments = const_cast<char*>("Written by qx2wk1");
        if (lxw_error e = api_.set_properties(workbook_, &properties); e != LXW_NO_ERROR)
            return library_failed("workbook_set_properties", e);
        if (own_rows_ && (sheet_->optimize == 0 || sheet_->optimize_tmpfile == nullptr)) own_rows_ = false;

        worker_status status;
        const int err = records_.replay([&](const cell_record& r, std::string_view text) {
            status = put_in_workbook(r, text);
            return status.outcome == worker_outcome::done;
        });
        if (err != 0) {
            status.outcome = worker_outcome::spool;
            status.error = err;
        }
        if (status.outcome != worker_outcome::done) return status;
        if (own_rows_) end_rows();

        for (int c = 0; c <= last_col_ && static_cast<size_t>(c) < widths_.size(); c++) {
            const auto col = static_cast<lxw_col_t>(c);
            if (lxw_error e = api_.set_column(sheet_, col, col, widths_[static_cast<size_t>(c)], nullptr);
                e != LXW_NO_ERROR)
                return library_failed("worksheet_set_column", e);
        }
        lxw_workbook* workbook = workbook_;
        workbook_ = nullptr;
        if (lxw_error e = api_.close(workbook); e != LXW_NO_ERROR) return library_failed("workbook_close", e);
        if (std::fflush(file_.get()) != 0) call_failed(errno);
        // A temporary file whose name the library could not remove goes now
        // (the conversion removes the folder, and what a worker that ended
        // early left in it).
        remove_folder(folder_);
        return status;
    }

    // The library's file and memory calls, and those of the libraries it
    // writes through, go to the checking wrappers.
    void watch_library_calls() {
        const wrapped_call calls[] = {
            {"malloc", reinterpret_cast<void*>(&checked_malloc)},
            {"calloc", reinterpret_cast<void*>(&checked_calloc)},
            {"realloc", reinterpret_cast<void*>(&checked_realloc)},
            {"open", reinterpret_cast<void*>(&checked_open)},
            {"open64", reinterpret_cast<void*>(&checked_open)},
            {"fopen", reinterpret_cast<void*>(&checked_fopen)},
            {"fopen64", reinterpret_cast<void*>(&checked_fopen)},
            {"fdopen", reinterpret_cast<void*>(&checked_fdopen)},
            {"fclose", reinterpret_cast<void*>(&checked_fclose)},
            {"fflush", reinterpret_cast<void*>(&checked_fflush)},
            {"fputs", reinterpret_cast<void*>(&checked_fputs)},
            {"fputc", reinterpret_cast<void*>(&checked_fputc)},
            {"fwrite", reinterpret_cast<void*>(&checked_fwrite)},
            {"fprintf", reinterpret_cast<void*>(&checked_fprintf)},
            {"__fprintf_chk", reinterpret_cast<void*>(&checked_fprintf_chk)},
            {"fread", reinterpret_cast<void*>(&checked_fread)},
            {"__fread_chk", reinterpret_cast<void*>(&checked_fread_chk)},
            {"fseek", reinterpret_cast<void*>(&checked_fseek)},
            {"fseeko64", reinterpret_cast<void*>(&checked_fseeko)},
            {"ftell", reinterpret_cast<void*>(&checked_ftell)},
            {"ftello64", reinterpret_cast<void*>(&checked_ftello)},
        };
        for (const loaded_object& o : watched_) point_at_wrappers(o, calls, std::size(calls));
    }

    // The cell's format, made the first time it is needed.
    lxw_format* format_of(const cell_record& r, int32_t* xf) {
        const size_t key = format_key(r);
        if (formats_[key] != nullptr) {
            *xf = xf_[key];
            return formats_[key];
        }
        lxw_format* f = api_.add_format(workbook_);
        if (f == nullptr) return nullptr;
        if (r.kind == cell_kind::label) {
            const auto align = static_cast<label_align>(r.align);
            api_.set_align(f, align == label_align::right    ? LXW_ALIGN_RIGHT
                              : align == label_align::centre ? LXW_ALIGN_CENTER
                                                             : LXW_ALIGN_LEFT);
        } else {
            const std::string code = number_format_code(r.format);
            if (!code.empty()) api_.set_num_format(f, code.c_str());
        }
        // Bit 7 clear: a cell open for entry.
        if ((r.format & 0x80) == 0) api_.set_unlocked(f);
        formats_[key] = f;
        xf_[key] = own_rows_ ? api_.xf_index(f) : 0;
        *xf = xf_[key];
        return f;
    }

    worker_status put_in_workbook(const cell_record& r, std::string_view text) {
        int32_t xf = 0;
        lxw_format* format = format_of(r, &xf);
        if (format == nullptr) return library_failed("workbook_add_format", LXW_ERROR_MEMORY_MALLOC_FAILED);
        if (xf < 0) return library_failed("lxw_format_get_xf_index", -1);
        if (own_rows_) {
            write_row_cell(r, text, xf);
            return {};
        }
        const auto row = static_cast<lxw_row_t>(r.row);
        const auto col = static_cast<lxw_col_t>(r.col);
        if (r.kind == cell_kind::label) {
            const std::string copy(text);
            if (lxw_error e = api_.write_string(sheet_, row, col, copy.c_str(), format); e != LXW_NO_ERROR)
                return library_failed("worksheet_write_string", e);
        } else if (lxw_error e = api_.write_number(sheet_, row, col, r.value, format); e != LXW_NO_ERROR) {
            return library_failed("worksheet_write_number", e);
        }
        return {};
    }

    // A cell as the library writes it in its rows' XML: the row opened
    // first, the text inline.
    void write_row_cell(const cell_record& r, std::string_view text, int32_t xf) {
        if (r.row != xml_row_) {
            if (xml_row_ >= 0) xml_ += "</row>";
            xml_ += "<row r=\"";
            xml_ += std::to_string(r.row + 1);
            xml_ += "\">";
            xml_row_ = r.row;
        }
        xml_ += "<c r=\"";
        append_cell_ref(xml_, r.row, r.col);
        xml_ += '"';
        if (xf != 0) {
            xml_ += " s=\"";
            xml_ += std::to_string(xf);
            xml_ += '"';
        }
        if (r.kind == cell_kind::label) {
            xml_ += xml_space_matters(text) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                            : " t=\"inlineStr\"><is><t>";
            append_xml_text(xml_, text);
            xml_ += "</t></is></c>";
        } else {
            // The shortest text that reads back to the same value.
            char digits[64];
            const auto end = std::to_chars(digits, digits + sizeof digits, r.value);
            xml_ += "><v>";
            xml_.append(digits, end.ptr);
            xml_ += "</v></c>";
        }
        if (first_row_ < 0) first_row_ = r.row;
        last_row_ = r.row;
        first_col_ = std::min(first_col_, r.col);
        last_cell_col_ = std::max(last_cell_col_, r.col);
        if (xml_.size() >= ROWS_BLOCK) write_rows();
    }

    void write_rows() {
        if (!xml_.empty() &&
            std::fwrite(xml_.data(), 1, xml_.size(), sheet_->optimize_tmpfile) != xml_.size())
            call_failed(errno);
        xml_.clear();
    }

    // The last row ends, and the sheet's extent is the library's to write.
    void end_rows() {
        if (xml_row_ >= 0) xml_ += "</row>";
        write_rows();
        if (first_row_ < 0) return;
        sheet_->dim_rowmin = static_cast<lxw_row_t>(first_row_);
        sheet_->dim_rowmax = static_cast<lxw_row_t>(last_row_);
        sheet_->dim_colmin = static_cast<lxw_col_t>(first_col_);
        sheet_->dim_colmax = static_cast<lxw_col_t>(last_cell_col_);
    }

    run_state& run_;
    FILE* out_;
    std::string out_name_;
    std::string temp_dir_;
    std::string sheet_name_;
    xlsx_api api_;  // first in, last out
    cell_records records_;
    unique_file file_;  // the workbook
    std::array<loaded_object, WATCHED.size()> watched_{};
    bool own_rows_ = false;
    std::string text_;
    std::string body_;
    int32_t row_ = 0;
    // The worker, while it runs, and the folder of the library's files.
    pid_t worker_ = 0;
    int status_ = -1;
    std::string folder_;
    std::string book_;  // the workbook's file, where it has a name
    std::vector<uint8_t> widths_;
    int32_t last_col_ = 0;
    // In the worker: the workbook, its formats, and the rows' XML.
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    std::array<lxw_format*, FORMAT_KEYS> formats_{};
    std::array<int32_t, FORMAT_KEYS> xf_{};
    std::string xml_;
    int32_t xml_row_ = -1;
    int32_t first_row_ = -1;
    int32_t last_row_ = -1;
    int32_t first_col_ = INT32_MAX;
    int32_t last_cell_col_ = -1;
};

}  // namespace

std::unique_ptr<cell_sink> make_xlsx_sink(const sink_setup& setup) {
    return std::make_unique<xlsx_sink>(setup);
}

}  // namespace qx2wk1::detail
