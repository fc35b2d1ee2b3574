// Dynamic-range recovery: the knots, the mapped values of the worked
// example, the cap on the strength, weak strengths, and the band split at
// 20 rows giving the same result as one pass.

#include <gtest/gtest.h>

#include <vector>

#include "kvenhlib/DRRecover.h"

namespace {
// A plane of w × h whose samples run through `values` row by row.
struct Plane {
  GIMG<short> img;
  Plane(int w, int h, const std::vector<short>& values) : img(w, h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.roiRow(y)[x] = values[(size_t)(y * w + x) % values.size()];
  }
  short at(int x, int y) { return img.roiRow(y)[x]; }
};
}  // namespace

TEST(DRRecover, KnotsAndTheWorkedExample) {
  int L[48], V[48];
  DRRecover::knots(1000.f, L, V);
  EXPECT_EQ(L[0], -32768);
  EXPECT_EQ(V[0], -32768);
  EXPECT_EQ(L[47], 32768);
  EXPECT_EQ(L[1], 0);
  EXPECT_EQ(V[1], -1999);  // trunc(−2000 + 0.5) toward zero
  EXPECT_EQ(L[21], 399);   // trunc(0.3992 · 1000 + 0.5)
  EXPECT_EQ(V[21], 0);
  EXPECT_EQ(L[46], 2500);
  EXPECT_EQ(V[46], 2500);
  const std::vector<short> in = {0, 399, 2500, 2501, 32767, 200, -100};
  Plane p(7, 1, in);
  DRRecover dr;
  EXPECT_EQ(dr.proc(p.img, 1000), 0);
  EXPECT_EQ(p.at(0, 0), -1999);
  EXPECT_EQ(p.at(1, 0), 0);
  EXPECT_EQ(p.at(2, 0), 2500);
  EXPECT_EQ(p.at(3, 0), 2501);
  EXPECT_EQ(p.at(4, 0), 32767);
  EXPECT_LT(p.at(5, 0), 0);  // below the 399 level: pushed under 0
  // Below 0: on the segment from (−32768, −32768) to (0, −1999).
  EXPECT_NEAR(p.at(6, 0), -1999 + 100.0 * (-32768 + 1999) / 32768.0, 1.0);
}

TEST(DRRecover, StrengthCapWeakStrengthsAndBands) {
  std::vector<short> ramp;
  for (int v = -500; v < 32000; v += 97) ramp.push_back((short)v);
  DRRecover dr;
  {
    Plane a(50, 6, ramp), b(50, 6, ramp);
    dr.proc(a.img, 20000);
    dr.proc(b.img, 10922);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y));
    EXPECT_NE(a.at(5, 0), ramp[5]);
  }
  for (int s : {0, -5}) {
    Plane a(50, 6, ramp);
    dr.proc(a.img, s);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_EQ(a.at(x, y), ramp[(size_t)(y * 50 + x) % ramp.size()]);
  }
  // 19 rows in one call, 20 rows in four bands of 5: each row alone gives
  // the same values as the whole.
  for (int h : {19, 20, 23}) {
    Plane whole(31, h, ramp);
    dr.proc(whole.img, 1500);
    for (int y = 0; y < h; ++y) {
      std::vector<short> rowValues(whole.img.roiRow(y), whole.img.roiRow(y) + 31);
      Plane row(31, 1, std::vector<short>(31));
      for (int x = 0; x < 31; ++x) row.img.roiRow(0)[x] = ramp[(size_t)(y * 31 + x) % ramp.size()];
      dr.proc(row.img, 1500);
      for (int x = 0; x < 31; ++x) ASSERT_EQ(row.at(x, 0), rowValues[x]) << h << " " << y;
    }
  }
}
