// CDeblurYUV: the stages against their parts run alone, the neutral
// settings, luma-only runs, and failures inside the parallel stage.

#include "kvdeblurcv/DeblurYUV.h"

#include <gtest/gtest.h>

#include "deblur_fixture.h"
#include "kvdeblurcv/SharpenEdge.h"

using namespace deblur_test;

namespace {

const int kN = 128;

struct Block {
  cv::Mat planes[3];
  Block() {
    cv::Mat p = photoPlane("building.jpg", kN);
    const cv::Mat sharp = p.empty() ? syntheticPicture(kN) : p;
    planes[0] = circularConvolve(sharp, disc(7));
    planes[1] = circularConvolve(syntheticPicture(kN, 3) * 0.3 + 0.35, disc(7));
    planes[2] = circularConvolve(syntheticPicture(kN, 5) * 0.2 + 0.4, disc(7));
  }
  Block clone() const {
    Block b;
    for (int i = 0; i < 3; ++i) b.planes[i] = planes[i].clone();
    return b;
  }
};

void setupDeconvolvers(CDeconv2Pass& luma, CDeconvHL& chroma, const cv::Mat& kernel) {
  const cv::Point centre(kernel.cols / 2, kernel.rows / 2);
  luma.setup(kernel, centre, cv::Size(kN, kN), 0.5f, 500.f, 2000.f, 3, 0.02f);
  chroma.setup(kernel, centre, cv::Size(kN, kN), 1000.f, 0.5f, true);
}

TEST(DeblurYUV, Defaults) {
  const CDeblurYUV d;
  EXPECT_EQ(d.m_blockSize, cv::Size(1024, 1024));
  EXPECT_EQ(d.m_sharpenRadius, 0.85f);
  EXPECT_EQ(d.m_sharpenGain, 0.f);
  EXPECT_EQ(d.m_sharpenBaseGain, 1.f);
  EXPECT_EQ(d.m_sharpenFloor, 0.005f);
  EXPECT_EQ(d.m_sharpLimit.m_imSize, cv::Size(0, 0));
}

TEST(DeblurYUV, NeutralStagesLeaveThePlanes) {
  const Block in;
  CDeblurYUV d;
  Block b = in.clone();
  EXPECT_EQ(d.proc(b.planes, false, false, 3), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(maxAbsDiff(b.planes[i], in.planes[i]), 0.0) << i;
  // The sharpening stage as constructed (edge gain 0, base gain 1).
  EXPECT_EQ(d.proc(b.planes, false, true, 3), 1);
  EXPECT_LT(maxAbsDiff(b.planes[0], in.planes[0]), 1e-6);
  for (int i = 1; i < 3; ++i) EXPECT_EQ(maxAbsDiff(b.planes[i], in.planes[i]), 0.0) << i;
}

TEST(DeblurYUV, StagesEqualTheirPartsRunAlone) {
  const Block in;
  const cv::Mat kernel = disc(7);
  CDeconv2Pass luma;
  CDeconvHL chroma;
  setupDeconvolvers(luma, chroma, kernel);
  cv::Mat lumaOut, chromaOut[2];
  luma.deconvolve(in.planes[0], lumaOut);
  for (int i = 0; i < 2; ++i) chroma.deconvolve(in.planes[i + 1], chromaOut[i]);

  // The limiter as constructed passes the two-pass result through; with one
  // channel the chroma planes stay as they were.
  for (const int channels : {3, 1}) {
    CDeblurYUV d;
    setupDeconvolvers(d.m_deconv2Pass, d.m_chromaDeconv, kernel);
    Block b = in.clone();
    const uchar* yData = b.planes[0].data;
    EXPECT_EQ(d.proc(b.planes, true, false, channels), 1);
    EXPECT_EQ(b.planes[0].data, yData);
    EXPECT_LT(maxAbsDiff(b.planes[0], lumaOut), 1e-6) << channels;
    for (int i = 0; i < 2; ++i) {
      const cv::Mat& want = channels == 3 ? chromaOut[i] : in.planes[i + 1];
      EXPECT_LT(maxAbsDiff(b.planes[i + 1], want), 1e-6) << channels << " " << i;
    }
    EXPECT_EQ(maxAbsDiff(d.m_orig, in.planes[0]), 0.0);
  }

  // A working limiter and sharpener: Y = sharpen(limit(orig, deconvolved)).
  CDeblurYUV d;
  setupDeconvolvers(d.m_deconv2Pass, d.m_chromaDeconv, kernel);
  d.m_sharpLimit.m_imSize = cv::Size(kN, kN);
  d.m_sharpLimit.m_overshoot = 0.3f;
  d.m_sharpenGain = 2.f;
  d.m_sharpenRadius = 1.2f;
  Block b = in.clone();
  d.proc(b.planes, true, true, 3);
  CSharpLimit limit;
  limit.m_imSize = cv::Size(kN, kN);
  limit.m_overshoot = 0.3f;
  cv::Mat limited, sharpened;
  limit.Proc(in.planes[0], lumaOut, limited);
  CSharpenEdge sharpener(1.2f, 0.005f);
  sharpener.m_edgeGain = 2.f;
  sharpener.Proc(limited, sharpened);
  EXPECT_LT(maxAbsDiff(b.planes[0], sharpened), 1e-5);
  EXPECT_GT(maxAbsDiff(limited, lumaOut), 0.01);  // the limiter acted
}

// A photograph blurred as a camera blurs it, smaller than the block the
// deconvolvers are set up for: the pipeline raises the luma's PSNR over the
// whole frame, and the chroma planes come back of the picture's size.
TEST(DeblurYUV, APictureThatDoesNotWrapIsRestoredToItsEdges) {
  const cv::Mat sharp = photoCrop("building.jpg", 200, 176);
  if (sharp.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  for (const NamedKernel& b : cameraBlurs()) {
    SCOPED_TRACE(b.name);
    cv::Mat planes[3] = {recordedBlur(sharp, b.kernel, 2.0 / 255), cv::Mat(sharp.size(), CV_32FC1, cv::Scalar(0.4)),
                         cv::Mat(sharp.size(), CV_32FC1, cv::Scalar(0.6))};
    const double before = psnr(planes[0], sharp);
    CDeblurYUV d;
    const cv::Point centre(b.kernel.cols / 2, b.kernel.rows / 2);
    d.m_deconv2Pass.setup(b.kernel, centre, cv::Size(256, 256), 0.5f, 500.f, 2000.f, 3, 0.f);
    d.m_chromaDeconv.setup(b.kernel, centre, cv::Size(256, 256), 1000.f, 0.5f, true);
    ASSERT_EQ(d.proc(planes, true, false, 3), 1);
    // About +2 to +3 dB.
    EXPECT_GT(psnr(planes[0], sharp), before + 1.0) << before << " dB";
    for (int i = 1; i < 3; ++i) {
      ASSERT_EQ(planes[i].size(), sharp.size());
      EXPECT_NEAR(cv::mean(planes[i])[0], i == 1 ? 0.4 : 0.6, 1e-3);  // a flat plane stays flat
    }
  }
}

TEST(DeblurYUV, FailuresInsideTheStagesReachTheCaller) {
  const Block in;
  const cv::Mat kernel = disc(7);
  {
    // Chroma deconvolver never set up: its section throws.
    CDeblurYUV d;
    d.m_deconv2Pass.setup(kernel, cv::Point(3, 3), cv::Size(kN, kN), 0.5f, 500.f, 2000.f, 0, 0.f);
    Block b = in.clone();
    EXPECT_EQ(thrownText([&] { d.proc(b.planes, true, false, 3); }),
              "CDeconvHL::deconvolve - in does not fit the set-up block");
  }
  {
    // The limiter refuses a block of another size than its own.
    CDeblurYUV d;
    setupDeconvolvers(d.m_deconv2Pass, d.m_chromaDeconv, kernel);
    d.m_sharpLimit.m_imSize = cv::Size(64, 64);
    Block b = in.clone();
    EXPECT_EQ(thrownText([&] { d.proc(b.planes, true, false, 3); }), "CSharpLimit::Proc - imBlur.size() != m_imSize");
    EXPECT_EQ(thrownText([&] { d.proc(b.planes, true, false, 1); }), "CSharpLimit::Proc - imBlur.size() != m_imSize");
  }
  {
    // The sharpener's text after a completed deconvolution stage: Y holds
    // the deconvolution. A 16-bit luma is refused by the sharpener alone.
    CDeblurYUV d;
    cv::Mat planes[1] = {cv::Mat(16, 16, CV_16SC1, cv::Scalar(5))};
    EXPECT_EQ(thrownText([&] { d.proc(planes, false, true, 1); }), "CSharpenEdge::Proc - in.type() != 32FC1");
    EXPECT_EQ(cv::countNonZero(planes[0] != 5), 0);
    cv::Mat tiny[1] = {cv::Mat(5, 5, CV_32FC1, cv::Scalar(0.5))};
    EXPECT_EQ(thrownText([&] { d.proc(tiny, false, true, 1); }), "CSharpenEdge::Proc - in.rows < 7 || in.cols < 7");
  }
}

}  // namespace
