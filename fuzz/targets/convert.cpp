// The whole conversion: a document, its profile and the two settings, split
// from one input, converted into a worksheet in the scratch folder. A run
// ends with 0, 1 or 255; a written worksheet is a well-formed WK1 file that
// wk1dump's reader accepts whole, with as many cells as the result counts;
// a failed run leaves no worksheet; no run leaves a temporary file; and a
// second run of the input does exactly what the first did.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qx2wk1/qx2wk1.h"
#include "targets/support.h"
#include "targets/targets.h"
#include "wk1dump/records.h"
#include "wk1dump/sheet.h"

namespace fuzz {

namespace {

constexpr size_t MAX_PROFILE = 1 << 16;
constexpr size_t MAX_INSERT_TEXT = 64;
constexpr size_t MAX_SWITCH = 16;

const unsigned char BOF[] = {0x00, 0x00, 0x02, 0x00, 0x06, 0x04};
const unsigned char EOF_RECORD[] = {0x01, 0x00, 0x00, 0x00};

bool starts_with(const std::string& s, const unsigned char* bytes, size_t n) {
    return s.size() >= n && s.compare(0, n, reinterpret_cast<const char*>(bytes), n) == 0;
}

bool ends_with(const std::string& s, const unsigned char* bytes, size_t n) {
    return s.size() >= n && s.compare(s.size() - n, n, reinterpret_cast<const char*>(bytes), n) == 0;
}

// The built-in catalogs, loaded once for every run of the process.
const std::shared_ptr<const qx2wk1::Catalogs>& catalogs() {
    static const std::shared_ptr<const qx2wk1::Catalogs> loaded = [] {
        qx2wk1::CatalogLoad load = qx2wk1::load_catalogs({}, {});
        FUZZ_CHECK(load.ok && load.catalogs != nullptr, "the built-in catalogs do not load");
        return load.catalogs;
    }();
    return loaded;
}

void check_worksheet(const std::string& file, const qx2wk1::Result& result) {
    FUZZ_CHECK(starts_with(file, BOF, sizeof BOF), "the worksheet does not start with the BOF record");
    FUZZ_CHECK(ends_with(file, EOF_RECORD, sizeof EOF_RECORD), "the worksheet does not end with EOF");
    wk1::scan_result scan = wk1::scan(wk1::bytes(file.begin(), file.end()));
    FUZZ_CHECK(scan.fault.empty(),
               "malformed worksheet at offset " + std::to_string(scan.fault_offset) + ": " + scan.fault);
    wk1::worksheet sheet;
    std::string fault;
    size_t fault_offset = 0;
    FUZZ_CHECK(wk1::build(scan.records, sheet, fault, fault_offset),
               "worksheet cell at offset " + std::to_string(fault_offset) + ": " + fault);
    long cells = 0;
    for (const wk1::record& r : scan.records)
        if (r.opcode == wk1::op::label || r.opcode == wk1::op::number || r.opcode == wk1::op::integer)
            ++cells;
    FUZZ_CHECK(cells == result.cells_written, "the result counts " + std::to_string(result.cells_written) +
                                                  " cells, the worksheet holds " + std::to_string(cells));
}

}  // namespace

int convert_one(const uint8_t* data, size_t size) {
    const std::string& dir = scratch_folder();
    FuzzedDataProvider in(data, size);
    // The last byte: bit 0 gives the insert text, bit 1 the protect switch,
    // bits 2-3 where the profile is (beside the document as .@qx, as .@tf,
    // or named by the options).
    const uint8_t choice = in.ConsumeIntegral<uint8_t>();
    const std::string profile = in.ConsumeRandomLengthString(MAX_PROFILE);
    qx2wk1::Options options;
    if (choice & 1) options.insert_text = in.ConsumeRandomLengthString(MAX_INSERT_TEXT);
    if (choice & 2) options.protect_switch = in.ConsumeRandomLengthString(MAX_SWITCH);
    const std::string document = in.ConsumeRemainingBytesAsString();
    const unsigned where = choice >> 2 & 3;
    const std::string profile_name = where == 2 ? "doc.@tf" : where == 3 ? "profile.txt" : "doc.@qx";

    clear_folder(dir);
    write_file(dir + "/doc.qxt", document);
    write_file(dir + "/" + profile_name, profile);
    options.input = dir + "/doc.qxt";
    options.output = dir + "/out.wk1";
    if (where == 3) options.profile = dir + "/" + profile_name;
    options.catalogs = catalogs();
    options.temp_dir = dir;
    options.display = qx2wk1::Display::silent;

    const qx2wk1::Result result = qx2wk1::convert(options);
    std::string file;
    const bool written = read_whole_file(options.output, file);

    FUZZ_CHECK(result.status == qx2wk1::EXIT_DONE || result.status == qx2wk1::EXIT_DROPPED_CELLS ||
                   result.status == qx2wk1::EXIT_FATAL,
               "exit status " + std::to_string(result.status));
    FUZZ_CHECK(result.stopped == 0, "stopped without a stop flag");
    std::vector<std::string> expected = {"doc.qxt", profile_name};
    if (result.status == qx2wk1::EXIT_FATAL) {
        FUZZ_CHECK(result.error_code < 0, "a failed run without its error code");
        FUZZ_CHECK(!result.message.empty() && !result.mnemonic.empty(),
                   "error " + std::to_string(result.error_code) + " without its message or mnemonic");
    } else {
        FUZZ_CHECK(result.error_code == 0,
                   "error " + std::to_string(result.error_code) + " in a finished run");
        const bool dropped = result.cells_dropped_rows > 0 || result.cells_dropped_cols > 0;
        FUZZ_CHECK(dropped == (result.status == qx2wk1::EXIT_DROPPED_CELLS),
                   "exit status " + std::to_string(result.status) + " with " +
                       std::to_string(result.cells_dropped_rows) + " + " +
                       std::to_string(result.cells_dropped_cols) + " dropped cells");
        FUZZ_CHECK(written, "no worksheet after a finished run");
        check_worksheet(file, result);
        expected.push_back("out.wk1");
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = folder_names(dir);
    if (left != expected) {
        std::string names;
        for (const std::string& n : left) names += " " + n;
        FUZZ_CHECK(false, "the folder holds" + names);
    }
    // A second run of the same input does the same: nothing of one run
    // leaks into the next, and nothing depends on memory left unset.
    if (written) ::unlink(options.output.c_str());
    const qx2wk1::Result again = qx2wk1::convert(options);
    std::string second;
    const bool written_again = read_whole_file(options.output, second);
    FUZZ_CHECK(again.status == result.status && again.error_code == result.error_code &&
                   again.cells_written == result.cells_written && again.message == result.message,
               "the second run of the input ends otherwise");
    FUZZ_CHECK(written_again == written && second == file,
               "the second run of the input writes another worksheet");
    clear_folder(dir);
    return 0;
}

}  // namespace fuzz
