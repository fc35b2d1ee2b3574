// Closed-form matting: the record, the erosion, the Laplacian, the solve on
// synthetic and real-photo trimaps, both solvers, the limits, and the direct
// solver's failure codes.

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "cfmatt_fixture.h"
#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "platform/ipp_core.h"

namespace {
using mattfix::Record;
using mattfix::Region;
using mattfix::thrownInt;

// E1 of a region: the known mask copied and eroded once.
struct Eroded {
  GIMG<unsigned char> e1;
  Eroded(MattParams* p, Region& r) : e1(r.w, r.h) {
    for (int y = 0; y < r.h; ++y) std::memcpy(e1.row(y), &r.known[(size_t)y * r.pitch], r.w);
    erodeMask3x3(p, &e1);
  }
};
}  // namespace

TEST(CFMattRecord, DefaultsAndRelease) {
  MattParams p;
  std::memset(&p, 0x5a, sizeof p);
  initMattParams(&p);
  EXPECT_EQ(p.tripletValues, nullptr);
  EXPECT_EQ(p.degrees, nullptr);
  EXPECT_EQ(p.tripletRows, nullptr);
  EXPECT_EQ(p.tripletCols, nullptr);
  EXPECT_EQ(p.spareBuffer, nullptr);
  EXPECT_EQ(p.variableIndex, nullptr);
  EXPECT_EQ(p.knownWeights, nullptr);
  EXPECT_EQ(p.knownValues, nullptr);
  EXPECT_EQ(p.solution, nullptr);
  EXPECT_EQ(p.useDirectSolver, 1);
  EXPECT_EQ(p.eps, 1e-7);
  EXPECT_EQ(p.lowThreshold, 0);
  EXPECT_EQ(p.highThreshold, 255);
  EXPECT_EQ(p.refineWeight, 0.0f);
  p.spareBuffer = std::malloc(16);
  p.knownWeights = static_cast<uint8_t*>(std::malloc(4));
  releaseMattParams(&p);
  EXPECT_EQ(p.spareBuffer, nullptr);
  EXPECT_EQ(p.knownWeights, nullptr);
  releaseMattParams(&p);  // twice is safe
}

// A zero in the interior spreads to its 3×3 neighbourhood; at a corner the
// replicated frame keeps the erosion inside the image.
TEST(CFMattErode, MinimumOverThreeByThreeWithReplicatedFrame) {
  Record rec;
  GIMG<unsigned char> img(6, 5);
  for (int y = 0; y < 5; ++y) std::memset(img.row(y), 255, 6);
  img.row(2)[3] = 0;
  img.row(0)[0] = 9;
  img.status = 77;
  erodeMask3x3(rec.get(), &img);
  EXPECT_EQ(img.status, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const int want = (std::abs(x - 3) <= 1 && std::abs(y - 2) <= 1) ? 0 : (x <= 1 && y <= 1 ? 9 : 255);
      EXPECT_EQ(img.row(y)[x], want) << x << "," << y;
    }
}

// Cases where nothing is solved: 4, the alpha map untouched.
TEST(CFMattSolve, NothingToSolveReturnsFourUntouched) {
  struct Case {
    const char* name;
    int w, h;
    int undecidedX, undecidedY;  // -1: none
  } cases[] = {{"AllKnown", 20, 15, -1, -1}, {"TwoColumnsWide", 2, 50, 0, 10}, {"TwoRowsHigh", 50, 2, 10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region r(c.w, c.h, 255, 42);
    if (c.undecidedX >= 0) r.px(r.known, c.undecidedX, c.undecidedY) = 0;
    const std::vector<uint8_t> before = r.alpha;
    Record rec;
    EXPECT_EQ(r.solve(rec.get()), 4);
    EXPECT_EQ(r.alpha, before);
    EXPECT_EQ(rec->solution, nullptr);
    EXPECT_EQ(rec->tripletValues, nullptr);
  }
}

// One undecided corner pixel: a single window, 45 triplets whose positions
// are the window's upper pairs (k outer, l inner), degrees summing each row.
TEST(CFMattLaplacian, CornerPixelGivesOneWindowOf45Triplets) {
  Region r = mattfix::keepCutHalves(8, 6, 99, 99, 4);
  r.px(r.known, 0, 0) = 0;
  Record rec;
  Eroded er(rec.get(), r);
  int count = -1;
  ASSERT_EQ(buildMattingLaplacian(rec.get(), &er.e1, r.planePtrs(), r.pitch, &count), 0);
  ASSERT_EQ(count, 45);
  EXPECT_EQ(rec->status, 0);
  int t = 0;
  double rowSum[9] = {};
  for (int k = 0; k < 9; ++k)
    for (int l = k; l < 9; ++l, ++t) {
      EXPECT_EQ(rec->tripletRows[t], (k / 3) * 8 + k % 3);
      EXPECT_EQ(rec->tripletCols[t], (l / 3) * 8 + l % 3);
      rowSum[k] += rec->tripletValues[t];
      if (l != k) rowSum[l] += rec->tripletValues[t];
    }
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(rec->degrees[(k / 3) * 8 + k % 3], rowSum[k], 1e-4);
  // G's rows sum to 1 (the affinity's constant term adds 9 × 1/9, the
  // centred part sums to 0).
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(rec->degrees[(k / 3) * 8 + k % 3], 1.0, 1e-4);
  EXPECT_EQ(rec->degrees[3], 0.0f);

  // The solve of that corner writes its alpha and nothing else.
  Region s = r;
  for (auto& a : s.alpha) a = 200;
  Record solveRec;
  ASSERT_EQ(s.solve(solveRec.get()), 0);
  EXPECT_GT(s.px(s.alpha, 0, 0), 190);  // the surroundings are all 200
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      if (x || y) {
        EXPECT_EQ(s.px(s.alpha, x, y), 200);
      }
  EXPECT_EQ(solveRec->solution, nullptr);
  EXPECT_NE(solveRec->knownWeights, nullptr);  // kept until release
}

// The window loop gives the same triplets and degrees with one thread as
// with several.
TEST(CFMattLaplacian, SameResultWithAnyThreadCount) {
  Region r = mattfix::keepCutHalves(61, 47, 20, 40, 30);
  const int threads = omp_get_max_threads();
  std::vector<float> values[2], degrees[2];
  std::vector<int> rows[2], cols[2];
  for (int run = 0; run < 2; ++run) {
    omp_set_num_threads(run == 0 ? 1 : 4);
    Record rec;
    Eroded er(rec.get(), r);
    int count = 0;
    ASSERT_EQ(buildMattingLaplacian(rec.get(), &er.e1, r.planePtrs(), r.pitch, &count), 0);
    values[run].assign(rec->tripletValues, rec->tripletValues + count);
    rows[run].assign(rec->tripletRows, rec->tripletRows + count);
    cols[run].assign(rec->tripletCols, rec->tripletCols + count);
    degrees[run].assign(rec->degrees, rec->degrees + 61 * 47);
  }
  omp_set_num_threads(threads);
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(cols[0], cols[1]);
  EXPECT_EQ(0, std::memcmp(values[0].data(), values[1].data(), values[0].size() * sizeof(float)));
  EXPECT_EQ(0, std::memcmp(degrees[0].data(), degrees[1].data(), degrees[0].size() * sizeof(float)));
}

// The parallel sort and merge of the triplets gives what a stable sort by
// row, then column, and a merge adding equal positions in that order give,
// with any thread count: random triplets with many repeats, rows at every
// place the row ranges split.
TEST(CFMattLaplacian, TripletSortAndMergeMatchesAStableSortWithAnyThreadCount) {
  std::mt19937 rng(5);
  const int pixels = 997, count = 40000;
  std::uniform_int_distribution<int> pixel(0, pixels - 1), nearby(0, 6);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<int> rows(count), cols(count);
  std::vector<float> values(count);
  for (int t = 0; t < count; ++t) {
    rows[t] = pixel(rng);
    cols[t] = std::min(pixels - 1, rows[t] + nearby(rng));
    values[t] = value(rng);
  }
  // The reference: one stable sort on (row, column), then the merge.
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return rows[a] != rows[b] ? rows[a] < rows[b] : cols[a] < cols[b]; });
  std::vector<int> wantRows, wantCols;
  std::vector<float> wantValues;
  for (int t : order) {
    if (!wantRows.empty() && wantRows.back() == rows[t] && wantCols.back() == cols[t]) {
      wantValues.back() += values[t];
    } else {
      wantRows.push_back(rows[t]);
      wantCols.push_back(cols[t]);
      wantValues.push_back(values[t]);
    }
  }
  const int threads = omp_get_max_threads();
  for (int n : {1, 3, 8}) {
    SCOPED_TRACE(n);
    omp_set_num_threads(n);
    std::vector<int> r = rows, c = cols;
    std::vector<float> v = values;
    const int merged = cfmatt::sortAndMergeTriplets(r.data(), c.data(), v.data(), pixels, count);
    ASSERT_EQ(merged, (int)wantRows.size());
    EXPECT_TRUE(std::equal(wantRows.begin(), wantRows.end(), r.begin()));
    EXPECT_TRUE(std::equal(wantCols.begin(), wantCols.end(), c.begin()));
    EXPECT_EQ(0, std::memcmp(wantValues.data(), v.data(), wantValues.size() * sizeof(float)));
  }
  omp_set_num_threads(threads);
}

// Keep and cut halves with an undecided band: alpha falls from 255 to 0 and
// steps at the colour edge; decided pixels inside the solved band (the
// two-pixel rims) keep their alpha; the conjugate-gradient path agrees with
// the direct one within one level.
// The pattern taken from the known mask alone, ahead of the values, is the
// pattern the assembly from the merged triplets gives: scattered undecided
// pixels, a band, pixels on the region's border and in its corner (whose
// variables at distance two share no window), a single undecided pixel.
TEST(CFMattSystemPattern, TheMaskAloneGivesTheAssembledPattern) {
  const struct {
    const char* name;
    std::function<bool(int, int)> undecided;
  } cases[] = {
      {"scattered", [](int x, int y) { return (x * 31 + y * 17) % 23 == 0; }},
      {"band", [](int x, int) { return x >= 9 && x < 14; }},
      {"border and corner", [](int x, int y) { return x == 0 || (x == 21 && y == 15) || (y == 0 && x > 15); }},
      {"one pixel", [](int x, int y) { return x == 7 && y == 5; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mattfix::Region r = mattfix::keepCutHalves(22, 16, 0, 0, 11);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 22; ++x) r.px(r.known, x, y) = c.undecided(x, y) ? 0 : 255;
    GIMG<unsigned char> known(22, 16, r.known.data(), r.pitch), e1(22, 16), e1Copy(22, 16), e2(22, 16);
    for (int y = 0; y < 16; ++y) std::memcpy(e1.roiRow(y), known.roiRow(y), 22);
    erodeMask3x3(nullptr, &e1);
    for (int y = 0; y < 16; ++y) {
      std::memcpy(e1Copy.roiRow(y), e1.roiRow(y), 22);
      std::memcpy(e2.roiRow(y), e1.roiRow(y), 22);
    }
    erodeMask3x3(nullptr, &e2);
    cfmatt::MattingPattern ahead;
    cfmatt::mattingPattern(e1Copy, e2, ahead);

    mattfix::Record rec;
    int triplets = 0;
    ASSERT_EQ(buildMattingLaplacian(rec.get(), &e1, r.planePtrs(), r.pitch, &triplets), 0);
    cfmatt::MattingSystem s;
    const int merged = cfmatt::takeMattingVariables(rec.get(), 22, 16, triplets, known, &e1, nullptr, s);
    cfmatt::assembleMattingSystem(rec.get(), merged, s);
    EXPECT_EQ(ahead.rowStart, s.rowStart);
    EXPECT_EQ(ahead.columns, s.columns);
  }
}

// The geometric order of a grid of pixels: a permutation of the places;
// the box's longer side is halved at the median by two columns eliminated
// last, each half's places before them (the left half's first), so no pixel
// of one half couples with one of the other; a part of at most 64 pixels
// keeps its order.
TEST(CFMattSystemPattern, GridDissectionOrderSeparatesTheHalves) {
  const int w = 120, h = 50;
  std::vector<int> xs, ys;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      xs.push_back(x);
      ys.push_back(y);
    }
  const std::vector<int> place = cfmatt::gridDissectionOrder(xs, ys);
  ASSERT_EQ(place.size(), xs.size());
  std::vector<int> sorted = place;
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < (int)sorted.size(); ++k) ASSERT_EQ(sorted[k], k + 1);
  const int n = w * h, separator = 2 * h, left = 60 * h;  // columns 0-59, then 62-119
  for (int i = 0; i < n; ++i) {
    const int x = xs[i];
    if (x == 60 || x == 61)
      EXPECT_GT(place[i], n - separator) << x << "," << ys[i];
    else if (x < 60)
      EXPECT_LE(place[i], left) << x << "," << ys[i];
    else
      EXPECT_TRUE(place[i] > left && place[i] <= n - separator) << x << "," << ys[i];
  }
  const std::vector<int> few = cfmatt::gridDissectionOrder({5, 1, 9, 3}, {0, 0, 2, 7});
  EXPECT_EQ(few, (std::vector<int>{1, 2, 3, 4}));
}

// A window of more than kGridOrderVariables variables is factorised in the
// geometric order, ahead of its values as at its turn; its solution agrees
// with the minimum-degree solve of the same system (to far below a level).
TEST(CFMattSystemPattern, GeometricOrderSolvesLikeTheMinimumDegreeOne) {
  const int w = 300, h = 160;
  mattfix::Region r = mattfix::keepCutHalves(w, h, 20, 280, 150);
  GIMG<unsigned char> known(w, h, r.known.data(), r.pitch), e1(w, h), e1Copy(w, h), e2(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(e1.roiRow(y), known.roiRow(y), w);
  erodeMask3x3(nullptr, &e1);
  for (int y = 0; y < h; ++y) {
    std::memcpy(e1Copy.roiRow(y), e1.roiRow(y), w);
    std::memcpy(e2.roiRow(y), e1.roiRow(y), w);
  }
  erodeMask3x3(nullptr, &e2);
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "analysed ahead" : "analysed at the factorisation");
    mattfix::Record rec;
    int triplets = 0;
    GIMG<unsigned char> e(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(e.roiRow(y), e1Copy.roiRow(y), w);
    ASSERT_EQ(buildMattingLaplacian(rec.get(), &e, r.planePtrs(), r.pitch, &triplets), 0);
    cfmatt::MattingSystem s;
    const int merged = cfmatt::takeMattingVariables(rec.get(), w, h, triplets, known, &e, nullptr, s);
    cfmatt::assembleMattingSystem(rec.get(), merged, s);
    const int V = s.size();
    ASSERT_GE(V, cfmatt::kGridOrderVariables);
    if (ahead) {
      GIMG<unsigned char> a1(w, h), a2(w, h);
      for (int y = 0; y < h; ++y) {
        std::memcpy(a1.roiRow(y), e1Copy.roiRow(y), w);
        std::memcpy(a2.roiRow(y), e2.roiRow(y), w);
      }
      cfmatt::MattingPattern pattern;
      cfmatt::mattingPattern(a1, a2, pattern);
      ASSERT_EQ((int)pattern.order.size(), V);
      ASSERT_TRUE(cfmatt::analyseMattingPattern(s, pattern));
    }
    ASSERT_TRUE(cfmatt::factoriseMattingSystem(s, false));
    ASSERT_EQ((int)s.analysed.order.size(), V);  // the geometric order was the one factorised
    std::vector<unsigned char> values(V);
    for (int k = 0; k < V; ++k) {
      const int p = s.variablePixel[k];
      values[k] = r.px(r.alpha, p % w, p / w);
    }
    std::vector<float> ordered((size_t)V + 8);
    ASSERT_TRUE(cfmatt::solveFactorisedSystem(s, values.data(), ordered.data()));

    std::vector<float> own((size_t)V + 8), work((size_t)V + 8);
    for (int k = 0; k < V; ++k) own[k] = (float)(s.knownWeights[k] * values[k] / 255.0);
    int iparm[64];
    cfmatt::mattingSolverSettings(iparm);
    ASSERT_EQ(cfmatt::runPardiso(V, s.values.data(), s.rowStart.data(), s.columns.data(), own.data(), work.data(), 1,
                                 -2, iparm, false),
              1);
    double most = 0;
    for (int k = 0; k < V; ++k)
      most = std::max(most, (double)std::fabs(ordered[k] - std::min(255.0f, std::max(0.0f, 255.0f * own[k]))));
    EXPECT_LT(most, 0.01);
  }
}

TEST(CFMattSolve, KeepCutBandStepsAtTheColourEdge) {
  const Region input = mattfix::keepCutHalves(40, 30, 10, 30, 20);
  Region direct = input, cg = input;
  Record a, b;
  b->useDirectSolver = 0;
  ASSERT_EQ(direct.solve(a.get()), 0);
  ASSERT_EQ(cg.solve(b.get()), 0);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int v = direct.px(direct.alpha, x, y);
      if (x < 10) {
        EXPECT_EQ(v, 255);
      } else if (x >= 30) {
        EXPECT_EQ(v, 0);
      } else if (x < 19) {
        EXPECT_GE(v, 250) << x << "," << y;
      } else if (x >= 21) {
        EXPECT_LE(v, 5) << x << "," << y;
      }
      EXPECT_LE(std::abs(v - cg.px(cg.alpha, x, y)), 1) << x << "," << y;
    }
    EXPECT_GT(direct.px(direct.alpha, 19, y) - direct.px(direct.alpha, 20, y), 200);
  }
}

// A border pixel is solved through the interior windows that contain it.
TEST(CFMattSolve, BorderPixelIsSolved) {
  Region r = mattfix::keepCutHalves(12, 9, 99, 99, 99);  // one colour, all keep
  for (auto& a : r.alpha) a = 255;
  r.px(r.known, 5, 0) = 0;
  r.px(r.alpha, 5, 0) = 0;
  Record rec;
  ASSERT_EQ(r.solve(rec.get()), 0);
  EXPECT_GE(r.px(r.alpha, 5, 0), 250);
}

// Known-mask values other than 0 and 255 are constraints of that weight:
// the system stays regular (every variable has its known weight) and those
// pixels keep their alpha.
TEST(CFMattSolve, PartialKnownWeightsSolveWithoutASingularSystem) {
  Region r = mattfix::keepCutHalves(40, 30, 10, 30, 20);
  for (int y = 0; y < 30; ++y)
    for (int x = 6; x < 10; ++x) r.px(r.known, x, y) = (uint8_t)(x * 30);  // 180 .. 270 wrapped
  r.px(r.known, 35, 4) = 1;
  Record rec;
  ASSERT_EQ(r.solve(rec.get()), 0);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(r.px(r.alpha, x, y), 255);
    for (int x = 11; x < 19; ++x) EXPECT_GE(r.px(r.alpha, x, y), 245) << x << "," << y;
    for (int x = 21; x < 30; ++x) EXPECT_LE(r.px(r.alpha, x, y), 10) << x << "," << y;
  }
}

// Two photographs cut along a wavy edge inside a 16-pixel undecided band:
// the solve finds the edge from the colours, far closer than a ramp across
// the band would.
TEST(CFMattSolve, FindsTheEdgeOfAPhotoComposite) {
  const std::string dir = "/usr/share/doc/opencv-doc/examples/data/";
  cv::Mat fg = cv::imread(dir + "fruits.jpg"), bg = cv::imread(dir + "baboon.jpg");
  ASSERT_FALSE(fg.empty());
  ASSERT_FALSE(bg.empty());
  const int w = 96, h = 64;
  fg = fg(cv::Rect(100, 100, w, h)).clone();
  bg = bg(cv::Rect(200, 150, w, h)).clone();
  Region r(w, h);
  double solvedErr = 0, rampErr = 0;
  int n = 0;
  std::vector<int> truth(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double edge = 48 + 5 * std::sin(y * 0.2);
      const bool inside = x < edge;
      truth[y * w + x] = inside ? 255 : 0;
      const cv::Vec3b c = inside ? fg.at<cv::Vec3b>(y, x) : bg.at<cv::Vec3b>(y, x);
      r.setColour(x, y, c[2], c[1], c[0]);
      const bool undecided = x >= 40 && x < 56;
      r.px(r.known, x, y) = undecided ? 0 : 255;
      r.px(r.alpha, x, y) = undecided ? 128 : truth[y * w + x];
    }
  Record rec;
  ASSERT_EQ(r.solve(rec.get()), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 40; x < 56; ++x) {
      solvedErr += std::abs(r.px(r.alpha, x, y) - truth[y * w + x]);
      rampErr += std::abs(255.0 * (56 - x) / 17.0 - truth[y * w + x]);
      ++n;
    }
  EXPECT_LT(solvedErr / n, 0.25 * rampErr / n);  // the ramp is about 78 levels off, the solve about 9
}

// The write-back truncates (254.9 gives 254) and turns NaN into 0; only
// pixels that are 0 in the known mask change, every E2 = 0 pixel consumes
// one value.
TEST(CFMattSolve, WriteBackTruncatesAndSkipsDecidedPixels) {
  GIMG<unsigned char> e2(4, 1), known(4, 1), alpha(4, 1);
  const unsigned char e[4] = {0, 9, 0, 0}, k[4] = {0, 0, 255, 0};
  std::memcpy(e2.row(0), e, 4);
  std::memcpy(known.row(0), k, 4);
  std::memset(alpha.row(0), 33, 4);
  const float solution[3] = {254.9f, 100.0f, std::numeric_limits<float>::quiet_NaN()};
  cfmatt::writeBackSolution(solution, e2, known, alpha);
  EXPECT_EQ(alpha.row(0)[0], 254);
  EXPECT_EQ(alpha.row(0)[1], 33);   // not a variable
  EXPECT_EQ(alpha.row(0)[2], 33);   // decided: keeps its alpha, consumes 100
  EXPECT_EQ(alpha.row(0)[3], 0);    // NaN
}

// A hand-made system whose solution leaves 0..1 on both sides: the solved
// values are clamped to 0..255. Pixel 0 is constrained to 1 (weight 255);
// pixel 4 couples to it with ∓2 and has a unit diagonal, so x4 = ±2·x0.
TEST(CFMattSolve, SolutionIsClampedToTheAlphaRange) {
  for (float coupling : {2.0f, -2.0f}) {
    SCOPED_TRACE(coupling);
    Region r(3, 3, 255, 255);
    r.px(r.known, 1, 1) = 0;
    Record rec;
    GIMG<unsigned char> e1(3, 3), known(3, 3, r.known.data(), r.pitch), alpha(3, 3, r.alpha.data(), r.pitch);
    for (int y = 0; y < 3; ++y) std::memset(e1.row(y), 0, 3);
    // Triplets (0, 0, 0), (0, 4, coupling), (4, 4, 0); degree 1 at pixel 4.
    const int rows[3] = {0, 0, 4}, cols[3] = {0, 4, 4};
    const float vals[3] = {0.0f, coupling, 0.0f};
    cfmatt::renewArray(rec->tripletValues, 3);
    cfmatt::renewArray(rec->tripletRows, 3);
    cfmatt::renewArray(rec->tripletCols, 3);
    cfmatt::renewArray(rec->degrees, 9);
    std::fill(rec->degrees, rec->degrees + 9, 0.0f);
    rec->degrees[4] = 1.0f;
    std::copy(rows, rows + 3, rec->tripletRows);
    std::copy(cols, cols + 3, rec->tripletCols);
    std::copy(vals, vals + 3, rec->tripletValues);
    ASSERT_EQ(solveMattingSystem(rec.get(), 3, 3, 3, &known, &e1, &alpha), 0);
    EXPECT_EQ(rec->solution[4], coupling > 0 ? 255.0f : 0.0f);
    for (int k = 0; k < 9; ++k) {
      EXPECT_GE(rec->solution[k], 0.0f);
      EXPECT_LE(rec->solution[k], 255.0f);
    }
    EXPECT_EQ(rec->tripletValues, nullptr);  // freed after assembly
    EXPECT_EQ(rec->variableIndex, nullptr);
  }
}

// Variables above 500,000 are refused with -1 before the system is
// assembled; 500,000 variables are solved. Isolated undecided pixels five
// apart make 25 variables each, in blocks the solver factorises cheaply.
TEST(CFMattLimits, VariableCount) {
  {
    Region r(3, 166667, 0, 0);  // every pixel undecided: 500,001 variables
    Record rec;
    EXPECT_EQ(thrownInt([&] { r.solve(rec.get()); }), -1);
    EXPECT_EQ(rec->knownWeights, nullptr);
    EXPECT_EQ(rec->solution, nullptr);
  }
  {
    Region r(1000, 500, 255, 200);
    for (int y = 2; y < 500; y += 5)
      for (int x = 2; x < 1000; x += 5) r.px(r.known, x, y) = 0;
    Record rec;
    ASSERT_EQ(r.solve(rec.get()), 0);
    EXPECT_GE(r.px(r.alpha, 502, 252), 195);
  }
}

// More than 100,000,000 triplets (2,000,001 windows at 50 each) are refused
// before anything is allocated.
TEST(CFMattLimits, TripletBudget) {
  Region r(2003, 1002, 255, 0);
  Record rec;
  GIMG<unsigned char> e1(2003, 1002);
  for (int y = 0; y < 1002; ++y) std::memset(e1.row(y), 255, 2003);
  int zeros = 0;
  for (int y = 1; y <= 1000 && zeros < 2000001; ++y)
    for (int x = 1; x <= 2001 && zeros < 2000001; ++x, ++zeros) e1.row(y)[x] = 0;
  int count = 0;
  EXPECT_EQ(thrownInt([&] { buildMattingLaplacian(rec.get(), &e1, r.planePtrs(), r.pitch, &count); }), -1);
  EXPECT_EQ(rec->tripletValues, nullptr);
  EXPECT_EQ(rec->degrees, nullptr);
}

// A region above 2^31 - 1 pixels is refused before any buffer is read.
TEST(CFMattLimits, RegionAboveTheIndexRange) {
  unsigned char byte = 0;
  const unsigned char* planes[3] = {&byte, &byte, &byte};
  Record rec;
  EXPECT_EQ(thrownInt([&] { cfMattSolve(rec.get(), planes, 65536, 65536, 32769, &byte, 65536, &byte, 65536); }), -1);
}

// A record used twice without release gives the same result as a fresh one
// (the second solve frees what the first left).
TEST(CFMattSolve, ReusedRecordGivesTheSameResult) {
  const Region input = mattfix::keepCutHalves(30, 20, 8, 22, 15);
  Region once = input, twice = input;
  Record fresh, reused;
  ASSERT_EQ(once.solve(fresh.get()), 0);
  Region first = input;
  ASSERT_EQ(first.solve(reused.get()), 0);
  ASSERT_EQ(twice.solve(reused.get()), 0);
  EXPECT_EQ(once.alpha, twice.alpha);
}

// The direct solver: out of memory gives 0 (then 125 from the system solve,
// with every array of the record freed); other failures throw by phase.
TEST(CFMattDirectSolver, FailureCodes) {
  // A 2 × 2 system [2 1; 1 2].
  std::vector<float> a = {2, 1, 2};
  std::vector<int> ia = {1, 3, 4}, ja = {1, 2, 2};
  std::vector<float> b = {3, 3}, work(10);
  ASSERT_EQ(pardisoSolve(2, a.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2), 1);
  EXPECT_NEAR(b[0], 1.0f, 1e-6);
  EXPECT_NEAR(b[1], 1.0f, 1e-6);

  kvPlatformFailNextAllocs(1);
  b = {3, 3};
  EXPECT_EQ(pardisoSolve(2, a.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2), 0);
  kvPlatformFailNextAllocs(1);
  EXPECT_EQ(pardisoSolveFailed(2, a.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2), 1);
  kvPlatformFailNextAllocs(0);

  std::vector<int> lowerJa = {1, 1, 2};  // a column below its row: analysis fails
  EXPECT_EQ(thrownInt([&] { pardisoSolve(2, a.data(), ia.data(), lowerJa.data(), b.data(), work.data(), 1, -2); }),
            121);
  std::vector<float> zero = {0, 0, 0};  // nothing to pivot on: factorisation fails
  EXPECT_EQ(thrownInt([&] { pardisoSolve(2, zero.data(), ia.data(), ja.data(), b.data(), work.data(), 1, -2); }), 122);
  std::vector<float> nanRhs = {1, std::numeric_limits<float>::quiet_NaN()};  // the solve refuses it
  EXPECT_EQ(thrownInt([&] { pardisoSolve(2, a.data(), ia.data(), ja.data(), nanRhs.data(), work.data(), 1, -2); }),
            123);

  // Through the system solve: the image of the erosion takes one allocation
  // of the primitives, the solver's analysis the next.
  Region r = mattfix::keepCutHalves(20, 12, 6, 14, 10);
  Record rec;
  Eroded er(rec.get(), r);
  int count = 0;
  ASSERT_EQ(buildMattingLaplacian(rec.get(), &er.e1, r.planePtrs(), r.pitch, &count), 0);
  GIMG<unsigned char> known(20, 12, r.known.data(), r.pitch), alpha(20, 12, r.alpha.data(), r.pitch);
  kvPlatformFailNextAllocs(1, 1);
  EXPECT_EQ(thrownInt([&] { solveMattingSystem(rec.get(), 20, 12, count, &known, &er.e1, &alpha); }), 125);
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(rec->knownWeights, nullptr);
  EXPECT_EQ(rec->knownValues, nullptr);
  EXPECT_EQ(rec->solution, nullptr);
}
