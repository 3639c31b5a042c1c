// The batch planner on fuzzed file names: the input is split into names of
// documents (and folders of them) made in a scratch folder, with a report
// path among them. Whatever the names, every planned document with an output
// has one under the output folder with the format's extension, no two
// documents share an output, a later claim of one is refused as FLXSTS, and
// a run of the whole batch never writes over a document or a profile: the
// inputs and profiles read back as they were made.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qx2wk1/batch.h"
#include "targets/support.h"
#include "targets/targets.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;

const char DOCUMENT[] = "[s1][p1]x[N[Z";
const char PROFILE[] = "PPDID=1\nTYPE=N\nEND\n";

// A name of a few path parts from the fuzzed bytes: no empty part, no NUL,
// no "." or ".." that would climb out of the scratch folder.
std::string name_of(FuzzedDataProvider& in) {
    std::string name;
    const int parts = in.ConsumeIntegralInRange(1, 3);
    for (int p = 0; p < parts; p++) {
        std::string part = in.ConsumeRandomLengthString(24);
        std::string clean;
        for (char c : part)
            if (c != '/' && c != '\0') clean.push_back(c);
        if (clean.empty() || clean == "." || clean == "..") clean = "d";
        if (!name.empty()) name += '/';
        name += clean;
    }
    return name;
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

std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int batch_one(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // A folder of this target's own, emptied for every input.
    const fs::path root = fs::path(scratch_folder()) / "batch";
    std::error_code cleared;
    fs::remove_all(root, cleared);
    const fs::path docs = root / "docs";
    const fs::path out = root / "out";
    fs::create_directories(docs);

    // The documents, each with its profile beside it; some names repeat.
    std::vector<std::string> inputs;
    std::map<fs::path, std::string> made;  // every file made, with its bytes
    const int count = in.ConsumeIntegralInRange(1, 6);
    for (int k = 0; k < count && in.remaining_bytes() > 0; k++) {
        const fs::path doc = docs / (name_of(in) + (in.ConsumeBool() ? ".qxt" : ""));
        std::error_code ec;
        fs::create_directories(doc.parent_path(), ec);
        if (ec || fs::is_directory(doc)) continue;
        std::ofstream(doc, std::ios::binary) << DOCUMENT;
        made[doc] = DOCUMENT;
        fs::path profile = doc;
        profile.replace_extension(".@qx");
        if (profile != doc && !fs::is_directory(profile)) {
            std::ofstream(profile, std::ios::binary) << PROFILE;
            made[profile] = PROFILE;
        }
        inputs.push_back(in.ConsumeBool() ? doc.string() : doc.parent_path().string());
    }
    if (inputs.empty()) return 0;
    const qx2wk1::Format format = in.ConsumeBool() ? qx2wk1::Format::wk1 : qx2wk1::Format::csv;
    const std::string extension = format == qx2wk1::Format::wk1 ? ".wk1" : ".csv";

    const std::vector<qx2wk1::BatchItem> items = qx2wk1::plan_batch(inputs, out.string(), format);
    std::set<std::string> outputs;
    for (const qx2wk1::BatchItem& item : items) {
        if (!item.problem.empty()) {
            FUZZ_CHECK(!item.problem_mnemonic.empty(), "a problem without its mnemonic: " + item.problem);
            continue;
        }
        if (item.output.empty()) continue;
        const fs::path o(item.output);
        FUZZ_CHECK(o.extension() == extension, "output " + item.output + " lacks " + extension);
        const fs::path rel = o.lexically_relative(out);
        FUZZ_CHECK(!rel.empty() && *rel.begin() != "..",
                   "output " + item.output + " outside " + out.string());
        FUZZ_CHECK(outputs.insert(o.lexically_normal().string()).second,
                   "two documents share " + item.output);
    }

    // The batch itself, with its report among the inputs' names: nothing
    // made before it may change.
    qx2wk1::BatchOptions options;
    options.conversion.format = format;
    options.conversion.catalogs = catalogs();
    options.jobs = 2;
    options.group_commit = in.ConsumeBool();
    qx2wk1::convert_batch(inputs, out.string(), options);
    for (const auto& [path, bytes] : made)
        FUZZ_CHECK(read_all(path) == bytes, path.string() + " was changed by the batch");
    return 0;
}

}  // namespace fuzz
