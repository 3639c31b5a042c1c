// qx2wk1._qx2wk1: the extension behind the Python package qx2wk1. It runs
// conversions through the library's Converter with the GIL released, and
// keeps a sheet's cells in C++ until Python asks for them (as named tuples,
// one at a time, or as rows). The package (qx2wk1/__init__.py) gives them
// their Python face: the argument types, the exceptions, the warnings.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <qx2wk1/qx2wk1.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// A document or profile as the package hands it over: its kind ("path",
// "bytes" or "reader") and the object.
struct source_arg {
    qx2wk1::Source source;
    std::optional<py::buffer_info> view;  // the bytes' buffer, held for the conversion
};

// A file object read in blocks with the GIL taken for each read: readinto
// into the converter's block where the object has it, else read. The
// object is the caller's, alive for the conversion.
qx2wk1::Source::Reader reader_of(py::handle file) {
    const bool into = py::hasattr(file, "readinto");
    return [file, into](void* buffer, std::size_t size) -> long long {
        py::gil_scoped_acquire gil;
        if (into) {
            py::object n = file.attr("readinto")(
                py::memoryview::from_memory(buffer, static_cast<py::ssize_t>(size), false));
            return n.is_none() ? 0 : n.cast<long long>();
        }
        py::object got = file.attr("read")(size);
        char* data = nullptr;
        py::ssize_t n = 0;
        if (PyBytes_AsStringAndSize(got.ptr(), &data, &n) != 0) throw py::error_already_set();
        if (static_cast<std::size_t>(n) > size) return -1;
        std::memcpy(buffer, data, static_cast<std::size_t>(n));
        return n;
    };
}

void make_source(source_arg& arg, const std::string& kind, py::handle object, const std::string& name) {
    if (kind == "path") {
        arg.source = qx2wk1::Source::path(object.cast<std::string>());
    } else if (kind == "bytes") {
        arg.view = py::reinterpret_borrow<py::buffer>(object).request();
        const py::buffer_info& v = *arg.view;
        const auto size = static_cast<std::size_t>(v.size * v.itemsize);
        arg.source = qx2wk1::Source::bytes(std::string_view(static_cast<const char*>(v.ptr), size), name);
    } else {
        arg.source = qx2wk1::Source::reader(reader_of(object), name);
    }
}

// The settings every call takes, as keyword arguments.
struct settings {
    std::optional<std::string> insert_text;
    std::optional<std::string> protect_switch;
    std::optional<std::string> temp_dir;
    std::vector<std::string> home_dirs;
    std::vector<std::string> convert_dirs;
};

qx2wk1::Converter converter_of(const settings& s) {
    qx2wk1::Converter c;
    c.insert_text(s.insert_text).protect_switch(s.protect_switch).catalog_dirs(s.home_dirs, s.convert_dirs);
    if (s.temp_dir) c.temp_dir(*s.temp_dir);
    return c;
}

// A result as a tuple: status, error code, mnemonic, message, offset, line,
// column, cells written, cells dropped by row and by column, warnings (code,
// mnemonic, count, first offset).
py::tuple result_tuple(const qx2wk1::Result& r) {
    py::list warnings;
    for (const qx2wk1::Warning& w : r.warnings)
        warnings.append(py::make_tuple(w.code, w.mnemonic, w.count, w.first_offset));
    return py::make_tuple(r.status, r.error_code, r.mnemonic, r.message, r.error_offset, r.error_line,
                          r.error_column, r.cells_written, r.cells_dropped_rows, r.cells_dropped_cols,
                          warnings);
}

// A cell as kept: its fields, and where its texts lie in the sheet's text.
struct stored_cell {
    std::int32_t row;
    std::int32_t column;
    qx2wk1::CellKind kind;
    qx2wk1::Align align;
    qx2wk1::NumberFormat number_format;
    std::int8_t decimals;
    bool is_protected;
    double number;
    std::uint32_t text_at;
    std::uint32_t text_size;
    std::uint32_t raw_at;
    std::uint32_t raw_size;
};

struct sheet_store {
    std::vector<stored_cell> cells;
    std::string texts;  // every label's UTF-8 text, then its raw bytes
    qx2wk1::Extent extent;
};

// The words the named tuples hold, made once per sheet.
struct words {
    py::object kinds[3];
    py::object aligns[3];
    py::object formats[8];
    words() {
        const char* kind[3] = {"integer", "number", "label"};
        const char* align[3] = {"left", "right", "centre"};
        const char* format[8] = {"fixed", "scientific", "currency", "percent",
                                 "comma", "general",    "default",  "other"};
        for (int i = 0; i < 3; i++) kinds[i] = py::str(kind[i]);
        for (int i = 0; i < 3; i++) aligns[i] = py::str(align[i]);
        for (int i = 0; i < 8; i++) formats[i] = py::str(format[i]);
    }
};

// The value of a cell: an int, a float or a str.
py::object value_of(const sheet_store& s, const stored_cell& c) {
    switch (c.kind) {
        case qx2wk1::CellKind::integer: return py::int_(static_cast<long long>(c.number));
        case qx2wk1::CellKind::number: return py::float_(c.number);
        case qx2wk1::CellKind::label: break;
    }
    PyObject* text = PyUnicode_DecodeUTF8(s.texts.data() + c.text_at, c.text_size, "replace");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

class Sheet;

class CellIterator {
public:
    CellIterator(std::shared_ptr<const sheet_store> store, py::object cell_type)
        : store_(std::move(store)), cell_type_(std::move(cell_type)) {}

    py::object next() {
        if (at_ >= store_->cells.size()) throw py::stop_iteration();
        const stored_cell& c = store_->cells[at_++];
        const bool label = c.kind == qx2wk1::CellKind::label;
        py::object raw =
            label ? py::object(py::bytes(store_->texts.data() + c.raw_at, c.raw_size)) : py::none();
        py::object align = label ? words_.aligns[static_cast<int>(c.align)] : py::none();
        py::object decimals = c.decimals >= 0 ? py::object(py::int_(c.decimals)) : py::none();
        return cell_type_(c.row, c.column, words_.kinds[static_cast<int>(c.kind)], value_of(*store_, c), raw,
                          align, words_.formats[static_cast<int>(c.number_format)], decimals,
                          py::bool_(c.is_protected));
    }

private:
    std::shared_ptr<const sheet_store> store_;
    py::object cell_type_;
    words words_;
    std::size_t at_ = 0;
};

class Sheet {
public:
    Sheet(std::shared_ptr<const sheet_store> store, py::object cell_type)
        : store_(std::move(store)), cell_type_(std::move(cell_type)) {}

    std::size_t size() const { return store_->cells.size(); }
    CellIterator cells() const { return CellIterator(store_, cell_type_); }
    std::int32_t last_row() const { return store_->extent.last_row; }
    std::int32_t last_column() const { return store_->extent.last_column; }
    std::vector<int> widths() const { return store_->extent.widths; }

    // Rows 0 to the last row, each as long as the last column, None where
    // there is no cell.
    py::list rows() const {
        const sheet_store& s = *store_;
        const auto count = static_cast<std::size_t>(s.extent.last_row) + 1;
        const auto width = static_cast<py::ssize_t>(s.extent.last_column) + 1;
        std::vector<py::list> rows;
        rows.reserve(count);
        for (std::size_t r = 0; r < count; r++) {
            py::list row(width);
            for (py::ssize_t k = 0; k < width; k++) row[static_cast<std::size_t>(k)] = py::none();
            rows.push_back(std::move(row));
        }
        for (const stored_cell& c : s.cells) {
            if (c.row < 0 || static_cast<std::size_t>(c.row) >= count || c.column < 0 || c.column >= width)
                continue;
            rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)] = value_of(s, c);
        }
        py::list out(count);
        for (std::size_t r = 0; r < count; r++) out[r] = std::move(rows[r]);
        return out;
    }

private:
    std::shared_ptr<const sheet_store> store_;
    py::object cell_type_;
};

py::tuple convert_document(const std::string& document_kind, py::handle document, const std::string& name,
                           const std::optional<std::string>& profile_kind, py::handle profile,
                           const std::optional<std::string>& output, const std::optional<std::string>& format,
                           const settings& s) {
    source_arg doc;
    source_arg prof;
    make_source(doc, document_kind, document, name);
    qx2wk1::Converter c = converter_of(s);
    c.input(doc.source);
    if (profile_kind) {
        make_source(prof, *profile_kind, profile, {});
        c.profile(prof.source);
    }
    if (format) {
        qx2wk1::Format f;
        if (!qx2wk1::format_named(*format, &f)) throw py::value_error("no format is named '" + *format + "'");
        c.format(f);
    }
    std::string bytes;
    c.output(output ? qx2wk1::Destination::path(*output) : qx2wk1::Destination::buffer(bytes));
    qx2wk1::Result r;
    {
        py::gil_scoped_release release;
        r = c.convert();
    }
    py::object data = py::none();
    if (!output && r.status != qx2wk1::EXIT_FATAL) data = py::bytes(bytes);
    return py::make_tuple(result_tuple(r), data);
}

py::tuple read_cells(const std::string& document_kind, py::handle document, const std::string& name,
                     const std::optional<std::string>& profile_kind, py::handle profile, const settings& s,
                     py::object cell_type) {
    source_arg doc;
    source_arg prof;
    make_source(doc, document_kind, document, name);
    qx2wk1::Converter c = converter_of(s);
    c.input(doc.source);
    if (profile_kind) {
        make_source(prof, *profile_kind, profile, {});
        c.profile(prof.source);
    }
    auto store = std::make_shared<sheet_store>();
    sheet_store* st = store.get();
    c.output(qx2wk1::Destination::cells(
        [st](const qx2wk1::Cell& cell) {
            stored_cell k{};
            k.row = cell.row;
            k.column = cell.column;
            k.kind = cell.kind;
            k.align = cell.align;
            k.number_format = cell.number_format;
            k.decimals = static_cast<std::int8_t>(cell.decimals);
            k.is_protected = cell.is_protected;
            k.number = cell.number;
            if (cell.kind == qx2wk1::CellKind::label) {
                k.text_at = static_cast<std::uint32_t>(st->texts.size());
                k.text_size = static_cast<std::uint32_t>(cell.text.size());
                st->texts.append(cell.text);
                k.raw_at = static_cast<std::uint32_t>(st->texts.size());
                k.raw_size = static_cast<std::uint32_t>(cell.raw.size());
                st->texts.append(cell.raw);
            }
            st->cells.push_back(k);
        },
        [st](const qx2wk1::Extent& e) { st->extent = e; }));
    qx2wk1::Result r;
    {
        py::gil_scoped_release release;
        r = c.convert();
    }
    py::object sheet = py::none();
    if (r.status != qx2wk1::EXIT_FATAL) sheet = py::cast(Sheet(std::move(store), std::move(cell_type)));
    return py::make_tuple(result_tuple(r), sheet);
}

}  // namespace

PYBIND11_MODULE(_qx2wk1, m) {
    m.doc() = "The extension behind the qx2wk1 package: use the package's functions.";

    py::class_<CellIterator>(m, "CellIterator", "The cells of a sheet, one named tuple at a time.")
        .def("__iter__", [](CellIterator& it) -> CellIterator& { return it; })
        .def("__next__", &CellIterator::next);

    py::class_<Sheet>(m, "Sheet", "The cells of a sheet, kept until asked for.")
        .def("__len__", &Sheet::size)
        .def("cells", &Sheet::cells, "A new iterator over the cells, in the order they came.")
        .def("rows", &Sheet::rows, "The rows as lists of values, None where there is no cell.")
        .def_property_readonly("last_row", &Sheet::last_row)
        .def_property_readonly("last_column", &Sheet::last_column)
        .def_property_readonly("widths", &Sheet::widths);

    py::class_<settings>(m, "Settings", "What every conversion may be given.")
        .def(py::init<>())
        .def_readwrite("insert_text", &settings::insert_text)
        .def_readwrite("protect_switch", &settings::protect_switch)
        .def_readwrite("temp_dir", &settings::temp_dir)
        .def_readwrite("home_dirs", &settings::home_dirs)
        .def_readwrite("convert_dirs", &settings::convert_dirs);

    m.def("convert", &convert_document, py::arg("document_kind"), py::arg("document"), py::arg("name"),
          py::arg("profile_kind"), py::arg("profile"), py::arg("output"), py::arg("format"),
          py::arg("settings"), "Converts a document; returns (result tuple, the worksheet's bytes or None).");
    m.def("read", &read_cells, py::arg("document_kind"), py::arg("document"), py::arg("name"),
          py::arg("profile_kind"), py::arg("profile"), py::arg("settings"), py::arg("cell_type"),
          "Reads a document's cells; returns (result tuple, Sheet or None).");
    m.def(
        "error_text",
        [](int code) { return std::string(qx2wk1::error_text(static_cast<qx2wk1::ErrorCode>(code))); },
        py::arg("code"), "The error table's text of a code.");
    m.def(
        "error_mnemonic",
        [](int code) { return std::string(qx2wk1::error_mnemonic(static_cast<qx2wk1::ErrorCode>(code))); },
        py::arg("code"), "The mnemonic of a code.");
    m.def(
        "version", [] { return std::string(qx2wk1::version()); }, "The library's version.");
}
