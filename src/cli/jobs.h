// How many documents a batch converts at once.
#pragma once
#include <cstddef>

// The workers for a batch of documents: the number requested (0: one per
// processor), but at most 4 for each processor (more only wait on each
// other) and at most one per document; at least 1. Capping twice is
// capping once: capped_jobs(capped_jobs(n, a), b) is capped_jobs(n, b) for
// b <= a.
unsigned capped_jobs(unsigned requested, size_t documents);
// The same for a machine of that many processors (0: counted as 1).
unsigned capped_jobs(unsigned requested, size_t documents, unsigned processors);
