// Float-matrix utilities: feathered block merge, alpha blend, kernel and
// matrix resize, overlapping halves and their cross-fade merge.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "kvbasecv/kvenhcvHalves.h"
#include "kvbasecv/kvenhcvMergeBlend.h"
#include "kvbasecv/kvenhcvResize.h"

// Checks float and integer matrix helpers on small hand-filled matrices, so that sizes, blend
// weights and rounding can be compared with numbers worked out on paper. Each test builds its own
// matrices and calls one helper, and nothing is carried from one test to the next. Results come
// back through destination arguments, while a refusal arrives as a thrown const char* or
// cv::Exception. Several refusal checks also confirm that the destination kept its old content.
TEST(MatMergeBlock, SmallOverlapCopiesTheBlock) {
  cv::Mat block(8, 8, CV_32FC1, cv::Scalar(1.0f)), bg(8, 8, CV_32FC1, cv::Scalar(0.0f));
  for (int overlap : {0, 1}) {
    cv::Mat out(8, 8, CV_32FC1, cv::Scalar(5.0f));
    kvMatMergeBlock(block, bg, out, overlap);
    EXPECT_EQ(cv::norm(out, block, cv::NORM_INF), 0.0) << overlap;
  }
}

TEST(MatMergeBlock, FeathersRowsAndColumnsAgainstTheBackground) {
  cv::Mat block(20, 20, CV_32FC1, cv::Scalar(1.0f)), bg(20, 20, CV_32FC1, cv::Scalar(0.0f));
  cv::Mat out(20, 20, CV_32FC1, cv::Scalar(9.0f));
  kvMatMergeBlock(block, bg, out, 4);
  for (int k = 0; k < 20; ++k) {
    EXPECT_FLOAT_EQ(out.at<float>(0, k), 0.0f);
    EXPECT_FLOAT_EQ(out.at<float>(k, 0), 0.0f);
    EXPECT_FLOAT_EQ(out.at<float>(19, k), 0.0f);
  }
  // Both passes act near a corner, so the weights multiply: 1/4 * 1/4 = 0.0625. At (3, 18) the row
  // is 3 from the top and the column 1 from the right, hence 0.75 * 0.25.
  EXPECT_FLOAT_EQ(out.at<float>(1, 1), 0.0625f);
  EXPECT_FLOAT_EQ(out.at<float>(2, 5), 0.5f);
  EXPECT_FLOAT_EQ(out.at<float>(3, 18), 0.75f * 0.25f);
  for (int y = 4; y < 16; ++y)
    for (int x = 4; x < 16; ++x) ASSERT_FLOAT_EQ(out.at<float>(y, x), 1.0f);
}

TEST(MatMergeBlock, IntegerTypesRoundAndSaturate) {
  cv::Mat block(10, 10, CV_16SC1, cv::Scalar(1001)), bg(10, 10, CV_16SC1, cv::Scalar(0));
  cv::Mat out(10, 10, CV_16SC1, cv::Scalar(0));
  kvMatMergeBlock(block, bg, out, 4);
  EXPECT_EQ(out.at<int16_t>(2, 5), 500);  // round(1001 * 0.5) = 500 (half to even)
  // Row pass round(1001 * 0.25) = 250, column pass round(250 * 0.25) = 62 (62.5 to even).
  EXPECT_EQ(out.at<int16_t>(1, 1), 62);
}

// Alpha is the share of the source and is limited to 0..1, so -1 behaves like 0 and 3 like 1. At
// 0.5 the float case gives 2 * 0.5 + 10 * 0.5 = 6.
TEST(AlphaBlend, Table) {
  const struct {
    float alpha;
    float expectF;
    // The 8-bit mix of 0 and 255 at 0.5 is 127.5 and must come out as 127, where rounding half to
    // even would give 128.
    int expect8;
  } cases[] = {{-1.0f, 10.0f, 255}, {0.0f, 10.0f, 255}, {1.0f, 2.0f, 0}, {3.0f, 2.0f, 0}, {0.5f, 6.0f, 127}};
  for (auto c : cases) {
    cv::Mat s(3, 3, CV_32FC1, cv::Scalar(2.0f)), d(3, 3, CV_32FC1, cv::Scalar(10.0f));
    alphaBlend(s, d, c.alpha);
    EXPECT_FLOAT_EQ(d.at<float>(2, 2), c.expectF) << c.alpha;
    cv::Mat s8(3, 3, CV_8UC1, cv::Scalar(0)), d8(3, 3, CV_8UC1, cv::Scalar(255));
    alphaBlend(s8, d8, c.alpha);
    EXPECT_EQ(d8.at<uint8_t>(1, 1), c.expect8) << c.alpha;
  }
}

TEST(AlphaBlend, RefusesOtherTypesAndTouchesOnlyTheView) {
  cv::Mat s16(4, 4, CV_16SC1, cv::Scalar(1)), d16(4, 4, CV_16SC1, cv::Scalar(7));
  EXPECT_THROW(alphaBlend(s16, d16, 0.5f), const char*);
  EXPECT_EQ(cv::countNonZero(d16 != 7), 0);
  cv::Mat big(30, 30, CV_32FC1, cv::Scalar(0.0f)), src(30, 30, CV_32FC1, cv::Scalar(1.0f));
  // The view shares big's pixels, so a write that ignored the row stride or the view's bounds
  // would show up in big. Exactly the 10 x 10 view may turn non-zero.
  cv::Mat dv = big(cv::Rect(5, 7, 10, 10));
  alphaBlend(src(cv::Rect(0, 0, 10, 10)), dv, 1.0f);
  EXPECT_EQ(cv::countNonZero(big), 100);
}

TEST(ResizeFilterKernel, SizesCentresAndExistingDestinations) {
  cv::Mat k(5, 5, CV_32FC1, cv::Scalar(0.0f));
  k.at<float>(2, 2) = 1.0f;
  cv::Mat d2;
  // An empty destination gets its size from the helper: 5 * 2 = 10 becomes the odd size 11, which
  // keeps a true centre, and the peak moves from (2, 2) to (5, 5).
  resizeFilterKernel(k, d2, 2.0f);
  EXPECT_EQ(d2.rows, 11);
  EXPECT_EQ(d2.cols, 11);
  cv::Point maxLoc;
  cv::minMaxLoc(d2, nullptr, nullptr, nullptr, &maxLoc);
  EXPECT_EQ(maxLoc, cv::Point(5, 5));

  cv::Mat ones(5, 5, CV_32FC1, cv::Scalar(1.0f)), d1;
  resizeFilterKernel(ones, d1, 1.0f);
  // Even at scale 1 a new destination grows from 5 to 7, because a ring of zeros surrounds the
  // kernel.
  ASSERT_EQ(d1.rows, 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(d1.at<float>(0, i), 0.0f);
    EXPECT_EQ(d1.at<float>(6, i), 0.0f);
    EXPECT_EQ(d1.at<float>(i, 0), 0.0f);
  }
  EXPECT_NEAR(d1.at<float>(3, 3), 1.0f, 1e-5);

  cv::Mat d9(9, 9, CV_32FC1, cv::Scalar(3.0f));
  // A destination that already has a size keeps it, and its old values of 3 are overwritten out to
  // the corners.
  resizeFilterKernel(k, d9, 1.0f);
  EXPECT_EQ(d9.rows, 9);
  cv::minMaxLoc(d9, nullptr, nullptr, nullptr, &maxLoc);
  EXPECT_EQ(maxLoc, cv::Point(4, 4));
  EXPECT_EQ(d9.at<float>(0, 0), 0.0f);

  cv::Mat i32(5, 5, CV_32SC1, cv::Scalar(1)), pre(7, 7, CV_32SC1, cv::Scalar(9));
  try {
    resizeFilterKernel(i32, pre, 1.0f);
    FAIL();
  } catch (const char* t) {
    EXPECT_STREQ(t, "resizeFilterKernel - type not supported");
  }
}

TEST(ResizeMatIPP, NewDestinationSizesAndRefusal) {
  cv::Mat src(100, 60, CV_32FC1, cv::Scalar(0.25f)), a, b;
  resizeMatIPP(src, a, 0.5, 0.5, 0, 0, 4);
  EXPECT_EQ(a.rows, 50);
  EXPECT_EQ(a.cols, 30);
  EXPECT_NEAR(a.at<float>(20, 10), 0.25f, 1e-6);
  // The first factor scales columns and the second rows: 60 * 0.25 = 15 and 100 * 0.5 = 50.
  // Unequal factors would expose a swap.
  resizeMatIPP(src, b, 0.25, 0.5, 0, 0, 8);
  EXPECT_EQ(b.rows, 50);
  EXPECT_EQ(b.cols, 15);
  cv::Mat i32(10, 10, CV_32SC1, cv::Scalar(1)), pre(5, 5, CV_32SC1, cv::Scalar(9));
  try {
    resizeMatIPP(i32, pre, 0.5, 0.5, 0, 0, 4);
    FAIL();
  } catch (const char* t) {
    EXPECT_STREQ(t, "resizeMat - type not supported");
  }
  EXPECT_EQ(pre.at<int>(2, 2), 9);
}

TEST(SplitMatHalves, Table) {
  const struct {
    // Each half has rows / 2 + overlap rows, and the bottom one starts at rows - n: for 101 and
    // 24, 50 + 24 = 74 and 101 - 74 = 27. With 101 rows and no overlap, row 50 belongs to neither
    // half.
    int rows, overlap, n, bottomStart;
  } cases[] = {{100, 24, 74, 26}, {101, 24, 74, 27}, {100, 0, 50, 50}, {101, 0, 50, 51}};
  for (auto c : cases) {
    cv::Mat src(c.rows, 4, CV_8UC1);
    // Each row holds its own index, so the first pixel of a half tells which source row it starts
    // at.
    for (int r = 0; r < c.rows; ++r) src.row(r).setTo(r % 256);
    cv::Mat top, bottom;
    EXPECT_EQ(splitMatHalves(src, top, bottom, c.overlap), c.n);
    EXPECT_EQ(top.rows, c.n);
    EXPECT_EQ(bottom.rows, c.n);
    EXPECT_EQ(bottom.at<uint8_t>(0, 0), c.bottomStart);
    // The halves are views, not copies: a write to top must appear in src.
    top.at<uint8_t>(0, 0) = 200;
    EXPECT_EQ(src.at<uint8_t>(0, 0), 200);
  }
  cv::Mat src(10, 2, CV_8UC1), top, bottom;
  // Each half would need 5 + 6 = 11 of only 10 rows. The throw comes before top is assigned.
  EXPECT_THROW(splitMatHalves(src, top, bottom, 6), cv::Exception);
  EXPECT_TRUE(top.empty());
}

TEST(TBMerge, OverlapTable) {
  const struct {
    // The overlap is implied by the output height, 10 + 10 - outRows. Only the odd overlaps pass
    // here, since the three blended rows are centred in the overlap.
    int outRows;
    bool ok;
  } cases[] = {{16, false}, {15, true}, {14, false}, {13, true}};  // overlaps 4, 5, 6, 7
  for (auto c : cases) {
    cv::Mat top(10, 3, CV_32FC1, cv::Scalar(0.0f)), bottom(10, 3, CV_32FC1, cv::Scalar(1.0f));
    cv::Mat out(c.outRows, 3, CV_32FC1, cv::Scalar(-1.0f));
    if (!c.ok) {
      EXPECT_THROW(TBMerge(top, bottom, out), const char*) << c.outRows;
      EXPECT_EQ(out.at<float>(0, 0), -1.0f);
      continue;
    }
    TBMerge(top, bottom, out);
    if (c.outRows == 15) {
      // Overlap 5 covers output rows 5 to 9. One row on either side is left unmixed, so the blend
      // runs over rows 6, 7 and 8 with bottom weights 1/3, 2/3 and 1.
      for (int r = 0; r <= 5; ++r) EXPECT_EQ(out.at<float>(r, 1), 0.0f) << r;
      EXPECT_NEAR(out.at<float>(6, 1), 1.0f / 3, 1e-6);
      EXPECT_NEAR(out.at<float>(7, 1), 2.0f / 3, 1e-6);
      EXPECT_NEAR(out.at<float>(8, 1), 1.0f, 1e-6);
      for (int r = 9; r < 15; ++r) EXPECT_EQ(out.at<float>(r, 1), 1.0f);
    } else {
      EXPECT_NEAR(out.at<float>(5, 0), 1.0f / 3, 1e-6);  // t = 2: begin 5, three blended rows
      EXPECT_NEAR(out.at<float>(7, 0), 1.0f, 1e-6);
    }
  }
}
