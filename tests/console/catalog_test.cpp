#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "console/catalog.h"
#include "console/console_support.h"

namespace {

class Catalog : public ConsoleTest {
protected:
    TempDir dir;
    int16_t load(const std::string& text) {
        return catalog_load(con.own_catalog, dir.write("a.msg", text).c_str());
    }
};

TEST_F(Catalog, AcceptedLines) {
    struct {
        const char* line;
        const char* key;
        const char* text;
    } const cases[] = {
        {"KEY \"text\"\n", "KEY", "text"},
        {"   KEY\t\"tab and blanks\"\n", "KEY", "tab and blanks"},
        {"KEY \"\"\n", "KEY", ""},
        {"KEY \"text\" anything after\n", "KEY", "text"},
        {"KEY \"crlf line\"\r\n", "KEY", "crlf line"},
        {"KEY \"no newline at the end\"", "KEY", "no newline at the end"},
        {"NINECHARS \"nine\"\n", "NINECHARS", "nine"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(load(c.line), 0) << c.line;
        EXPECT_STREQ(catalog_lookup(con.own_catalog, c.key), c.text) << c.line;
    }
}

// A malformed line stops the load; the problem names the catalog, the line
// and what is wrong with it.
TEST_F(Catalog, MalformedLinesStopTheLoadAndSayWhy) {
    const std::string long_text(90, 'a');
    struct {
        std::string lines;  // after a good first line
        int line;
        const char* reason;
    } const cases[] = {
        {"TENCHARSXX \"ten\"\n", 2, "the key TENCHARSXX is longer than 9 characters"},
        {"KEY \"no closing quote\n", 2, "the text of KEY has no closing '\"'"},
        {"KEY \"cut off by the end", 2, "the text of KEY has no closing '\"'"},
        {"KEY text without quotes\n", 2, "the text of KEY does not begin with '\"'"},
        {"KEY \"lone\rreturn\"\n", 2, "the text of KEY holds a carriage return"},
        {"KEY\n", 2, "the key KEY has no text"},
        {"  KEY   \n", 2, "the key KEY has no text"},
        {"K\x01Y\n", 2, "the key K?Y has no text"},
        // Blank and white lines count; "\r\n" ends one line.
        {"\n  \t\n\r\nKEY\n", 5, "the key KEY has no text"},
        {"A \"1\"\r\nB \"2\"\r\nKEY\r\n", 4, "the key KEY has no text"},
        // A line longer than the loader reads at once.
        {"LONG \"" + long_text + "\"\n", 2, "longer than 93 characters"},
        {"LONG \"short\"" + std::string(100, ' ') + "\nKEY\n", 3, "the key KEY has no text"},
        // A NUL byte ends what a line says, not the line.
        {std::string("GOOD\0 \"x\"\nKEY\n", 14), 3, "the key KEY has no text"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write("a.msg", "GOOD \"kept\"\n" + c.lines + "\nLATER \"never read\"\n");
        catalog_problem problem;
        EXPECT_EQ(catalog_load(con.own_catalog, path.c_str(), &problem), -1) << c.lines;
        EXPECT_EQ(problem.text(), path + ": line " + std::to_string(c.line) + ": " + c.reason) << c.lines;
        EXPECT_EQ(problem.path, path) << c.lines;
        EXPECT_EQ(problem.line, c.line) << c.lines;
        EXPECT_EQ(problem.error, 0) << c.lines;
        EXPECT_STREQ(catalog_lookup(con.own_catalog, "GOOD"), "kept") << c.lines;
        EXPECT_EQ(catalog_lookup(con.own_catalog, "LATER"), nullptr) << c.lines;
        // The old form of the call fails alike.
        EXPECT_EQ(catalog_load(con.own_catalog, path.c_str()), -1) << c.lines;
    }
}

// A file that is not there or cannot be read: the system's reason.
TEST_F(Catalog, FilesThatFailSayTheSystemsReason) {
    struct {
        std::string path;
        int error;
        const char* reason;
    } const cases[] = {
        {dir.file("absent.msg"), ENOENT, "No such file or directory"},
        {dir.path(), EISDIR, "Is a directory"},
        {dir.write("file", "") + "/bmenus.msg", ENOTDIR, "Not a directory"},
    };
    for (const auto& c : cases) {
        catalog_problem problem;
        EXPECT_EQ(catalog_load(con.own_catalog, c.path.c_str(), &problem), -1) << c.path;
        EXPECT_EQ(problem.text(), c.path + ": " + c.reason) << c.path;
        EXPECT_EQ(problem.line, 0) << c.path;
        EXPECT_EQ(problem.error, c.error) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

// A catalog is at most 1 MiB: a larger file is refused before it is read, a
// file without an end (a link to a device that never stops giving bytes)
// once that much has been read, with the file named.
TEST_F(Catalog, CatalogLargerThanAnyCatalogIsRefused) {
    const std::string big = dir.write("big.msg", "GOOD \"x\"\n");
    ASSERT_EQ(::truncate(big.c_str(), CATALOG_MAX_BYTES + 1), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.msg").c_str()), 0);
    std::string lines;
    while (lines.size() + 12 <= static_cast<size_t>(CATALOG_MAX_BYTES)) lines += "KEY \"text\"\n";
    const std::string at_limit = dir.write("limit.msg", lines);
    for (const std::string& path : {big, dir.file("zero.msg")}) {
        catalog_problem problem;
        EXPECT_EQ(catalog_load(con.own_catalog, path.c_str(), &problem), -1) << path;
        EXPECT_EQ(problem.text(), path + ": larger than 1 MiB, more than a catalog holds") << path;
        EXPECT_EQ(problem.error, EFBIG) << path;
    }
    EXPECT_EQ(catalog_load(con.own_catalog, at_limit.c_str()), 0);
}

// Every line looks at the caller's stop flag: a load it stops fails.
TEST_F(Catalog, StopFlagEndsTheLoad) {
    const std::string path = dir.write("a.msg", "A \"1\"\nB \"2\"\n");
    std::atomic<int> stop{0};
    EXPECT_EQ(catalog_load(con.own_catalog, path.c_str(), nullptr, &stop), 0);
    stop = 2;
    catalog_problem problem;
    EXPECT_EQ(catalog_load(con.own_catalog, path.c_str(), &problem, &stop), -1);
    EXPECT_EQ(problem.error, EINTR);
    catalog cat;
    EXPECT_EQ(catalog_load_standard(cat, {dir.path()}, {dir.path()}, nullptr, &stop),
              0);  // none found: built in
    dir.write("bmenus.msg", "A \"1\"\n");
    EXPECT_EQ(catalog_load_standard(cat, {dir.path()}, {dir.path()}, &problem, &stop), -1);
}

// Found in the folders, a catalog that cannot be used is named; one that is
// fine leaves no problem.
TEST_F(Catalog, StandardLoadNamesTheCatalogThatFails) {
    const std::string shipped = shipped_catalog_dir();
    mkdir(dir.file("bad").c_str(), 0755);
    mkdir(dir.file("dirs").c_str(), 0755);
    mkdir(dir.file("dirs/bmenus.msg").c_str(), 0755);
    mkdir(dir.file("dirs/udf.msg").c_str(), 0755);
    dir.write("bad/bmenus.msg", "USAGE \"fine\"\nBROKEN no quotes\n");
    dir.write("bad/udf.msg", "\nBROKEN\n");
    struct {
        const char* what;
        std::string home, convert;
        std::string problem;
    } const cases[] = {
        {"shipped", shipped, shipped, ""},
        {"built-in", dir.file("none"), dir.file("none"), ""},
        {"bad home catalog", dir.file("bad/"), shipped,
         dir.file("bad/bmenus.msg") + ": line 2: the text of BROKEN does not begin with '\"'"},
        {"bad converter catalog", shipped, dir.file("bad/"),
         dir.file("bad/udf.msg") + ": line 2: the key BROKEN has no text"},
        {"folder without its '/'", dir.file("bad"), shipped,
         dir.file("bad/bmenus.msg") + ": line 2: the text of BROKEN does not begin with '\"'"},
        {"home catalog a directory", dir.file("dirs"), shipped,
         dir.file("dirs/bmenus.msg") + ": Is a directory"},
        {"converter catalog a directory", shipped, dir.file("dirs/"),
         dir.file("dirs/udf.msg") + ": Is a directory"},
    };
    for (const auto& c : cases) {
        catalog cat;
        catalog_problem problem;
        problem.reason = "left from before";
        const int16_t status = catalog_load_standard(cat, {c.home}, {c.convert}, &problem);
        EXPECT_EQ(status, c.problem.empty() ? 0 : -1) << c.what;
        EXPECT_EQ(problem.text(), c.problem) << c.what;
        EXPECT_EQ(problem.empty(), c.problem.empty()) << c.what;
        EXPECT_EQ(catalog_load_standard(cat, {c.home}, {c.convert}), status) << c.what;
    }
}

// A folder given without its trailing '/' is a folder all the same.
TEST_F(Catalog, FoldersWithoutTheirSlashAreSearched) {
    mkdir(dir.file("home").c_str(), 0755);
    mkdir(dir.file("conv").c_str(), 0755);
    dir.write("home/bmenus.msg", "K \"from home\"\n");
    dir.write("conv/udf.msg", "U \"from converter\"\n");
    catalog cat;
    ASSERT_EQ(catalog_load_standard(cat, {dir.file("home")}, {dir.file("conv")}), 0);
    EXPECT_STREQ(catalog_lookup(cat, "K"), "from home");
    EXPECT_STREQ(catalog_lookup(cat, "U"), "from converter");
    // Not the built-in copies.
    EXPECT_EQ(catalog_lookup(cat, "USAGE"), nullptr);
}

TEST_F(Catalog, TextsAreCutAfterEightyOneCharacters) {
    std::string t81(81, 'a');
    ASSERT_EQ(load("A \"" + t81 + "\"\n"), 0);
    EXPECT_EQ(std::string(catalog_lookup(con.own_catalog, "A")), t81);
    ASSERT_EQ(load("B \"" + t81 + "b\"\n"), 0);
    EXPECT_EQ(std::string(catalog_lookup(con.own_catalog, "B")), t81);
}

TEST_F(Catalog, BlankAndWhiteLinesAreSkipped) {
    ASSERT_EQ(load("\nA \"1\"\n   \t \n\r\nB \"2\"\n"), 0);
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "A"), "1");
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "B"), "2");
}

TEST_F(Catalog, FirstDefinitionWinsAcrossFiles) {
    std::string home = dir.write("bmenus.msg", "K \"home\"\nK this line is skipped whatever its form\n");
    std::string conv = dir.write("udf.msg", "K \"converter\"\nOTHER \"only here\"\n");
    ASSERT_EQ(catalog_load(con.own_catalog, home.c_str()), 0);
    ASSERT_EQ(catalog_append(con.own_catalog, conv.c_str()), 0);
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "K"), "home");
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "OTHER"), "only here");
    EXPECT_EQ(catalog_lookup(con.own_catalog, "k"), nullptr);  // keys are case-sensitive
    // Loading starts a new catalog.
    ASSERT_EQ(catalog_load(con.own_catalog, conv.c_str()), 0);
    EXPECT_STREQ(catalog_lookup(con.own_catalog, "K"), "converter");
}

TEST_F(Catalog, MissingFileOrDirectoryFails) {
    EXPECT_EQ(catalog_load(con.own_catalog, dir.file("absent.msg").c_str()), -1);
    EXPECT_EQ(catalog_append(con.own_catalog, dir.path().c_str()), -1);
}

TEST_F(Catalog, ShippedCatalogsHaveEveryKey) {
    std::string src = QX2WK1_SOURCE_DIR;
    ASSERT_EQ(catalog_load(con.own_catalog, (src + "/catalog/bmenus.msg").c_str()), 0);
    ASSERT_EQ(catalog_append(con.own_catalog, (src + "/catalog/udf.msg").c_str()), 0);
    for (const char* key : {"SOURCE", "STATUS", "CONVERT", "PERCENT", "CONTINUE", "ROWLIMIT", "COLLIMIT"})
        EXPECT_NE(catalog_lookup(con.own_catalog, key), nullptr) << key;
    for (int code = -1; code >= -26; code--)
        EXPECT_NE(catalog_lookup(con.own_catalog, error_mnemonic(static_cast<int16_t>(code))), nullptr)
            << code;
}

}  // namespace
