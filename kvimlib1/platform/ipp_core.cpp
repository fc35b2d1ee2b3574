/*
 * Supplies aligned image and vector memory, status texts, thread-count and floating-point mode
 * settings, and a way to make allocations fail on demand. An allocation first consults the failure
 * counters, then the pool of kept blocks, then posix_memalign; a free offers the block to the pool
 * before releasing it. The pool holds blocks only while a KvBufferReuseScope is open. Shared state
 * consists of three atomics and the pool, which its mutex guards.
 */
#include "platform/ipp_core.h"

#include <sched.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>
#include <unistd.h>

#include <opencv2/core/utility.hpp>

namespace {
std::atomic<int> g_failNextAllocs{0};
std::atomic<int> g_skipAllocs{0};
std::atomic<int> g_numThreads{1};

// Blocks kept for reuse while a KvBufferReuseScope is open.
class ReusePool {
 public:
  static ReusePool& instance() {
    static ReusePool pool;
    return pool;
  }

  // A kept block of at least `bytes` and at most an eighth more, or null.
  void* take(size_t bytes) {
    if (bytes < kMinBytes) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ == 0) return nullptr;
    size_t best = blocks_.size();
    // Best fit: the smallest block that qualifies wins. A request for 8 MiB accepts blocks of 8 to
    // 9 MiB, so little memory is wasted on a loose match.
    for (size_t i = 0; i < blocks_.size(); ++i)
      if (blocks_[i].bytes >= bytes && blocks_[i].bytes - bytes <= bytes / 8 &&
          (best == blocks_.size() || blocks_[i].bytes < blocks_[best].bytes))
        best = i;
    if (best == blocks_.size()) return nullptr;
    void* p = blocks_[best].ptr;
    kept_ -= blocks_[best].bytes;
    blocks_.erase(blocks_.begin() + (ptrdiff_t)best);
    return p;
  }

  // Keeps p when a scope is open and it fits the budget (the oldest kept
  // blocks make room); false when the caller must free it.
  bool keep(void* p) {
    // Asks the allocator for the block's real size, as callers pass none; it may exceed what was
    // requested. p must therefore come from the malloc family.
    const size_t bytes = malloc_usable_size(p);
    if (bytes < kMinBytes || bytes > kBudget) return false;
    // Evicted blocks are collected here and freed after the lock is released, so other threads do
    // not wait for free.
    std::vector<void*> drop;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (depth_ == 0) return false;
      // Ends at the latest with an empty list, because a block above the whole budget was refused
      // earlier.
      while (!blocks_.empty() && (kept_ + bytes > kBudget || blocks_.size() >= kMaxBlocks)) {
        drop.push_back(blocks_.front().ptr);
        kept_ -= blocks_.front().bytes;
        blocks_.erase(blocks_.begin());
      }
      blocks_.push_back({p, bytes});
      kept_ += bytes;
    }
    for (void* d : drop) std::free(d);
    return true;
  }

  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++depth_;
  }

  // Closing an inner scope empties the pool too; while an outer one remains open, later frees fill
  // it again.
  void close() {
    std::vector<Block> drop;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (depth_ > 0) --depth_;
      drop.swap(blocks_);
      kept_ = 0;
    }
    for (const Block& b : drop) std::free(b.ptr);
  }

  size_t kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
  }

 private:
  struct Block {
    void* ptr;
    size_t bytes;
  };
  static constexpr size_t kMinBytes = (size_t)1 << 20;
  static constexpr size_t kBudget = (size_t)256 << 20;
  static constexpr size_t kMaxBlocks = 32;
  std::mutex mutex_;
  std::vector<Block> blocks_;
  // Equals the sum of bytes over blocks_, so every insertion or removal must update both under the
  // lock.
  size_t kept_ = 0;
  int depth_ = 0;
};

// The memory is not cleared, and a reused block still holds old data. A request for 0 bytes gets
// 32, so success yields a real pointer.
void* alignedAlloc(size_t bytes) {
  if (kvPlatformTakeInjectedFailure()) return nullptr;
  if (void* kept = ReusePool::instance().take(bytes)) return kept;
  void* p = nullptr;
  if (posix_memalign(&p, 32, bytes == 0 ? 32 : bytes) != 0) return nullptr;
  return p;
}

void alignedFree(void* p) {
  if (p && !ReusePool::instance().keep(p)) std::free(p);
}

template <typename T>
T* imageMalloc(int w, int h, int* step) {
  if (step) *step = 0;
  if (w <= 0 || h <= 0) return nullptr;
  // Rows are padded to a multiple of 32 bytes so that each starts aligned: 10 floats take 40 bytes
  // and get a step of 64.
  const int64_t row = ((int64_t)w * (int64_t)sizeof(T) + 31) / 32 * 32;
  // The step is handed back as an int, so a wider row is refused, with *step left at 0.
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
  // Changes the control register of the calling thread only; threads already running keep their
  // own setting.
  _MM_SET_FLUSH_ZERO_MODE(on ? _MM_FLUSH_ZERO_ON : _MM_FLUSH_ZERO_OFF);
  return ippStsNoErr;
}

IppStatus ippSetDenormAreZeros(int on) {
  _MM_SET_DENORMALS_ZERO_MODE(on ? _MM_DENORMALS_ZERO_ON : _MM_DENORMALS_ZERO_OFF);
  return ippStsNoErr;
}

// The processors this process may run on (its affinity mask, so a process
// started under taskset counts only its own), else every online processor.
int ippGetNumCoresOnDie() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : (int)n;
}

// The primitives' thread count; OpenCV, which carries many of them, follows.
IppStatus ippSetNumThreads(int n) {
  // Values below 1 become 1 before OpenCV sees them, as it gives zero and negative counts meanings
  // of their own.
  g_numThreads = n < 1 ? 1 : n;
  cv::setNumThreads(g_numThreads);
  return ippStsNoErr;
}

int ippGetNumThreads() { return g_numThreads; }

Ipp8u* ippiMalloc_8u_C1(int w, int h, int* step) { return imageMalloc<Ipp8u>(w, h, step); }
Ipp16s* ippiMalloc_16s_C1(int w, int h, int* step) { return imageMalloc<Ipp16s>(w, h, step); }
Ipp32f* ippiMalloc_32f_C1(int w, int h, int* step) { return imageMalloc<Ipp32f>(w, h, step); }
Ipp32fc* ippiMalloc_32fc_C1(int w, int h, int* step) { return imageMalloc<Ipp32fc>(w, h, step); }
void ippiFree(void* ptr) { alignedFree(ptr); }

Ipp8u* ippsMalloc_8u(int len) { return vectorMalloc<Ipp8u>(len); }
Ipp16s* ippsMalloc_16s(int len) { return vectorMalloc<Ipp16s>(len); }
Ipp32s* ippsMalloc_32s(int len) { return vectorMalloc<Ipp32s>(len); }
Ipp32f* ippsMalloc_32f(int len) { return vectorMalloc<Ipp32f>(len); }
void ippsFree(void* ptr) { alignedFree(ptr); }

KvBufferReuseScope::KvBufferReuseScope() { ReusePool::instance().open(); }
KvBufferReuseScope::~KvBufferReuseScope() { ReusePool::instance().close(); }
size_t kvPlatformReusableBytes() { return ReusePool::instance().kept(); }

void kvPlatformFailNextAllocs(int n, int skip) {
  // The skip count is stored first, so a thread that sees the new failure count also sees the
  // skips. With n = 2 and skip = 3, three allocations pass, two fail, and the rest proceed
  // normally.
  g_skipAllocs = skip < 0 ? 0 : skip;
  g_failNextAllocs = n < 0 ? 0 : n;
}

bool kvPlatformTakeInjectedFailure() {
  if (g_failNextAllocs.load() == 0) return false;
  int skip = g_skipAllocs.load();
  while (skip > 0) {
    // A failed exchange reloads skip, so concurrent allocations each use up exactly one count.
    if (g_skipAllocs.compare_exchange_weak(skip, skip - 1)) return false;
  }
  int cur = g_failNextAllocs.load();
  while (cur > 0) {
    if (g_failNextAllocs.compare_exchange_weak(cur, cur - 1)) return true;
  }
  return false;
}
