// The public conversions from and to memory: sources, destinations and the
// converter whose settings lie behind it, over the run the program uses.
#include "qx2wk1/converter.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "api/conversion.h"
#include "api/endpoints.h"
#include "base/errors.h"
#include "qx2wk1/error_codes.h"
#include "qx2wk1/qx2wk1.h"
#include "qx2wk1/version.h"
#include "writer/sinks/callback.h"
#include "writer/sinks/text.h"

namespace qx2wk1 {

using detail::destination_record;
using detail::source_record;

// The public codes are the library's own.
static_assert(static_cast<int>(ErrorCode::ok) == detail::ERR_OK);
static_assert(static_cast<int>(ErrorCode::qxparse) == detail::ERR_QXPARSE);
static_assert(static_cast<int>(ErrorCode::badfil) == detail::ERR_BADFIL);
static_assert(static_cast<int>(ErrorCode::eof) == detail::ERR_EOF);
static_assert(static_cast<int>(ErrorCode::flsyser) == detail::ERR_FLSYSER);
static_assert(static_cast<int>(ErrorCode::system) == detail::ERR_SYSTEM);
static_assert(static_cast<int>(ErrorCode::flxsts) == detail::ERR_FLXSTS);
static_assert(static_cast<int>(ErrorCode::version) == detail::ERR_VERSION);
static_assert(static_cast<int>(ErrorCode::notab) == detail::ERR_NOTAB);
static_assert(static_cast<int>(ErrorCode::nofont) == detail::ERR_NOFONT);
static_assert(static_cast<int>(ErrorCode::pastmarg) == detail::ERR_PASTMARG);
static_assert(static_cast<int>(ErrorCode::noppd) == detail::ERR_NOPPD);
static_assert(static_cast<int>(ErrorCode::badjust) == detail::ERR_BADJUST);
static_assert(static_cast<int>(ErrorCode::badfontw) == detail::ERR_BADFONTW);
static_assert(static_cast<int>(ErrorCode::badtabt) == detail::ERR_BADTABT);
static_assert(static_cast<int>(ErrorCode::badtabc) == detail::ERR_BADTABC);
static_assert(static_cast<int>(ErrorCode::usage) == detail::ERR_USAGE);
static_assert(static_cast<int>(ErrorCode::nosource) == detail::ERR_NOSOURCE);
static_assert(static_cast<int>(ErrorCode::nohandler) == detail::ERR_NOHANDLER);
static_assert(static_cast<int>(ErrorCode::noqxcp) == detail::ERR_NOQXCP);
static_assert(static_cast<int>(ErrorCode::qxcppars) == detail::ERR_QXCPPARS);
static_assert(static_cast<int>(ErrorCode::badlnsp) == detail::ERR_BADLNSP);
static_assert(static_cast<int>(ErrorCode::lnspgvsp) == detail::ERR_LNSPGVSP);
static_assert(static_cast<int>(ErrorCode::badunit) == detail::ERR_BADUNIT);
static_assert(static_cast<int>(ErrorCode::samefont) == detail::ERR_SAMEFONT);
static_assert(static_cast<int>(ErrorCode::badcolw) == detail::ERR_BADCOLW);
static_assert(static_cast<int>(ErrorCode::tworow) == detail::ERR_TWOROW);
static_assert(static_cast<int>(ErrorCode::nocells) == detail::ERR_NOCELLS);
static_assert(static_cast<int>(ErrorCode::longline) == detail::ERR_LONGLINE);
static_assert(static_cast<int>(ErrorCode::rowlimit) == detail::ERR_ROWLIMIT);
static_assert(static_cast<int>(ErrorCode::collimit) == detail::ERR_COLLIMIT);
static_assert(-static_cast<int>(ErrorCode::collimit) == detail::ERROR_TABLE_SIZE - 1, "a code is missing");

namespace {

const detail::error_entry* entry_of(ErrorCode code) {
    const int index = -static_cast<int>(code);
    return index >= 0 && index < detail::ERROR_TABLE_SIZE ? &detail::error_table[index] : nullptr;
}

// The format fields of a cell from its WK1 format byte.
void read_format(std::uint8_t format, Cell& c) {
    const unsigned kind = (format >> 4) & 0x07;
    const unsigned low = format & 0x0F;
    c.format_byte = format;
    c.is_protected = (format & 0x80) != 0;
    c.decimals = -1;
    if (kind <= 4) {
        c.number_format = static_cast<NumberFormat>(kind);
        c.decimals = static_cast<int>(low);
    } else if (kind == 7 && low == 1) {
        c.number_format = NumberFormat::general;
    } else if (kind == 7 && low == 15) {
        c.number_format = NumberFormat::sheet_default;
    } else {
        c.number_format = NumberFormat::other;
    }
}

// Hands the writer's cells to the caller's handlers as public cells.
class cell_forwarder final : public detail::cell_receiver {
public:
    explicit cell_forwarder(const destination_record& d) : d_(d) {}

    void cell(const detail::received_cell& rc) override {
        if (!d_.on_cell) return;
        const detail::sheet_cell& s = rc.cell;
        Cell c;
        c.row = s.row;
        c.column = s.col;
        read_format(s.format, c);
        switch (s.kind) {
            case detail::cell_kind::integer:
                c.kind = CellKind::integer;
                c.number = s.ivalue;
                break;
            case detail::cell_kind::number:
                c.kind = CellKind::number;
                c.number = s.dvalue;
                break;
            case detail::cell_kind::label:
                c.kind = CellKind::label;
                c.text = rc.utf8;
                c.raw = rc.raw;
                c.align = rc.align == detail::label_align::right    ? Align::right
                          : rc.align == detail::label_align::centre ? Align::centre
                                                                    : Align::left;
                break;
        }
        d_.on_cell(c);
    }

    void extent(const detail::received_extent& x) override {
        if (!d_.on_extent) return;
        Extent e;
        e.last_row = x.last_row;
        e.last_column = x.last_col;
        e.widths.assign(x.widths.begin(), x.widths.end());
        d_.on_extent(e);
    }

private:
    const destination_record& d_;
};

}  // namespace

const char* error_mnemonic(ErrorCode code) {
    const detail::error_entry* e = entry_of(code);
    return e != nullptr && e->mnemonic != nullptr ? e->mnemonic : "";
}

const char* error_text(ErrorCode code) {
    const detail::error_entry* e = entry_of(code);
    return e != nullptr ? e->description : "";
}

const char* version() { return QX2WK1_VERSION_STRING; }

// Sources.

Source::Source() = default;
Source::~Source() = default;
Source::Source(const Source&) = default;
Source::Source(Source&&) noexcept = default;
Source& Source::operator=(const Source&) = default;
Source& Source::operator=(Source&&) noexcept = default;

Source Source::path(std::string path) {
    auto rec = std::make_shared<source_record>();
    rec->how = source_record::kind::path;
    rec->path = std::move(path);
    Source s;
    s.record_ = std::move(rec);
    return s;
}

Source Source::bytes(std::string_view data, std::string name) {
    auto rec = std::make_shared<source_record>();
    rec->how = source_record::kind::bytes;
    rec->bytes = data;
    rec->name = std::move(name);
    Source s;
    s.record_ = std::move(rec);
    return s;
}

Source Source::reader(Reader read, std::string name) {
    auto rec = std::make_shared<source_record>();
    rec->how = source_record::kind::reader;
    rec->read = std::move(read);
    rec->name = std::move(name);
    Source s;
    s.record_ = std::move(rec);
    return s;
}

// Destinations.

Destination::Destination() = default;
Destination::~Destination() = default;
Destination::Destination(const Destination&) = default;
Destination::Destination(Destination&&) noexcept = default;
Destination& Destination::operator=(const Destination&) = default;
Destination& Destination::operator=(Destination&&) noexcept = default;

Destination Destination::path(std::string path) {
    auto rec = std::make_shared<destination_record>();
    rec->how = destination_record::kind::path;
    rec->path = std::move(path);
    Destination d;
    d.record_ = std::move(rec);
    return d;
}

Destination Destination::buffer(std::string& bytes) {
    auto rec = std::make_shared<destination_record>();
    rec->how = destination_record::kind::buffer;
    rec->buffer = &bytes;
    Destination d;
    d.record_ = std::move(rec);
    return d;
}

Destination Destination::cells(CellHandler on_cell, ExtentHandler on_extent) {
    auto rec = std::make_shared<destination_record>();
    rec->how = destination_record::kind::cells;
    rec->on_cell = std::move(on_cell);
    rec->on_extent = std::move(on_extent);
    Destination d;
    d.record_ = std::move(rec);
    return d;
}

// The converter.

struct Converter::Settings {
    Options options;
    Source document;
    Source profile;
    Destination output;
    std::optional<Format> format;
};

Converter::Converter() : settings_(std::make_unique<Settings>()) {}

Converter::Converter(const Options& options) : Converter() {
    Settings& s = *settings_;
    s.options = options;
    if (!options.input.empty()) s.document = Source::path(options.input);
    if (!options.profile.empty()) s.profile = Source::path(options.profile);
    if (!options.output.empty()) s.output = Destination::path(options.output);
    s.format = options.format;
}

Converter::~Converter() = default;
Converter::Converter(const Converter& other) : settings_(std::make_unique<Settings>(*other.settings_)) {}
Converter::Converter(Converter&& other) noexcept = default;
Converter& Converter::operator=(const Converter& other) {
    if (this != &other) settings_ = std::make_unique<Settings>(*other.settings_);
    return *this;
}
Converter& Converter::operator=(Converter&& other) noexcept = default;

Converter& Converter::input(Source document) {
    settings_->document = std::move(document);
    return *this;
}

Converter& Converter::profile(Source profile) {
    settings_->profile = std::move(profile);
    return *this;
}

Converter& Converter::output(Destination worksheet) {
    settings_->output = std::move(worksheet);
    return *this;
}

Converter& Converter::format(Format format) {
    settings_->format = format;
    return *this;
}

Converter& Converter::catalogs(std::shared_ptr<const Catalogs> catalogs) {
    settings_->options.catalogs = std::move(catalogs);
    return *this;
}

Converter& Converter::catalog_dirs(std::vector<std::string> home_dirs,
                                   std::vector<std::string> convert_dirs) {
    settings_->options.home_dirs = std::move(home_dirs);
    settings_->options.convert_dirs = std::move(convert_dirs);
    return *this;
}

Converter& Converter::insert_text(std::optional<std::string> text) {
    settings_->options.insert_text = std::move(text);
    return *this;
}

Converter& Converter::protect_switch(std::optional<std::string> value) {
    settings_->options.protect_switch = std::move(value);
    return *this;
}

Converter& Converter::temp_dir(std::string folder) {
    settings_->options.temp_dir = std::move(folder);
    return *this;
}

Converter& Converter::progress(std::function<void(const Progress&)> report) {
    settings_->options.progress = std::move(report);
    return *this;
}

Converter& Converter::stop(const std::atomic<int>* flag) {
    settings_->options.stop = flag;
    return *this;
}

Result Converter::convert() const {
    const Settings& s = *settings_;
    Options o = s.options;
    detail::run_io io;
    // Paths go through the options as the program's do; the rest through io.
    const source_record* doc = s.document.record_.get();
    o.input.clear();
    if (doc != nullptr && doc->how == source_record::kind::path)
        o.input = doc->path;
    else
        io.document = doc;
    const source_record* prof = s.profile.record_.get();
    o.profile.clear();
    if (prof != nullptr && prof->how == source_record::kind::path)
        o.profile = prof->path;
    else
        io.profile = prof;
    const destination_record* out = s.output.record_.get();
    o.output.clear();
    if (out != nullptr && out->how == destination_record::kind::path)
        o.output = out->path;
    else
        io.output = out;
    o.format = s.format ? *s.format : !o.output.empty() ? format_for_path(o.output) : Format::wk1;

    std::optional<cell_forwarder> forwarder;
    if (out != nullptr && out->how == destination_record::kind::cells) {
        forwarder.emplace(*out);
        io.receiver = &*forwarder;
    }
    Result r = detail::run_conversion(o, &io);
    // What a reader threw is the caller's: it comes out as it was thrown.
    if (io.failure) std::rethrow_exception(io.failure);
    if (out != nullptr && out->how == destination_record::kind::buffer && r.status != EXIT_FATAL)
        *out->buffer = std::move(io.bytes);
    return r;
}

}  // namespace qx2wk1
