#include "platform/mkl_core.h"

#include <Eigen/Core>
#include <atomic>
#include <omp.h>

#include <cstdlib>

#include "platform/ipp_core.h"

namespace {
std::atomic<int> g_mklThreads{0};
}

void mkl_set_num_threads(int n) {
  g_mklThreads = n;
  Eigen::setNbThreads(n < 1 ? 1 : n);
}

int mkl_get_max_threads() {
  int n = g_mklThreads;
  return n > 0 ? n : omp_get_max_threads();
}

void MKL_Free_Buffers() {}

// libgomp has no warning switches; the calls exist so the set-up reads as
// the library's set-up does on every run time.
void kmp_set_warnings_off() {}
void kmp_set_defaults(const char*) {}

void* mkl_malloc(size_t bytes, int alignment) {
  if (kvPlatformTakeInjectedFailure()) return nullptr;
  size_t a = alignment < 8 ? 8 : (size_t)alignment;
  if ((a & (a - 1)) != 0) return nullptr;
  void* p = nullptr;
  return posix_memalign(&p, a, bytes == 0 ? a : bytes) == 0 ? p : nullptr;
}

void mkl_free(void* p) { std::free(p); }
