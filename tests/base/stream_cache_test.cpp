#include "base/stream_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/services.h"
#include "support/fresh.h"

namespace {

int open_read(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::string read_all(FILE* f) {
    std::string got;
    char buf[7];  // small reads, so that a fill of the stream's buffer serves several
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
    return got;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(StreamCache, AReusedStreamReadsOnlyItsNewFile) {
    TempDir dir;
    const std::string first(20000, 'a');
    const std::string a = dir.write("a", first);
    const std::string b = dir.write("b", "short");
    stream_cache cache;
    for (stream_cache::kind k : {stream_cache::kind::input, stream_cache::kind::profile}) {
        SCOPED_TRACE(static_cast<int>(k));
        const int fa = open_read(a);
        FILE* f = cache.open(k, fa);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(cache.descriptor(f), fa);
        // Left half read, with a byte put back: none of it may reach the
        // next file's reader.
        char buf[100];
        ASSERT_EQ(std::fread(buf, 1, sizeof buf, f), sizeof buf);
        std::ungetc('z', f);
        EXPECT_EQ(cache.release(f), 0);
        EXPECT_FALSE(is_open(fa));
        EXPECT_EQ(cache.descriptor(f), -1);

        const int fb = open_read(b);
        FILE* again = cache.open(k, fb);
        EXPECT_EQ(again, f);  // the same stream, kept
        EXPECT_EQ(read_all(again), "short");
        EXPECT_NE(std::feof(again), 0);
        EXPECT_EQ(cache.release(again), 0);

        // The end of the last file is no end of the next one.
        FILE* third = cache.open(k, open_read(a));
        EXPECT_EQ(std::ferror(third), 0);
        EXPECT_EQ(std::feof(third), 0);
        EXPECT_EQ(read_all(third), first);
        EXPECT_EQ(cache.release(third), 0);
    }
}

TEST(StreamCache, AKeptSpoolHoldsOnlyWhatItsUseWrote) {
    TempDir dir;
    stream_cache cache;
    const std::string folder = dir.path() + "/";
    EXPECT_EQ(cache.reuse_spool(folder), nullptr);
    const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    FILE* f = cache.open_spool(fd, folder);
    ASSERT_NE(f, nullptr);
    const std::string big(50000, 'b');
    ASSERT_EQ(std::fwrite(big.data(), 1, big.size(), f), big.size());
    ASSERT_EQ(std::fflush(f), 0);
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(read_all(f), big);
    EXPECT_EQ(cache.release(f), 0);
    EXPECT_TRUE(is_open(fd));  // the file stays for the next use

    // Another folder gets a spool of its own.
    EXPECT_EQ(cache.reuse_spool(folder + "other/"), nullptr);
    FILE* again = cache.reuse_spool(folder);
    ASSERT_EQ(again, f);
    ASSERT_GE(std::fputs("small", again), 0);
    EXPECT_EQ(ftello(again), 5);
    ASSERT_EQ(std::fflush(again), 0);
    ASSERT_EQ(std::fseek(again, 0, SEEK_END), 0);
    EXPECT_EQ(ftello(again), 5);
    ASSERT_EQ(std::fseek(again, 1, SEEK_SET), 0);
    // The earlier use's bytes beyond are never read.
    EXPECT_EQ(read_all(again), "mall");
    EXPECT_EQ(cache.release(again), 0);
}

TEST(StreamCache, AnOutputWritesAllOnReleaseAndKeepsItsDescriptor) {
    TempDir dir;
    stream_cache cache;
    const std::string path = dir.file("out");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    FILE* f = cache.open(stream_cache::kind::output, fd, true);
    ASSERT_NE(f, nullptr);
    const std::string text(10000, 'o');
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(cache.release(f), 0);
    EXPECT_TRUE(is_open(fd));
    EXPECT_EQ(read_file(path), text);
    ::close(fd);
}

TEST(StreamCache, AStreamClosedAsAnyOtherIsNotUsedAgain) {
    TempDir dir;
    const std::string a = dir.write("a", "one");
    stream_cache cache;
    const int fd = open_read(a);
    FILE* f = cache.open(stream_cache::kind::profile, fd);
    ASSERT_NE(f, nullptr);
    // What a failed run's cleanup does: the stream and its descriptor go.
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_FALSE(is_open(fd));
    FILE* other = std::fopen(a.c_str(), "rb");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(cache.owns(other));
    EXPECT_EQ(cache.release(other), EBADF);
    std::fclose(other);
    FILE* fresh = cache.open(stream_cache::kind::profile, open_read(a));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(read_all(fresh), "one");
    EXPECT_EQ(cache.release(fresh), 0);
}

TEST(StreamCache, ARunWithACacheOpensAndClosesThroughIt) {
    TempDir dir;
    const std::string a = dir.write("a.@qx", "VERSION=1\n");
    stream_cache cache;
    run_state run;
    run.streams = &cache;
    FILE* f = open_file(run, a.c_str());
    ASSERT_TRUE(cache.owns(f));
    struct stat st {};
    ASSERT_EQ(::fstat(stream_descriptor(run, f), &st), 0);
    EXPECT_EQ(st.st_size, 10);
    close_file(run, f);
    EXPECT_FALSE(cache.owns(f));
    EXPECT_EQ(open_file(run, a.c_str()), f);
    close_file(run, f);
    // A directory fails as it does without a cache, and a spool is kept.
    EXPECT_EQ(fatal_code_of([&] { open_file(run, dir.path().c_str()); }), ERR_BADFIL);
    FILE* spool = spool_stream(run, dir.path());
    close_file(run, spool);
    EXPECT_EQ(spool_stream(run, dir.path()), spool);
    close_file(run, spool);
    // Without a cache, streams are the C library's own.
    run_state plain;
    FILE* own = open_file(plain, a.c_str());
    EXPECT_FALSE(cache.owns(own));
    EXPECT_EQ(::fstat(stream_descriptor(plain, own), &st), 0);
    close_file(plain, own);
}

}  // namespace
