// The batch mode: documents planned from inputs and folders, converted by a
// pool of threads into worksheets byte for byte what runs of their own write;
// failures that end only their document, the report, a stop, and the command
// line's checks.
#include "qx2wk1/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fresh.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

using qx2wk1::EXIT_DONE;
using qx2wk1::EXIT_DROPPED_CELLS;
using qx2wk1::EXIT_FATAL;

// Even seeds make reports, odd ones memos, each with the bundled example's
// profile of its kind.
std::string profile(int seed) {
    return read_file(std::string(QX2WK1_SOURCE_DIR) + "/examples/" + (seed % 2 == 0 ? "report" : "memo") +
                     ".@qx");
}

// A document whose text, table rows and figures depend on the seed; a few
// seeds run past the worksheet's last row or column.
std::string document(int seed) {
    std::string doc = "[a\"Generated\";\"Tests\"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n";
    doc += "[c1;20]Document " + std::to_string(seed) + "[N\n";
    unsigned v = static_cast<unsigned>(seed) * 2654435761U;
    const int rows = 2 + seed % 37;
    if (seed % 2 == 0) {
        doc += "[e3]";
        for (int r = 0; r < rows; r++) {
            v = v * 1103515245U + 12345U;
            doc += "[b1;\"\";0;0]Item " + std::to_string(r) + "[b2;\"\";0;0]" + std::to_string(v % 9973);
            doc += "[b3;\"\";0;0]" + std::string(v % 3 == 0 ? "(" : "$") + std::to_string(v % 100000) + "." +
                   std::to_string(10 + v % 90) + (v % 3 == 0 ? ")" : "");
            doc += "[b4;\"\";0;0]" + std::to_string(v % 100) + "%[R\n";
        }
        doc += "[N\n";
        if (seed % 53 == 12) {
            doc += "[e3]";
            for (int i = 0; i < 260; i++) doc += "x[b9;\"\";0;0]";
            doc += "[N\n";
        }
    } else {
        for (int r = 0; r < rows; r++) {
            v = v * 1103515245U + 12345U;
            doc += "[p3]Line " + std::to_string(r) + " of the memo, caf\x82 " + std::to_string(v % 1000) +
                   "[N\n";
        }
        if (seed % 61 == 7)
            for (int i = 0; i < 8200; i++) doc += "[p3]line[N\n";
    }
    return doc + "[nR]\n[Z\n";
}

// Names of the temporary files a conversion leaves beside an output.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".qx2wk1-") != std::string::npos) found.push_back(e.path());
    return found;
}

class Batch : public ::testing::Test {
protected:
    TempDir dir;
    EnvVar okv{"OKV", shipped_catalog_dir().c_str()};
    EnvVar convert{"CONVERT", shipped_catalog_dir().c_str()};
    EnvVar insert{"WK1ILCST", nullptr};
    EnvVar protect{"WK1ILHSW", nullptr};
    EnvVar tmp{"TMPDIR", dir.path().c_str()};

    // Writes the document and its profile as NAME.qxt and NAME.@qx under
    // the folder; returns the document's path.
    std::string add(const std::string& name, const std::string& doc, int seed = 0) const {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        dir.write(name + ".@qx", profile(seed));
        return dir.write(name + ".qxt", doc);
    }

    qx2wk1::BatchOptions options(unsigned jobs) const {
        qx2wk1::BatchOptions o;
        o.conversion.catalogs =
            qx2wk1::load_catalogs({shipped_catalog_dir()}, {shipped_catalog_dir()}).catalogs;
        o.conversion.temp_dir = dir.path();
        o.jobs = jobs;
        return o;
    }
};

TEST(BatchNames, TheWorksheetIsNamedAfterTheFileLessItsLastExtension) {
    struct {
        const char* input;
        qx2wk1::Format format;
        const char* name;
    } const cases[] = {
        {"q3.final.qxt", qx2wk1::Format::wk1, "q3.final.wk1"},
        {"docs/q3.draft.QXT", qx2wk1::Format::wk1, "q3.draft.wk1"},
        {"a.b/report", qx2wk1::Format::wk1, "report.wk1"},
        {"../memo.qxt", qx2wk1::Format::csv, "memo.csv"},
        {".hidden.qxt", qx2wk1::Format::xlsx, ".hidden.xlsx"},
    };
    for (const auto& c : cases) EXPECT_EQ(qx2wk1::output_name(c.input, c.format), c.name) << c.input;
}

TEST_F(Batch, FoldersAreWalkedInOrderAndTheirLayoutKept) {
    for (const char* folder : {"arch/2019/deep", "arch/2020", "arch/empty"})
        fs::create_directories(dir.file(folder));
    for (const char* name :
         {"arch/top.Qxt", "arch/2020/b.qxt", "arch/2020/A.QXT", "arch/2019/x.qxt", "arch/2019/deep/y.qxt"})
        dir.write(name, "[Z");
    dir.write("lone.qxt", "");
    dir.write("arch/notes.txt", "not a document");
    // A link to a folder is not entered: a walk stays finite.
    fs::create_directory_symlink(dir.file("arch"), dir.file("arch/2020/loop"));

    const std::string arch = dir.file("arch");
    std::vector<qx2wk1::BatchItem> items =
        qx2wk1::plan_batch({arch, dir.file("lone.qxt")}, "out", qx2wk1::Format::wk1);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {arch + "/2019/deep/y.qxt", "out/2019/deep/y.wk1"},
        {arch + "/2019/x.qxt", "out/2019/x.wk1"},
        {arch + "/2020/A.QXT", "out/2020/A.wk1"},
        {arch + "/2020/b.qxt", "out/2020/b.wk1"},
        {arch + "/top.Qxt", "out/top.wk1"},
        {dir.file("lone.qxt"), "out/lone.wk1"},
    };
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); i++) {
        EXPECT_EQ(items[i].input, expected[i].first);
        EXPECT_EQ(items[i].output, expected[i].second);
        EXPECT_EQ(items[i].problem, "");
    }
    EXPECT_EQ(items[0].input_bytes, 2);
    EXPECT_EQ(items.back().input_bytes, 0);
}

TEST(BatchPlan, ALaterDocumentWithTheSameOutputFails) {
    std::vector<qx2wk1::BatchItem> items = qx2wk1::plan_batch(
        {"a/x.qxt", "b/x.qxt", "c/x.draft.qxt", "./a/x.qxt", "c/x.QXT"}, "out/", qx2wk1::Format::csv);
    const char* const problems[] = {
        "",
        "same output as a/x.qxt (out/x.csv)",
        "",
        "same output as a/x.qxt (out/x.csv)",
        "same output as a/x.qxt (out/x.csv)",
    };
    ASSERT_EQ(items.size(), 5U);
    for (size_t i = 0; i < items.size(); i++) {
        EXPECT_EQ(items[i].problem, problems[i]) << items[i].input;
        EXPECT_EQ(items[i].problem_mnemonic, *problems[i] != '\0' ? "FLXSTS" : "") << items[i].input;
    }
    EXPECT_EQ(items[2].output, "out/x.draft.csv");
    EXPECT_EQ(items[3].input_bytes, -1);  // no such file
}

TEST_F(Batch, TwoPathsToOneExistingWorksheetAreOneOutput) {
    fs::create_directories(dir.file("arch/sub"));
    dir.write("arch/a.qxt", "[Z");
    dir.write("arch/sub/a.qxt", "[Z");
    fs::create_directories(dir.file("out"));
    dir.write("out/a.wk1", "OLD");
    fs::create_directory_symlink(".", dir.file("out/sub"));
    std::vector<qx2wk1::BatchItem> items =
        qx2wk1::plan_batch({dir.file("arch")}, dir.file("out"), qx2wk1::Format::wk1);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].problem, "");
    EXPECT_EQ(items[1].problem,
              "same output as " + dir.file("arch/a.qxt") + " (" + dir.file("out/sub/a.wk1") + ")");
}

// Every worksheet of a batch is the one a run of its own writes, with one
// thread or eight, and when each conversion syncs its own output.
TEST_F(Batch, OutputsAreThoseOfSingleRunsWhateverTheJobs) {
    constexpr int DOCUMENTS = 240;
    std::vector<std::string> names;
    int highest = EXIT_DONE;
    for (int k = 0; k < DOCUMENTS; k++) {
        std::string name = "in/" + std::to_string(k % 4) + "/d" + std::to_string(k);
        add(name, document(k), k);
        fs::create_directories(dir.file("single/" + std::to_string(k % 4)));
        int rc = run_program({dir.file(name + ".qxt"), dir.file("single/" + name.substr(3) + ".wk1")});
        ASSERT_NE(rc, EXIT_FATAL) << name;
        highest = std::max(highest, rc);
        names.push_back(name.substr(3));
    }
    ASSERT_EQ(highest, EXIT_DROPPED_CELLS);  // the documents run past the sheet's limits too

    auto expect_same = [&](const std::string& out) {
        for (const std::string& name : names)
            ASSERT_EQ(read_file(dir.file(out + "/" + name + ".wk1")),
                      read_file(dir.file("single/" + name + ".wk1")))
                << out << " " << name;
        EXPECT_EQ(leftovers(dir.file(out)), std::vector<std::string>());
    };
    for (const char* jobs : {"1", "8"}) {
        std::string out = std::string("batch-") + jobs;
        EXPECT_EQ(run_program({"-d", dir.file(out), "-j", jobs, dir.file("in")}), EXIT_DROPPED_CELLS);
        expect_same(out);
    }

    qx2wk1::BatchOptions o = options(3);
    o.group_commit = false;
    qx2wk1::BatchSummary s =
        qx2wk1::run_batch(qx2wk1::plan_batch({dir.file("in")}, dir.file("own-sync"), qx2wk1::Format::wk1), o);
    EXPECT_EQ(s.status, EXIT_DROPPED_CELLS);
    EXPECT_EQ(s.totals.done, static_cast<size_t>(DOCUMENTS));
    EXPECT_EQ(s.totals.failed, 0U);
    expect_same("own-sync");

    // Workers with descriptor tables of their own: the same worksheets, and
    // the process's table as it was before the batch.
    auto open_descriptors = [] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            (void)e;
            n++;
        }
        return n;
    };
    const size_t before = open_descriptors();
    o = options(4);
    o.private_descriptors = true;
    s = qx2wk1::run_batch(qx2wk1::plan_batch({dir.file("in")}, dir.file("private"), qx2wk1::Format::wk1), o);
    EXPECT_EQ(s.status, EXIT_DROPPED_CELLS);
    EXPECT_EQ(s.totals.done, static_cast<size_t>(DOCUMENTS));
    expect_same("private");
    EXPECT_EQ(open_descriptors(), before);
}

// Many documents into one folder with a worker for each processor: every
// worksheet is the one a conversion of its own writes (made here through the
// library, its commit left unsynced to keep the test short), and nothing else
// is left in the folder.
TEST_F(Batch, TwoThousandDocumentsIntoOneFolderAtEveryProcessor) {
    constexpr int DOCUMENTS = 2000;
    fs::create_directories(dir.file("single"));
    std::vector<std::string> inputs;
    for (int k = 0; k < DOCUMENTS; k++) {
        const std::string name = "d" + std::to_string(k);
        inputs.push_back(add("in/" + name, document(k), k));
        qx2wk1::Options single = options(1).conversion;
        single.input = inputs.back();
        single.output = dir.file("single/" + name + ".wk1");
        single.defer_commit = true;
        qx2wk1::Result r = qx2wk1::convert(single);
        ASSERT_NE(r.status, EXIT_FATAL) << name << ": " << r.message;
        ASSERT_EQ(qx2wk1::commit_pending(r.pending), 0) << name;
    }
    const std::string jobs = std::to_string(std::max(std::thread::hardware_concurrency(), 2U));
    std::vector<std::string> args = {"-q", "-d", dir.file("out"), "-j", jobs};
    args.insert(args.end(), inputs.begin(), inputs.end());
    EXPECT_EQ(run_program(args), EXIT_DROPPED_CELLS);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.file("out"))) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, static_cast<size_t>(DOCUMENTS));
    for (int k = 0; k < DOCUMENTS; k++) {
        const std::string name = "d" + std::to_string(k) + ".wk1";
        ASSERT_EQ(read_file(dir.file("out/" + name)), read_file(dir.file("single/" + name))) << name;
    }
}

TEST_F(Batch, AFailingDocumentEndsOnlyItself) {
    std::vector<std::string> inputs;
    for (const char* good : {"good1", "good2", "good3"}) inputs.push_back(add(good, document(2)));
    inputs.push_back(add("badprofile", document(4)));
    dir.write("badprofile.@qx", "PPDID=x\nTYPE=T\n");
    inputs.push_back(dir.write("noprofile.qxt", document(5)));
    inputs.push_back(dir.file("loop.qxt"));
    fs::create_symlink("loop.qxt", dir.file("loop.qxt"));  // cannot be opened
    fs::create_directories(dir.file("out"));
    for (const char* bad : {"badprofile", "noprofile", "loop"})
        dir.write("out/" + std::string(bad) + ".wk1", "OLD");

    qx2wk1::BatchOptions o = options(4);
    std::map<std::string, qx2wk1::Result> results;
    o.on_document = [&](const qx2wk1::BatchDocument& d, const qx2wk1::BatchProgress&) {
        results[fs::path(d.item->input).stem().string()] = d.result;
    };
    qx2wk1::BatchSummary s =
        qx2wk1::run_batch(qx2wk1::plan_batch(inputs, dir.file("out"), qx2wk1::Format::wk1), o);

    EXPECT_EQ(s.status, EXIT_FATAL);
    EXPECT_EQ(s.totals.done, 6U);
    EXPECT_EQ(s.totals.failed, 3U);
    EXPECT_EQ(s.stopped, 0);
    const std::string good = read_file(dir.file("out/good1.wk1"));
    EXPECT_GT(good.size(), 100U);
    EXPECT_EQ(read_file(dir.file("out/good3.wk1")), good);
    struct {
        const char* name;
        const char* mnemonic;
        const char* message_part;
    } const failures[] = {
        {"badprofile", "NOPPD", "badprofile.qxt:4:1: the document names PPD 1, which the profile lacks"},
        {"noprofile", "NOQXCP", "noprofile.@qx"},
        {"loop", "BADFIL", "loop.qxt: Too many levels of symbolic links"},
    };
    for (const auto& f : failures) {
        const qx2wk1::Result& r = results[f.name];
        EXPECT_EQ(r.status, EXIT_FATAL) << f.name;
        EXPECT_EQ(r.mnemonic, f.mnemonic) << f.name;
        EXPECT_NE(r.message.find(f.message_part), std::string::npos) << f.name << ": " << r.message;
        EXPECT_EQ(read_file(dir.file("out/" + std::string(f.name) + ".wk1")), "OLD") << f.name;
    }
    EXPECT_EQ(leftovers(dir.file("out")), std::vector<std::string>());
}

// One worker keeps its streams and its cell spool from one document to the
// next: after a large document, and after ones that fail with most of their
// input unread or halfway through their profile, each later worksheet is
// still the one a run of its own writes.
TEST_F(Batch, AWorkerGoesOnCleanAfterFailuresAndLargeDocuments) {
    struct {
        const char* name;
        int seed;
        bool fails;
    } const documents[] = {
        {"a-large", 7, false},     {"b-small", 3, false},  {"c-large-unread", 7, true}, {"d-small", 5, false},
        {"e-badprofile", 6, true}, {"f-table", 12, false}, {"g-small", 1, false},
    };
    std::vector<std::string> inputs;
    fs::create_directories(dir.file("single"));
    for (const auto& d : documents) {
        inputs.push_back(add(d.name, document(d.seed), d.seed));
        // A profile without the PPDs the document names ends its run early.
        if (d.fails) dir.write(std::string(d.name) + ".@qx", "PPDID=x\nTYPE=T\n");
        if (d.fails) continue;
        qx2wk1::Options single = options(1).conversion;
        single.input = inputs.back();
        single.output = dir.file("single/" + std::string(d.name) + ".wk1");
        ASSERT_NE(qx2wk1::convert(single).status, EXIT_FATAL) << d.name;
    }
    ASSERT_GT(read_file(inputs[0]).size(), 65536U);  // more than a block of the input
    std::map<std::string, qx2wk1::Result> results;
    qx2wk1::BatchOptions o = options(1);
    o.on_document = [&](const qx2wk1::BatchDocument& d, const qx2wk1::BatchProgress&) {
        results[fs::path(d.item->input).stem().string()] = d.result;
    };
    qx2wk1::BatchSummary s = qx2wk1::convert_batch(inputs, dir.file("out"), o);
    EXPECT_EQ(s.totals.done, std::size(documents));
    for (const auto& d : documents) {
        const qx2wk1::Result& r = results[d.name];
        const std::string out = read_file(dir.file("out/" + std::string(d.name) + ".wk1"));
        if (d.fails) {
            EXPECT_EQ(r.status, EXIT_FATAL) << d.name;
            EXPECT_EQ(out, "") << d.name;
        } else {
            EXPECT_NE(r.status, EXIT_FATAL) << d.name << ": " << r.message;
            EXPECT_EQ(out, read_file(dir.file("single/" + std::string(d.name) + ".wk1"))) << d.name;
        }
    }
    EXPECT_EQ(leftovers(dir.file("out")), std::vector<std::string>());
}

// The report: one JSON object per line and document, valid whatever bytes
// the paths hold.
TEST_F(Batch, TheReportHasAnObjectPerDocument) {
    const std::string good = add("good", document(2));
    const std::string wide = add("wide", document(12), 12);  // past the last column
    const std::string odd = add("caf\xff", document(2));
    const std::string report = dir.file("report.jsonl");
    EXPECT_EQ(run_program({"-d", dir.file("out"), "--report", report, "-j", "2", good, wide, odd,
                           dir.file("absent.qxt"), good}),
              EXIT_FATAL);

    std::map<std::string, nlohmann::json> lines;
    std::istringstream in(read_file(report));
    std::string text;
    int count = 0;
    while (std::getline(in, text)) {
        nlohmann::json line = nlohmann::json::parse(text);  // throws when it is no JSON
        ASSERT_EQ(line.size(), 13U) << text;
        std::string key = line["input"].get<std::string>();
        lines[line["error"] == "FLXSTS" ? key + "#2" : key] = line;
        count++;
    }
    ASSERT_EQ(count, 5);
    ASSERT_EQ(lines.count(good), 1U);

    qx2wk1::Options single;
    single.input = good;
    single.output = dir.file("single.wk1");
    qx2wk1::Result expected = qx2wk1::convert(single);
    const nlohmann::json& g = lines[good];
    EXPECT_EQ(g["output"], dir.file("out/good.wk1"));
    EXPECT_EQ(g["status"], 0);
    EXPECT_EQ(g["cells_written"], expected.cells_written);
    EXPECT_EQ(g["cells_dropped_rows"], 0);
    EXPECT_EQ(g["cells_dropped_cols"], 0);
    EXPECT_TRUE(g["error"].is_null());
    EXPECT_TRUE(g["message"].is_null());
    EXPECT_TRUE(g["line"].is_null());
    EXPECT_TRUE(g["column"].is_null());
    EXPECT_EQ(g["warnings"], nlohmann::json::array());
    EXPECT_EQ(g["input_bytes"], document(2).size());
    EXPECT_GE(g["milliseconds"].get<double>(), 0.0);

    const nlohmann::json& w = lines[wide];
    EXPECT_EQ(w["status"], 1);
    EXPECT_GT(w["cells_dropped_cols"].get<long>(), 0);
    EXPECT_TRUE(w["error"].is_null());
    EXPECT_EQ(w["warnings"], nlohmann::json::array({"NOTAB", "COLLIMIT"}));

    // Bytes that are no UTF-8 come out as U+FFFD.
    std::string shown = dir.file("caf\xEF\xBF\xBD.qxt");
    ASSERT_EQ(lines.count(shown), 1U);
    EXPECT_EQ(lines[shown]["output"], dir.file("out/caf\xEF\xBF\xBD.wk1"));
    EXPECT_EQ(lines[shown]["status"], 0);

    const nlohmann::json& a = lines[dir.file("absent.qxt")];
    EXPECT_EQ(a["status"], 255);
    EXPECT_EQ(a["error"], "NOSOURCE");
    EXPECT_EQ(a["message"], dir.file("absent.qxt") + ": No such file or directory");
    EXPECT_TRUE(a["input_bytes"].is_null());

    const nlohmann::json& twice = lines[good + "#2"];
    EXPECT_EQ(twice["status"], 255);
    EXPECT_EQ(twice["error"], "FLXSTS");
    EXPECT_EQ(twice["message"], "same output as " + good + " (" + dir.file("out/good.wk1") + ")");
}

// A stop ends the batch: what was not in place stays as it was, and no
// worksheet is ever left half written. The stop comes with the first report,
// that of a document that fails at once.
TEST_F(Batch, AStopLeavesEveryOutputWholeOrAsItWas) {
    constexpr int DOCUMENTS = 60;
    fs::create_directories(dir.file("out"));
    std::vector<std::string> inputs = {dir.file("absent.qxt")};
    for (int k = 0; k < DOCUMENTS; k++) {
        inputs.push_back(add("d" + std::to_string(k), document(k), k));
        dir.write("out/d" + std::to_string(k) + ".wk1", "OLD");
    }
    std::vector<std::string> expected;
    for (int k = 0; k < DOCUMENTS; k++) {
        qx2wk1::Options single;
        single.input = inputs[static_cast<size_t>(k) + 1];
        single.output = dir.file("single.wk1");
        qx2wk1::convert(single);
        expected.push_back(read_file(dir.file("single.wk1")));
    }
    for (bool group : {true, false}) {
        SCOPED_TRACE(group ? "group commit" : "a sync per document");
        std::atomic<int> stop{0};
        qx2wk1::BatchOptions o = options(4);
        o.group_commit = group;
        o.conversion.stop = &stop;
        size_t written = 0;
        o.on_document = [&](const qx2wk1::BatchDocument& d, const qx2wk1::BatchProgress&) {
            stop.store(15);
            if (d.result.status != EXIT_FATAL) written++;
        };
        qx2wk1::BatchSummary s =
            qx2wk1::run_batch(qx2wk1::plan_batch(inputs, dir.file("out"), qx2wk1::Format::wk1), o);

        EXPECT_EQ(s.stopped, 15);
        EXPECT_LT(s.totals.done, inputs.size());
        size_t replaced = 0;
        for (int k = 0; k < DOCUMENTS; k++) {
            std::string out = dir.file("out/d" + std::to_string(k) + ".wk1");
            std::string now = read_file(out);
            if (now == "OLD") continue;
            replaced++;
            EXPECT_EQ(now, expected[static_cast<size_t>(k)]) << k;
            dir.write("out/d" + std::to_string(k) + ".wk1", "OLD");
        }
        EXPECT_EQ(replaced, written);
        EXPECT_EQ(leftovers(dir.file("out")), std::vector<std::string>());
    }
}

TEST_F(Batch, APendingWorksheetIsCommittedOrDiscarded) {
    qx2wk1::PendingOutput p{dir.write(".t1", "data"), dir.file("final.wk1"), 0640};
    EXPECT_EQ(qx2wk1::commit_pending(p), 0);
    EXPECT_TRUE(p.temp_path.empty());
    EXPECT_EQ(read_file(dir.file("final.wk1")), "data");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("final.wk1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);

    std::string temp = dir.write(".t2", "data");
    qx2wk1::PendingOutput nowhere{temp, dir.file("no/such/folder.wk1"), 0644};
    EXPECT_EQ(qx2wk1::commit_pending(nowhere), ENOENT);
    EXPECT_FALSE(fs::exists(temp));

    temp = dir.write(".t3", "data");
    qx2wk1::PendingOutput dropped{temp, dir.file("final.wk1"), 0644};
    qx2wk1::discard_pending(dropped);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read_file(dir.file("final.wk1")), "data");
}

TEST_F(Batch, AWrongCommandLineConvertsNothing) {
    const std::string in = add("doc", document(1));
    const std::string out = dir.file("out");
    struct {
        std::vector<std::string> args;
        const char* named;
    } const cases[] = {
        {{"-d", out}, "needs at least one INPUT"},
        {{"-d", out, "-j", "0", in}, "'0' is no number of jobs"},
        {{"-d", out, "--jobs=many", in}, "'many' is no number of jobs"},
        {{"-d", out, "-j"}, "option requires an argument -- 'j'"},
        {{"-j", "2", in, dir.file("x.wk1")}, "-j goes with -d"},
        {{"--report", dir.file("r.json"), in, dir.file("x.wk1")}, "--report goes with -d"},
        {{"-d", out, "-"}, "standard input"},
        {{"-d", "", in}, "-d is empty"},
        {{"-f", "pdf", in, dir.file("x.wk1")}, "unknown format 'pdf'"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        int rc = run_program(c.args);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, EXIT_FATAL) << c.named;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_NE(err.find("Try 'qx2wk1 --help'"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir.file("x.wk1")));
    EXPECT_FALSE(fs::exists(dir.file("r.json")));
}

}  // namespace
