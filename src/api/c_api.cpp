// The C interface: the options and results behind opaque handles, over the
// C++ converter. No exception leaves a function of it.
#include "qx2wk1/qx2wk1_c.h"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "qx2wk1/qx2wk1.h"

static_assert(QX2WK1_OK == static_cast<int>(qx2wk1::ErrorCode::ok));
static_assert(QX2WK1_QXPARSE == static_cast<int>(qx2wk1::ErrorCode::qxparse));
static_assert(QX2WK1_BADFIL == static_cast<int>(qx2wk1::ErrorCode::badfil));
static_assert(QX2WK1_EOF == static_cast<int>(qx2wk1::ErrorCode::eof));
static_assert(QX2WK1_FLSYSER == static_cast<int>(qx2wk1::ErrorCode::flsyser));
static_assert(QX2WK1_SYSTEM == static_cast<int>(qx2wk1::ErrorCode::system));
static_assert(QX2WK1_FLXSTS == static_cast<int>(qx2wk1::ErrorCode::flxsts));
static_assert(QX2WK1_VERSION == static_cast<int>(qx2wk1::ErrorCode::version));
static_assert(QX2WK1_NOTAB == static_cast<int>(qx2wk1::ErrorCode::notab));
static_assert(QX2WK1_NOFONT == static_cast<int>(qx2wk1::ErrorCode::nofont));
static_assert(QX2WK1_PASTMARG == static_cast<int>(qx2wk1::ErrorCode::pastmarg));
static_assert(QX2WK1_NOPPD == static_cast<int>(qx2wk1::ErrorCode::noppd));
static_assert(QX2WK1_BADJUST == static_cast<int>(qx2wk1::ErrorCode::badjust));
static_assert(QX2WK1_BADFONTW == static_cast<int>(qx2wk1::ErrorCode::badfontw));
static_assert(QX2WK1_BADTABT == static_cast<int>(qx2wk1::ErrorCode::badtabt));
static_assert(QX2WK1_BADTABC == static_cast<int>(qx2wk1::ErrorCode::badtabc));
static_assert(QX2WK1_USAGE == static_cast<int>(qx2wk1::ErrorCode::usage));
static_assert(QX2WK1_NOSOURCE == static_cast<int>(qx2wk1::ErrorCode::nosource));
static_assert(QX2WK1_NOHANDLER == static_cast<int>(qx2wk1::ErrorCode::nohandler));
static_assert(QX2WK1_NOQXCP == static_cast<int>(qx2wk1::ErrorCode::noqxcp));
static_assert(QX2WK1_QXCPPARS == static_cast<int>(qx2wk1::ErrorCode::qxcppars));
static_assert(QX2WK1_BADLNSP == static_cast<int>(qx2wk1::ErrorCode::badlnsp));
static_assert(QX2WK1_LNSPGVSP == static_cast<int>(qx2wk1::ErrorCode::lnspgvsp));
static_assert(QX2WK1_BADUNIT == static_cast<int>(qx2wk1::ErrorCode::badunit));
static_assert(QX2WK1_SAMEFONT == static_cast<int>(qx2wk1::ErrorCode::samefont));
static_assert(QX2WK1_BADCOLW == static_cast<int>(qx2wk1::ErrorCode::badcolw));
static_assert(QX2WK1_TWOROW == static_cast<int>(qx2wk1::ErrorCode::tworow));
static_assert(QX2WK1_COLLIMIT == static_cast<int>(qx2wk1::ErrorCode::collimit));
static_assert(QX2WK1_FORMAT_WK1 == static_cast<int>(qx2wk1::Format::wk1));
static_assert(QX2WK1_FORMAT_XLSX == static_cast<int>(qx2wk1::Format::xlsx));
static_assert(QX2WK1_FORMAT_CSV == static_cast<int>(qx2wk1::Format::csv));
static_assert(QX2WK1_NUMBER_COMMA == static_cast<int>(qx2wk1::NumberFormat::comma));
static_assert(QX2WK1_NUMBER_OTHER == static_cast<int>(qx2wk1::NumberFormat::other));

struct qx2wk1_options {
    qx2wk1::Converter converter;
    std::vector<std::string> home_dirs;
    std::vector<std::string> convert_dirs;
};

struct qx2wk1_result {
    qx2wk1::Result result;
    std::string data;
};

namespace {

// A setter's work: 0, or -1 when memory ran out.
template <typename F>
int guarded(F&& work) {
    try {
        work();
        return 0;
    } catch (...) {
        return -1;
    }
}

std::string name_of(const char* name) { return name != nullptr ? name : ""; }

qx2wk1::Source::Reader reader_of(qx2wk1_read_fn read, void* context) {
    return [read, context](void* buffer, std::size_t size) { return read(context, buffer, size); };
}

// What the C callbacks are called with.
struct cell_callbacks {
    qx2wk1_cell_fn on_cell;
    qx2wk1_extent_fn on_extent;
    void* context;
};

// A callback's nonzero return stops the run as a stop flag would.
void check_callback(int value) {
    if (value != 0) throw qx2wk1::detail::run_stopped{value};
}

// Runs the conversion into a new result; NULL when memory ran out.
template <typename Prepare>
qx2wk1_result* run(const qx2wk1_options* options, Prepare&& prepare) {
    qx2wk1_result* r = new (std::nothrow) qx2wk1_result;
    if (r == nullptr) return nullptr;
    try {
        qx2wk1::Converter c = options != nullptr ? options->converter : qx2wk1::Converter();
        prepare(c, *r);
        r->result = c.convert();
        return r;
    } catch (...) {
        // Only memory can run short here: the callbacks are C, and a stop
        // they ask for is the run's to report.
        r->result = {};
        r->result.status = qx2wk1::EXIT_FATAL;
        r->result.error_code = static_cast<int>(qx2wk1::ErrorCode::flsyser);
        r->result.mnemonic = qx2wk1::error_mnemonic(qx2wk1::ErrorCode::flsyser);
        return r;
    }
}

}  // namespace

extern "C" {

const char* qx2wk1_error_mnemonic(qx2wk1_error code) {
    return qx2wk1::error_mnemonic(static_cast<qx2wk1::ErrorCode>(code));
}

const char* qx2wk1_error_text(qx2wk1_error code) {
    return qx2wk1::error_text(static_cast<qx2wk1::ErrorCode>(code));
}

const char* qx2wk1_version(void) { return qx2wk1::version(); }

qx2wk1_options* qx2wk1_options_new(void) {
    try {
        return new qx2wk1_options;
    } catch (...) {
        return nullptr;
    }
}

void qx2wk1_options_free(qx2wk1_options* options) { delete options; }

int qx2wk1_options_set_input_path(qx2wk1_options* options, const char* path) {
    if (options == nullptr || path == nullptr) return -1;
    return guarded([&] { options->converter.input(qx2wk1::Source::path(path)); });
}

int qx2wk1_options_set_input_bytes(qx2wk1_options* options, const void* data, size_t size, const char* name) {
    if (options == nullptr || (data == nullptr && size > 0)) return -1;
    return guarded([&] {
        options->converter.input(
            qx2wk1::Source::bytes(std::string_view(static_cast<const char*>(data), size), name_of(name)));
    });
}

int qx2wk1_options_set_input_reader(qx2wk1_options* options, qx2wk1_read_fn read, void* context,
                                    const char* name) {
    if (options == nullptr || read == nullptr) return -1;
    return guarded(
        [&] { options->converter.input(qx2wk1::Source::reader(reader_of(read, context), name_of(name))); });
}

int qx2wk1_options_set_profile_path(qx2wk1_options* options, const char* path) {
    if (options == nullptr || path == nullptr) return -1;
    return guarded([&] { options->converter.profile(qx2wk1::Source::path(path)); });
}

int qx2wk1_options_set_profile_bytes(qx2wk1_options* options, const void* data, size_t size,
                                     const char* name) {
    if (options == nullptr || (data == nullptr && size > 0)) return -1;
    return guarded([&] {
        options->converter.profile(
            qx2wk1::Source::bytes(std::string_view(static_cast<const char*>(data), size), name_of(name)));
    });
}

int qx2wk1_options_set_profile_reader(qx2wk1_options* options, qx2wk1_read_fn read, void* context,
                                      const char* name) {
    if (options == nullptr || read == nullptr) return -1;
    return guarded(
        [&] { options->converter.profile(qx2wk1::Source::reader(reader_of(read, context), name_of(name))); });
}

int qx2wk1_options_set_format(qx2wk1_options* options, qx2wk1_format format) {
    if (options == nullptr || format < QX2WK1_FORMAT_WK1 || format > QX2WK1_FORMAT_CSV) return -1;
    options->converter.format(static_cast<qx2wk1::Format>(format));
    return 0;
}

int qx2wk1_options_add_home_dir(qx2wk1_options* options, const char* folder) {
    if (options == nullptr || folder == nullptr) return -1;
    return guarded([&] {
        options->home_dirs.emplace_back(folder);
        options->converter.catalog_dirs(options->home_dirs, options->convert_dirs);
    });
}

int qx2wk1_options_add_convert_dir(qx2wk1_options* options, const char* folder) {
    if (options == nullptr || folder == nullptr) return -1;
    return guarded([&] {
        options->convert_dirs.emplace_back(folder);
        options->converter.catalog_dirs(options->home_dirs, options->convert_dirs);
    });
}

int qx2wk1_options_set_insert_text(qx2wk1_options* options, const char* text) {
    if (options == nullptr) return -1;
    return guarded([&] {
        options->converter.insert_text(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
    });
}

int qx2wk1_options_set_protect_switch(qx2wk1_options* options, const char* value) {
    if (options == nullptr) return -1;
    return guarded([&] {
        options->converter.protect_switch(value != nullptr ? std::optional<std::string>(value)
                                                           : std::nullopt);
    });
}

int qx2wk1_options_set_temp_dir(qx2wk1_options* options, const char* folder) {
    if (options == nullptr || folder == nullptr) return -1;
    return guarded([&] { options->converter.temp_dir(folder); });
}

qx2wk1_result* qx2wk1_convert_to_path(const qx2wk1_options* options, const char* output) {
    return run(options, [output](qx2wk1::Converter& c, qx2wk1_result&) {
        c.output(output != nullptr ? qx2wk1::Destination::path(output) : qx2wk1::Destination());
    });
}

qx2wk1_result* qx2wk1_convert_to_buffer(const qx2wk1_options* options) {
    return run(options,
               [](qx2wk1::Converter& c, qx2wk1_result& r) { c.output(qx2wk1::Destination::buffer(r.data)); });
}

qx2wk1_result* qx2wk1_convert_to_cells(const qx2wk1_options* options, qx2wk1_cell_fn on_cell,
                                       qx2wk1_extent_fn on_extent, void* context) {
    const cell_callbacks calls{on_cell, on_extent, context};
    return run(options, [calls](qx2wk1::Converter& c, qx2wk1_result&) {
        auto cell = [calls](const qx2wk1::Cell& from) {
            if (calls.on_cell == nullptr) return;
            qx2wk1_cell to{};
            to.row = from.row;
            to.column = from.column;
            to.kind = static_cast<qx2wk1_cell_kind>(from.kind);
            to.number = from.number;
            to.text = from.text.empty() ? "" : from.text.data();
            to.text_size = from.text.size();
            to.raw = from.raw.empty() ? "" : from.raw.data();
            to.raw_size = from.raw.size();
            to.align = static_cast<qx2wk1_align>(from.align);
            to.number_format = static_cast<qx2wk1_number_format>(from.number_format);
            to.decimals = from.decimals;
            to.is_protected = from.is_protected ? 1 : 0;
            to.format_byte = from.format_byte;
            check_callback(calls.on_cell(calls.context, &to));
        };
        auto extent = [calls](const qx2wk1::Extent& e) {
            if (calls.on_extent == nullptr) return;
            std::vector<unsigned char> widths(e.widths.begin(), e.widths.end());
            check_callback(calls.on_extent(calls.context, e.last_row, e.last_column, widths.data()));
        };
        c.output(qx2wk1::Destination::cells(cell, extent));
    });
}

void qx2wk1_result_free(qx2wk1_result* result) { delete result; }

int qx2wk1_result_status(const qx2wk1_result* result) {
    return result != nullptr ? result->result.status : qx2wk1::EXIT_FATAL;
}

qx2wk1_error qx2wk1_result_error(const qx2wk1_result* result) {
    return result != nullptr ? static_cast<qx2wk1_error>(result->result.error_code) : QX2WK1_FLSYSER;
}

const char* qx2wk1_result_message(const qx2wk1_result* result) {
    if (result == nullptr) return qx2wk1_error_text(QX2WK1_FLSYSER);
    // A failure always says something: the table's text when the run had
    // nothing to show.
    if (result->result.message.empty() && result->result.error_code != 0)
        return qx2wk1::error_text(result->result.error());
    return result->result.message.c_str();
}

long long qx2wk1_result_error_offset(const qx2wk1_result* result) {
    return result != nullptr ? result->result.error_offset : -1;
}

long qx2wk1_result_error_line(const qx2wk1_result* result) {
    return result != nullptr ? result->result.error_line : -1;
}

long qx2wk1_result_error_column(const qx2wk1_result* result) {
    return result != nullptr ? result->result.error_column : 0;
}

long qx2wk1_result_cells_written(const qx2wk1_result* result) {
    return result != nullptr ? result->result.cells_written : 0;
}

long qx2wk1_result_cells_dropped_rows(const qx2wk1_result* result) {
    return result != nullptr ? result->result.cells_dropped_rows : 0;
}

long qx2wk1_result_cells_dropped_cols(const qx2wk1_result* result) {
    return result != nullptr ? result->result.cells_dropped_cols : 0;
}

int qx2wk1_result_stopped(const qx2wk1_result* result) {
    return result != nullptr ? result->result.stopped : 0;
}

size_t qx2wk1_result_warning_count(const qx2wk1_result* result) {
    return result != nullptr ? result->result.warnings.size() : 0;
}

int qx2wk1_result_warning(const qx2wk1_result* result, size_t index, qx2wk1_error* code, long* count,
                          long long* first_offset) {
    if (result == nullptr || index >= result->result.warnings.size()) return -1;
    const qx2wk1::Warning& w = result->result.warnings[index];
    if (code != nullptr) *code = static_cast<qx2wk1_error>(w.code);
    if (count != nullptr) *count = w.count;
    if (first_offset != nullptr) *first_offset = w.first_offset;
    return 0;
}

const void* qx2wk1_result_data(const qx2wk1_result* result, size_t* size) {
    const bool has = result != nullptr && !result->data.empty();
    if (size != nullptr) *size = has ? result->data.size() : 0;
    return has ? result->data.data() : nullptr;
}

}  // extern "C"
