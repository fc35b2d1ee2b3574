// The linear alpha model: coefficients fitted on a reduced level and
// evaluated against the full-size colours; and the bilateral smoothing
// sizes of mattes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "mask_blocks_fixture.h"
#include "platform/ipp_bilateral.h"
#include "platform/ipp_resize.h"
#include "src/maskv3_KDTree_Pyramid.h"

namespace {

cv::Mat runModel(const cv::Mat& reducedAlpha, const cv::Mat& reducedImage, const cv::Mat& image) {
  cv::Mat alpha(image.rows, image.cols, CV_8UC1, cv::Scalar(7));
  computeUpsampled_a1a2a3b_memorySave(reducedAlpha, reducedImage, cv::Mat(), cv::Mat(), image, cv::Mat(), alpha, 9);
  return alpha;
}

TEST(MaskLinearModel, UniformColourAndAlphaGiveThatAlphaEverywhere) {
  // Reduced sizes from the usual down to the ones under the 3 × 3 window,
  // which use the pixels they have.
  const cv::Size reducedSizes[] = {{12, 9}, {3, 3}, {2, 5}, {5, 2}, {1, 1}};
  for (const cv::Size& rs : reducedSizes) {
    const cv::Mat reducedImage(rs, CV_8UC4, cv::Scalar(40, 120, 200, 9)), reducedAlpha(rs, CV_8UC1, cv::Scalar(153));
    const cv::Mat image(rs.height * 5, rs.width * 5, CV_8UC4, cv::Scalar(40, 120, 200, 250));
    const cv::Mat alpha = runModel(reducedAlpha, reducedImage, image);
    double lo, hi;
    cv::minMaxLoc(alpha, &lo, &hi);
    EXPECT_EQ(lo, 153) << rs;
    EXPECT_EQ(hi, 153) << rs;
  }
}

TEST(MaskLinearModel, FollowsTheFullSizeColoursAndClampsBeyondTheRange) {
  // On the reduced level alpha = 2.5·(G − 50): the fit carries that slope
  // and the full-size green decides the alpha.
  cv::Mat reducedImage(6, 26, CV_8UC4), reducedAlpha(6, 26, CV_8UC1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 26; ++x) {
      reducedImage.at<cv::Vec4b>(y, x) = cv::Vec4b(70, (unsigned char)(50 + 4 * x), 90, 0);
      reducedAlpha.at<unsigned char>(y, x) = (unsigned char)(10 * x);
    }
  cv::Mat image(12, 52, CV_8UC4);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 52; ++x)
      image.at<cv::Vec4b>(y, x) = cv::Vec4b(70, (unsigned char)(x < 18 ? 250 : x < 35 ? 20 : 110), 90, 0);
  const cv::Mat alpha = runModel(reducedAlpha, reducedImage, image);
  for (int y = 0; y < 12; ++y) {
    EXPECT_EQ(alpha.at<unsigned char>(y, 10), 255) << y;  // model 500, clamped
    EXPECT_EQ(alpha.at<unsigned char>(y, 25), 0) << y;    // model −75, clamped
    EXPECT_NEAR(alpha.at<unsigned char>(y, 45), 150, 2) << y;
  }
}

TEST(MaskLinearModel, TallRegionsFollowTheColourRampAcrossTheirRows) {
  // Green rises 6 levels a reduced row and alpha with it (alpha = G − 10);
  // the full-size green rises 1.5 levels a row, so across the rows of
  // several bands every row is uniform and alpha rises 6 levels in 4 rows.
  const int rw = 10, rh = 40, f = 4;
  cv::Mat reducedImage(rh, rw, CV_8UC4), reducedAlpha(rh, rw, CV_8UC1);
  for (int y = 0; y < rh; ++y) {
    reducedImage.row(y).setTo(cv::Scalar(60, 10 + 6 * y, 160, 0));
    reducedAlpha.row(y).setTo(cv::Scalar(6 * y));
  }
  cv::Mat image(rh * f, rw * f, CV_8UC4);
  for (int y = 0; y < rh * f; ++y) image.row(y).setTo(cv::Scalar(60, 10 + (int)(1.5 * y), 160, 0));
  const cv::Mat alpha = runModel(reducedAlpha, reducedImage, image);
  for (int y = 0; y < rh * f; ++y) {
    double lo, hi;
    cv::minMaxLoc(alpha.row(y), &lo, &hi);
    ASSERT_LE(hi - lo, 1) << y;
    if (y >= 8 && y < rh * f - 8) {
      EXPECT_NEAR(alpha.at<unsigned char>(y, 20) - alpha.at<unsigned char>(y - 4, 20), 6, 1) << y;
    }
  }
}

TEST(MaskLinearModel, EdgePixelsUseTheWindowShiftedInwards) {
  // 8 × 3 reduced level: every row uses rows 0 … 2, and columns 0 and 1 (and
  // 6 and 7) share one window, so on a uniform full-size colour at the same
  // size their alphas are equal; column 2's window reaches an outlier.
  cv::Mat reducedImage(3, 8, CV_8UC4), reducedAlpha(3, 8, CV_8UC1);
  const unsigned char green[8] = {40, 90, 60, 200, 120, 30, 180, 75};
  const unsigned char alphas[8] = {20, 160, 60, 250, 10, 200, 90, 130};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      reducedImage.at<cv::Vec4b>(y, x) = cv::Vec4b((unsigned char)(50 + 10 * y), green[x], (unsigned char)(20 * x), 0);
      reducedAlpha.at<unsigned char>(y, x) = alphas[x];
    }
  const cv::Mat image(3, 8, CV_8UC4, cv::Scalar(100, 100, 100, 0));
  const cv::Mat alpha = runModel(reducedAlpha, reducedImage, image);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(alpha.at<unsigned char>(y, 0), alpha.at<unsigned char>(y, 1)) << y;
    EXPECT_EQ(alpha.at<unsigned char>(y, 7), alpha.at<unsigned char>(y, 6)) << y;
    EXPECT_NE(alpha.at<unsigned char>(y, 2), alpha.at<unsigned char>(y, 1)) << y;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(alpha.at<unsigned char>(y, x), alpha.at<unsigned char>(0, x));
  }
}

TEST(MaskLinearModel, RepeatsByteForByte) {
  const std::vector<cv::Mat> planes = mask_test::photoPlanes("fruits.jpg", 40, 60, 300, 200);
  ASSERT_EQ(planes.size(), 3u) << "missing photograph";
  cv::Mat image;
  cv::merge(std::vector<cv::Mat>{planes[0], planes[1], planes[2], cv::Mat(200, 300, CV_8UC1, cv::Scalar(0))}, image);
  cv::Mat reducedImage, reducedAlpha;
  cv::resize(image, reducedImage, cv::Size(100, 66), 0, 0, cv::INTER_NEAREST);
  cv::extractChannel(reducedImage, reducedAlpha, 1);
  const cv::Mat first = runModel(reducedAlpha, reducedImage, image);
  const cv::Mat second = runModel(reducedAlpha, reducedImage, image);
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0);
  // The model reproduces its own guide: alpha was the green plane.
  cv::Mat green;
  cv::extractChannel(image, green, 1);
  EXPECT_LT(cv::norm(first, green, cv::NORM_L1) / (300.0 * 200.0), 12.0);
}

// The evaluation from the coefficient maps, every pixel against the maps
// enlarged by the primitives' bilinear resize band by band (64 rows) and the
// terms added into an accumulator map by map, on regions of many bands,
// uneven ratios and reduced sides of 1 or 2, with alphas mostly inside 0..1
// (where a term added otherwise would show in some pixel's rounding).
TEST(MaskLinearModel, TheEvaluationIsTheResizedMapsAddedTermByTerm) {
  const struct {
    int ws, hs, w, h;
  } cases[] = {{222, 166, 2000, 1500}, {23, 11, 207, 131}, {31, 40, 100, 301}, {1, 9, 7, 80}, {2, 2, 13, 70}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ws << "x" << c.hs << " to " << c.w << "x" << c.h);
    cv::Mat coef[4];
    cv::RNG rng(c.ws * 131 + c.h);
    for (int k = 0; k < 4; ++k) {
      coef[k].create(c.hs, c.ws, CV_32FC1);
      rng.fill(coef[k], cv::RNG::UNIFORM, k < 3 ? -0.3 : 0.2, k < 3 ? 0.3 : 0.6);
    }
    cv::Mat image(c.h, c.w, CV_8UC4);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::Mat alpha(c.h, c.w, CV_8UC1, cv::Scalar(3));
    evaluateLinearModel(coef, image, alpha);

    cv::Mat acc(c.h, c.w, CV_32FC1, cv::Scalar(0)), enlarged(c.h, c.w, CV_32FC1);
    for (int k = 0; k < 4; ++k) {
      for (int y0 = 0; y0 < c.h; y0 += 64)
        ASSERT_EQ(ippiResizeSqrPixel_32f_C1R(coef[k].ptr<float>(), {c.ws, c.hs}, (int)coef[k].step,
                                             {0, 0, c.ws, c.hs}, enlarged.ptr<float>(), (int)enlarged.step,
                                             {0, y0, c.w, std::min(64, c.h - y0)}, (double)c.w / c.ws,
                                             (double)c.h / c.hs, 0, 0, IPPI_INTER_LINEAR, nullptr),
                  0);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const float colour = k < 3 ? (float)image.at<cv::Vec4b>(y, x)[k] / 255.0f : 1.0f;
          acc.at<float>(y, x) += k < 3 ? enlarged.at<float>(y, x) * colour : enlarged.at<float>(y, x);
        }
    }
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const int want = (int)std::nearbyint(std::min(std::max(acc.at<float>(y, x), 0.0f), 1.0f) * 255.0f);
        if (alpha.at<unsigned char>(y, x) != want && ++wrong < 4)
          ADD_FAILURE() << x << "," << y << ": " << (int)alpha.at<unsigned char>(y, x) << " for " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(MaskBilateralSizes, KernelStepAndBorderFollowTheMapSize) {
  struct Case {
    int w, h, kernel, fullStep, border;
  } cases[] = {{300, 200, 21, 2, 11}, {100, 66, 7, 1, 4}, {3000, 2000, 201, 22, 101}, {20, 20, 3, 1, 2},
               {6000, 4000, 401, 44, 201}};
  for (const Case& c : cases) {
    const int k = maskBilateralKernel(c.w, c.h);
    EXPECT_EQ(k, c.kernel) << c.w << "x" << c.h;
    EXPECT_EQ(maskBilateralFullSizeStep(k), c.fullStep) << c.w << "x" << c.h;
    EXPECT_EQ((int)(0.5 * k + 0.5), c.border) << c.w << "x" << c.h;
  }
}

TEST(MaskBilateralSizes, StrengthZeroFiltersNothing) {
  cv::Mat map(40, 30, CV_8UC1);
  cv::randu(map, 0, 256);
  cv::Mat filtered(1, 1, CV_8UC1, cv::Scalar(3));
  EXPECT_FALSE(maskBilateralFilter(map, 0.0f, 1, filtered));
  EXPECT_EQ(filtered.total(), 1u);
  ASSERT_TRUE(maskBilateralFilter(map, 1.0f, 1, filtered));
  EXPECT_EQ(filtered.size(), map.size());
  // A noisy map is smoothed: its spread shrinks.
  cv::Scalar m0, s0, m1, s1;
  cv::meanStdDev(map, m0, s0);
  cv::meanStdDev(filtered, m1, s1);
  EXPECT_LT(s1[0], s0[0]);
}

// Into a new map or in place, the filter of the copy padded by replicated
// pixels (as OpenCV's border makes it), on maps wider and narrower than the
// pad, with and without a kernel step.
TEST(MaskBilateralSizes, InPlaceOrIntoANewMapTheFilterOfTheReplicatedCopy) {
  const struct {
    int w, h, step;
  } cases[] = {{53, 37, 1}, {160, 90, 2}, {2, 70, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " step " << c.step);
    cv::Mat map(c.h, c.w, CV_8UC1);
    cv::randu(map, 0, 256);
    cv::rectangle(map, cv::Rect(c.w / 3, c.h / 4, c.w / 3, c.h / 2), cv::Scalar(255), cv::FILLED);
    const int k = maskBilateralKernel(c.w, c.h), r = (int)(0.5 * k + 0.5);
    int bytes = 0;
    ASSERT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, {c.w, c.h}, {k, k}, &bytes), ippStsNoErr);
    std::vector<Ipp8u> state(bytes);
    ASSERT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, {k, k}, 255.0f * 0.7f, (float)k, c.step,
                                             state.data()),
              ippStsNoErr);
    cv::Mat padded, want(c.h, c.w, CV_8UC1);
    cv::copyMakeBorder(map, padded, r, r, r, r, cv::BORDER_REPLICATE);
    ASSERT_EQ(ippiFilterBilateral_8u_C1R(padded.ptr<unsigned char>(r) + r, (int)padded.step, want.data, (int)want.step,
                                         {c.w, c.h}, {k, k}, state.data()),
              ippStsNoErr);
    cv::Mat fresh;
    ASSERT_TRUE(maskBilateralFilter(map, 0.7f, c.step, fresh));
    EXPECT_EQ(cv::norm(fresh, want, cv::NORM_INF), 0);
    cv::Mat inPlace = map.clone();
    ASSERT_TRUE(maskBilateralFilter(inPlace, 0.7f, c.step, inPlace));
    EXPECT_EQ(cv::norm(inPlace, want, cv::NORM_INF), 0);
  }
}

}  // namespace
