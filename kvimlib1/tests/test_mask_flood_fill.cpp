// Flood fill of the alpha map: which area a fill relabels, the rectangle it
// reports, and the failures that leave the map as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvimlibMask.h"
#include "platform/ipp_core.h"

namespace {

// A map drawn as text: '#' keep (255), 'x' cut (1), '.' undecided (126),
// digits partial levels 70 + digit, 'o' a computed 200.
struct Map {
  int w, h, step;
  std::vector<unsigned char> px;
  Map(std::initializer_list<const char*> rows, int pad = 0)
      : w((int)std::string(*rows.begin()).size()), h((int)rows.size()), step(w + pad), px((size_t)step * h, 99) {
    int y = 0;
    for (const char* r : rows) {
      for (int x = 0; x < w; ++x) {
        const char c = r[x];
        at(x, y) = c == '#' ? 255 : c == 'x' ? 1 : c == '.' ? 126 : c == 'o' ? 200 : (unsigned char)(70 + c - '0');
      }
      ++y;
    }
  }
  unsigned char& at(int x, int y) { return px[(size_t)y * step + x]; }
  int fill(int x, int y, unsigned char mode, int area[4], bool zeroStep = false) {
    return kvFloodFillAlpha(px.data(), zeroStep ? 0 : step, w, h, x, y, 0, 0, mode, 0, area);
  }
};

std::vector<int> areaOf(const int a[4]) { return {a[0], a[1], a[2], a[3]}; }

TEST(FloodFillAlpha, ACutFillStopsAtAKeepLineAndReportsItsSide) {
  Map m({"...#....", "...#....", "...#....", "...#...."});
  const Map before = m;
  int area[4] = {9, 9, 9, 9};
  ASSERT_EQ(m.fill(1, 2, 0, area, true), 1);
  EXPECT_EQ(areaOf(area), (std::vector<int>{0, 0, 3, 4}));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(m.at(x, y), x < 3 ? 1 : before.px[y * 8 + x]) << x << "," << y;
}

TEST(FloodFillAlpha, AChainTouchingAtCornersIsOneArea) {
  Map m({".###", "#.##", "##.#", "###."});
  int area[4];
  ASSERT_EQ(m.fill(0, 0, 0, area), 1);
  EXPECT_EQ(areaOf(area), (std::vector<int>{0, 0, 4, 4}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.at(i, i), 1) << i;
  EXPECT_EQ(m.at(1, 0), 255);
}

TEST(FloodFillAlpha, AKeepFillOnAKeepPixelChangesNothing) {
  Map m({"..#", "x##"});
  const Map before = m;
  int area[4] = {7, 7, 7, 7};
  EXPECT_EQ(m.fill(2, 1, 1, area), 1);
  EXPECT_EQ(areaOf(area), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(m.px, before.px);
}

TEST(FloodFillAlpha, AnUndecidedFillCrossesLevelsAndComputedValuesAndReportsTheWholeMap) {
  // From a partial level 77: the connected non-keep, non-cut area becomes
  // 126; the pocket behind the cut wall and the constraints stay.
  Map m({"######", "#7o3.#", "#.5xx#", "#..x9#", "######"}, 3);
  const Map before = m;
  int area[4];
  ASSERT_EQ(m.fill(1, 1, 2, area), 1);
  EXPECT_EQ(areaOf(area), (std::vector<int>{0, 0, 6, 5}));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool pocket = x == 4 && y == 3;
      const unsigned char in = before.px[y * 9 + x];
      const bool hard = in == 255 || in == 1;
      EXPECT_EQ(m.at(x, y), hard || pocket ? in : 126) << x << "," << y;
    }
  // The row padding is never touched.
  for (int y = 0; y < 5; ++y)
    for (int x = 6; x < 9; ++x) EXPECT_EQ(m.at(x, y), 99);

  // A keep fill from the pocket relabels the pocket only.
  ASSERT_EQ(m.fill(4, 3, 1, area), 1);
  EXPECT_EQ(areaOf(area), (std::vector<int>{4, 3, 1, 1}));
  EXPECT_EQ(m.at(4, 3), 255);
  EXPECT_EQ(m.at(1, 1), 126);
}

TEST(FloodFillAlpha, OtherModesChangeNoPixelButReportTheArea) {
  Map m({"..#", "..#"});
  const Map before = m;
  int area[4];
  EXPECT_EQ(m.fill(0, 0, 7, area), 1);
  EXPECT_EQ(areaOf(area), (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(m.px, before.px);
}

TEST(FloodFillAlpha, ASeedOutsideTheMapIsRefused) {
  const int seeds[][2] = {{8, 0}, {0, 4}, {-1, 0}, {0, -1}};
  for (auto& s : seeds) {
    Map m({"........", "........", "........", "........"});
    int area[4] = {5, 5, 5, 5};
    EXPECT_EQ(m.fill(s[0], s[1], 0, area), -3) << s[0] << "," << s[1];
    EXPECT_EQ(areaOf(area), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(m.at(0, 0), 126);
  }
  int area[4];
  EXPECT_EQ(kvFloodFillAlpha(nullptr, 0, 4, 4, 0, 0, 0, 0, 0, 0, area), -3);
}

TEST(FloodFillAlpha, MemoryThatCannotBeHadLeavesTheMapAsItWas) {
  // The class image (both of its allocations), then the fill's work buffer.
  const int fails[][2] = {{2, 0}, {1, 1}};
  for (auto& f : fails) {
    Map m({"...#", "...#"});
    const Map before = m;
    int area[4] = {5, 5, 5, 5};
    kvPlatformFailNextAllocs(f[0], f[1]);
    EXPECT_EQ(m.fill(0, 0, 0, area), -1) << f[1];
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(areaOf(area), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(m.px, before.px);
  }
}

}  // namespace
