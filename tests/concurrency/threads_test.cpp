// Conversions running at the same time in different threads share nothing
// but the catalogs: each output must be byte for byte what a conversion on
// its own writes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qx2wk1/qx2wk1.h"
#include "support/fresh.h"

namespace {

// A report of `rows` table rows whose figures depend on `seed`, with the
// report example's profile beside it.
std::string generated_report(int seed, int rows) {
    std::string doc = "[a\"Generated\";\"Tests\"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n";
    doc += "[c1;27]Results " + std::to_string(seed) + "[N\n";
    doc += "[e3]";
    for (int r = 0; r < rows; r++) {
        int v = (seed * 7919 + r * 104729) % 100000;
        doc += "[b1;\"\";0;0]Item " + std::to_string(r) + "[b2;\"\";0;0]" + std::to_string(v % 997);
        doc += "[b3;\"\";0;0]$" + std::to_string(v) + "." + std::to_string(10 + r % 90);
        doc += "[b4;\"\";0;0]" + std::to_string(v % 100) + "%[R\n";
    }
    doc += "[N\n[p2]Closing words for " + std::to_string(seed) + ".[N\n[nR]\n[Z\n";
    return doc;
}

TEST(Threads, ParallelConversionsMatchTheSingleThreadedBytes) {
    TempDir dir;
    const std::string src = QX2WK1_SOURCE_DIR;
    const std::string profile = read_file(src + "/examples/report.@qx");
    std::vector<std::string> inputs;
    for (const char* name : {"report", "memo", "pricelist"})
        inputs.push_back(src + "/examples/" + name + ".qxt");
    for (int k = 0; k < 9; k++) {
        std::string base = "gen" + std::to_string(k);
        dir.write(base + ".@qx", profile);
        inputs.push_back(dir.write(base + ".qxt", generated_report(k, 20 + 150 * k)));
    }

    qx2wk1::CatalogLoad load = qx2wk1::load_catalogs({shipped_catalog_dir()}, {shipped_catalog_dir()});
    ASSERT_TRUE(load.ok);

    auto convert_to = [&](const std::string& input, const std::string& output) {
        qx2wk1::Options o;
        o.input = input;
        o.output = output;
        o.catalogs = load.catalogs;
        o.temp_dir = dir.path();
        return qx2wk1::convert(o);
    };

    std::vector<std::string> expected;
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string out = dir.file("single" + std::to_string(i) + ".wk1");
        ASSERT_EQ(convert_to(inputs[i], out).status, 0) << inputs[i];
        expected.push_back(read_file(out));
        ASSERT_FALSE(expected.back().empty());
    }

    constexpr int THREADS = 8;
    constexpr int ROUNDS = 6;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < ROUNDS; r++) {
                for (size_t k = 0; k < inputs.size(); k++) {
                    size_t i = (k + static_cast<size_t>(t)) % inputs.size();
                    std::string out = dir.file("t" + std::to_string(t) + "-" + std::to_string(i) + ".wk1");
                    qx2wk1::Result res = convert_to(inputs[i], out);
                    if (res.status != 0 || read_file(out) != expected[i]) mismatches++;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
