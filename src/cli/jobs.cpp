#include "cli/jobs.h"

#include <algorithm>
#include <thread>

unsigned capped_jobs(unsigned requested, size_t documents, unsigned processors) {
    const unsigned long long cpus = std::max(processors, 1U);
    unsigned long long jobs = requested != 0 ? requested : cpus;
    jobs = std::min({jobs, 4 * cpus, static_cast<unsigned long long>(std::max<size_t>(documents, 1))});
    return static_cast<unsigned>(jobs);
}

unsigned capped_jobs(unsigned requested, size_t documents) {
    return capped_jobs(requested, documents, std::thread::hardware_concurrency());
}
