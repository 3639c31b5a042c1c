// The library as other programs embed it: documents and profiles from
// bytes and readers give the worksheets their paths give, byte for byte; the
// cells handed to a callback are those wk1dump reads from the WK1; errors,
// warnings, the public codes and the version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "qx2wk1/qx2wk1.h"
#include "reader/reader.h"
#include "support/fresh.h"

namespace {

using qx2wk1::Converter;
using qx2wk1::Destination;
using qx2wk1::ErrorCode;
using qx2wk1::Source;

const std::string source_dir = QX2WK1_SOURCE_DIR;

std::string output_of(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A converter with the shipped catalogs and none of the two settings.
Converter converter() {
    Converter c;
    c.catalog_dirs({shipped_catalog_dir()}, {shipped_catalog_dir()});
    return c;
}

// A reader over bytes that hands them out in pieces of changing sizes, all
// smaller than the block asked for, so that a block is made of many reads.
Source::Reader piecewise(const std::string& bytes) {
    auto at = std::make_shared<size_t>(0);
    return [&bytes, at](void* buffer, size_t size) -> long long {
        static constexpr size_t pieces[] = {1, 7, 4093, 300, 65535, 2};
        const size_t want = std::min({size, pieces[*at % 6], bytes.size() - *at});
        std::copy_n(bytes.data() + *at, want, static_cast<char*>(buffer));
        *at += want;
        return static_cast<long long>(want);
    };
}

struct converted {
    qx2wk1::Result result;
    std::string bytes;
};

// How a document is read in one round of the comparison.
enum class way { files, bytes, reader };

converted convert_one(way how, const std::string& doc_path, const std::string& doc,
                      const std::string& profile, qx2wk1::Format format, const TempDir& dir) {
    converted out;
    Converter c = converter();
    c.format(format);
    if (how == way::files) {
        const std::string target = dir.file("out." + std::string(qx2wk1::extension_of(format)));
        std::remove(target.c_str());
        out.result = c.input(Source::path(doc_path)).output(Destination::path(target)).convert();
        out.bytes = read_file(target);
        std::remove(target.c_str());
        return out;
    }
    c.input(how == way::bytes ? Source::bytes(doc, doc_path) : Source::reader(piecewise(doc), doc_path));
    c.profile(how == way::bytes ? Source::bytes(profile) : Source::reader(piecewise(profile)));
    out.bytes = "untouched";
    out.result = c.output(Destination::buffer(out.bytes)).convert();
    return out;
}

// The cells and the extent a conversion hands to its callbacks.
struct collected {
    std::vector<nlohmann::json> cells;  // as wk1dump --json writes them
    qx2wk1::Extent extent;
    int extents = 0;
};

const char* format_name(qx2wk1::NumberFormat f) {
    switch (f) {
        case qx2wk1::NumberFormat::fixed: return "fixed";
        case qx2wk1::NumberFormat::scientific: return "scientific";
        case qx2wk1::NumberFormat::currency: return "currency";
        case qx2wk1::NumberFormat::percent: return "percent";
        case qx2wk1::NumberFormat::comma: return "comma";
        case qx2wk1::NumberFormat::general: return "general";
        case qx2wk1::NumberFormat::sheet_default: return "default";
        case qx2wk1::NumberFormat::other: break;
    }
    return "other";
}

// A cell in the shape of wk1dump's, with the fields both have.
nlohmann::json json_of(const qx2wk1::Cell& c) {
    nlohmann::json j;
    j["row"] = c.row;
    j["column"] = c.column;
    switch (c.kind) {
        case qx2wk1::CellKind::integer:
            j["type"] = "integer";
            j["value"] = static_cast<int>(c.number);
            break;
        case qx2wk1::CellKind::number:
            j["type"] = "number";
            j["value"] = std::isfinite(c.number) ? nlohmann::json(c.number) : nlohmann::json(nullptr);
            break;
        case qx2wk1::CellKind::label:
            j["type"] = "label";
            j["value"] = std::string(c.text);
            j["align"] = c.align == qx2wk1::Align::right    ? "right"
                         : c.align == qx2wk1::Align::centre ? "center"
                                                            : "left";
            // The text view ends in a NUL, as does the raw one.
            EXPECT_EQ(c.text.data()[c.text.size()], '\0');
            EXPECT_EQ(c.raw.data()[c.raw.size()], '\0');
            break;
    }
    j["format"] = format_name(c.number_format);
    j["decimals"] = c.decimals >= 0 ? nlohmann::json(c.decimals) : nlohmann::json(nullptr);
    j["protected"] = c.is_protected;
    j["format_byte"] = c.format_byte;
    return j;
}

qx2wk1::Result collect(Converter c, collected& into) {
    return c
        .output(Destination::cells([&into](const qx2wk1::Cell& cell) { into.cells.push_back(json_of(cell)); },
                                   [&into](const qx2wk1::Extent& e) {
                                       into.extent = e;
                                       into.extents++;
                                   }))
        .convert();
}

// wk1dump's cells of a WK1 file, with only the fields the callback has.
nlohmann::json dumped(const std::string& wk1_path) {
    int status = -1;
    const std::string text = output_of(std::string(WK1DUMP_BINARY) + " --json '" + wk1_path + "'", &status);
    EXPECT_EQ(status, 0) << text;
    nlohmann::json j = nlohmann::json::parse(text);
    for (nlohmann::json& cell : j["cells"]) {
        cell.erase("address");
        cell.erase("prefix");
        cell.erase("display");
    }
    return j;
}

std::string column_letters(int col) {
    std::string name;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name;
}

// The callback's cells and extent against wk1dump's reading of the WK1.
void expect_cells_of_wk1(const collected& got, const std::string& wk1_path) {
    const nlohmann::json want = dumped(wk1_path);
    ASSERT_EQ(got.extents, 1);
    ASSERT_EQ(got.cells.size(), want["cells"].size());
    for (size_t i = 0; i < got.cells.size(); i++) EXPECT_EQ(got.cells[i], want["cells"][i]) << "cell " << i;
    EXPECT_EQ(got.extent.last_row, want["range"]["last_row"]);
    EXPECT_EQ(got.extent.last_column, want["range"]["last_column"]);
    nlohmann::json widths = nlohmann::json::object();
    for (size_t c = 0; c < got.extent.widths.size(); c++)
        widths[column_letters(static_cast<int>(c))] = got.extent.widths[c];
    EXPECT_EQ(widths, want["column_widths"]);
}

// The generated documents of tests/differential/gen_docs.py, seed 7, in
// shards: each test takes every SHARDS-th document.
constexpr int DOCUMENTS = 300;
constexpr int SHARDS = 10;

class Generated : public ::testing::TestWithParam<int> {};

TEST_P(Generated, FromMemoryAndReadersAsFromFilesAndCellsAsWk1dumpReadsThem) {
    TempDir dir;
    int status = -1;
    output_of("python3 '" + source_dir + "/tests/differential/gen_docs.py' '" + dir.file("docs") + "' " +
                  std::to_string(DOCUMENTS) + " 7",
              &status);
    ASSERT_EQ(status, 0);
    for (int k = GetParam(); k < DOCUMENTS; k += SHARDS) {
        char name[16];
        std::snprintf(name, sizeof name, "d%04d", k);
        SCOPED_TRACE(name);
        const std::string doc_path = dir.file(std::string("docs/") + name + ".qxt");
        const std::string doc = read_file(doc_path);
        const std::string profile = read_file(dir.file(std::string("docs/") + name + ".@qx"));
        for (qx2wk1::Format format : {qx2wk1::Format::wk1, qx2wk1::Format::csv}) {
            const converted files = convert_one(way::files, doc_path, doc, profile, format, dir);
            for (way how : {way::bytes, way::reader}) {
                SCOPED_TRACE(how == way::bytes ? "bytes" : "reader");
                const converted memory = convert_one(how, doc_path, doc, profile, format, dir);
                EXPECT_EQ(memory.result.status, files.result.status);
                EXPECT_EQ(memory.result.error_code, files.result.error_code);
                EXPECT_EQ(memory.result.error_offset, files.result.error_offset);
                EXPECT_EQ(memory.result.cells_written, files.result.cells_written);
                EXPECT_EQ(memory.result.warnings.size(), files.result.warnings.size());
                if (files.result.status == qx2wk1::EXIT_FATAL) {
                    EXPECT_EQ(memory.bytes, "untouched");  // a failure leaves the buffer as it was
                } else {
                    EXPECT_TRUE(memory.bytes == files.bytes) << "the worksheets differ";
                }
            }
            if (format != qx2wk1::Format::wk1 || files.result.status != qx2wk1::EXIT_DONE) continue;
            const std::string wk1 = dir.write("cells.wk1", files.bytes);
            collected got;
            const qx2wk1::Result r =
                collect(converter().input(Source::bytes(doc)).profile(Source::bytes(profile)), got);
            ASSERT_EQ(r.status, qx2wk1::EXIT_DONE);
            EXPECT_EQ(r.cells_written, files.result.cells_written);
            expect_cells_of_wk1(got, wk1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, Generated, ::testing::Range(0, SHARDS));

class Example : public ::testing::TestWithParam<const char*> {};

TEST_P(Example, BufferAndCellsFromEveryKindOfSource) {
    const std::string name = GetParam();
    const std::string doc_path = source_dir + "/examples/" + name + ".qxt";
    const std::string doc = read_file(doc_path);
    const std::string profile = read_file(source_dir + "/examples/" + name + ".@qx");
    const std::string golden = read_file(source_dir + "/tests/examples/" + name + ".wk1");
    // path | bytes | reader, each with the profile beside, in bytes, or read
    const std::vector<std::pair<Source, Source>> sources = {
        {Source::path(doc_path), Source()},
        {Source::path(doc_path), Source::bytes(profile)},
        {Source::bytes(doc), Source::bytes(profile)},
        {Source::reader(piecewise(doc)), Source::reader(piecewise(profile))},
    };
    for (size_t i = 0; i < sources.size(); i++) {
        SCOPED_TRACE("source " + std::to_string(i));
        std::string wk1;
        const qx2wk1::Result r = converter()
                                     .input(sources[i].first)
                                     .profile(sources[i].second)
                                     .output(Destination::buffer(wk1))
                                     .convert();
        EXPECT_EQ(r.status, qx2wk1::EXIT_DONE) << r.message;
        EXPECT_TRUE(wk1 == golden) << "differs from tests/examples/" << name << ".wk1";
    }
    TempDir dir;
    collected got;
    ASSERT_EQ(collect(converter().input(Source::bytes(doc)).profile(Source::bytes(profile)), got).status,
              qx2wk1::EXIT_DONE);
    expect_cells_of_wk1(got, source_dir + "/tests/examples/" + name + ".wk1");
}

INSTANTIATE_TEST_SUITE_P(Bundled, Example, ::testing::Values("report", "pricelist", "memo"));

// A document of more rows than WK1 has: its cells all reach the callback,
// which has the large sheet's limits, while WK1 leaves the later ones out.
TEST(Cells, HaveTheLargeSheetsLimits) {
    std::string doc = "[a\"t\";\"a\"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0][v0;2][p1]";
    for (int i = 0; i < 9000; i++) doc += "line " + std::to_string(i) + "[R";
    doc += "end[N[nR][Z";
    const std::string profile = "VERSION=1\nFONTID=1\nCOLW=12\n\nPPDID=1\nTYPE=N\nFONT=1\nEND\n";
    collected got;
    const qx2wk1::Result cells =
        collect(converter().input(Source::bytes(doc)).profile(Source::bytes(profile)), got);
    EXPECT_EQ(cells.status, qx2wk1::EXIT_DONE);
    EXPECT_EQ(cells.cells_dropped_rows, 0);
    ASSERT_EQ(got.cells.size(), 9001u);
    EXPECT_EQ(got.cells.back()["value"], "end");
    EXPECT_EQ(got.extent.last_row, got.cells.back()["row"]);
    std::string wk1;
    const qx2wk1::Result file = converter()
                                    .input(Source::bytes(doc))
                                    .profile(Source::bytes(profile))
                                    .output(Destination::buffer(wk1))
                                    .convert();
    EXPECT_EQ(file.status, qx2wk1::EXIT_DROPPED_CELLS);
    EXPECT_EQ(file.cells_written + file.cells_dropped_rows, cells.cells_written);
}

// A reader is asked for a block at a time, as a file is read.
TEST(Readers, AreAskedForBlocks) {
    std::string doc = "[a\"t\";\"a\"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0][v0;2][p1]";
    while (doc.size() < 1000000) doc += "a line of text[R";
    doc += "end[N[nR][Z";
    const std::string profile = "VERSION=1\nFONTID=1\nCOLW=12\n\nPPDID=1\nTYPE=N\nFONT=1\nEND\n";
    size_t at = 0, calls = 0, largest = 0;
    Source::Reader read = [&](void* buffer, size_t size) -> long long {
        calls++;
        largest = std::max(largest, size);
        const size_t n = std::min(size, doc.size() - at);
        std::copy_n(doc.data() + at, n, static_cast<char*>(buffer));
        at += n;
        return static_cast<long long>(n);
    };
    std::string csv;
    const qx2wk1::Result r = converter()
                                 .input(Source::reader(read))
                                 .profile(Source::bytes(profile))
                                 .format(qx2wk1::Format::csv)
                                 .output(Destination::buffer(csv))
                                 .convert();
    EXPECT_EQ(r.status, qx2wk1::EXIT_DONE);
    EXPECT_EQ(at, doc.size());
    EXPECT_EQ(largest, INPUT_BLOCK);
    EXPECT_LE(calls, doc.size() / INPUT_BLOCK + 2);
}

const std::string tiny_doc = "[a\"t\";\"a\"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0][p1]Hello[N[nR][Z";
const std::string tiny_profile = "VERSION=1\nFONTID=1\nCOLW=12\n\nPPDID=1\nTYPE=N\nFONT=1\nEND\n";

// What goes wrong: the code, its mnemonic, what the message says, and that a
// buffer is left alone.
TEST(Failures, SayWhatWentWrong) {
    struct failure {
        const char* what;
        Converter converter;
        ErrorCode code;
        const char* message_part;
    };
    TempDir dir;
    const std::vector<failure> cases = {
        {"no document", converter(), ErrorCode::usage, ""},
        {"a missing file", converter().input(Source::path(dir.file("absent.qxt"))), ErrorCode::nosource,
         "No such file or directory"},
        {"bytes without a profile", converter().input(Source::bytes(tiny_doc, "tiny.qxt")), ErrorCode::usage,
         "tiny.qxt: a document from memory or a reader needs a profile"},
        {"a reader that fails",
         converter()
             .input(Source::reader([](void*, size_t) { return -1LL; }, "pipe"))
             .profile(Source::bytes(tiny_profile)),
         ErrorCode::system, "pipe: the reader failed"},
        {"a bad command",
         converter().input(Source::bytes("[a\"t\";\"a\"][\x80")).profile(Source::bytes(tiny_profile)),
         ErrorCode::qxparse, ""},
        {"a profile reader that fails",
         converter().input(Source::bytes(tiny_doc)).profile(Source::reader([](void*, size_t) {
             return -1LL;
         })),
         ErrorCode::system, "profile: the reader failed"},
    };
    for (const failure& f : cases) {
        SCOPED_TRACE(f.what);
        std::string bytes = "old";
        Converter c = f.converter;
        const qx2wk1::Result r = c.output(Destination::buffer(bytes)).convert();
        EXPECT_EQ(r.status, qx2wk1::EXIT_FATAL);
        EXPECT_EQ(r.error(), f.code);
        EXPECT_EQ(r.mnemonic, qx2wk1::error_mnemonic(f.code));
        EXPECT_NE(r.message.find(f.message_part), std::string::npos) << r.message;
        EXPECT_FALSE(r.message.empty());
        // Only an error in the document's text has a place in it.
        if (f.code != ErrorCode::qxparse) {
            EXPECT_EQ(r.error_line, 0);
            EXPECT_EQ(r.error_column, 0);
        }
        EXPECT_EQ(bytes, "old");
    }
    // A document to blame is named by the offset of the command's '['.
    std::string bytes;
    const qx2wk1::Result bad = converter()
                                   .input(Source::bytes("[a\"t\";\"a\"][\x80"))
                                   .profile(Source::bytes(tiny_profile))
                                   .output(Destination::buffer(bytes))
                                   .convert();
    EXPECT_EQ(bad.error_offset, 10);
}

// What a reader or a cell handler throws comes out of convert(), and the
// conversion's files go with it.
TEST(Failures, ExceptionsOfCallbacksReachTheCaller) {
    TempDir dir;
    const std::string target = dir.file("out.wk1");
    Converter reads =
        converter()
            .input(Source::reader([](void*, size_t) -> long long { throw std::runtime_error("read"); }))
            .profile(Source::bytes(tiny_profile))
            .output(Destination::path(target));
    EXPECT_THROW((void)reads.convert(), std::runtime_error);
    Converter cells =
        converter()
            .input(Source::bytes(tiny_doc))
            .profile(Source::bytes(tiny_profile))
            .output(Destination::cells([](const qx2wk1::Cell&) { throw std::logic_error("cell"); }));
    EXPECT_THROW((void)cells.convert(), std::logic_error);
    // Nothing is left of the output, not even its temporary file.
    int status = -1;
    EXPECT_EQ(output_of("ls -A '" + dir.path() + "'", &status), "");
}

// Warnings come back with their code, count and first place.
TEST(Results, CarryWarnings) {
    const std::string doc = "[a\"t\";\"a\"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0][p1]A[N[yB][y][Z";
    collected got;
    const qx2wk1::Result r =
        collect(converter().input(Source::bytes(doc)).profile(Source::bytes(tiny_profile)), got);
    ASSERT_EQ(r.status, qx2wk1::EXIT_DONE) << r.message;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].code, static_cast<int>(ErrorCode::nohandler));
    EXPECT_EQ(r.warnings[0].mnemonic, "NOHANDLER");
    EXPECT_EQ(r.warnings[0].count, 2);
    EXPECT_EQ(r.warnings[0].first_offset, static_cast<long long>(doc.find("[yB")));
}

// A converter's settings stay its own: copies and reuse give the same.
TEST(Converters, AreValuesAndRunAgain) {
    Converter base = converter();
    base.input(Source::bytes(tiny_doc)).profile(Source::bytes(tiny_profile)).format(qx2wk1::Format::csv);
    std::string first, second, third;
    Converter copy = base;
    copy.format(qx2wk1::Format::wk1);
    EXPECT_EQ(base.output(Destination::buffer(first)).convert().status, qx2wk1::EXIT_DONE);
    EXPECT_EQ(base.output(Destination::buffer(second)).convert().status, qx2wk1::EXIT_DONE);
    EXPECT_EQ(copy.output(Destination::buffer(third)).convert().status, qx2wk1::EXIT_DONE);
    EXPECT_EQ(first, "Hello\r\n");
    EXPECT_EQ(second, first);
    EXPECT_EQ(third.substr(0, 6), std::string("\x00\x00\x02\x00\x06\x04", 6));
    // The aggregate of the program gives the same as its setters.
    TempDir dir;
    qx2wk1::Options o;
    o.input = dir.write("t.qxt", tiny_doc);
    dir.write("t.@qx", tiny_profile);
    o.output = dir.file("t.csv");
    o.format = qx2wk1::Format::csv;
    EXPECT_EQ(Converter(o).convert().status, qx2wk1::EXIT_DONE);
    EXPECT_EQ(read_file(o.output), first);
    // The format follows a path destination's extension unless set.
    std::string xlsx_name = dir.file("t.xlsx");
    EXPECT_EQ(converter().input(Source::path(o.input)).output(Destination::path(xlsx_name)).convert().status,
              qx2wk1::EXIT_DONE);
    EXPECT_EQ(read_file(xlsx_name).substr(0, 2), "PK");
}

// Every code of the library is public, by the name of its mnemonic.
TEST(ErrorCodes, NameEveryCodeOfTheLibrary) {
    const std::vector<std::pair<ErrorCode, const char*>> codes = {
        {ErrorCode::qxparse, "QXPARSE"},   {ErrorCode::badfil, "BADFIL"},
        {ErrorCode::eof, "EOF"},           {ErrorCode::flsyser, "FLSYSER"},
        {ErrorCode::system, "SYSTEM"},     {ErrorCode::flxsts, "FLXSTS"},
        {ErrorCode::version, "VERSION"},   {ErrorCode::notab, "NOTAB"},
        {ErrorCode::nofont, "NOFONT"},     {ErrorCode::pastmarg, "PASTMARG"},
        {ErrorCode::noppd, "NOPPD"},       {ErrorCode::badjust, "BADJUST"},
        {ErrorCode::badfontw, "BADFONTW"}, {ErrorCode::badtabt, "BADTABT"},
        {ErrorCode::badtabc, "BADTABC"},   {ErrorCode::usage, "USAGE"},
        {ErrorCode::nosource, "NOSOURCE"}, {ErrorCode::nohandler, "NOHANDLER"},
        {ErrorCode::noqxcp, "NOQXCP"},     {ErrorCode::qxcppars, "QXCPPARS"},
        {ErrorCode::badlnsp, "BADLNSP"},   {ErrorCode::lnspgvsp, "LNSPGVSP"},
        {ErrorCode::badunit, "BADUNIT"},   {ErrorCode::samefont, "SAMEFONT"},
        {ErrorCode::badcolw, "BADCOLW"},   {ErrorCode::tworow, "TWOROW"},
        {ErrorCode::nocells, "NOCELLS"},   {ErrorCode::longline, "LONGLINE"},
        {ErrorCode::rowlimit, "ROWLIMIT"}, {ErrorCode::collimit, "COLLIMIT"},
    };
    ASSERT_EQ(codes.size(), static_cast<size_t>(ERROR_TABLE_SIZE - 1));
    for (const auto& [code, mnemonic] : codes) {
        const auto c = static_cast<int16_t>(code);
        EXPECT_STREQ(qx2wk1::error_mnemonic(code), mnemonic);
        EXPECT_STREQ(qx2wk1::error_mnemonic(code), error_mnemonic(c));
        EXPECT_STREQ(qx2wk1::error_text(code), error_description(c));
    }
    EXPECT_STREQ(qx2wk1::error_mnemonic(ErrorCode::ok), "");
    EXPECT_STREQ(qx2wk1::error_mnemonic(static_cast<ErrorCode>(-31)), "");
    EXPECT_STREQ(qx2wk1::error_text(static_cast<ErrorCode>(5)), "");
}

// The headers' version is the library's, and the program's.
TEST(Version, IsTheProjectsEverywhere) {
    EXPECT_STREQ(qx2wk1::version(), QX2WK1_VERSION_STRING);
    const std::string parts = std::to_string(QX2WK1_VERSION_MAJOR) + "." +
                              std::to_string(QX2WK1_VERSION_MINOR) + "." +
                              std::to_string(QX2WK1_VERSION_PATCH);
    EXPECT_EQ(parts, QX2WK1_VERSION_STRING);
    EXPECT_EQ(QX2WK1_VERSION_NUMBER,
              QX2WK1_VERSION_MAJOR * 10000 + QX2WK1_VERSION_MINOR * 100 + QX2WK1_VERSION_PATCH);
    int status = -1;
    const std::string shown = output_of(std::string(QX2WK1_BINARY) + " --version", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), std::string("qx2wk1 ") + QX2WK1_VERSION_STRING);
}

}  // namespace
