// The XLSX sink: the cells as a workbook of one sheet, written in the
// library's constant-memory mode so that memory stays flat however long the
// document is. The workbook goes to a file without a name, whose bytes then
// go to the output.
//
// The XLSX library (with the zip and crypto libraries it pulls in) is loaded
// only by a conversion that writes XLSX, so that the others start and run as
// small as they are.
#include <dlfcn.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>

#include "base/errors.h"
#include "base/services.h"
#include "writer/formats.h"
#include "writer/sink.h"
#include "writer/sinks/text.h"

namespace qx2wk1::detail {

namespace {

// The functions of the XLSX library this sink calls, looked up when it loads.
struct xlsx_api {
    void* handle = nullptr;
    decltype(&workbook_new_opt) new_opt = nullptr;
    decltype(&workbook_add_worksheet) add_worksheet = nullptr;
    decltype(&workbook_set_properties) set_properties = nullptr;
    decltype(&workbook_add_format) add_format = nullptr;
    decltype(&workbook_close) close = nullptr;
    decltype(&lxw_workbook_free) free = nullptr;
    decltype(&worksheet_write_number) write_number = nullptr;
    decltype(&worksheet_write_string) write_string = nullptr;
    decltype(&worksheet_set_column) set_column = nullptr;
    decltype(&format_set_align) set_align = nullptr;
    decltype(&format_set_num_format) set_num_format = nullptr;
    decltype(&format_set_unlocked) set_unlocked = nullptr;
    decltype(&lxw_strerror) error_text = nullptr;
    decltype(&lxw_tmpfile) temp_file = nullptr;

    xlsx_api() = default;
    xlsx_api(const xlsx_api&) = delete;
    xlsx_api& operator=(const xlsx_api&) = delete;
    ~xlsx_api() {
        if (handle != nullptr) dlclose(handle);
    }

    // Loads the library; false (with the reason in *why) when it cannot.
    bool load(std::string* why) {
        handle = dlopen("libxlsxwriter.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* e = dlerror();
            *why = e != nullptr ? e : "libxlsxwriter.so.4 cannot be loaded";
            return false;
        }
        return find(&new_opt, "workbook_new_opt", why) &&
               find(&add_worksheet, "workbook_add_worksheet", why) &&
               find(&set_properties, "workbook_set_properties", why) &&
               find(&add_format, "workbook_add_format", why) && find(&close, "workbook_close", why) &&
               find(&free, "lxw_workbook_free", why) && find(&write_number, "worksheet_write_number", why) &&
               find(&write_string, "worksheet_write_string", why) &&
               find(&set_column, "worksheet_set_column", why) && find(&set_align, "format_set_align", why) &&
               find(&set_num_format, "format_set_num_format", why) &&
               find(&set_unlocked, "format_set_unlocked", why) && find(&error_text, "lxw_strerror", why) &&
               find(&temp_file, "lxw_tmpfile", why);
    }

private:
    template <typename F>
    bool find(F* fn, const char* name, std::string* why) {
        *fn = reinterpret_cast<F>(dlsym(handle, name));
        if (*fn == nullptr) *why = std::string("libxlsxwriter.so.4 has no ") + name;
        return *fn != nullptr;
    }
};

// A workbook that was never closed is freed without being written.
struct workbook_freer {
    const xlsx_api* api;
    void operator()(lxw_workbook* wb) const { api->free(wb); }
};

class xlsx_sink final : public cell_sink {
public:
    explicit xlsx_sink(const sink_setup& setup)
        : run_(setup.run),
          out_(setup.out),
          out_name_(setup.out_name),
          workbook_(nullptr, workbook_freer{&api_}) {
        std::string why;
        if (!api_.load(&why)) {
            run_.error_detail = "XLSX output: " + why;
            fail(run_, ERR_SYSTEM);
        }
        file_.reset(nameless_stream(run_, setup.spool_dir));
        // The library opens the workbook by name: the nameless file's name
        // in /proc reaches the same file.
        const std::string path = "/proc/self/fd/" + std::to_string(fileno(file_.get()));
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        tmpdir_ = setup.spool_dir.empty() ? "/tmp" : setup.spool_dir;
        options.tmpdir = tmpdir_.data();
        errno = 0;
        workbook_.reset(api_.new_opt(path.c_str(), &options));
        if (workbook_ == nullptr) fail_file(run_, ERR_SYSTEM, workbook_label(), errno != 0 ? errno : EIO);
        errno = 0;
        sheet_ = api_.add_worksheet(workbook_.get(), setup.sheet_name.c_str());
        if (sheet_ == nullptr) fail_file(run_, ERR_SYSTEM, workbook_label(), errno != 0 ? errno : EIO);
        title_ = setup.sheet_name;
        lxw_doc_properties properties = {};
        properties.title = title_.data();
        properties.comments = const_cast<char*>("Written by qx2wk1");
        const lxw_error e = api_.set_properties(workbook_.get(), &properties);
        if (e != LXW_NO_ERROR) fail_library(e);
    }

    void put(const sheet_cell& cell) override {
        // In constant-memory mode a cell above the row being written would
        // be lost without a word: cells come in row order, or the run fails.
        if (cell.row < row_) fail(run_, ERR_SYSTEM);
        row_ = cell.row;
        const auto row = static_cast<lxw_row_t>(cell.row);
        const auto col = static_cast<lxw_col_t>(cell.col);
        lxw_error e;
        if (cell.kind == cell_kind::label) {
            body_.clear();
            cell.append_body(body_);
            text_.clear();
            append_label_utf8(text_, reinterpret_cast<const unsigned char*>(body_.data()), body_.size(),
                              true);
            e = api_.write_string(sheet_, row, col, text_.c_str(), format_of(cell));
        } else {
            const double v = cell.kind == cell_kind::number ? cell.dvalue : cell.ivalue;
            e = api_.write_number(sheet_, row, col, v, format_of(cell));
        }
        if (e != LXW_NO_ERROR) fail_library(e);
        // The sheet's XML takes at least this much of each cell.
        xml_at_least_ += CELL_XML_AT_LEAST + (cell.kind == cell_kind::label ? text_.size() : 0);
    }

    void finish(const sheet_extent& extent) override {
        for (int c = 0; c <= extent.last_col; c++) {
            const auto col = static_cast<lxw_col_t>(c);
            const double width = extent.widths[static_cast<size_t>(c)];
            const lxw_error e = api_.set_column(sheet_, col, col, width, nullptr);
            if (e != LXW_NO_ERROR) fail_library(e);
        }
        // The close compresses the whole sheet in one call, which nothing
        // cuts short: a stop that came meanwhile ends the run before it.
        check_stop(run_);
        check_room();
        // The close frees the workbook, whether or not it succeeds. A failure
        // leaves errno as the system call that failed left it.
        errno = 0;
        if (api_.close(workbook_.release()) != LXW_NO_ERROR) {
            const int err = errno;
            fail_file(run_, ERR_SYSTEM, workbook_label(), err != 0 ? err : EIO);
        }
        check_stop(run_);
        // The workbook's bytes, from the start of the nameless file.
        copy_stream(run_, file_.get(), out_, out_name_);
    }

private:
    // The bytes of a cell's XML besides its text: "<c r=\"A1\"><v></v></c>"
    // and more.
    static constexpr size_t CELL_XML_AT_LEAST = 20;

    // A call of the library failed: its own words for the error.
    [[noreturn]] void fail_library(lxw_error e) {
        const char* text = api_.error_text(e);
        run_.error_detail = std::string("XLSX output: ") + (text != nullptr ? text : "the library failed");
        fail(run_, ERR_SYSTEM);
    }

    // The workbook before it goes to the output, as messages name it.
    std::string workbook_label() const {
        return "XLSX workbook in " + tmpdir_ + (tmpdir_.back() == '/' ? "" : "/");
    }

    // The library reports a failure of its close on standard error itself,
    // which a conversion must not write to: what the close needs is checked
    // first, and a lack is reported here. The close writes the sheet's XML
    // once more into a temporary file of the library's own choosing (not
    // the folder it is given), then compresses it into the workbook. A
    // temporary file the library makes shows where that is.
    void check_room() {
        errno = 0;
        unique_file probe(api_.temp_file(nullptr));
        if (probe == nullptr) {
            const int err = errno;
            fail_file(run_, ERR_SYSTEM, "XLSX workbook: temporary file", err != 0 ? err : EIO);
        }
        struct statvfs fs {};
        if (::fstatvfs(fileno(probe.get()), &fs) != 0) return;
        // Blocks kept for the system are the superuser's too.
        const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
        if (blocks * fs.f_frsize < xml_at_least_)
            fail_file(run_, ERR_SYSTEM, "XLSX workbook in " + folder_of(fileno(probe.get())), ENOSPC);
    }

    // The folder of an open file, from its name in /proc ("the temporary
    // folder" when it cannot be read).
    static std::string folder_of(int fd) {
        char name[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), name, sizeof name - 1);
        std::string path = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
        const size_t slash = path.find_last_of('/');
        return slash != std::string::npos ? path.substr(0, slash + 1) : "the temporary folder";
    }

    // One cell format per WK1 format byte and alignment.
    lxw_format* format_of(const sheet_cell& cell) {
        const bool label = cell.kind == cell_kind::label;
        const label_align align =
            label ? align_of_prefix(static_cast<unsigned char>(cell.prefix[0])) : label_align::left;
        const unsigned key = cell.format | (label ? 0x100u : 0u) | static_cast<unsigned>(align) << 9;
        auto found = formats_.find(key);
        if (found != formats_.end()) return found->second;
        lxw_format* f = api_.add_format(workbook_.get());
        if (label) {
            api_.set_align(f, align == label_align::right    ? LXW_ALIGN_RIGHT
                              : align == label_align::centre ? LXW_ALIGN_CENTER
                                                             : LXW_ALIGN_LEFT);
        } else {
            const std::string code = number_format_code(cell.format);
            if (!code.empty()) api_.set_num_format(f, code.c_str());
        }
        // Bit 7 clear: a cell open for entry.
        if ((cell.format & 0x80) == 0) api_.set_unlocked(f);
        formats_.emplace(key, f);
        return f;
    }

    run_state& run_;
    FILE* out_;
    std::string out_name_;
    xlsx_api api_;  // first in, last out: the workbook is freed through it
    unique_file file_;
    std::unique_ptr<lxw_workbook, workbook_freer> workbook_;
    lxw_worksheet* sheet_ = nullptr;
    std::string tmpdir_;
    std::string title_;
    std::string text_;
    std::string body_;
    std::map<unsigned, lxw_format*> formats_;
    int32_t row_ = 0;
    unsigned long long xml_at_least_ = 0;
};

}  // namespace

std::unique_ptr<cell_sink> make_xlsx_sink(const sink_setup& setup) {
    return std::make_unique<xlsx_sink>(setup);
}

}  // namespace qx2wk1::detail
