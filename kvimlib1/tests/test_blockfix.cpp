// JPEG artefact removal: the quality scaling and the tables, the JPEG block
// functions against a float reference, the passes per grid step, the sums,
// and the refusals.

#include "kvdeblurcv/CBlockfix.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "deblur_fixture.h"
#include "platform/ipp_jpeg.h"

using namespace deblur_test;

namespace {

// Cuts the top-left rows × cols corner out of the photograph, or returns random noise of that size
// when the photograph can't be read, so limits asserted on the result have to hold for both.
// cv::Rect takes width before height, hence cols before rows. The clone has its own tightly packed
// rows.
cv::Mat photo8u(int rows, int cols) {
  cv::Mat p = cv::imread("/usr/share/doc/opencv-doc/examples/data/baboon.jpg", cv::IMREAD_GRAYSCALE);
  if (p.empty()) {
    p.create(rows, cols, CV_8UC1);
    cv::randu(p, 0, 256);
    return p;
  }
  return p(cv::Rect(0, 0, cols, rows)).clone();
}

// One block by the definition, in double: level shift, orthonormal DCT,
// quantise to nearest, dequantise, inverse DCT, level shift, round, clamp.
// ambiguous: some coefficient lies within 1e-3 of a rounding tie, where
// float and double may round apart.
cv::Mat referenceBlock(const cv::Mat& block8u, const Ipp16u* q, Ipp16s* levels, bool* ambiguous) {
  cv::Mat f, F, out(8, 8, CV_8UC1);
  // The level shift moves samples from 0..255 to −128..127 before the transform; the 128 is added
  // back after the inverse.
  block8u.convertTo(f, CV_64F, 1.0, -128.0);
  cv::dct(f, F);
  *ambiguous = false;
  // k counts coefficients row by row, so q has to be in row order, not zigzag.
  for (int k = 0; k < 64; ++k) {
    double& c = F.at<double>(k / 8, k % 8);
    const double t = c / q[k];
    *ambiguous |= std::fabs(std::fabs(t - std::trunc(t)) - 0.5) < 1e-3;
    // nearbyint in the default rounding mode sends ties to even, which is why a value close to a
    // tie has to be reported as ambiguous.
    levels[k] = (Ipp16s)std::nearbyint(t);
    c = levels[k] * (double)q[k];
  }
  cv::idct(F, f);
  for (int k = 0; k < 64; ++k)
    out.at<uchar>(k / 8, k % 8) = cv::saturate_cast<uchar>(std::nearbyint(f.at<double>(k / 8, k % 8) + 128.0));
  return out;
}

TEST(JpegBlocks, QualityScalingAndTables) {
  // Expected first and last entries, 16 and 99 before scaling. Quality 75 halves them: 8, and 49.5
  // rounded to 50. Quality 25 doubles them, and at quality 1 both stop at the 8-bit limit of 255.
  // Quality 0 and below acts as 50, above 100 as 100.
  const struct { int quality; int first, last; } cases[] = {
      {50, 16, 99}, {0, 16, 99}, {-5, 16, 99}, {100, 1, 1}, {150, 1, 1}, {75, 8, 50}, {25, 32, 198}, {1, 255, 255}};
  for (const auto& c : cases) {
    Ipp8u raw[64];
    // Scaling works in place, so each case starts from a fresh copy of the constant table.
    std::copy(CBlockfix::kLuminance, CBlockfix::kLuminance + 64, raw);
    ASSERT_EQ(jpegScaleQuantTable(raw, c.quality), 0);
    EXPECT_EQ(raw[0], c.first) << c.quality;
    EXPECT_EQ(raw[63], c.last) << c.quality;
  }
  // The tables in rows: zigzag entry 2 (12) lies at row 1, column 0.
  Ipp16u fwd[64], inv[64];
  ASSERT_EQ(jpegQuantTablesInit(CBlockfix::kLuminance, fwd, inv), 0);
  EXPECT_EQ(fwd[8], 12);
  // Row 0, column 2 is zigzag entry 5, so this fails if the table is left in zigzag order.
  EXPECT_EQ(inv[2], 10);
  EXPECT_EQ(inv[63], 99);
  const Ipp8u zeros[64] = {};
  // A quantiser of zero can't divide a coefficient, so the table is refused with a negative
  // status.
  EXPECT_LT(jpegQuantTablesInit(zeros, fwd, inv), 0);
  EXPECT_LT(jpegScaleQuantTable(nullptr, 50), 0);
}

TEST(JpegBlocks, ForwardAndInverseMatchTheDefinition) {
  const cv::Mat img = photo8u(64, 64);
  for (const int quality : {50, 90}) {
    CBlockfix fix;
    cv::Mat scratch(8, 8, CV_16SC1);
    fix.Proc(img(cv::Rect(0, 0, 8, 8)), scratch, quality);  // the tables of this quality
    int worst = 0, levelsOff = 0, ambiguousBlocks = 0;
    for (int by = 0; by < 64; by += 8)
      for (int bx = 0; bx < 64; bx += 8) {
        // The block is a view into the 64-pixel-wide image, so its rows are block.step bytes
        // apart, not 8.
        const cv::Mat block = img(cv::Rect(bx, by, 8, 8));
        Ipp16s coef[64], want[64];
        cv::Mat out(8, 8, CV_8UC1);
        ASSERT_EQ(jpegForward8x8(block.data, (int)block.step, coef, fix.m_quantFwd), 0);
        ASSERT_EQ(jpegInverse8x8(coef, out.data, (int)out.step, fix.m_quantInv), 0);
        bool ambiguous = false;
        const cv::Mat ref = referenceBlock(block, fix.m_quantInv, want, &ambiguous);
        // Levels that round apart at a tie would also change the decoded pixels, so the whole
        // block is left out of both comparisons.
        if (ambiguous) {
          ++ambiguousBlocks;
          continue;
        }
        for (int k = 0; k < 64; ++k) levelsOff += coef[k] != want[k];
        worst = std::max(worst, (int)cv::norm(out, ref, cv::NORM_INF));
      }
    EXPECT_EQ(levelsOff, 0) << quality;
    EXPECT_LE(worst, 1) << quality;
    // Of 64 blocks at least 45 must be compared; otherwise the checks above could pass on almost
    // nothing.
    EXPECT_LT(ambiguousBlocks, 20) << quality;  // most blocks are compared
  }
}

TEST(Blockfix, PassesPerGridStep) {
  const cv::Mat in = photo8u(21, 19);
  // Offsets run from 0 in strides of step while below 8, in both directions. Step 3 gives 0, 3, 6
  // and so 3 × 3 = 9 passes; steps 4 to 7 give 0 and one more, so 4; from 8 on only offset 0 is
  // left.
  const int passes[] = {64, 16, 9, 4, 4, 4, 4, 1, 1};
  for (int step = 1; step <= 9; ++step) {
    CBlockfix fix;
    fix.m_gridStep = step;
    cv::Mat out(in.size(), CV_16SC1);
    EXPECT_EQ(fix.Proc(in, out, 75), passes[step - 1]) << step;
    // The sum of that many re-compressions: its mean stays near the input.
    cv::Mat mean;
    // Even 64 passes of 255 sum to 16320, which fits the signed 16-bit output.
    out.convertTo(mean, CV_32F, 1.0 / passes[step - 1]);
    cv::Mat f;
    in.convertTo(f, CV_32F);
    EXPECT_LT(cv::norm(mean, f, cv::NORM_L1) / in.total(), 12.0) << step;
  }
  for (int step : {0, -3}) {
    CBlockfix fix;
    fix.m_gridStep = step;
    // The fill of 7 shows that a refused call leaves the output untouched.
    cv::Mat out(in.size(), CV_16SC1, cv::Scalar(7));
    EXPECT_EQ(thrownText([&] { fix.Proc(in, out, 75); }), "CBlockfix::Proc - m_gridStep < 1");
    EXPECT_EQ(cv::countNonZero(out != 7), 0);
  }
}

TEST(Blockfix, SumOfShiftedRecompressions) {
  const cv::Mat in = photo8u(40, 48);
  CBlockfix fix;
  // The −5 would show in the sum if Proc added to the output instead of overwriting it.
  cv::Mat out(in.size(), CV_16SC1, cv::Scalar(-5));
  ASSERT_EQ(fix.Proc(in, out, 60), 4);
  // The same sum by hand: each grid on the zero-padded image.
  cv::Mat padded, coded(56, 64, CV_8UC1, cv::Scalar(0)), want = cv::Mat::zeros(in.size(), CV_32SC1);
  // A border of 8 makes 40 × 48 into 56 × 64. A grid shifted by 4 then covers 4..51 down and 4..59
  // across, still enclosing the image at 8..47 and 8..55.
  cv::copyMakeBorder(in, padded, 8, 8, 8, 8, cv::BORDER_CONSTANT, 0);
  for (const cv::Point o : {cv::Point(0, 0), cv::Point(4, 0), cv::Point(0, 4), cv::Point(4, 4)}) {
    // reapplyJPEG uses the quality-60 tables left in fix by the Proc call above, so that call has
    // to come first.
    EXPECT_EQ(fix.reapplyJPEG(padded, coded, o.x, o.y), 1);
    cv::Mat c;
    coded(cv::Rect(8, 8, 48, 40)).convertTo(c, CV_32SC1);
    want += c;
  }
  cv::Mat got;
  out.convertTo(got, CV_32SC1);
  EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
  // Quality 100: every quantiser 1, a near-lossless round trip.
  ASSERT_EQ(fix.Proc(in, out, 100), 4);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(fix.m_quantInv[k], 1);
  cv::Mat mean, f;
  out.convertTo(mean, CV_32F, 0.25);
  in.convertTo(f, CV_32F);
  EXPECT_LE(cv::norm(mean, f, cv::NORM_INF), 1.5);
  // A 1 × 1 image is one pixel of whole padded blocks.
  cv::Mat one(1, 1, CV_8UC1, cv::Scalar(200)), sum1(1, 1, CV_16SC1);
  EXPECT_EQ(fix.Proc(one, sum1, 50), 4);
  // The pixel is surrounded by zeros, so coarse quantisation may move it well away from 200; the
  // check asks only for a positive sum, not for one near 800.
  EXPECT_GT(sum1.at<short>(0, 0), 0);
}

TEST(Blockfix, ChrominanceTableAndRefusals) {
  CBlockfix fix;
  fix.m_chromaTable = 1;
  const cv::Mat in = photo8u(16, 16);
  cv::Mat out(in.size(), CV_16SC1);
  // Quality 50 leaves the table unscaled, so the entries below can be compared directly.
  fix.Proc(in, out, 50);
  EXPECT_EQ(fix.m_quantInv[0], 17);
  EXPECT_EQ(fix.m_quantInv[1], 18);   // zigzag 1
  EXPECT_EQ(fix.m_quantInv[4], 99);   // zigzag 14, the 15th entry
  EXPECT_EQ(fix.m_quantInv[24], 47);  // zigzag 9
  EXPECT_EQ(fix.m_quantInv[63], 99);
  const struct { cv::Mat in, out; const char* text; } cases[] = {
      {cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), cv::Mat(8, 8, CV_16SC1, cv::Scalar(7)),
       "CBlockfix::Proc - in.type() != CV_8UC1 or out.type() != CV_16SC1"},
      {cv::Mat(8, 8, CV_8UC1, cv::Scalar(1)), cv::Mat(8, 8, CV_32FC1, cv::Scalar(7)),
       "CBlockfix::Proc - in.type() != CV_8UC1 or out.type() != CV_16SC1"},
      {cv::Mat(8, 8, CV_8UC1, cv::Scalar(1)), cv::Mat(8, 9, CV_16SC1, cv::Scalar(7)),
       "CBlockfix::Proc - out.size() != in.size()"},
  };
  for (const auto& c : cases) {
    // Copying a cv::Mat header shares its pixels; the clone keeps c.out intact as the reference
    // for the unchanged-output check.
    cv::Mat o = c.out.clone();
    EXPECT_EQ(thrownText([&] { fix.Proc(c.in, o, 50); }), c.text);
    EXPECT_EQ(cv::norm(o, c.out, cv::NORM_INF), 0.0);
  }
  // The pixels stay unset because these calls are expected to throw on size, offset or type.
  cv::Mat small(8, 8, CV_8UC1), big(16, 16, CV_8UC1);
  EXPECT_EQ(thrownText([&] { fix.reapplyJPEG(big, small, 0, 0); }), "CBlockfix::reapplyJPEG - out smaller than in");
  EXPECT_EQ(thrownText([&] { fix.reapplyJPEG(big, big, -1, 0); }), "CBlockfix::reapplyJPEG - negative offset");
  cv::Mat wide(16, 16, CV_16SC1);
  EXPECT_EQ(thrownText([&] { fix.reapplyJPEG(big, wide, 0, 0); }), "CBlockfix::reapplyJPEG - in or out is not CV_8UC1");
}

}  // namespace
