/*
 * Lowers the calling thread's OpenMP thread limit and later puts it back, keeping the earlier
 * limit in one atomic shared by the whole process.
 */
#include "kvutils/kvbaseThreads.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

namespace {
// The remembered maximum thread count.
std::atomic<int> gRememberedThreads{4};
}  // namespace

void kvLimitThreads(int n) {
  const int m = omp_get_max_threads();
  gRememberedThreads.store(m, std::memory_order_relaxed);
  omp_set_num_threads(std::min(n, m));
}

void kvRestoreThreads() { omp_set_num_threads(gRememberedThreads.load(std::memory_order_relaxed)); }
