// Guided 2x up-samplers: weight tables, the three phases against their
// formula, coverage of the high map, weights at edges, counts and refusals,
// and a photograph's matte brought back to full size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kvmasklib/CUpsample2X.h"
#include "mask_blocks_fixture.h"

namespace {

using mask_test::fill;
using mask_test::fillRandom;
using mask_test::pixels;

// ---- weight tables ---------------------------------------------------------------

struct TableCase {
  float sigma;
  std::vector<int> firstTen;
  int firstOne;  // first d with T[d] = 1
  int at18;
};

TEST(UpsampleWeights, EightBitTablesStartAndEndAsListed) {
  const TableCase cases[] = {
      {9.0f, {255, 241, 228, 215, 204, 193, 182, 172, 163, 154}, 88, 93},
      {10.0f, {255, 242, 230, 219, 208, 198, 188, 179, 170, 162}, 97, 103},
  };
  for (const TableCase& c : cases) {
    unsigned char t[256];
    kvUpsampleWeightTable8u(c.sigma, t);
    for (int d = 0; d < 10; ++d) EXPECT_EQ(t[d], c.firstTen[d]) << "sigma " << c.sigma << " d " << d;
    EXPECT_EQ(t[18], c.at18);
    EXPECT_GT(t[c.firstOne - 1], 1);
    for (int d = c.firstOne; d < 256; ++d) ASSERT_EQ(t[d], 1) << "sigma " << c.sigma << " d " << d;
  }
}

TEST(UpsampleWeights, SixteenBitTablesStartAndEndAsListed) {
  const TableCase cases[] = {
      {9.0f, {65535, 61993, 58643, 55474, 52476, 49640, 46957, 44420, 42019, 39748}, 188, 24108},
      {10.0f, {65535, 62338, 59298, 56406, 53655, 51038, 48549, 46181, 43929, 41786}, 208, 26644},
  };
  for (const TableCase& c : cases) {
    const std::vector<unsigned short> t = kvUpsampleWeightTable16u(c.sigma);
    ASSERT_EQ(t.size(), 65537u);
    for (int d = 0; d < 10; ++d) EXPECT_EQ(t[d], c.firstTen[d]) << "sigma " << c.sigma << " d " << d;
    EXPECT_EQ(t[18], c.at18);
    EXPECT_GT(t[c.firstOne - 1], 1);
    for (int d = c.firstOne; d < 65537; ++d) ASSERT_EQ(t[d], 1) << "sigma " << c.sigma << " d " << d;
  }
}

TEST(UpsampleWeights, FloatNodesLieOnTheExponential) {
  for (float sigma : {9.0f, 10.0f, 2.5f}) {
    float levels[kUpsampleWeightKnots], values[kUpsampleWeightKnots];
    kvUpsampleWeightNodes32f(sigma, levels, values);
    for (int k = 0; k < kUpsampleWeightKnots - 1; ++k) {
      EXPECT_NEAR(levels[k], 2.0 * sigma * std::pow(0.4 * k, 1.75), 1e-4 * (1 + levels[k])) << k;
      EXPECT_NEAR(values[k], std::exp(-levels[k] / (2.0 * sigma)), 1e-6 * values[k]) << k;
      if (k > 0) {
        EXPECT_GT(levels[k], levels[k - 1]);
      }
    }
    EXPECT_EQ(levels[12], 131072.0f);
    EXPECT_EQ(values[12], 1.7371918e-12f);
  }
}

// ---- the formula, position by position ---------------------------------------------

// Image sets of one call: guide channels and a high map W × H, a low map.
template <typename T>
struct Case {
  std::vector<GIMG<T>*> guides;
  GIMG<T> low, high;
  Case(int W, int H, int lowW, int lowH, int guideCount) : low(lowW, lowH), high(W, H) {
    for (int c = 0; c < guideCount; ++c) guides.push_back(new GIMG<T>(W, H));
  }
  ~Case() {
    for (GIMG<T>* g : guides) delete g;
  }
  int run(float sigma, int mapCount = 1) {
    const GIMG<T>* lows[1] = {&low};
    GIMG<T>* highs[1] = {&high};
    return CUpSampleKV2X(lows, highs, mapCount, guides.data(), (int)guides.size(), sigma);
  }
};

// Round to nearest (halves to even) and saturate, as the up-sampler stores.
template <typename T>
T storeRounded(float v) {
  const double r = std::nearbyint(v);
  const double hi = sizeof(T) == 1 ? 255.0 : 65535.0;
  return (T)(r < 0 ? 0 : (r > hi ? hi : r));
}

// The high map the up-sampler must leave: every placed position by the
// formula round((Σ_k T[d_k]·v_k) · (1/Σ_k T[d_k])) with single-precision sums
// in the neighbour order, phase samples of the guide at their positions
// (clamped at the far edges); the in-between positions of row 0 and column 0
// take the phase-1 result beside them, and everything right of column
// lastCol and below row lastRow the nearest value of that block.
template <typename T>
std::vector<T> expectedHighMap(Case<T>& cs, const std::vector<unsigned>& table, unsigned cap, int lastRow,
                               int lastCol) {
  const int W = cs.high.width, H = cs.high.height;
  const int w = std::min(W / 2, cs.low.width), h = std::min(H / 2, cs.low.height);
  auto guideAt = [&](int c, int row, int col) {
    return (int)cs.guides[c]->row(std::min(row, H - 1))[std::min(col, W - 1)];
  };
  // A neighbour or target: guide position (row, column) and value.
  struct Tap {
    int row, col;
    T value;
  };
  auto blend = [&](int trow, int tcol, const Tap(&taps)[4]) {
    float N = 0, S = 0;
    for (const Tap& t : taps) {
      unsigned d = 0;
      for (size_t c = 0; c < cs.guides.size(); ++c)
        d += (unsigned)std::abs(guideAt(c, trow, tcol) - guideAt(c, t.row, t.col));
      const unsigned wt = table[std::min(d, cap)];
      N += (float)wt * (float)t.value;
      S += (float)wt;
    }
    const float F = 1.0f / S;
    return storeRounded<T>(N * F);
  };
  auto low = [&](int r, int q) { return cs.low.row(r)[q]; };
  std::vector<T> R((size_t)w * h, T(0));
  auto res = [&](int r, int q) { return R[(size_t)r * w + q]; };
  for (int r = 0; r + 1 < h; ++r)
    for (int q = 0; q + 1 < w; ++q)
      R[(size_t)r * w + q] = blend(2 * r + 1, 2 * q + 1,
                                   {{2 * r, 2 * q, low(r, q)},
                                    {2 * r + 2, 2 * q, low(r + 1, q)},
                                    {2 * r, 2 * q + 2, low(r, q + 1)},
                                    {2 * r + 2, 2 * q + 2, low(r + 1, q + 1)}});
  auto block = [&](int r, int c) -> T {
    if (r % 2 == 0 && c % 2 == 0) return low(r / 2, c / 2);
    if (r % 2 == 1 && c % 2 == 1) return res(r / 2, c / 2);
    if (r % 2 == 0) {  // between two samples of a row
      const int rr = (r - 2) / 2, q = c / 2;
      return blend(r, c,
                   {{r, c - 1, low(rr + 1, q)},
                    {r, c + 1, low(rr + 1, q + 1)},
                    {r - 1, c, res(rr, q)},
                    {r + 1, c, res(rr + 1, q)}});
    }
    const int rr = r / 2, q = (c - 2) / 2;  // between two samples of a column
    return blend(r, c,
                 {{r - 1, c, low(rr, q + 1)},
                  {r + 1, c, low(rr + 1, q + 1)},
                  {r, c - 1, res(rr, q)},
                  {r, c + 1, res(rr, q + 1)}});
  };
  std::vector<T> out((size_t)W * H);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      int br = std::min(r, lastRow), bc = std::min(c, lastCol);
      if (br == 0 && bc % 2 == 1) br = 1;  // the phase-1 result below
      if (bc == 0 && br % 2 == 1) bc = 1;  // the phase-1 result right of it
      out[(size_t)r * W + c] = block(br, bc);
    }
  return out;
}

struct CoverageCase {
  int W, H, lowW, lowH, lastRow, lastCol;
};

// The rewritten block of each size: rows 0 … 2h − 4 and columns 0 … 2w − 4;
// only (0, 0) and (1, 1) for a 2 × 2 low map; one more row and column (by
// phases 1 to 3) when half the high map's side is 2w − 2.
const CoverageCase kCoverageCases[] = {
    {8, 8, 4, 4, 4, 4},  {9, 9, 5, 5, 4, 4},   {4, 4, 2, 2, 1, 1},
    {12, 9, 6, 4, 4, 8}, {12, 12, 4, 4, 5, 5}, {41, 30, 20, 15, 26, 36},
};

template <typename T, typename TableFor>
void checkAgainstFormula(TableFor tableFor, unsigned cap, int guideHi, int valueHi) {
  for (const CoverageCase& k : kCoverageCases)
    for (float sigma : {9.0f, 10.0f}) {
      SCOPED_TRACE(testing::Message() << k.W << "x" << k.H << " from " << k.lowW << "x" << k.lowH << " sigma "
                                      << sigma);
      Case<T> cs(k.W, k.H, k.lowW, k.lowH, 3);
      for (int c = 0; c < 3; ++c) fillRandom(*cs.guides[c], 11 + c, 0, guideHi);
      fillRandom(cs.low, 5, 0, valueHi);
      fill(cs.high, [](int, int) { return 7; });
      const std::vector<T> want = expectedHighMap<T>(cs, tableFor(sigma), cap, k.lastRow, k.lastCol);
      ASSERT_EQ(cs.run(sigma), 1);
      const std::vector<T> got = pixels(cs.high);
      for (int r = 0; r < k.H; ++r)
        for (int c = 0; c < k.W; ++c)
          ASSERT_EQ(got[(size_t)r * k.W + c], want[(size_t)r * k.W + c]) << "at (" << r << ", " << c << ")";
      // A second run, on one thread, gives the same samples.
      fill(cs.high, [](int, int) { return 9; });
      mask_test::withThreads(1, [&] { cs.run(sigma); });
      EXPECT_EQ(pixels(cs.high), got);
    }
}

TEST(Upsample8u, MatchesTheFormulaAndReplicatesThePositionsNoPhaseWrites) {
  auto tableFor = [](float sigma) {
    unsigned char t[256];
    kvUpsampleWeightTable8u(sigma, t);
    return std::vector<unsigned>(t, t + 256);
  };
  checkAgainstFormula<unsigned char>(tableFor, 255, 40, 255);
}

TEST(Upsample16u, MatchesTheFormulaInNeighbourOrderAndReplicatesThePositionsNoPhaseWrites) {
  auto tableFor = [](float sigma) {
    const std::vector<unsigned short> t = kvUpsampleWeightTable16u(sigma);
    return std::vector<unsigned>(t.begin(), t.end());
  };
  checkAgainstFormula<unsigned short>(tableFor, 65535, 90, 65535);
}

// ---- weights on simple guides ------------------------------------------------------

// Low map 2 × 2 of a, b (below a), c (right of a), d into a 4 × 4 high map:
// the centre (1, 1) is the weighted mean of the four.
template <typename T>
T centreOf(int guideCount, T a, T b, T c, T d, T guideValue = T(0)) {
  Case<T> cs(4, 4, 2, 2, guideCount);
  for (GIMG<T>* g : cs.guides) fill(*g, [&](int, int) { return guideValue; });
  cs.low.row(0)[0] = a;
  cs.low.row(1)[0] = b;
  cs.low.row(0)[1] = c;
  cs.low.row(1)[1] = d;
  EXPECT_EQ(cs.run(9.0f), 1);
  return cs.high.row(1)[1];
}

TEST(Upsample, UniformGuideGivesTheRoundedPlainMean) {
  EXPECT_EQ(centreOf<unsigned char>(3, 10, 20, 30, 40, 77), 25);
  EXPECT_EQ(centreOf<unsigned char>(0, 10, 20, 30, 40), 25);  // no guide: every weight 255
  EXPECT_EQ(centreOf<unsigned char>(1, 10, 20, 30, 41), 25);  // 25.25
  EXPECT_EQ(centreOf<unsigned char>(1, 10, 20, 30, 43), 26);  // 25.75: rounded, not truncated
  EXPECT_EQ(centreOf<unsigned short>(3, 1000, 2000, 3000, 4000, 500), 2500);
  EXPECT_EQ(centreOf<unsigned short>(1, 1000, 2000, 3000, 4000), 2500);
  EXPECT_FLOAT_EQ(centreOf<float>(3, 10.f, 20.f, 30.f, 41.f, 0.5f), 25.25f);  // not rounded
}

// A guide whose columns from `edge` on differ from those left of it, and a
// low map whose samples follow the same edge: every position keeps the value
// of its own side, even where one neighbour is across the edge. The guide
// step is large enough that a sum of three channel differences wrapping
// instead of saturating would weigh the far side heavily.
template <typename T>
void checkStepEdge(T guideLeft, T guideRight, T valueLeft, T valueRight, double tolerance) {
  const int W = 16, H = 12, edge = 7;
  Case<T> cs(W, H, W / 2, H / 2, 3);
  for (GIMG<T>* g : cs.guides) fill(*g, [&](int, int q) { return q < edge ? guideLeft : guideRight; });
  fill(cs.low, [&](int, int q) { return 2 * q < edge ? valueLeft : valueRight; });
  ASSERT_EQ(cs.run(9.0f), 1);
  for (int r = 0; r < H; ++r)
    for (int q = 0; q < W; ++q) {
      const double own = q < edge ? valueLeft : valueRight;
      ASSERT_NEAR((double)cs.high.row(r)[q], own, tolerance) << "at (" << r << ", " << q << ")";
    }
}

TEST(Upsample, TargetsBesideAnEdgeTakeTheirOwnSide) {
  checkStepEdge<unsigned char>(20, 106, 10, 250, 1.0);          // 3 × 86 = 258 → 255
  checkStepEdge<unsigned short>(100, 21946, 1000, 60000, 1.0);  // 3 × 21846 = 65538 → 65535
  checkStepEdge<float>(0.0f, 100.0f, 10.0f, 250.0f, 1e-3);
}

TEST(Upsample, FloatDifferenceBeyondTheLastNodeIsItsOwnWeight) {
  // One guide channel; the centre's neighbour (0, 0) differs by 300000 and
  // weighs 300000, the other three (difference 0) weigh 1.
  Case<float> cs(4, 4, 2, 2, 1);
  fill(*cs.guides[0], [](int r, int q) { return r == 0 && q == 0 ? 300000.0f : 0.0f; });
  fill(cs.low, [](int r, int q) { return r == 0 && q == 0 ? 100.0f : 0.0f; });
  ASSERT_EQ(cs.run(9.0f), 1);
  EXPECT_NEAR(cs.high.row(1)[1], 100.0 * 300000.0 / 300003.0, 1e-3);
}

// ---- coverage and sizes -------------------------------------------------------------

TEST(Upsample, NoEarlierContentSurvivesAnySize) {
  // Low samples in 100 … 200 blend to values in 100 … 200; the marker 7 must
  // be gone everywhere.
  for (int W = 2; W <= 23; ++W)
    for (int H = 2; H <= 19; H += 3)
      for (int lowW : {W / 2, W / 2 - 1, W / 4 + 1, W / 2 + 3})
        for (int lowH : {H / 2, H / 4 + 1}) {
          if (lowW < 1 || lowH < 1) continue;
          SCOPED_TRACE(testing::Message() << W << "x" << H << " from " << lowW << "x" << lowH);
          Case<unsigned char> cs(W, H, lowW, lowH, 3);
          for (int c = 0; c < 3; ++c) fillRandom(*cs.guides[c], 3 + c, 0, 255);
          fillRandom(cs.low, 17, 100, 200);
          fill(cs.high, [](int, int) { return 7; });
          ASSERT_EQ(cs.run(10.0f), 1);
          for (unsigned char v : pixels(cs.high)) ASSERT_TRUE(v >= 100 && v <= 200) << (int)v;
        }
}

TEST(Upsample, LowSamplesBeyondHalfTheHighMapAreNeverRead) {
  Case<unsigned char> exact(10, 8, 5, 4, 3), larger(10, 8, 8, 7, 3);
  for (int c = 0; c < 3; ++c) {
    fillRandom(*exact.guides[c], 30 + c, 0, 60);
    fillRandom(*larger.guides[c], 30 + c, 0, 60);
  }
  fillRandom(exact.low, 8, 0, 255);
  fill(larger.low, [&](int r, int q) { return r < 4 && q < 5 ? exact.low.row(r)[q] : 255 - r - q; });
  ASSERT_EQ(exact.run(9.0f), 1);
  ASSERT_EQ(larger.run(9.0f), 1);
  EXPECT_EQ(pixels(larger.high), pixels(exact.high));
}

TEST(Upsample, MapsShareOneSetOfWeights) {
  // Two maps in one call give what each gives alone.
  const int W = 14, H = 10;
  std::vector<GIMG<unsigned char>*> guides;
  for (int c = 0; c < 3; ++c) {
    guides.push_back(new GIMG<unsigned char>(W, H));
    fillRandom(*guides.back(), 50 + c, 0, 80);
  }
  GIMG<unsigned char> lowA(7, 5), lowB(7, 5), highA(W, H), highB(W, H), aloneA(W, H), aloneB(W, H);
  fillRandom(lowA, 1, 0, 255);
  fillRandom(lowB, 2, 0, 255);
  const GIMG<unsigned char>* lows[2] = {&lowA, &lowB};
  GIMG<unsigned char>* highs[2] = {&highA, &highB};
  ASSERT_EQ(CUpSampleKV2X(lows, highs, 2, guides.data(), 3, 9.0f), 1);
  GIMG<unsigned char>* oneA[1] = {&aloneA};
  GIMG<unsigned char>* oneB[1] = {&aloneB};
  ASSERT_EQ(CUpSampleKV2X(&lows[0], oneA, 1, guides.data(), 3, 9.0f), 1);
  ASSERT_EQ(CUpSampleKV2X(&lows[1], oneB, 1, guides.data(), 3, 9.0f), 1);
  EXPECT_EQ(pixels(highA), pixels(aloneA));
  EXPECT_EQ(pixels(highB), pixels(aloneB));
  for (GIMG<unsigned char>* g : guides) delete g;
}

// ---- counts and refusals ------------------------------------------------------------

struct CountCase {
  const char* name;
  int maps, guides, result;
};

template <typename T>
void checkCounts(const std::vector<CountCase>& cases) {
  for (const CountCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<GIMG<T>*> guides, lows, highs;
    for (int c = 0; c < 5; ++c) {
      guides.push_back(new GIMG<T>(8, 8));
      fill(*guides.back(), [](int, int) { return 3; });
      lows.push_back(new GIMG<T>(4, 4));
      fill(*lows.back(), [](int, int) { return 50; });
      highs.push_back(new GIMG<T>(8, 8));
      fill(*highs.back(), [](int, int) { return 7; });
    }
    std::vector<const GIMG<T>*> lowsConst(lows.begin(), lows.end()), guidesConst(guides.begin(), guides.end());
    EXPECT_EQ(CUpSampleKV2X(lowsConst.data(), highs.data(), k.maps, guidesConst.data(), k.guides, 9.0f), k.result);
    for (GIMG<T>* h : highs)
      for (T v : pixels(*h)) ASSERT_EQ(v, T(7)) << "a high map was written";
    for (int c = 0; c < 5; ++c) {
      delete guides[c];
      delete lows[c];
      delete highs[c];
    }
  }
}

TEST(Upsample, BadCountsWriteNothing) {
  checkCounts<unsigned char>({{"5 guides", 1, 5, 0},
                              {"0 maps", 0, 3, 1},
                              {"negative map count", -2, 3, 1},
                              {"5 maps", 5, 3, 0},
                              {"5 guides and 0 maps", 0, 5, 0}});
  const std::vector<CountCase> needGuide = {
      {"5 guides", 1, 5, 0}, {"0 guides", 1, 0, 0}, {"0 maps", 0, 3, 1}, {"5 maps", 5, 3, 0}};
  checkCounts<unsigned short>(needGuide);
  checkCounts<float>(needGuide);
}

TEST(Upsample, NullOrTooSmallImagesAreRefused) {
  GIMG<unsigned char> guide(8, 8), low(4, 4), high(8, 8), smallLow(2, 2), smallHigh(6, 6);
  fill(high, [](int, int) { return 7; });
  const GIMG<unsigned char>* guides[3] = {&guide, &guide, nullptr};
  const GIMG<unsigned char>* lows[2] = {&low, &smallLow};
  GIMG<unsigned char>* highs[2] = {&high, &smallHigh};
  EXPECT_EQ(CUpSampleKV2X(lows, highs, 1, guides, 3, 9.0f), 0);     // null guide
  EXPECT_EQ(CUpSampleKV2X(nullptr, highs, 1, guides, 2, 9.0f), 0);  // null map array
  EXPECT_EQ(CUpSampleKV2X(lows, highs, 2, guides, 2, 9.0f), 0);     // second map smaller
  for (unsigned char v : pixels(high)) ASSERT_EQ(v, 7);
}

TEST(Upsample, AFailedWorkImageThrows102BeforeAnyWrite) {
  // One map and three guides make 18 work images; fail the first, a middle
  // and the last one (the primitives' allocator and the fallback both).
  for (int skip : {0, 5, 17}) {
    SCOPED_TRACE(skip);
    Case<unsigned char> cs(16, 12, 8, 6, 3);
    fill(cs.high, [](int, int) { return 7; });
    EXPECT_EQ(mask_test::thrownWithFailedAllocs(2, skip, [&] { cs.run(9.0f); }), 102);
    for (unsigned char v : pixels(cs.high)) ASSERT_EQ(v, 7);
  }
}

// ---- a photograph ---------------------------------------------------------------------

// A matte whose edges follow the photograph's colour edges, halved and brought
// back: the guided result is closer to it than a plain linear enlargement.
TEST(Upsample, GuidedMatteOfAPhotographBeatsAPlainResize) {
  const int W = 240, H = 200;
  const std::vector<cv::Mat> planes = mask_test::photoPlanes("fruits.jpg", 100, 80, W, H);
  ASSERT_EQ(planes.size(), 3u) << "missing " << mask_test::kPhotoDir << "fruits.jpg";
  cv::Mat grey, matte;
  cv::addWeighted(planes[2], 0.5, planes[1], 0.5, 0, grey);
  cv::threshold(grey, matte, cv::mean(grey)[0], 255, cv::THRESH_BINARY);

  std::vector<GIMG<unsigned char>*> guides;
  for (int c = 0; c < 3; ++c) {
    guides.push_back(new GIMG<unsigned char>(W, H));
    mask_test::copyPlane(planes[c], *guides.back());
  }
  GIMG<unsigned char> full(W, H), low(W / 2, H / 2), up(W, H);
  mask_test::copyPlane(matte, full);
  ASSERT_EQ(CDnsampleKV2X(&full, &low, false), 1);
  const GIMG<unsigned char>* lows[1] = {&low};
  GIMG<unsigned char>* highs[1] = {&up};
  ASSERT_EQ(CUpSampleKV2X(lows, highs, 1, guides.data(), 3, 10.0f), 1);

  cv::Mat lowMat(H / 2, W / 2, CV_8UC1, low.data, low.pitch), linear;
  cv::resize(lowMat, linear, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  const cv::Mat upMat(H, W, CV_8UC1, up.data, up.pitch);
  // Compare away from the replicated outer rows and columns.
  const cv::Rect inner(2, 2, W - 6, H - 6);
  const double guided = cv::norm(upMat(inner), matte(inner), cv::NORM_L1);
  const double plain = cv::norm(linear(inner), matte(inner), cv::NORM_L1);
  EXPECT_LT(guided, 0.7 * plain) << "guided " << guided << " linear " << plain;
  for (GIMG<unsigned char>* g : guides) delete g;
}

}  // namespace
