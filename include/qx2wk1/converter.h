// qx2wk1: conversions from and to memory. A Converter holds the settings of
// conversions, set one at a time; each conversion reads a document (and its
// profile) from a path, from bytes in memory or from a reader the converter
// pulls blocks from, and writes the worksheet to a path, into a buffer, or
// hands its cells one at a time to a callback.
//
// Converter's settings live behind the object (only its setters are
// declared here), so settings added in later versions change no caller.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx2wk1/error_codes.h"
#include "qx2wk1/export.h"
#include "qx2wk1/qx2wk1.h"

namespace qx2wk1 {

namespace detail {
struct source_record;
struct destination_record;
}  // namespace detail

// Where a document or a profile comes from.
class QX2WK1_API Source {
public:
    // Fills up to size bytes of buffer and returns how many it filled; 0 at
    // the end, -1 when it failed (the conversion then fails with
    // ErrorCode::system). An exception it throws leaves the conversion
    // (whose files are removed) and reaches the caller of convert().
    using Reader = std::function<long long(void* buffer, std::size_t size)>;

    // The file at a path; "-" is standard input. A document from a path
    // finds its profile beside it unless one is given.
    [[nodiscard]] static Source path(std::string path);
    // Bytes in memory, read where they are: they must stay until the
    // conversions that read them have returned. The name, if any, stands for
    // them in messages and names the XLSX sheet (its last extension cut) as a
    // path would.
    [[nodiscard]] static Source bytes(std::string_view data, std::string name = {});
    // A stream read a block at a time (64 KiB asked for each), with the name
    // as for bytes.
    [[nodiscard]] static Source reader(Reader read, std::string name = {});

    Source();  // nothing: a conversion without a document fails with usage
    ~Source();
    Source(const Source&);
    Source(Source&&) noexcept;
    Source& operator=(const Source&);
    Source& operator=(Source&&) noexcept;

private:
    friend class Converter;
    std::shared_ptr<const detail::source_record> record_;
};

// What a cell is (WK1 has whole numbers of 16 bits besides the others).
enum class CellKind : std::uint8_t { integer, number, label };
// How a label is aligned in its cell (from its WK1 prefix).
enum class Align : std::uint8_t { left, right, centre };
// The kind of number format of a cell, from bits 4 to 6 of its WK1 format
// byte (the special kind 7 told apart by its low bits: general, and the
// sheet's default, which labels have).
enum class NumberFormat : std::uint8_t {
    fixed,
    scientific,
    currency,
    percent,
    comma,
    general,
    sheet_default,
    other,  // a kind or special format this converter never writes
};

// One cell, as the conversion hands it on. The text views are valid during
// the call only.
struct Cell {
    std::int32_t row = 0;     // from 0 (row 1)
    std::int32_t column = 0;  // from 0 (column A)
    CellKind kind = CellKind::label;
    double number = 0;      // integer and number cells: the value
    std::string_view text;  // a label: its text as UTF-8 (NUL-terminated)
    // A label: the same text as the worksheet's bytes, the worksheet
    // character set (NUL-terminated). Both hold what follows the WK1 prefix.
    std::string_view raw;
    Align align = Align::left;  // a label: its alignment
    NumberFormat number_format = NumberFormat::sheet_default;
    int decimals = -1;             // the format's decimal places, -1 when it has none
    bool is_protected = true;      // false: a cell open for entry
    std::uint8_t format_byte = 0;  // the WK1 format byte the format fields are read from
};

// The finished sheet, handed on after its last cell: the range's last row
// and column as the WK1 header gives them (0 and 0 for a sheet without
// cells), and the widths of the columns 0 to last_column in characters.
struct Extent {
    std::int32_t last_row = 0;
    std::int32_t last_column = 0;
    std::vector<int> widths;
};

// Where the worksheet goes.
class QX2WK1_API Destination {
public:
    using CellHandler = std::function<void(const Cell&)>;
    using ExtentHandler = std::function<void(const Extent&)>;

    // A file, written through a temporary file beside it and renamed over
    // the path when complete ("-": standard output).
    [[nodiscard]] static Destination path(std::string path);
    // Memory: when the conversion succeeds (status EXIT_DONE or
    // EXIT_DROPPED_CELLS) the worksheet's bytes replace what bytes held; a
    // failed conversion leaves it as it was. The string must outlive the
    // conversion.
    [[nodiscard]] static Destination buffer(std::string& bytes);
    // No file: one call per cell in the order they come (row by row), then
    // one call with the extent. The sheet has the limits of XLSX and CSV.
    // An exception a handler throws ends the conversion and reaches the
    // caller of convert().
    [[nodiscard]] static Destination cells(CellHandler on_cell, ExtentHandler on_extent = {});

    Destination();  // nowhere: a conversion without an output fails with usage
    ~Destination();
    Destination(const Destination&);
    Destination(Destination&&) noexcept;
    Destination& operator=(const Destination&);
    Destination& operator=(Destination&&) noexcept;

private:
    friend class Converter;
    std::shared_ptr<const detail::destination_record> record_;
};

// The settings of conversions and the conversions themselves. Each setter
// returns the converter, so that they chain. convert() changes nothing of
// the converter: one converter may run conversions in several threads at
// once when its sources, destination and callbacks allow it.
class QX2WK1_API Converter {
public:
    Converter();
    // The settings of the aggregate the program uses, its paths among them.
    explicit Converter(const Options& options);
    ~Converter();
    Converter(const Converter& other);
    Converter(Converter&& other) noexcept;
    Converter& operator=(const Converter& other);
    Converter& operator=(Converter&& other) noexcept;

    // The document.
    Converter& input(Source document);
    // The profile. Unset (or an empty path): beside a document read from a
    // path (its path without the last extension, + ".@qx", else ".@tf"); a
    // document from memory or a reader then needs one.
    Converter& profile(Source profile);
    // The worksheet.
    Converter& output(Destination worksheet);
    // The format. Unset: the one a path destination's extension names
    // (format_for_path), else WK1. Cells handed to a callback have no format.
    Converter& format(Format format);
    // Catalogs loaded once (load_catalogs) and shared; unset, each
    // conversion loads them from these folders (none: the built-in ones).
    Converter& catalogs(std::shared_ptr<const Catalogs> catalogs);
    Converter& catalog_dirs(std::vector<std::string> home_dirs, std::vector<std::string> convert_dirs);
    // The text inserted at every entry field ("0x" and upper-case hex digits
    // give bytes), and the switch whose value "OFF" keeps every cell
    // protected. Unset by default (std::nullopt unsets them).
    Converter& insert_text(std::optional<std::string> text);
    Converter& protect_switch(std::optional<std::string> value);
    // The folder of the conversion's temporary files ("/tmp" by default).
    Converter& temp_dir(std::string folder);
    // Called whenever the progress figure changes.
    Converter& progress(std::function<void(const Progress&)> report);
    // When set and nonzero, the conversion stops at the next block of input.
    Converter& stop(const std::atomic<int>* flag);

    // Runs one conversion.
    [[nodiscard]] Result convert() const;

private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
};

// The library's version ("1.0.0"), which QX2WK1_VERSION_STRING of the
// headers a program was built with should match.
[[nodiscard]] QX2WK1_API const char* version();

}  // namespace qx2wk1
