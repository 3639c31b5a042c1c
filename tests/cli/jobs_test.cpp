#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

#include "cli/jobs.h"

namespace {

constexpr size_t ANY = std::numeric_limits<size_t>::max();

TEST(CappedJobs, AtMostFourPerProcessorAndOnePerDocument) {
    struct {
        unsigned requested;
        size_t documents;
        unsigned processors;
        unsigned jobs;
    } const cases[] = {
        {0, ANY, 8, 8},    // the default: one per processor
        {0, 3, 8, 3},      // ... but no more than the documents
        {5, ANY, 8, 5},    // as requested
        {32, ANY, 8, 32},  // up to 4 per processor
        {33, ANY, 8, 32},  // and no further
        {4294967295U, ANY, 8, 32},
        {16, 10, 8, 10},  // one per document
        {16, 1, 8, 1},
        {16, 0, 8, 1},  // nothing to convert: still one worker
        {0, 0, 8, 1},
        {3, ANY, 0, 3},  // a machine that does not say counts as one processor
        {9, ANY, 0, 4},
        {0, ANY, 0, 1},
        {1, ANY, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capped_jobs(c.requested, c.documents, c.processors), c.jobs)
            << c.requested << " for " << c.documents << " on " << c.processors;
}

// The command line caps for the machine, the batch again for its documents:
// the same as capping once.
TEST(CappedJobs, CappingTwiceIsCappingOnce) {
    for (unsigned requested : {0U, 1U, 7U, 40U, 1000U})
        for (size_t documents : {size_t{0}, size_t{1}, size_t{5}, size_t{100}})
            EXPECT_EQ(capped_jobs(capped_jobs(requested, ANY, 6), documents, 6),
                      capped_jobs(requested, documents, 6))
                << requested << " for " << documents;
}

TEST(CappedJobs, ThisMachine) {
    const unsigned jobs = capped_jobs(0, ANY);
    EXPECT_GE(jobs, 1U);
    EXPECT_EQ(capped_jobs(1U << 30, ANY), 4 * jobs);
}

}  // namespace
