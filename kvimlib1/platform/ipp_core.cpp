#include "platform/ipp_core.h"

#include <atomic>
#include <cstdlib>
#include <xmmintrin.h>
#include <pmmintrin.h>
#include <unistd.h>

namespace {
std::atomic<int> g_failNextAllocs{0};
std::atomic<int> g_skipAllocs{0};
std::atomic<int> g_numThreads{1};

void* alignedAlloc(size_t bytes) {
  if (kvPlatformTakeInjectedFailure()) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 32, bytes == 0 ? 32 : bytes) != 0) return nullptr;
  return p;
}

template <typename T>
T* imageMalloc(int w, int h, int* step) {
  if (step) *step = 0;
  if (w <= 0 || h <= 0) return nullptr;
  const int64_t row = ((int64_t)w * (int64_t)sizeof(T) + 31) / 32 * 32;
  if (row > INT32_MAX) return nullptr;
  void* p = alignedAlloc((size_t)row * (size_t)h);
  if (!p) return nullptr;
  if (step) *step = (int)row;
  return static_cast<T*>(p);
}

template <typename T>
T* vectorMalloc(int len) {
  if (len <= 0) return nullptr;
  return static_cast<T*>(alignedAlloc((size_t)len * sizeof(T)));
}
}  // namespace

const char* ippGetStatusString(IppStatus status) {
  switch (status) {
    case ippStsNoErr: return "No error";
    case ippStsBadArgErr: return "Bad argument";
    case ippStsSizeErr: return "Bad size";
    case ippStsNullPtrErr: return "Null pointer";
    case ippStsStepErr: return "Bad step";
    case ippStsMemAllocErr: return "Not enough memory";
    case ippStsNotSupportedErr: return "Not supported";
    case ippStsSingularErr: return "Singular matrix";
    default: return "Unknown status";
  }
}

IppStatus ippStaticInit() { return ippStsNoErr; }

IppStatus ippSetFlushToZero(int on, unsigned int* mask) {
  (void)mask;
  _MM_SET_FLUSH_ZERO_MODE(on ? _MM_FLUSH_ZERO_ON : _MM_FLUSH_ZERO_OFF);
  return ippStsNoErr;
}

IppStatus ippSetDenormAreZeros(int on) {
  _MM_SET_DENORMALS_ZERO_MODE(on ? _MM_DENORMALS_ZERO_ON : _MM_DENORMALS_ZERO_OFF);
  return ippStsNoErr;
}

int ippGetNumCoresOnDie() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : (int)n;
}

IppStatus ippSetNumThreads(int n) {
  g_numThreads = n < 1 ? 1 : n;
  return ippStsNoErr;
}

int ippGetNumThreads() { return g_numThreads; }

Ipp8u* ippiMalloc_8u_C1(int w, int h, int* step) { return imageMalloc<Ipp8u>(w, h, step); }
Ipp16s* ippiMalloc_16s_C1(int w, int h, int* step) { return imageMalloc<Ipp16s>(w, h, step); }
Ipp32f* ippiMalloc_32f_C1(int w, int h, int* step) { return imageMalloc<Ipp32f>(w, h, step); }
Ipp32fc* ippiMalloc_32fc_C1(int w, int h, int* step) { return imageMalloc<Ipp32fc>(w, h, step); }
void ippiFree(void* ptr) { std::free(ptr); }

Ipp8u* ippsMalloc_8u(int len) { return vectorMalloc<Ipp8u>(len); }
Ipp16s* ippsMalloc_16s(int len) { return vectorMalloc<Ipp16s>(len); }
Ipp32s* ippsMalloc_32s(int len) { return vectorMalloc<Ipp32s>(len); }
Ipp32f* ippsMalloc_32f(int len) { return vectorMalloc<Ipp32f>(len); }
void ippsFree(void* ptr) { std::free(ptr); }

void kvPlatformFailNextAllocs(int n, int skip) {
  g_skipAllocs = skip < 0 ? 0 : skip;
  g_failNextAllocs = n < 0 ? 0 : n;
}

bool kvPlatformTakeInjectedFailure() {
  if (g_failNextAllocs.load() == 0) return false;
  int skip = g_skipAllocs.load();
  while (skip > 0) {
    if (g_skipAllocs.compare_exchange_weak(skip, skip - 1)) return false;
  }
  int cur = g_failNextAllocs.load();
  while (cur > 0) {
    if (g_failNextAllocs.compare_exchange_weak(cur, cur - 1)) return true;
  }
  return false;
}
