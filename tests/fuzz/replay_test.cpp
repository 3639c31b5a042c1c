// The fuzz targets' saved inputs: every input that once failed, and the
// seeds worth keeping, lie in tests/fixtures/fuzz/<target>/ and go through
// the same body the fuzzer runs, with its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#ifdef QX2WK1_FUZZ_BODIES
#include "targets/targets.h"
#endif

namespace fs = std::filesystem;

#ifdef QX2WK1_FUZZ_BODIES

namespace {

struct fuzz_target {
    const char* name;
    int (*body)(const uint8_t* data, size_t size);
};

// Test names and messages show the target by its name.
void PrintTo(const fuzz_target& target, std::ostream* os) { *os << target.name; }

const fuzz_target targets[] = {
    {"convert", fuzz::convert_one}, {"profile", fuzz::profile_one}, {"catalog", fuzz::catalog_one},
    {"wk1dump", fuzz::wk1dump_one}, {"batch", fuzz::batch_one},
};

// A broken check of a body, which the fuzzer would have aborted on.
struct check_failed {
    std::string message;
};

[[noreturn]] void throw_check(const std::string& message) { throw check_failed{message}; }

std::vector<fs::path> saved_inputs(const char* target) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(QX2WK1_SOURCE_DIR) / "tests/fixtures/fuzz" / target;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<fuzz_target> {
protected:
    void SetUp() override { fuzz::set_failure_handler(throw_check); }
    void TearDown() override { fuzz::set_failure_handler(nullptr); }
};

}  // namespace

TEST_P(FuzzReplay, EverySavedInputPasses) {
    const std::vector<fs::path> files = saved_inputs(GetParam().name);
    ASSERT_FALSE(files.empty()) << "no saved inputs for " << GetParam().name;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        try {
            EXPECT_EQ(GetParam().body(bytes.data(), bytes.size()), 0);
        } catch (const check_failed& f) {
            ADD_FAILURE() << f.message;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception: " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<fuzz_target>& info) { return info.param.name; });

#else

TEST(FuzzReplay, EverySavedInputPasses) {
    // Reported as skipped, never as passed: the saved inputs were not replayed.
    GTEST_SKIP() << "libFuzzer's FuzzedDataProvider.h was not found (scripts/setup.sh installs clang): "
                    "the fuzz targets' bodies are not built and their saved inputs not replayed";
}

#endif
