// Shared pieces of the tile processors over interleaved and planar layouts:
// overlap weights, guarded band buffers with a caller allocator, and the
// reading of a 16-bit plane tile.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kvimlib.h"
#include "kvutils/BlockBand.h"

namespace {
// Takes ownership of the returned array and frees it with delete[]. An n of 0 still yields one
// weight, hence the max.
std::vector<float> weights(int n, float alpha) {
  std::unique_ptr<float[]> w(kvOverlapWeights(n, alpha));
  return std::vector<float>(w.get(), w.get() + std::max(n, 1));
}

// Counts the caller allocator's calls; serves from malloc unless told to
// refuse.
struct Allocator {
  // lastBlock is set only when a block is requested and not refused, so release can check that the
  // same block comes back, and a test can free storage that the buffer kept.
  int allocs = 0, frees = 0, lastBytes = 0;
  bool refuse = false;
  void* lastBlock = nullptr;
  static void* alloc(int bytes, void* user) {
    Allocator* a = static_cast<Allocator*>(user);
    ++a->allocs;
    a->lastBytes = bytes;
    return a->refuse ? nullptr : (a->lastBlock = std::malloc((size_t)bytes));
  }
  static void release(void* block, void* user) {
    Allocator* a = static_cast<Allocator*>(user);
    ++a->frees;
    EXPECT_EQ(block, a->lastBlock);
    std::free(block);
  }
};

std::string ringText() { return getErrMsg(); }
}  // namespace

// ---- weights --------------------------------------------------------------------------

TEST(OverlapWeights, FixedValuesAndLinearRamps) {
  // Indexed by n. Up to n = 3 the weights are fixed decimals, also for a negative alpha; from 4
  // on, an alpha of 0 or above, or NaN, gives k / (n - 1).
  const std::vector<std::vector<float>> want = {{1.0f},
                                                {0.5f},
                                                {0.33333f, 0.66667f},
                                                {0.25f, 0.5f, 0.75f},
                                                {0.0f, 1 / 3.0f, 2 / 3.0f, 1.0f},
                                                {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}};
  for (float alpha : {0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    for (int n = 0; n <= 5; ++n) {
      SCOPED_TRACE("alpha " + std::to_string(alpha) + " n " + std::to_string(n));
      const std::vector<float> w = weights(n, alpha);
      ASSERT_EQ(w.size(), want[n].size());
      for (size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], want[n][k], 1e-6f) << k;
    }
  }
  // The decimals themselves, not exact thirds.
  EXPECT_EQ(weights(2, 0.0f)[0], 0.33333f);
  EXPECT_EQ(weights(2, -0.16f)[1], 0.66667f);
  EXPECT_EQ(weights(3, -0.16f)[2], 0.75f);
}

// The expected weights are running sums of a Blackman window of n samples, divided by its total.
// For n 5 and alpha -0.16 the window is 0, 0.34, 1, 0.34, 0 with total 1.68, so the second weight
// is 0.34 / 1.68 = 0.2024 and the third 1.34 / 1.68 = 0.7976. The window's last sample is 0, which
// is why the last two weights are both 1.
TEST(OverlapWeights, BlackmanShapedRamps) {
  struct Case {
    int n;
    float alpha;
    std::vector<float> want;
  };
  const Case cases[] = {
      {4, -0.16f, {0.0f, 0.5f, 1.0f, 1.0f}},
      {5, -0.16f, {0.0f, 0.2024f, 0.7976f, 1.0f, 1.0f}},
      {8, -0.05f, {0.0f, 0.0474f, 0.217f, 0.5f, 0.783f, 0.9526f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " alpha " + std::to_string(c.alpha));
    const std::vector<float> w = weights(c.n, c.alpha);
    for (int k = 0; k < c.n; ++k) EXPECT_NEAR(w[k], c.want[k], 2e-4f) << k;
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[c.n - 1], 1.0f);
  }
}

// A window that leaves no weight after its first sample would divide 0 by 0:
// the ramp falls back to the linear one.
TEST(OverlapWeights, DegenerateWindowFallsBackToTheLinearRamp) {
  for (int n : {4, 6}) {
    SCOPED_TRACE(n);
    const std::vector<float> w = weights(n, -10.0f);
    for (int k = 0; k < n; ++k) EXPECT_FLOAT_EQ(w[k], (float)k / (float)(n - 1)) << k;
  }
}

// ---- band buffers -------------------------------------------------------------------------

TEST(BandBuffer, StorageFromTheCallerWhenBothCallbacksAreGiven) {
  Allocator a;
  BandBuffer* b = kvBandCreate(304, 241, &Allocator::alloc, &Allocator::release, &a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a.allocs, 1);
  // 304 × 241 = 73264 band bytes plus the guard byte at data[size].
  EXPECT_EQ(a.lastBytes, 73265);
  EXPECT_EQ(b->size, 304 * 241);
  EXPECT_TRUE(b->fromCaller);
  EXPECT_EQ(b->data, a.lastBlock);
  EXPECT_EQ(b->data[b->size], kvBandGuardByte);
  kvBandRelease(b);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(a.frees, 1);
}

// The caller's storage is used only if both callbacks are given and the allocation succeeds. With
// one callback missing, neither is called; after a refusal the buffer has its own array, which
// must not reach the caller's release function, so frees stays 0.
TEST(BandBuffer, ArrayAllocatorOtherwise) {
  struct Case {
    bool giveAlloc, giveFree, refuse;
  };
  for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
    SCOPED_TRACE(std::to_string(c.giveAlloc) + std::to_string(c.giveFree) + std::to_string(c.refuse));
    Allocator a;
    a.refuse = c.refuse;
    BandBuffer* b =
        kvBandCreate(208, 5, c.giveAlloc ? &Allocator::alloc : nullptr, c.giveFree ? &Allocator::release : nullptr, &a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a.allocs, c.refuse ? 1 : 0);
    EXPECT_FALSE(b->fromCaller);
    ASSERT_NE(b->data, nullptr);
    EXPECT_EQ(b->data[208 * 5], kvBandGuardByte);
    kvBandRelease(b);
    EXPECT_EQ(a.frees, 0);
  }
}

TEST(BandBuffer, OversizedBandThrows100) {
  int thrown = 0;
  try {
    // 2^20 × 2^12 = 2^32 bytes does not fit the int that carries sizes here; a wrapped product
    // would be 0.
    kvBandCreate(1 << 20, 1 << 12, nullptr, nullptr, nullptr);
  } catch (int e) {
    thrown = e;
  }
  EXPECT_EQ(thrown, 100);
}

TEST(BandBuffer, DamagedGuardThrows104AndKeepsTheStorage) {
  Allocator a;
  BandBuffer* b = kvBandCreate(16, 3, &Allocator::alloc, &Allocator::release, &a);
  ASSERT_NE(b, nullptr);
  b->data[b->size] = 0;
  int thrown = 0;
  try {
    kvBandRelease(b);
  } catch (int e) {
    thrown = e;
  }
  EXPECT_EQ(thrown, 104);
  // The pointer is nulled although the release threw, so it cannot be released twice. The block
  // itself never went back to the allocator, and the test frees it through lastBlock.
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(a.frees, 0);
  std::free(a.lastBlock);
}

// While another exception unwinds the stack a damaged guard is logged, and
// the exception in flight is the one that arrives.
TEST(BandBuffer, DamagedGuardDuringUnwindingIsLogged) {
  struct Holder {
    BandBuffer* b;
    // Destructors are noexcept by default, so a 104 thrown from here would end the program. The
    // release therefore has to notice that an exception is already in flight and write to the
    // error log instead.
    ~Holder() { kvBandRelease(b); }
  };
  // Emptied first, so that a 104 left by an earlier test cannot satisfy the search at the end.
  clearErrMsg();
  int thrown = 0;
  try {
    Holder h{kvBandCreate(16, 3, nullptr, nullptr, nullptr)};
    h.b->data[h.b->size] = 1;
    throw 7;
  } catch (int e) {
    thrown = e;
  }
  EXPECT_EQ(thrown, 7);
  EXPECT_NE(ringText().find("104"), std::string::npos);
}

// ---- plane tiles ---------------------------------------------------------------------------

// A 304 × 304 tile over a 300 × 300 plane: 300 × 300 samples converted and
// scaled, columns and rows 300..303 repeating column and row 299.
TEST(PlaneTile, ReadsTheInsidePartAndRepeatsTheLastColumnAndRow) {
  const int W = 300, H = 300;
  std::vector<short> plane((size_t)W * H);
  // Neighbouring columns differ by 97 and rows by 31, so a read that is one sample off shows up.
  // The values run from -32768 to 5504, which covers both signs.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) plane[(size_t)y * W + x] = (short)((x * 97 + y * 31) % 65536 - 32768);
  GIMG<float> tile(304, 304);
  // The second argument is the row step in bytes, two for each sample.
  kvReadPlaneTile(plane.data(), W * 2, W, H, 0, 0, &tile);
  // Exact comparison holds because a short fits a float without loss and dividing by 32768, a
  // power of two, does not round.
  for (int r = 0; r < 304; ++r)
    for (int c = 0; c < 304; ++c)
      ASSERT_EQ(tile.row(r)[c], (float)plane[(size_t)std::min(r, 299) * W + std::min(c, 299)] / 32768.0f)
          << c << "," << r;
}
