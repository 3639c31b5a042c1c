// The bundled example documents convert to their reviewed golden worksheets,
// byte for byte; the record listings of the goldens are those wk1dump prints.
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qx2wk1/qx2wk1.h"
#include "support/fresh.h"
#include "support/program.h"

namespace {

const std::string source_dir = QX2WK1_SOURCE_DIR;

// Runs a command and returns what it printed on standard output.
std::string output_of(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string listing_of(const std::string& wk1, int* status) {
    return output_of(std::string(WK1DUMP_BINARY) + " '" + wk1 + "' 2>/dev/null", status);
}

// The first line where two listings differ, for a readable failure.
std::string first_difference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int line = 1;; line++) {
        bool ea = !std::getline(a, la), eb = !std::getline(b, lb);
        if (ea && eb) return "listings equal";
        if (ea || eb || la != lb)
            return "line " + std::to_string(line) + ":\n  golden: " + (ea ? "<end>" : la) +
                   "\n  actual: " + (eb ? "<end>" : lb);
    }
}

class Examples : public ::testing::TestWithParam<const char*> {};

TEST_P(Examples, ConvertToTheGoldenWorksheet) {
    const std::string name = GetParam();
    const std::string golden = source_dir + "/tests/examples/" + name + ".wk1";
    TempDir dir;
    const std::string out = dir.file(name + ".wk1");
    std::string input = source_dir + "/examples/" + name + ".qxt";
    {
        EnvVar okv("OKV", shipped_catalog_dir().c_str());
        EnvVar convert("CONVERT", shipped_catalog_dir().c_str());
        EnvVar insert("WK1ILCST", nullptr);
        EnvVar protect("WK1ILHSW", nullptr);
        ASSERT_EQ(run_program({input, out}), qx2wk1::EXIT_DONE);
    }
    const std::string want = read_file(golden);
    ASSERT_FALSE(want.empty()) << golden;
    const std::string got = read_file(out);
    if (got != want) {
        int s1 = 0, s2 = 0;
        ADD_FAILURE() << name << ".wk1 differs from its golden (" << got.size() << " bytes, golden "
                      << want.size() << "); first difference in the listings, "
                      << first_difference(listing_of(golden, &s1), listing_of(out, &s2));
    }
}

TEST_P(Examples, GoldenListingIsWhatWk1dumpPrints) {
    const std::string name = GetParam();
    int status = -1;
    const std::string got = listing_of(source_dir + "/tests/examples/" + name + ".wk1", &status);
    EXPECT_EQ(status, 0);
    const std::string want = read_file(source_dir + "/tests/examples/" + name + ".wk1.txt");
    EXPECT_EQ(got, want) << first_difference(want, got);
}

INSTANTIATE_TEST_SUITE_P(Documents, Examples, ::testing::Values("report", "memo", "pricelist"));

class Wk1dump : public ::testing::Test {};

TEST_F(Wk1dump, RejectsTruncatedAndMalformedFiles) {
    const std::string whole = read_file(source_dir + "/tests/examples/report.wk1");
    ASSERT_GT(whole.size(), 100u);
    TempDir dir;
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut inside a record", whole.substr(0, whole.size() - 7)},
        {"cut inside a record header", whole.substr(0, 6 + 2)},
        {"without its EOF record", whole.substr(0, whole.size() - 4)},
        {"bytes after EOF", whole + std::string("\x01\x00\x00\x00", 4)},
        {"not starting with BOF", whole.substr(6)},
        {"empty", ""},
    };
    for (auto& c : cases) {
        int status = -1;
        listing_of(dir.write("bad.wk1", c.bytes), &status);
        EXPECT_EQ(status, 1) << c.what;
    }
    int status = -1;
    listing_of(dir.file("missing.wk1"), &status);
    EXPECT_EQ(status, 2);
}

TEST_F(Wk1dump, ShowsLabelBytesOutsideAsciiAsHex) {
    int status = -1;
    std::string listing = listing_of(source_dir + "/tests/examples/memo.wk1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("text=\"' Monday. The caf\\xE9 on the ground floor"), std::string::npos);
}

}  // namespace
