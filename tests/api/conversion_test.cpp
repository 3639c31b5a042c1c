#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/services.h"
#include "qx2wk1/qx2wk1.h"
#include "support/fresh.h"
#include "support/program.h"

namespace {

using qx2wk1::EXIT_DONE;
using qx2wk1::EXIT_FATAL;

std::string catalog_dir() { return shipped_catalog_dir(); }

class Driver : public ::testing::Test {
protected:
    TempDir dir;
    std::string home_dir = catalog_dir();
    std::string convert_dir = catalog_dir();
    qx2wk1::Result result;  // of the last run

    // Converts the input (the first argument) into the output (the second).
    int run(std::initializer_list<std::string> args) {
        qx2wk1::Options options;
        auto arg = args.begin();
        if (arg != args.end()) options.input = *arg++;
        if (arg != args.end()) options.output = *arg++;
        options.home_dirs = {home_dir};
        options.convert_dirs = {convert_dir};
        result = qx2wk1::convert(options);
        return result.status;
    }
    // An empty document with a profile that holds nothing.
    std::string empty_document(const std::string& name = "doc") {
        dir.write(name + ".@qx", "END\n");
        return dir.write(name + ".qxt", "");
    }
    std::set<std::string> entries() {
        std::set<std::string> names;
        DIR* d = opendir(dir.path().c_str());
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
        return names;
    }
};

TEST_F(Driver, HelpAndVersionPrintAndSucceed) {
    for (const char* flag : {"--help", "-h", "--version"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_program({flag}), EXIT_DONE) << flag;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("qx2wk1"), std::string::npos) << flag;
    }
}

TEST_F(Driver, MissingArgumentsAreAUsageError) {
    EXPECT_EQ(run_program({}), EXIT_FATAL);
    EXPECT_EQ(run({}), EXIT_FATAL);
    EXPECT_EQ(result.error_code, ERR_USAGE);
    EXPECT_EQ(run_program({empty_document()}), EXIT_FATAL);
    EXPECT_EQ(run({empty_document()}), EXIT_FATAL);
    EXPECT_EQ(result.error_code, ERR_USAGE);
}

TEST_F(Driver, MissingInputLeavesTheOutputAlone) {
    std::string existing = dir.write("old.wk1", "keep me");
    EXPECT_EQ(run({dir.file("absent.qxt"), existing}), EXIT_FATAL);
    EXPECT_EQ(result.error_code, ERR_NOSOURCE);
    EXPECT_EQ(read_file(existing), "keep me");
    EXPECT_EQ(run({dir.file("absent.qxt"), dir.file("new.wk1")}), EXIT_FATAL);
    EXPECT_EQ(access(dir.file("new.wk1").c_str(), F_OK), -1);
}

// A folder without its catalog file passes the search on, down to the
// built-in catalogs; a catalog file that is found but cannot be read is an
// error, as ever.
TEST_F(Driver, CatalogsFallBackWhenMissingAndFailWhenBroken) {
    std::string doc = empty_document();
    std::string bad_doc = dir.write("bad.qxt", std::string("[a\"t\";\"s\"][\x80"));
    dir.write("bad.@qx", "END\n");
    TempDir other;
    struct {
        const char* what;
        std::string okv, convert;
        int status;
    } const cases[] = {
        {"home catalog missing", other.path() + "/", catalog_dir(), EXIT_DONE},
        {"converter catalog missing", catalog_dir(), other.path() + "/", EXIT_DONE},
        {"no trailing separator", catalog_dir().substr(0, catalog_dir().size() - 1), catalog_dir(),
         EXIT_DONE},
        {"malformed home catalog", other.path() + "/bad/", catalog_dir(), EXIT_FATAL},
    };
    mkdir((other.path() + "/bad").c_str(), 0755);
    other.write("bad/bmenus.msg", "USAGE \"fine\"\nBROKEN no quotes\n");
    for (const auto& c : cases) {
        home_dir = c.okv;
        convert_dir = c.convert;
        EXPECT_EQ(run({doc, dir.file("out.wk1")}), c.status) << c.what;
        if (c.status == EXIT_FATAL) {
            EXPECT_EQ(result.error_code, ERR_BADFIL) << c.what;
            EXPECT_EQ(result.message,
                      other.path() + "/bad/bmenus.msg: line 2: the text of BROKEN does not begin with '\"'")
                << c.what;
        } else {
            EXPECT_EQ(result.message, "") << c.what;
        }
    }
    // With no catalog found anywhere, the built-in texts are used.
    home_dir = other.path() + "/";
    convert_dir = other.path() + "/";
    EXPECT_EQ(run({bad_doc, dir.file("out.wk1")}), EXIT_FATAL);
    EXPECT_EQ(result.error_code, ERR_QXPARSE);
    EXPECT_EQ(result.message, bad_doc + ":1:11: bad command: '[' must be followed by a letter or digit");
}

// An error in the document names the line and the column (bytes, from 1)
// of the command's '[', wherever the input's blocks of 64 KiB begin and end:
// the reader counts the newlines of each block it has used up, and keeps the
// place of a command whose block goes before the command is read to its end.
TEST_F(Driver, DocumentErrorsNameTheirLineAndColumn) {
    std::string lines;  // lines of 1 to 97 bytes, some ended by CR LF
    for (int i = 0; lines.size() < 200000; i++)
        lines += std::string(static_cast<size_t>(1 + i * 37 % 97), 'a' + static_cast<char>(i % 26)) +
                 (i % 5 == 0 ? "\r\n" : "\n");
    struct {
        const char* what;
        std::string before;   // the bytes before the command
        std::string command;  // the command in error
    } const cases[] = {
        {"first byte", "", "[\x01"},
        {"first line", "abc", "[\x01"},
        {"second line", "x\n", "[\x01"},
        {"in the second block", lines.substr(0, 70000), "[\x01"},
        {"the last byte of the first block", lines.substr(0, 65535), "[\x01"},
        {"the first byte of the second block", lines.substr(0, 65536), "[\x01"},
        {"after many blocks", lines, "[\x01"},
        {"a line of 100000 bytes", std::string(100000, 'w'), "[\x01"},
        {"the end of the file", lines.substr(0, 1000), "["},
        // The PPD is read across the end of the block, newlines and all.
        {"a command that spans blocks", lines.substr(0, 65530), "[p\n\n\n7]x[N"},
    };
    dir.write("doc.@qx", "END\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string doc = dir.write("doc.qxt", c.before + c.command);
        EXPECT_EQ(run({doc, dir.file("out.wk1")}), EXIT_FATAL);
        const size_t nl = c.before.find_last_of('\n');
        const long long line = 1 + std::count(c.before.begin(), c.before.end(), '\n');
        const long long column =
            static_cast<long long>(c.before.size() - (nl == std::string::npos ? 0 : nl + 1)) + 1;
        EXPECT_EQ(result.error_offset, static_cast<long long>(c.before.size()));
        EXPECT_EQ(result.error_line, line);
        EXPECT_EQ(result.error_column, column);
        EXPECT_EQ(
            result.message.rfind(doc + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ", 0),
            0U)
            << result.message;
    }
}

// The library shows nothing and reads no key: the error, the warnings and
// the progress come back to the caller, whatever ends the run.
TEST_F(Driver, TheLibraryWritesNothingOnStandardError) {
    std::string doc = empty_document();
    std::string bad_doc = dir.write("bad.qxt", "[a\"t\";\"s\"]\n[s1][\x80");
    dir.write("bad.@qx", "END\n");
    for (const std::string& input : {doc, bad_doc, dir.file("absent.qxt")}) {
        testing::internal::CaptureStderr();
        qx2wk1::Options options;
        options.input = input;
        options.output = dir.file("out.wk1");
        options.display = qx2wk1::Display::terminal;  // no longer read
        int reports = 0;
        options.progress = [&reports](const qx2wk1::Progress&) { reports++; };
        result = qx2wk1::convert(options);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << input;
        EXPECT_EQ(reports > 0, input != dir.file("absent.qxt")) << input;
    }
    EXPECT_EQ(result.message, dir.file("absent.qxt") + ": No such file or directory");
}

// The first progress report comes once the input and its profile are open,
// with the status line composed; a stream of no known size has the bytes
// read in place of the percentage.
TEST_F(Driver, ProgressCarriesTheStatusLine) {
    dir.write("doc.@qx", "PPDID=1\nTYPE=N\n\nEND\n");
    std::string doc = dir.write("doc.qxt", "[s1][p1]Hello[N[nR]");
    qx2wk1::Options options;
    options.input = doc;
    options.output = dir.file("out.wk1");
    options.home_dirs = {home_dir};
    options.convert_dirs = {convert_dir};
    std::vector<qx2wk1::Progress> reports;
    options.progress = [&reports](const qx2wk1::Progress& p) { reports.push_back(p); };
    result = qx2wk1::convert(options);
    ASSERT_EQ(result.status, EXIT_DONE);
    ASSERT_GE(reports.size(), 2U);
    EXPECT_EQ(reports.front().bytes_read, 0);
    EXPECT_EQ(reports.front().bytes_total, 19);
    EXPECT_EQ(reports.back().percent, 100);
    const std::string line = reports.back().status_line;
    EXPECT_EQ(line.substr(0, 9), " Source: ");
    EXPECT_NE(line.find("Status: converting"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 4), "100%") << line;

    // No report before the run fails to open its input.
    reports.clear();
    options.input = dir.file("absent.qxt");
    result = qx2wk1::convert(options);
    EXPECT_TRUE(reports.empty());
}

// A stop asked for while the input is a pipe whose writer has gone quiet
// but keeps it open ends the run: the reader does not sit in a read that
// only more bytes would end.
TEST_F(Driver, AStopEndsARunWaitingOnAQuietPipe) {
    dir.write("doc.@qx", "PPDID=1\nTYPE=N\n\nEND\n");
    const std::string fifo = dir.file("doc.qxt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<int> stop{0};
    qx2wk1::Options options;
    options.input = fifo;
    options.output = dir.file("out.wk1");
    options.home_dirs = {home_dir};
    options.convert_dirs = {convert_dir};
    options.stop = &stop;
    auto run = std::async(std::launch::async, [&options] { return qx2wk1::convert(options); });
    const int writer = ::open(fifo.c_str(), O_WRONLY);  // waits for the run to open it
    ASSERT_GE(writer, 0);
    const std::string part = "[s1][p1]Hello";
    ASSERT_EQ(::write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.store(2);
    const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer);  // lets a run that did not stop end, for the test to end
    result = run.get();
    EXPECT_TRUE(ended) << "the run went on waiting for the pipe after the stop";
    EXPECT_EQ(result.stopped, 2);
    EXPECT_EQ(entries(), (std::set<std::string>{"doc.@qx", "doc.qxt"}));
}

TEST_F(Driver, UnwritableOutputIsBadFile) {
    std::string doc = empty_document();
    dir.write("plain", "x");
    const std::string outputs[] = {
        dir.file("no/such/dir/out.wk1"),
        dir.file("plain/out.wk1"),
        dir.path(),
        "/proc/qx2wk1-out.wk1",
    };
    for (const auto& out : outputs) {
        EXPECT_EQ(run({doc, out}), EXIT_FATAL) << out;
        EXPECT_EQ(result.error_code, ERR_BADFIL) << out;
    }
}

TEST_F(Driver, OutputNamingTheInputIsRefused) {
    dir.write("doc.@qx", "END\n");
    std::string doc = dir.write("doc.qxt", "[a\"x\";\"y\"]text");
    symlink(doc.c_str(), dir.file("link.wk1").c_str());
    for (const std::string& out : {doc, dir.file("link.wk1"), dir.path() + "/./doc.qxt"}) {
        EXPECT_EQ(run({doc, out}), EXIT_FATAL) << out;
        EXPECT_EQ(result.error_code, ERR_BADFIL) << out;
        EXPECT_EQ(read_file(doc), "[a\"x\";\"y\"]text") << out;
    }
}

TEST_F(Driver, FailedRunLeavesExistingOutputAndNoTemporaryFiles) {
    std::string doc = dir.write("doc.qxt", "");  // no profile beside it
    std::string existing = dir.write("out.wk1", "previous worksheet");
    EXPECT_EQ(run({doc, existing}), EXIT_FATAL);
    EXPECT_EQ(result.error_code, ERR_NOQXCP);
    EXPECT_EQ(read_file(existing), "previous worksheet");
    EXPECT_EQ(entries(), (std::set<std::string>{"doc.qxt", "out.wk1"}));
}

TEST_F(Driver, EmptyDocumentGivesAnEmptyWorksheet) {
    std::string doc = empty_document();
    EXPECT_EQ(run({doc, dir.file("out.wk1")}), EXIT_DONE);
    std::string out = read_file(dir.file("out.wk1"));
    ASSERT_EQ(out.size(), 1393u + 4u);
    EXPECT_EQ(out.substr(0, 6), std::string("\x00\x00\x02\x00\x06\x04", 6));
    EXPECT_EQ(out.substr(out.size() - 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(entries(), (std::set<std::string>{"doc.qxt", "doc.@qx", "out.wk1"}));
}

TEST_F(Driver, FinishedFileGetsThePermissionsOpeningWouldGive) {
    std::string doc = empty_document();
    mode_t mask = umask(022);
    EXPECT_EQ(run({doc, dir.file("new.wk1")}), EXIT_DONE);
    struct stat st;
    ASSERT_EQ(stat(dir.file("new.wk1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    std::string existing = dir.write("old.wk1", "old");
    chmod(existing.c_str(), 0640);
    EXPECT_EQ(run({doc, existing}), EXIT_DONE);
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_size, 1397);
    umask(mask);
}

TEST_F(Driver, SymbolicLinkOutputIsWrittenThrough) {
    std::string doc = empty_document();
    std::string target = dir.write("target.wk1", "old");
    symlink("target.wk1", dir.file("link.wk1").c_str());
    EXPECT_EQ(run({doc, dir.file("link.wk1")}), EXIT_DONE);
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.wk1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target).size(), 1397u);
}

TEST_F(Driver, OutputThatIsNoRegularFileIsWrittenDirectly) {
    std::string doc = empty_document();
    EXPECT_EQ(run({doc, "/dev/null"}), EXIT_DONE);
    // A link to a pipe, as /dev/stdout is in a pipeline.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd_path = "/proc/self/fd/" + std::to_string(fds[1]);
    EXPECT_EQ(run({doc, fd_path}), EXIT_DONE);
    close(fds[1]);
    char buf[2048];
    ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    EXPECT_EQ(n, 1397);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(Driver, ManyRunsInOneProcess) {
    std::string doc = empty_document();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(run({doc, dir.file("out.wk1")}), EXIT_DONE);
        EXPECT_EQ(run({dir.file("absent"), dir.file("out.wk1")}), EXIT_FATAL);
    }
    EXPECT_EQ(read_file(dir.file("out.wk1")).size(), 1397u);
}

}  // namespace
