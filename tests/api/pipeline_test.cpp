// Whole conversions: cells past the worksheet's limits, and arbitrary
// documents through the reader and the writer together.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "qx2wk1/qx2wk1.h"
#include "support/fresh.h"

namespace {

using qx2wk1::EXIT_DONE;
using qx2wk1::EXIT_DROPPED_CELLS;
using qx2wk1::EXIT_FATAL;

std::string catalog_dir() { return shipped_catalog_dir(); }

const char* const kProfile =
    "FONTID=1\nCOLW=12\n\n"
    "PPDID=1\nTYPE=N\nFONT=1\nCOUNT=5\nL1MARG=0 0\nLMARG=0 0\n\n"
    "PPDID=2\nTYPE=T\nFONT=1\nCOUNT=5\nTABSTOP=0 0 L 8 8\nTABSTOP=0 120 D 4 4 7 7 2 2\n"
    "TABSTOP=0 240 R 6 6\nTABSTOP=0 360 C 5 5 2 2\n\nEND\n";

class Pipeline : public ::testing::Test {
protected:
    TempDir dir;
    std::string home_dir = catalog_dir();
    std::string convert_dir = catalog_dir();
    qx2wk1::Result result;  // of the last conversion

    int convert_doc(const std::string& doc) {
        dir.write("doc.@qx", kProfile);
        qx2wk1::Options options;
        options.input = dir.write("doc.qxt", doc);
        options.output = dir.file("out.wk1");
        options.home_dirs = {home_dir};
        options.convert_dirs = {convert_dir};
        result = qx2wk1::convert(options);
        return result.status;
    }
    // The conversion's warnings for the user, a line each; the library
    // itself writes nothing on standard error.
    int convert_capturing(const std::string& doc, std::string* warnings) {
        testing::internal::CaptureStderr();
        int rc = convert_doc(doc);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        warnings->clear();
        for (const qx2wk1::Warning& w : result.warnings)
            if (!w.message.empty()) *warnings += w.message + "\n";
        return rc;
    }
};

// A document whose last bytes are text, with no command after them, keeps
// that text: it becomes the last cell.
TEST_F(Pipeline, TextAtTheEndOfTheFileIsKept) {
    for (const char* doc : {"[p1]Hello world", "[s1][p1]Hello world", "[s1][p1]First[R\nHello world"}) {
        SCOPED_TRACE(doc);
        ASSERT_EQ(convert_doc(doc), EXIT_DONE);
        std::string out = read_file(dir.file("out.wk1"));
        EXPECT_NE(out.find(std::string("' Hello world\0", 14)), std::string::npos);
    }
}

// A word longer than many lines fills the line again and again, a cell of a
// full line each time (the work stays linear in its length).
TEST_F(Pipeline, WordLongerThanManyLinesSpillsLineByLine) {
    const size_t length = 2u << 20;
    dir.write("doc.@qx", kProfile);
    qx2wk1::Options options;
    options.input = dir.write("doc.qxt", "[s1][p1]" + std::string(length, 'w') + "[N[nR][Z");
    options.output = dir.file("out.wk1");
    options.home_dirs = {home_dir};
    options.convert_dirs = {convert_dir};
    qx2wk1::Result r = qx2wk1::convert(options);
    EXPECT_EQ(r.status, EXIT_DROPPED_CELLS);
    EXPECT_EQ(r.cells_written, 256);  // columns A to IV of the one row
    EXPECT_EQ(r.cells_written + r.cells_dropped_cols, static_cast<long>((length + 229) / 230));
}

TEST_F(Pipeline, RowsPastTheLastAreReportedAndTheRestIsWritten) {
    std::string doc = "[s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0][p1]";
    for (int i = 0; i < 8200; i++) doc += "line[R";
    doc += "[N[nR][Z";
    std::string err;
    EXPECT_EQ(convert_capturing(doc, &err), EXIT_DROPPED_CELLS);
    EXPECT_EQ(err, "Cells past the worksheet's last row (8191) were left out: 9 cells\n");
    std::string out = read_file(dir.file("out.wk1"));
    // RANGE ends at the last row that can be written.
    ASSERT_GT(out.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(out[16]) | static_cast<unsigned char>(out[17]) << 8, 8190);
}

TEST_F(Pipeline, ColumnsPastTheLastAreReported) {
    // Tab advances to stops the paragraph lacks move one column each.
    std::string doc = "[s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0][e2]";
    for (int i = 0; i < 260; i++) doc += "x[b9;\"\";0;0]";
    doc += "y[N[Z";
    std::string err;
    EXPECT_EQ(convert_capturing(doc, &err), EXIT_DROPPED_CELLS);
    EXPECT_EQ(err, "Cells past the worksheet's last column (IV) were left out: 5 cells\n");
}

TEST_F(Pipeline, WarningWithoutCatalogTextUsesItsOwnWords) {
    TempDir cat;
    cat.write("bmenus.msg", "USAGE \"u\"\n");
    cat.write("udf.msg", "CONVERT \"c\"\n");
    home_dir = cat.path() + "/";
    convert_dir = cat.path() + "/";
    std::string doc = "[e2]";
    for (int i = 0; i < 257; i++) doc += "x[b9;\"\";0;0]";
    doc += "[N";
    std::string err;
    EXPECT_EQ(convert_capturing(doc, &err), EXIT_DROPPED_CELLS);
    EXPECT_EQ(err, "Cells past the worksheet's last column (IV) were left out: 1 cell\n");
}

// Random documents made of the commands the format knows, with broken
// arguments and bytes between them: every run ends with a defined status.
TEST_F(Pipeline, ArbitraryDocumentsEndWithADefinedStatus) {
    const std::vector<std::string> pieces = {
        "[a\"t\";\"f\"]",
        "[s1]",
        "[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]",
        "[p1]",
        "[p2]",
        "[e2]",
        "[e7]",
        "[c1;20]",
        "[b1;\"\";0;0]",
        "[b3;\"x\";1;2]",
        "[b0;\"\";0;0]",
        "[T",
        "[R",
        "[N",
        "[nR]",
        "[nO]",
        "[H",
        "[E",
        "[v0;6]",
        "[v0;32767]",
        "[x1;2;3;4]",
        "[f1]",
        "[d1;2]",
        "[m1;2;3;4]",
        "[2A\"m\"]",
        "[g\"z\";1;2;3;4]",
        "Total ....",
        "1,234.50",
        "(12)",
        "$",
        "50%",
        "  spaced   text ",
        "-",
        "\x81\x9e\x14",
        "[[",
        "[\0x",
        "]",
        ";",
        "[Z",
        "[",
        "[p",
        "[b",
        "[x1;",
        "\"",
        "12345678901234",
    };
    std::mt19937 rng(20261222);
    for (int iter = 0; iter < 150; iter++) {
        std::string doc;
        int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; i++) {
            if (rng() % 8 == 0)
                doc += static_cast<char>(rng() % 256);
            else
                doc += pieces[rng() % pieces.size()];
        }
        int rc = convert_doc(doc);
        EXPECT_TRUE(rc == EXIT_DONE || rc == EXIT_DROPPED_CELLS || rc == EXIT_FATAL) << iter << ": " << doc;
    }
}

}  // namespace
