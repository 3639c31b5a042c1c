// The output file of a single run: written without a name in its folder,
// put in place whole, with the permissions an existing worksheet had (or a
// new file's), through links to the file they name, and for names as long
// as the file system allows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fresh.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

class OutputFile : public ::testing::Test {
protected:
    TempDir dir;
    EnvVar okv{"OKV", shipped_catalog_dir().c_str()};
    EnvVar convert{"CONVERT", shipped_catalog_dir().c_str()};
    EnvVar tmp{"TMPDIR", dir.path().c_str()};
    const std::string golden = read_file(std::string(QX2WK1_SOURCE_DIR) + "/tests/examples/report.wk1");

    std::string document() const {
        const std::string ex = std::string(QX2WK1_SOURCE_DIR) + "/examples/";
        fs::copy_file(ex + "report.@qx", dir.file("report.@qx"), fs::copy_options::overwrite_existing);
        fs::copy_file(ex + "report.qxt", dir.file("report.qxt"), fs::copy_options::overwrite_existing);
        return dir.file("report.qxt");
    }

    // What the folder holds besides the names given.
    std::vector<std::string> others(const std::string& folder, const std::vector<std::string>& names) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            if (std::find(names.begin(), names.end(), name) == names.end()) found.push_back(name);
        }
        return found;
    }

    static unsigned mode_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
};

TEST_F(OutputFile, NamesUpToTheFileSystemsLimitWork) {
    const std::string doc = document();
    fs::create_directories(dir.file("out"));
    for (size_t length : {240U, 241U, 250U, 255U}) {
        std::string name = std::string(length - 4, 'n') + ".wk1";
        EXPECT_EQ(run_program({doc, dir.file("out/" + name)}), 0) << length;
        EXPECT_EQ(read_file(dir.file("out/" + name)), golden) << length;
        // And over an older worksheet of that name.
        EXPECT_EQ(run_program({doc, dir.file("out/" + name)}), 0) << length;
        EXPECT_EQ(read_file(dir.file("out/" + name)), golden) << length;
        fs::remove(dir.file("out/" + name));
    }
    EXPECT_EQ(others(dir.file("out"), {}), std::vector<std::string>());
}

TEST_F(OutputFile, ANewWorksheetGetsANewFilesPermissionsAnOldOneKeepsItsOwn) {
    const std::string doc = document();
    const mode_t mask = ::umask(027);
    EXPECT_EQ(run_program({doc, dir.file("new.wk1")}), 0);
    EXPECT_EQ(mode_of(dir.file("new.wk1")), 0640U);
    for (unsigned kept : {0600U, 0664U, 0751U}) {
        dir.write("old.wk1", "OLD");
        ASSERT_EQ(::chmod(dir.file("old.wk1").c_str(), kept), 0);
        EXPECT_EQ(run_program({doc, dir.file("old.wk1")}), 0);
        EXPECT_EQ(read_file(dir.file("old.wk1")), golden);
        EXPECT_EQ(mode_of(dir.file("old.wk1")), kept);
    }
    ::umask(mask);
    EXPECT_EQ(others(dir.path(), {"report.qxt", "report.@qx", "new.wk1", "old.wk1"}),
              std::vector<std::string>());
}

TEST_F(OutputFile, ALinkStaysAndTheFileItNamesIsReplaced) {
    const std::string doc = document();
    fs::create_directories(dir.file("real"));
    dir.write("real/target.wk1", "OLD");
    fs::create_symlink("real/target.wk1", dir.file("link.wk1"));
    // A link to a file that is not there yet: the worksheet is made there.
    fs::create_symlink("real/fresh.wk1", dir.file("dangling.wk1"));
    EXPECT_EQ(run_program({doc, dir.file("link.wk1")}), 0);
    EXPECT_EQ(run_program({doc, dir.file("dangling.wk1")}), 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.wk1")));
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.wk1")));
    EXPECT_EQ(read_file(dir.file("real/target.wk1")), golden);
    EXPECT_EQ(read_file(dir.file("real/fresh.wk1")), golden);
    EXPECT_EQ(others(dir.file("real"), {"target.wk1", "fresh.wk1"}), std::vector<std::string>());
}

TEST_F(OutputFile, AFailedRunLeavesTheOldWorksheetAndNothingElse) {
    const std::string doc = document();
    dir.write("report.@qx", "PPDID=x\nTYPE=T\n");  // a profile that fails the run
    fs::create_directories(dir.file("out"));
    dir.write("out/old.wk1", "OLD");
    EXPECT_EQ(run_program({doc, dir.file("out/old.wk1")}), 255);
    EXPECT_EQ(run_program({doc, dir.file("out/new.wk1")}), 255);
    EXPECT_EQ(read_file(dir.file("out/old.wk1")), "OLD");
    EXPECT_EQ(others(dir.file("out"), {"old.wk1"}), std::vector<std::string>());
}

}  // namespace
