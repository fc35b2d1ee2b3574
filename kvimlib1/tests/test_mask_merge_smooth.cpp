// The feathered merge of an alpha rectangle and the alpha smoothing.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mask_blocks_fixture.h"
#include "src/mask_if_alpha.h"

namespace {

std::vector<unsigned char> noise(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v((size_t)n);
  for (auto& p : v) p = (unsigned char)(rng() % 256);
  return v;
}

TEST(MergeAlphaRect, TheFeatherRampsFromTheEdgesInwards) {
  constexpr int W = 30, H = 10;
  // Source 255 over target 0 leaves the feather mask in the target.
  std::vector<unsigned char> source(W * H, 255), target(W * H, 0);
  ASSERT_EQ(kvMergeAlphaRect(source.data(), W, target.data(), W, W, H, 8), 1);
  // Ramps of 4 rows ((10 − 2) / 2) and 8 columns; the middle column carries
  // the row ramp alone.
  const int rows[H] = {51, 102, 153, 204, 255, 255, 204, 153, 102, 51};
  for (int y = 0; y < H; ++y) EXPECT_EQ(target[y * W + 15], rows[y]) << y;
  // Columns: value · ((i + 1)·256 / 9) >> 8; the corner carries both ramps.
  for (int i = 0; i < 8; ++i) {
    const int f = ((i + 1) * 256) / 9;
    EXPECT_EQ(target[5 * W + i], (255 * f) >> 8) << i;
    EXPECT_EQ(target[5 * W + W - 1 - i], (255 * f) >> 8) << i;
  }
  EXPECT_EQ(target[0], (51 * 28) >> 8);

  // Feather 0 copies the source; equal source and target stay as they are.
  const std::vector<unsigned char> a = noise(W * H, 1), b = noise(W * H, 2);
  std::vector<unsigned char> t = b;
  ASSERT_EQ(kvMergeAlphaRect(a.data(), W, t.data(), W, W, H, 0), 1);
  EXPECT_EQ(t, a);
  t = a;
  ASSERT_EQ(kvMergeAlphaRect(a.data(), W, t.data(), W, W, H, 5), 1);
  EXPECT_EQ(t, a);
}

TEST(MergeAlphaRect, ABlendRoundsToNearest) {
  // Feather 1: M = 127 on the outer rows and columns (away from the corners).
  std::vector<unsigned char> source(12 * 12, 200), target(12 * 12, 100);
  ASSERT_EQ(kvMergeAlphaRect(source.data(), 12, target.data(), 12, 12, 12, 1), 1);
  EXPECT_EQ(target[0 * 12 + 6], 150);  // M = 127: (127·200 + 128·100) / 255 = 149.8
  EXPECT_EQ(target[6 * 12 + 6], 200);
}

TEST(MergeAlphaRect, RectanglesTooSmallForTheRampsStayAsTheyAre) {
  const std::vector<unsigned char> source = noise(2 * 2, 3), target = noise(2 * 2, 4);
  std::vector<unsigned char> t = target;
  EXPECT_EQ(kvMergeAlphaRect(source.data(), 2, t.data(), 2, 2, 2, 1), 1);
  EXPECT_EQ(t, target);
  EXPECT_EQ(kvMergeAlphaRect(nullptr, 2, t.data(), 2, 2, 2, 1), 1);
  EXPECT_EQ(t, target);
}

TEST(SmoothAlphaMap, FiltersTheInteriorAndKeepsTheFrame) {
  constexpr int N = 24;
  for (int mode : {0, 1}) {
    const int frame = mode == 0 ? 3 : 4;
    const std::vector<unsigned char> in = noise(N * N, 5);
    std::vector<unsigned char> map = in;
    ASSERT_EQ(smoothAlphaMap(map.data(), N, N, N, mode), 1);
    int changed = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const bool inFrame = x < frame || y < frame || x >= N - frame || y >= N - frame;
        if (inFrame)
          EXPECT_EQ(map[y * N + x], in[y * N + x]) << mode << ": " << x << "," << y;
        else
          changed += map[y * N + x] != in[y * N + x];
      }
    EXPECT_GT(changed, (N - 2 * frame) * (N - 2 * frame) / 2) << mode;
  }
  // An impulse on a flat map is taken out by the median: flat again.
  std::vector<unsigned char> flat(N * N, 90);
  flat[12 * N + 12] = 250;
  ASSERT_EQ(smoothAlphaMap(flat.data(), N, N, N, 0), 1);
  EXPECT_EQ(flat, std::vector<unsigned char>(N * N, 90));
}

TEST(SmoothAlphaMap, OtherModesAndSmallBuffersStayAsTheyAre) {
  struct Case {
    int size, mode;
  } cases[] = {{24, 2}, {24, -1}, {6, 0}, {6, 1}, {8, 1}};
  for (const Case& c : cases) {
    const std::vector<unsigned char> in = noise(c.size * c.size, 6);
    std::vector<unsigned char> map = in;
    EXPECT_EQ(smoothAlphaMap(map.data(), c.size, c.size, c.size, c.mode), 1);
    EXPECT_EQ(map, in) << c.size << " mode " << c.mode;
  }
  // Seven pixels are enough for mode 0.
  std::vector<unsigned char> seven(7 * 7, 10);
  seven[3 * 7 + 3] = 200;
  seven[3 * 7 + 2] = 200;
  seven[3 * 7 + 4] = 200;
  ASSERT_EQ(smoothAlphaMap(seven.data(), 7, 7, 7, 0), 1);
  EXPECT_NE(seven[3 * 7 + 3], 200);
  EXPECT_EQ(smoothAlphaMap(nullptr, 7, 7, 7, 0), 1);
}

TEST(MergeAndSmooth, WorkImagesThatCannotBeHadThrow102) {
  std::vector<unsigned char> a(16 * 16, 9), b(16 * 16, 3);
  EXPECT_EQ(mask_test::thrownWithFailedAllocs(2, 0, [&] { kvMergeAlphaRect(a.data(), 16, b.data(), 16, 16, 16, 2); }),
            102);
  EXPECT_EQ(b, std::vector<unsigned char>(16 * 16, 3));
  EXPECT_EQ(mask_test::thrownWithFailedAllocs(2, 0, [&] { smoothAlphaMap(a.data(), 16, 16, 16, 1); }), 102);
  EXPECT_EQ(a, std::vector<unsigned char>(16 * 16, 9));
}

}  // namespace
