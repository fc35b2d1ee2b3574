// Texture synthesis: the window walk, the candidate choice under a fixed
// srand seed (and its independence from the thread count), the patch error,
// the seams' tie rules and the paste rules of each window kind.

#include "src/TextureSynthesizer.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Planes = std::vector<cv::Mat>;

Planes filled(int n, int w, int h, short v) {
  Planes p;
  for (int k = 0; k < n; ++k) p.push_back(cv::Mat(h, w, CV_16SC1, cv::Scalar(v)));
  return p;
}

Planes noise(int n, int w, int h, uint64_t seed) {
  cv::RNG rng(seed);
  Planes p;
  for (int k = 0; k < n; ++k) {
    cv::Mat m(h, w, CV_16SC1);
    rng.fill(m, cv::RNG::UNIFORM, 0, 32768);
    p.push_back(m);
  }
  return p;
}

Planes clones(const Planes& p) {
  Planes c;
  for (const cv::Mat& m : p) c.push_back(m.clone());
  return c;
}

bool same(const cv::Mat& a, const cv::Mat& b) { return a.size() == b.size() && cv::countNonZero(a != b) == 0; }
bool same(const Planes& a, const Planes& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!same(a[k], b[k])) return false;
  return true;
}

// The candidate positions the synthesizer draws for one window, replayed
// from the C generator: cx, then cy, candidate by candidate, then the draw
// of the choice among k.
struct Draws {
  std::vector<cv::Point> positions;
  int choice;
};
Draws replay(unsigned seed, int n, int ws, int hs, int p, int k) {
  std::srand(seed);
  Draws d;
  for (int i = 0; i < n; ++i) {
    const int cx = std::rand() % (ws - p);
    const int cy = std::rand() % (hs - p);
    d.positions.push_back({cx, cy});
  }
  d.choice = std::rand() % k;
  return d;
}

class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

// ---- windows -------------------------------------------------------------------

TEST(TextureSynthesizerWindows, OriginsStopBeforeTheLastPatchFits) {
  struct Case {
    int extent, patch, overlap;
    std::vector<int> origins;
  };
  const Case cases[] = {
      {1000, 256, 48, {0, 208, 416, 624}},
      {256, 256, 48, {}},
      {100, 256, 48, {}},
      {257, 256, 48, {0}},
      {464, 256, 48, {0}},
      {465, 256, 48, {0, 208}},
  };
  for (const Case& c : cases) EXPECT_EQ(textureWindowOrigins(c.extent, c.patch, c.overlap), c.origins) << c.extent;
}

TEST(TextureSynthesizerWindows, ThousandSquareIsCoveredUpTo880AndKeepsTheRest) {
  const Planes src = noise(3, 300, 290, 11);
  Planes dst = filled(3, 1000, 1000, -1);
  TextureSynthesizer ts(1000, 1000, 256, 48, 4, 0.1f);
  std::srand(3);
  ts.synthesize(src, dst, 3);
  const cv::Rect covered(0, 0, 880, 880);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cv::countNonZero(dst[k](covered) == -1), 0) << "plane " << k;
    cv::Mat untouched = dst[k] == -1;
    untouched(covered).setTo(0);
    EXPECT_EQ(cv::countNonZero(untouched), 1000 * 1000 - 880 * 880) << "plane " << k;
  }
}

TEST(TextureSynthesizerWindows, SideNotAbovePatchLeavesTheImageAndTheGeneratorAlone) {
  const Planes src = noise(3, 300, 300, 5);
  const cv::Size sizes[] = {{256, 1000}, {1000, 256}, {100, 100}, {256, 256}};
  for (const cv::Size& s : sizes) {
    const Planes before = noise(3, s.width, s.height, 9);
    Planes dst = clones(before);
    TextureSynthesizer ts(s.width, s.height, 256, 48, 64, 0.1f);
    std::srand(42);
    ts.synthesize(src, dst, 3);
    const int next = std::rand();
    std::srand(42);
    EXPECT_EQ(next, std::rand()) << s << ": no candidate drawn";
    EXPECT_TRUE(same(dst, before)) << s;
  }
}

TEST(TextureSynthesizerWindows, EdgeSizesFillWithoutFaults) {
  // A source one pixel larger than the patch (every draw is 0), one window
  // exactly, and a side that ends one pixel past a window.
  struct Case {
    cv::Size source, destination;
  };
  const Case cases[] = {{{9, 9}, {9, 9}}, {{9, 30}, {25, 9}}, {{40, 9}, {15, 31}}};
  for (const Case& c : cases) {
    const Planes src = noise(3, c.source.width, c.source.height, 2);
    Planes dst = filled(3, c.destination.width, c.destination.height, 7);
    TextureSynthesizer ts(c.destination.width, c.destination.height, 8, 2, 5, 0.1f);
    ASSERT_NO_THROW(ts.synthesize(src, dst, 3)) << c.source << " -> " << c.destination;
    EXPECT_NE(dst[0].at<short>(0, 0), 7);
    EXPECT_EQ(dst[0].at<short>(c.destination.height - 1, c.destination.width - 1), 7);
  }
}

TEST(TextureSynthesizerWindows, RefusesSourcesAndPlanesItCannotDrawFrom) {
  struct Case {
    const char* name;
    Planes source, destination;
    int planes;
    std::string text;
  };
  const std::string small = "TextureSynthesizer::synthesize - source not larger than the patch";
  Planes eightBit = filled(3, 300, 300, 0);
  for (cv::Mat& m : eightBit) m.convertTo(m, CV_8U);
  const Case cases[] = {
      {"256 x 1000", filled(3, 256, 1000, 0), filled(3, 300, 300, 0), 3, small},
      {"1000 x 256", filled(3, 1000, 256, 0), filled(3, 300, 300, 0), 3, small},
      {"one source plane", filled(1, 300, 300, 0), filled(3, 300, 300, 0), 3,
       "TextureSynthesizer::synthesize - source planes"},
      {"8-bit source", eightBit, filled(3, 300, 300, 0), 3, "TextureSynthesizer::synthesize - source planes"},
      {"destination too small", filled(3, 300, 300, 0), filled(3, 299, 300, 0), 3,
       "TextureSynthesizer::synthesize - destination smaller than the output size"},
  };
  for (const Case& c : cases) {
    TextureSynthesizer ts(300, 300, 256, 48, 4, 0.1f);
    Planes dst = clones(c.destination);
    try {
      ts.synthesize(c.source, dst, c.planes);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const char* text) {
      EXPECT_EQ(std::string(text), c.text) << c.name;
    }
  }
}

TEST(TextureSynthesizerWindows, RefusesSettingsThatNeverAdvance) {
  const int bad[][3] = {{8, 8, 4}, {8, 9, 4}, {8, 0, 4}, {8, 2, 0}};
  for (const auto& b : bad) EXPECT_THROW(TextureSynthesizer(20, 20, b[0], b[1], b[2], 0.1f), const char*);
  TextureSynthesizer ok(20, 20, 8, 7, 1, 0.f);
  EXPECT_EQ(ok.mask().size(), cv::Size(20, 20));
  EXPECT_EQ(cv::countNonZero(ok.mask()), 0);
}

// ---- the choice -----------------------------------------------------------------

// One window at (0, 0): it is copied whole, so the output shows the chosen
// candidate's source window.
const int kP = 8, kO = 2, kN = 8;

TEST(TextureSynthesizerChoice, ToleranceZeroTakesTheSmallestError) {
  const Planes src = noise(3, 40, 36, 21);
  const unsigned seed = 1234;
  const Draws d = replay(seed, kN, 40, 36, kP, 1);
  const cv::Rect best(d.positions[5], cv::Size(kP, kP));
  Planes dst = filled(3, kP + 1, kP + 1, 0);
  for (int k = 0; k < 3; ++k) {
    cv::Mat w = dst[k](cv::Rect(0, 0, kP, kP));
    src[k](best).copyTo(w);
    w += 1;  // close to candidate 5, equal to none
  }
  TextureSynthesizer ts(kP + 1, kP + 1, kP, kO, kN, 0.f);
  std::srand(seed);
  ts.synthesize(src, dst, 3);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(dst[k](cv::Rect(0, 0, kP, kP)), src[k](best))) << k;
}

TEST(TextureSynthesizerChoice, EqualErrorsTakeTheFirstCandidateDrawn) {
  // Every window of a pattern with period kP in both directions holds the
  // same values, so every candidate has the same error against a flat
  // destination, while the window's content still tells where it came from.
  Planes src = filled(3, 45, 41, 0);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 41; ++y)
      for (int x = 0; x < 45; ++x) src[k].at<short>(y, x) = (short)(100 * k + (x % kP) + kP * (y % kP));
  // A seed whose draw among the kN equals is not 0, with a first candidate
  // that differs from the one that draw would name.
  unsigned seed = 1;
  Draws d = replay(seed, kN, 45, 41, kP, kN);
  while (d.choice == 0 || d.positions[0].x % kP == d.positions[d.choice].x % kP ||
         d.positions[0].y % kP == d.positions[d.choice].y % kP)
    d = replay(++seed, kN, 45, 41, kP, kN);
  Planes dst = filled(3, kP + 1, kP + 1, 5000);
  TextureSynthesizer ts(kP + 1, kP + 1, kP, kO, kN, 0.5f);
  std::srand(seed);
  ts.synthesize(src, dst, 3);
  const cv::Rect first(d.positions[0], cv::Size(kP, kP));
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(dst[k](cv::Rect(0, 0, kP, kP)), src[k](first))) << k;
}

TEST(TextureSynthesizerChoice, SameResultWithOneAndEightThreads) {
  const Planes src = noise(3, 50, 47, 8);
  const Planes start = noise(3, 61, 58, 9);
  Planes one = clones(start), eight = clones(start);
  int nextOne, nextEight;
  {
    ThreadCount t(1);
    TextureSynthesizer ts(61, 58, 10, 3, 16, 0.3f);
    std::srand(77);
    ts.synthesize(src, one, 3);
    nextOne = std::rand();
  }
  {
    ThreadCount t(8);
    TextureSynthesizer ts(61, 58, 10, 3, 16, 0.3f);
    std::srand(77);
    ts.synthesize(src, eight, 3);
    nextEight = std::rand();
  }
  EXPECT_TRUE(same(one, eight));
  EXPECT_EQ(nextOne, nextEight);
  EXPECT_FALSE(same(one, start));
}

// ---- patch error ------------------------------------------------------------------

TEST(TextureSynthesizerError, SumsThePlanesNormsOverUnmaskedPixels) {
  // Window 2 x 1 at source (1, 0) and destination (0, 1): plane 0 differs
  // by (3, 4), plane 1 by (0, 6): 5 + 6, not the joint norm sqrt(61).
  Planes src = filled(2, 4, 3, 10), dst = filled(2, 3, 3, 10);
  src[0].at<short>(0, 1) = 13;
  src[0].at<short>(0, 2) = 6;
  src[1].at<short>(0, 2) = 16;
  TextureSynthesizer ts(3, 3, 2, 1, 1, 0.f);
  const cv::Rect sr(1, 0, 2, 1), dr(0, 1, 2, 1);
  EXPECT_FLOAT_EQ(ts.patchError(src, dst, sr, dr, 2), 11.f);
  EXPECT_FLOAT_EQ(ts.patchError(src, dst, sr, dr, 1), 5.f);
  // A set mask pixel at the destination position drops that pixel.
  ts.mask().at<uchar>(1, 1) = 1;
  EXPECT_FLOAT_EQ(ts.patchError(src, dst, sr, dr, 2), 3.f);
  ts.mask().at<uchar>(1, 0) = 255;
  EXPECT_FLOAT_EQ(ts.patchError(src, dst, sr, dr, 2), 0.f);
  EXPECT_THROW(ts.patchError(src, dst, cv::Rect(3, 0, 2, 1), dr, 2), const char*);
}

// ---- seams -------------------------------------------------------------------------

// A strip of errors as a single plane against zeros; the top seam sees the
// transposed strip.
struct SeamCase {
  const char* name;
  std::vector<std::vector<short>> errors;  // rows of the left strip
  std::vector<int> seam;
};

TEST(TextureSynthesizerSeams, TieRulesInBothOrientations) {
  const SeamCase cases[] = {
      {"last row takes the first minimum", {{0, 0, 0}, {0, 0, 0}, {1, 5, 1}}, {0, 0, 0}},
      {"c - 1 on a tie of both sides", {{1, 9, 1}, {9, 0, 9}, {9, 0, 9}}, {0, 1, 1}},
      {"an equal neighbour is no move", {{5, 5, 5}, {5, 0, 5}, {5, 0, 5}}, {1, 1, 1}},
      {"the smaller of the two sides", {{7, 9, 2}, {9, 9, 9}, {9, 0, 9}}, {2, 1, 1}},
      {"only the existing neighbour at the edge", {{0, 9, 9}, {9, 9, 9}, {9, 9, 0}}, {0, 1, 2}},
      {"one column", {{4}, {1}, {3}}, {0, 0, 0}},
  };
  for (const SeamCase& c : cases) {
    const int rows = (int)c.errors.size(), cols = (int)c.errors[0].size();
    Planes left = filled(1, cols, rows, 0), top = filled(1, rows, cols, 0);
    for (int r = 0; r < rows; ++r)
      for (int col = 0; col < cols; ++col) {
        left[0].at<short>(r, col) = c.errors[r][col];
        top[0].at<short>(col, r) = c.errors[r][col];
      }
    const Planes zerosLeft = filled(1, cols, rows, 0), zerosTop = filled(1, rows, cols, 0);
    TextureSynthesizer ts(8, 8, 4, 3, 1, 0.f);
    EXPECT_EQ(ts.leftSeam(left, zerosLeft, cv::Rect(0, 0, cols, rows), cv::Rect(0, 0, cols, rows), 1), c.seam)
        << c.name;
    EXPECT_EQ(ts.topSeam(top, zerosTop, cv::Rect(0, 0, rows, cols), cv::Rect(0, 0, rows, cols), 1), c.seam)
        << c.name;
  }
}

TEST(TextureSynthesizerSeams, PixelErrorIsTheNormOverPlanes) {
  // Second row: column 0 differs by (3, 4) -> 5, column 1 by (0, 6) -> 6;
  // a sum of absolute differences would prefer column 1.
  Planes src = filled(2, 3, 2, 0);
  src[0].at<short>(1, 0) = 3;
  src[1].at<short>(1, 0) = 4;
  src[1].at<short>(1, 1) = 6;
  src[0].at<short>(1, 2) = 9;
  src[1].at<short>(1, 2) = 9;
  const Planes dst = filled(2, 3, 2, 0);
  TextureSynthesizer ts(8, 8, 4, 3, 1, 0.f);
  EXPECT_EQ(ts.leftSeam(src, dst, cv::Rect(0, 0, 3, 2), cv::Rect(0, 0, 3, 2), 2), (std::vector<int>{0, 0}));
}

// ---- paste ---------------------------------------------------------------------------

// Window 4 x 4 with top seam T[c] = {1, 2, 0, 1} and left seam L[r] = {2, 0,
// 1, 2}; source 10, destination 4. 'S' copied, 'D' kept, 'A' the average 7.
TEST(TextureSynthesizerPaste, RulesOfEachWindowKind) {
  struct Case {
    const char* name;
    cv::Point origin;
    const char* grid;  // rows of the window
  };
  const Case cases[] = {
      {"first window", {0, 0}, "SSSS" "SSSS" "SSSS" "SSSS"},
      {"inner window", {4, 4}, "DDAD" "ADSD" "DASS" "DDDS"},
      {"first row", {4, 0}, "SSSS" "SSSS" "DSSS" "DDDS"},
      {"first column", {0, 4}, "SSSD" "SDSD" "SSSS" "SSSS"},
  };
  const std::vector<int> T{1, 2, 0, 1}, L{2, 0, 1, 2};
  for (const Case& c : cases) {
    const Planes src = filled(2, 9, 9, 10);
    Planes dst = filled(2, 12, 12, 4);
    pastePatchWithSeams(dst, src, cv::Rect(2, 3, 4, 4), cv::Rect(c.origin, cv::Size(4, 4)), T, L, 2);
    for (int k = 0; k < 2; ++k) {
      Planes expected = filled(1, 12, 12, 4);
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) {
          const char g = c.grid[r * 4 + col];
          expected[0].at<short>(c.origin.y + r, c.origin.x + col) = g == 'S' ? 10 : g == 'A' ? 7 : 4;
        }
      EXPECT_TRUE(same(dst[k], expected[0])) << c.name << ", plane " << k << "\n" << dst[k];
    }
  }
}

TEST(TextureSynthesizerPaste, CrossingPixelAveragesTowardZero) {
  struct Case {
    short source, destination, crossing;
  };
  const Case cases[] = {{4, 3, 3}, {3, 4, 3}, {10, 4, 7}, {32767, 32766, 32766}};
  const std::vector<int> T{1, 1, 1}, L{1, 1, 1};
  for (const Case& c : cases) {
    const Planes src = filled(1, 3, 3, c.source);
    Planes dst = filled(1, 6, 6, c.destination);
    pastePatchWithSeams(dst, src, cv::Rect(0, 0, 3, 3), cv::Rect(2, 2, 3, 3), T, L, 1);
    EXPECT_EQ(dst[0].at<short>(3, 3), c.crossing) << c.source << " over " << c.destination;
    EXPECT_EQ(dst[0].at<short>(4, 4), c.source);
    EXPECT_EQ(dst[0].at<short>(2, 4), c.destination);
  }
}

}  // namespace
