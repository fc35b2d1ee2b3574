// The gradient shrinkage of CDeconvHL: the built-in tables against the
// shrinkage rule, the clamp-then-lookup, and the tables computed by
// Newton's method with their lookup.

#include "kvdeblurcv/DeConvFast.h"
#include "kvdeblurcv/DeConvFastTables.h"

#include <gtest/gtest.h>

#include <iostream>

#include "deblur_fixture.h"
#include "shrink_rule.h"

using namespace deblur_test;

namespace {

// Shrinks the given values at β 1 (the state after setup).
std::vector<float> shrinkAtBetaOne(float alpha, bool fixedTables, const std::vector<float>& values,
                                   std::vector<float>* clamped = nullptr) {
  // A 1 × 1 kernel of one is enough for setup here, since only the shrinkage runs. The values go
  // into row 0 of a zeroed 64 × 64 plane, so a caller can pass at most 64 of them.
  CDeconvHL hl;
  hl.setup(cv::Mat::ones(1, 1, CV_32FC1), cv::Point(), cv::Size(64, 64), 2000.f, alpha, fixedTables);
  cv::Mat v(64, 64, CV_32FC1, cv::Scalar(0)), w(64, 64, CV_32FC1);
  for (size_t i = 0; i < values.size(); ++i) v.at<float>(0, (int)i) = values[i];
  // The result goes to the first argument; the second is the input, which the fixed-table mode
  // also clamps in place. That is why v is read again below. The check is an EXPECT because ASSERT
  // macros need a function returning void.
  EXPECT_EQ(hl.shrink(w, v), 0);
  std::vector<float> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = w.at<float>(0, (int)i);
  if (clamped) {
    clamped->resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) (*clamped)[i] = v.at<float>(0, (int)i);
  }
  return out;
}

// The decile is ten times α. At level 0, decile 0 keeps a value beyond the threshold unchanged,
// while decile 10 takes 1 off its magnitude, so 5.5 gives 4.5. The comparison is exact, float
// against float literal, so a regenerated table must round to the same floats.
TEST(ShrinkTables, TheListedRowsAreStoredAsPrinted) {
  const struct {
    int level, decile;
    std::vector<float> breakpoints, values;
  } rows[] = {
      {0, 0, {-10, -1.4143f, -1.4142f, 1.4142f, 1.4143f, 10}, {-10, -1.4143f, 0, 0, 1.4143f, 10}},
      {0, 10, {-10, -5.5f, -1, 1, 5.5f, 10}, {-9, -4.5f, 0, 0, 4.5f, 9}},
      {0, 5,
       {-10, -2.2374f, -1.7233f, -1.5306f, -1.5001f, -1.5f, 1.5f, 1.5001f, 1.6601f, 2.0427f, 4.1799f, 10},
       {-9.84061f, -1.87195f, -1.28164f, -1.04041f, -1.00013f, 0, 0, 1.00013f, 1.20452f, 1.65391f, 3.92761f,
        9.84061f}},
      {5, 5,
       {-10, -0.0725f, -0.0546f, -0.0482f, -0.0469f, -0.0468f, 0.0468f, 0.0469f, 0.052f, 0.0643f, 0.1368f, 10},
       {-9.99913f, -0.0613482f, -0.0409505f, -0.0329934f, -0.0312833f, 0, 0, 0.0312833f, 0.0377915f, 0.0522118f,
        0.129113f, 9.99913f}},
  };
  for (const auto& r : rows) {
    const KvShrinkTable& t = kvShrinkTables[r.level][r.decile];
    // The count depends on the decile alone and is shared by all levels. It is asserted first so
    // that the loop doesn't compare entries outside the table's used part.
    ASSERT_EQ(kvShrinkTableCounts[r.decile], (int)r.breakpoints.size());
    for (size_t i = 0; i < r.breakpoints.size(); ++i) {
      EXPECT_EQ(t.breakpoints[i], r.breakpoints[i]) << r.level << "," << r.decile << " #" << i;
      EXPECT_EQ(t.values[i], r.values[i]) << r.level << "," << r.decile << " #" << i;
    }
  }
}

TEST(ShrinkTables, EveryEntryFollowsTheRule) {
  for (int l = 0; l < 6; ++l)
    for (int d = 0; d <= 10; ++d) {
      const KvShrinkTable& t = kvShrinkTables[l][d];
      const int c = kvShrinkTableCounts[d];
      SCOPED_TRACE(testing::Message() << "level " << l << ", decile " << d);
      EXPECT_EQ(t.breakpoints[0], -10.f);
      EXPECT_EQ(t.breakpoints[c - 1], 10.f);
      // Strictly rising breakpoints give every interval a width above zero, which interpolation
      // has to divide by.
      for (int i = 1; i < c; ++i) EXPECT_LT(t.breakpoints[i - 1], t.breakpoints[i]);
      // The jump (or the soft threshold) in the middle: ±t with 0.
      const int m = c / 2;
      // With 12 breakpoints m is 6: entries 5 and 6 are −1.5 and 1.5 at level 0, decile 5, both
      // with the value 0, and entries 4 and 7 at ±1.5001 hold the first values past the jump.
      EXPECT_EQ(t.breakpoints[m - 1], -t.breakpoints[m]);
      EXPECT_EQ(t.values[m - 1], 0.f);
      EXPECT_EQ(t.values[m], 0.f);
      // Decile 10 is left out because the soft threshold is continuous: it has no jump, and the
      // breakpoint after 1 is 5.5 rather than 1.0001.
      if (d < 10) {
        EXPECT_NEAR(t.breakpoints[m + 1] - t.breakpoints[m], 1e-4, 1e-6);
        EXPECT_NEAR(t.breakpoints[m - 1] - t.breakpoints[m - 2], 1e-4, 1e-6);
        EXPECT_GT(t.values[m + 1], 0.f);
      }
      for (int i = 0; i < c; ++i) {
        const double exact = shrink_rule::shrinkExact(t.breakpoints[i], d / 10.0, shrink_rule::levelBeta(l));
        // The tolerance is absolute up to a magnitude of 1 and relative above it, so about 5e-5 is
        // allowed near 10.
        EXPECT_NEAR(t.values[i], exact, 5e-6 * std::max(1.0, std::fabs(exact))) << "#" << i;
      }
    }
}

// Prints the built-in tables from the rule (the source of DeConvFastTables.cpp;
// takes minutes). Run with --gtest_also_run_disabled_tests.
TEST(ShrinkTables, DISABLED_PrintBuiltInTables) { std::cout << shrink_rule::printBuiltInTables(); }

// The lookup interpolates between breakpoints. For α 1, the input 3 lies between (1, 0) and (5.5,
// 4.5) and gives 2. For α 0.5, −25 is first clamped to −10 and then takes the first table value,
// −9.84061.
TEST(ShrinkFixed, ClampThenLookUp) {
  const struct {
    float alpha;
    std::vector<float> in, out;
  } cases[] = {
      {0.f, {1.5f, -3.f, 1.4f, -1.4f}, {1.5f, -3.f, 0.f, 0.f}},  // hard threshold at √2
      {1.f, {3.f, -0.5f, -4.f}, {2.f, 0.f, -3.f}},                // soft threshold by 1
      {0.5f, {-25.f, 25.f, 1.5f, 1.5001f}, {-9.84061f, 10.f, 0.f, 1.00013f}},
  };
  for (const auto& c : cases) {
    std::vector<float> clamped;
    const std::vector<float> out = shrinkAtBetaOne(c.alpha, true, c.in, &clamped);
    for (size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_NEAR(out[i], c.out[i], 1e-5) << c.alpha << " " << c.in[i];
      EXPECT_EQ(clamped[i], std::min(10.f, std::max(-10.f, c.in[i])));  // written back
    }
  }
}

// 0.7f and 0.9f are slightly below 0.7 and 0.9, so they land in deciles 6 and 8, whereas 0.5f is
// exact and gives 5. An α outside 0 to 1 takes the nearest end decile.
TEST(ShrinkFixed, AlphaDecilesAndBreakpointCounts) {
  const struct { float alpha; int decile, count; } cases[] = {
      {0.7f, 6, 14}, {0.9f, 8, 18}, {1.f, 10, 6}, {0.5f, 5, 12}, {1.7f, 10, 6}, {-0.3f, 0, 6}};
  for (const auto& c : cases) {
    CDeconvHL hl;
    hl.setup(cv::Mat::ones(1, 1, CV_32FC1), cv::Point(), cv::Size(64, 64), 2000.f, c.alpha, true);
    EXPECT_EQ(hl.alphaDecile(), c.decile) << c.alpha;
    EXPECT_EQ(hl.fixedCount(), c.count) << c.alpha;
  }
}

TEST(ShrinkComputed, TablesHoldTheCheaperOfZeroAndTheNewtonResult) {
  const float alpha = 0.5f;
  CDeconvHL hl;
  hl.setup(cv::Mat::ones(1, 1, CV_32FC1), cv::Point(), cv::Size(64, 64), 2000.f, alpha, false);
  const std::vector<float>& V = hl.tableInputs();
  // Entry 0 is an extra zero. The samples proper occupy 1 to 200001 and run from −10 to 10 in
  // steps of 1e-4.
  ASSERT_EQ(V.size(), 200002u);
  EXPECT_EQ(V[0], 0.f);
  EXPECT_EQ(V[1], -10.f);
  EXPECT_NEAR(V[200001], 10.f, 1e-6);
  for (int l = 0; l <= 5; ++l) {
    const std::vector<float>& T = hl.table(l);
    const double beta = shrink_rule::levelBeta(l);
    EXPECT_EQ(T[0], 0.f);
    int far = 0;
    // A stride of 97 visits about 2060 entries per table, which keeps the test quick.
    for (size_t i = 1; i < T.size(); i += 97) {
      const double v = V[i], w = T[i];
      if (w != 0) {  // kept only where it costs less than 0
        EXPECT_LT(std::pow(std::fabs(w), alpha) + beta / 2 * (w - v) * (w - v), beta / 2 * v * v) << l << " " << v;
      }
      // Away from the jump, four Newton steps reach the minimiser.
      const double t = 1.5 * std::pow(beta, -1.0 / 1.5);
      if (std::fabs(std::fabs(v) - t) > 0.1 * t + 0.01) {
        EXPECT_NEAR(w, shrink_rule::shrinkExact(v, alpha, beta), 2e-3) << l << " " << v;
        ++far;
      }
    }
    // Guards against the band around the jump swallowing the samples and leaving the comparison
    // with the exact rule nearly empty.
    EXPECT_GT(far, 1000);
  }
}

TEST(ShrinkComputed, LookupInterpolatesBetweenSamples) {
  CDeconvHL hl;
  hl.setup(cv::Mat::ones(1, 1, CV_32FC1), cv::Point(), cv::Size(64, 64), 2000.f, 0.5f, false);
  const std::vector<float>& V = hl.tableInputs();
  const std::vector<float>& T = hl.table(0);
  // Rounding absorbs the error of dividing by 1e-4: −10 maps to 1, 3 to 130001 and 9.9999 to
  // 200000, the last sample but one.
  const auto at = [](double v) { return (int)std::lround((v + 10) / 1e-4) + 1; };  // sample index of v
  const int i3 = at(3.0), iLast = at(9.9999);
  const std::vector<float> in = {-10.f, 3.00005f, 0.00005f, 10.f, -10.5f};
  // The helper sets up its own object; its results can be held against T because the same α and
  // table mode give the same level 0 table.
  const std::vector<float> out = shrinkAtBetaOne(0.5f, false, in);
  EXPECT_EQ(out[0], T[1]);
  // 3.00005 is halfway between two samples, so the mean of their values is expected.
  EXPECT_NEAR(out[1], 0.5f * (T[i3] + T[i3 + 1]), 2e-4);
  EXPECT_EQ(out[2], 0.f);  // both neighbours lie below the jump
  // The last interval extrapolates from the one before it.
  EXPECT_NEAR(out[3], T[iLast - 1] + (T[iLast] - T[iLast - 1]) / (V[iLast] - V[iLast - 1]) * (10.f - V[iLast - 1]),
              1e-4);
  // This mode doesn't clamp: −10.5 is extrapolated with the zero in entry 0 as second point,
  // giving about 1.05 × −9.84 = −10.33.
  EXPECT_NEAR(out[4], -10.5f * T[1] / -10.f, 1e-4);  // the line through (0, 0) and (−10, T[1])
}

}  // namespace
