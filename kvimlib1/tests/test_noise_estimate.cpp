// The noise-level estimate: the band estimator, the green plane's
// brightness curve, the six levels, and their measurement by the main
// effect's first call.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "platform/ipp_core.h"
#include "src/denoise4_if.h"
#include "src/effectb.h"
#include "src/portutil.h"

namespace {

// A float plane owning its pixels, with a cv::Mat view of them.
struct Plane {
  GIMG<float> img;
  cv::Mat m;
  Plane(int w, int h, float fill = 0) : img(w, h), m(h, w, CV_32FC1, img.data, img.pitch) { m.setTo(fill); }
};

// Horizontal ramp from lo to hi with Gaussian noise of sigma(v).
template <typename Sigma>
void noisyRamp(Plane& p, float lo, float hi, Sigma sigma, uint64_t seed) {
  cv::RNG rng(seed);
  for (int y = 0; y < p.m.rows; ++y)
    for (int x = 0; x < p.m.cols; ++x) {
      const float v = lo + (hi - lo) * x / (p.m.cols - 1);
      p.m.at<float>(y, x) = v + (float)rng.gaussian(sigma(v));
    }
}

// Isolated pixels on a background of 0.95 (outside every band), three pixels
// apart, so the median removes them and their edge strength is 0: each is a
// sample of exactly the bands that hold its value, with residual
// 4 x |v - 0.95|.
struct Dots {
  Plane p{64, 64, 0.95f};
  int next = 0;
  void add(int n, float v) {
    for (int i = 0; i < n; ++i, ++next) p.m.at<float>(3 + 3 * (next / 20), 3 + 3 * (next % 20)) = v;
  }
};

float residualNoise(float v) { return 4.0f * std::fabs(v - 0.95f) / 4.76f; }

}  // namespace

TEST(NoiseBandEstimator, FieldsAndFlatPlanes) {
  NoiseBandEstimator e(0.15f, 0.1f, 0.4f);
  const float mask[9] = {1, -2, 1, -2, 4, -2, 1, -2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(e.mask[i], mask[i]);
  EXPECT_FLOAT_EQ(e.meanSqrt, (std::sqrt(0.1f) + std::sqrt(0.4f)) / 2);
  EXPECT_EQ(e.sampleCount, 0);

  // A flat plane in the band: every interior pixel, noise 0.
  Plane flat(40, 30, 0.25f);
  EXPECT_EQ(e.estimatePlane(&flat.img), 0.0f);
  EXPECT_EQ(e.sampleCount, 36 * 26);
  EXPECT_FLOAT_EQ(e.meanSqrt, std::sqrt(0.25f));

  // Outside the band, or too small for an interior: no samples, all 0.
  const struct {
    int w, h;
    float v;
  } empty[] = {{40, 30, 0.5f}, {4, 30, 0.25f}, {30, 4, 0.25f}};
  for (const auto& c : empty) {
    Plane p(c.w, c.h, c.v);
    cv::randn(p.m, c.v, 0.01);
    EXPECT_EQ(e.estimatePlane(&p.img), 0.0f);
    EXPECT_EQ(e.sampleCount, 0);
    EXPECT_EQ(e.meanSqrt, 0);
  }
}

TEST(NoiseBandEstimator, ThresholdSearchesEdgeValuesFromOne) {
  // Columns by edge strength (both Sobels of a ramp along x are
  // 4 x (v(x+1) - v(x-1)) and 0): 0 up to column 23, 1 for 24..42, 2 at 43,
  // 3 from 44. In each of the 12 interior rows: 22 zeros, 19 ones, one 2, 18
  // threes among the 60 interior columns.
  Plane p(64, 16);
  const float s1 = 1.5f / 612, s2 = 3.5f / 612;
  for (int x = 0; x < 64; ++x) {
    const float v = x <= 23 ? 0.5f : x <= 43 ? 0.5f + s1 * (x - 23) : 0.5f + 20 * s1 + s2 * (x - 43);
    p.m.col(x).setTo(v);
  }
  const struct {
    float flat;
    int columns;
  } cases[] = {
      {0.05f, 41},  // reached by value 0 already: still k = 1
      {0.5f, 41},   // reached at 1
      {0.68f, 41},
      {0.70f, 42},  // needs the 2
      {0.75f, 60},  // needs the 3s
      {1.0f, 60},
  };
  for (const auto& c : cases) {
    NoiseBandEstimator e(c.flat, 0.0f, 1.0f);
    e.estimatePlane(&p.img);
    EXPECT_EQ(e.sampleCount, 12 * c.columns) << c.flat;
  }
}

TEST(NoiseBandEstimator, MeasuresKnownGaussianNoise) {
  // Smooth gradients with noise of known sigma, constant and rising with
  // brightness: the estimate lies within 20 % below and 5 % above the noise
  // of the band. It reads low because the flattest pixels of the median
  // image are also those where the noise happens to be quieter.
  const struct {
    float base, slope;  // sigma(v) = base + slope x v
    float low, high;
  } cases[] = {
      {0.01f, 0, 0.1f, 0.9f}, {0.004f, 0, 0.1f, 0.9f}, {0.03f, 0, 0.2f, 0.8f},
      {0.002f, 0.02f, 0.3f, 0.4f}, {0.002f, 0.02f, 0.7f, 0.8f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " + " << c.slope << " v in " << c.low << ".." << c.high);
    Plane p(256, 256);
    noisyRamp(p, 0.05f, 0.95f, [&](float v) { return c.base + c.slope * v; }, 11);
    NoiseBandEstimator e(0.15f, c.low, c.high);
    const float got = e.estimatePlane(&p.img);
    const float want = c.base + c.slope * (c.low + c.high) / 2;
    EXPECT_GT(got, 0.8f * want);
    EXPECT_LT(got, 1.05f * want);
    EXPECT_GT(e.sampleCount, 1000);
    // The mean of sqrt(v) over a uniform band.
    const float meanSqrt = 2.0f / 3 * (std::pow(c.high, 1.5f) - std::pow(c.low, 1.5f)) / (c.high - c.low);
    EXPECT_NEAR(e.meanSqrt, meanSqrt, 0.01f);
  }

  // Three planes: edges and band from plane 0, a residual from each.
  Plane a(128, 128), b(128, 128), c(128, 128);
  noisyRamp(a, 0.2f, 0.8f, [](float) { return 0.01f; }, 1);
  noisyRamp(b, 0.0f, 0.0f, [](float) { return 0.02f; }, 2);
  c.m.setTo(0.5f);
  GIMG<float>* three[3] = {&a.img, &b.img, &c.img};
  NoiseBandEstimator e(0.15f, 0.1f, 0.9f);
  float out[3];
  e.estimatePlanes(three, out);
  EXPECT_NEAR(out[0], 0.009f, 0.001f);
  EXPECT_NEAR(out[1], 0.02f, 0.001f);  // chosen by plane 0's edges: no bias
  EXPECT_EQ(out[2], 0.0f);
  const float alone = NoiseBandEstimator(0.15f, 0.1f, 0.9f).estimatePlane(&a.img);
  EXPECT_EQ(out[0], alone);
}

// Bands measured together from one edge map and residual give each
// estimator what its own pass gives (value, count, mean sqrt), also for a
// band without samples; estimators of different flat shares each take
// their own pass.
TEST(NoiseBandEstimator, BandsTogetherEqualEachAlone) {
  Plane p(200, 150);
  noisyRamp(p, 0.05f, 0.95f, [](float v) { return 0.003f + 0.02f * v; }, 4);
  for (const float otherFlat : {0.15f, 0.3f}) {
    NoiseBandEstimator a(0.15f, 0.1f, 0.9f), b(0.15f, 0.3f, 0.7f), c(0.15f, 1.5f, 2.0f), d(otherFlat, 0.6f, 0.9f);
    NoiseBandEstimator* all[4] = {&a, &b, &c, &d};
    float together[4];
    NoiseBandEstimator::estimateBands(&p.img, all, 4, together);
    const float lows[4] = {0.1f, 0.3f, 1.5f, 0.6f}, highs[4] = {0.9f, 0.7f, 2.0f, 0.9f};
    for (int i = 0; i < 4; ++i) {
      NoiseBandEstimator alone(i == 3 ? otherFlat : 0.15f, lows[i], highs[i]);
      EXPECT_EQ(together[i], alone.estimatePlane(&p.img)) << i;
      EXPECT_EQ(all[i]->sampleCount, alone.sampleCount) << i;
      EXPECT_EQ(all[i]->meanSqrt, alone.meanSqrt) << i;
    }
    EXPECT_EQ(c.sampleCount, 0.f);
  }
}

TEST(LumaCurve, CountRules) {
  // Exact sample counts per band from isolated pixels: mid 0.5, dark 0.2,
  // bright 0.8 (all three in the wide band 0.1..0.9).
  const float sB = residualNoise(0.5f), sC = residualNoise(0.2f), sD = residualNoise(0.8f);
  const float mB = std::sqrt(0.5f), mC = std::sqrt(0.2f), mD = std::sqrt(0.8f);
  auto clampToMid = [&](float v) { return std::min(std::max(v, 0.1f * sB), 8 * sB); };
  const float blackLine = clampToMid((sC * mB - sB * mC) / (mB - mC));
  const float whiteLine = clampToMid(sB + (1 - mB) * (sD - sB) / (mD - mB));  // clamped: sD < sB
  enum { kMid, kLine, kWide, kFloor };
  const struct {
    int nB, nC, nD;
    int black, white;  // what curve[0] and curve[2] take
    const char* what;
  } cases[] = {
      {20, 5, 0, kFloor, kFloor, "wide band under 30: 0.005"},
      {90, 10, 0, kWide, kWide, "mid band under 100: the wide band's noise"},
      {99, 60, 60, kWide, kWide, "mid band of 99"},
      {100, 50, 50, kMid, kMid, "50 samples are not enough"},
      {100, 51, 51, kLine, kLine, "51 are"},
      {200, 60, 60, kMid, kMid, "3 x 60 <= 200"},
      {170, 60, 0, kLine, kMid, "3 x 60 > 170"},
      {150, 50, 51, kMid, kLine, "3 x 51 > 150 but 3 x 50 is not"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dots d;
    d.add(c.nB, 0.5f);
    d.add(c.nC, 0.2f);
    d.add(c.nD, 0.8f);
    float curve[3];
    ASSERT_EQ(dn4EstLumaCurve(&d.p.img, curve), 1);
    const float wide = NoiseBandEstimator(0.15f, 0.1f, 0.9f).estimatePlane(&d.p.img);
    auto value = [&](int which, float line) {
      switch (which) {
        case kMid: return sB;
        case kLine: return line;
        case kWide: return wide;
        default: return 0.005f;
      }
    };
    const bool fallback = c.black == kWide || c.black == kFloor;
    EXPECT_NEAR(curve[1], fallback ? value(c.black, 0) : sB, 1e-5f);
    EXPECT_NEAR(curve[0], value(c.black, blackLine), 1e-4f);
    EXPECT_NEAR(curve[2], value(c.white, whiteLine), 1e-4f);
  }
}

TEST(LumaCurve, LinesAreClampedToTheMidLevel) {
  {
    // A mid-grey block whose only residual comes from six faint dots, and
    // 120 dark dots at 0.1 outside it: the line through the dark dots' noise
    // reaches black far above 8 x curve[1].
    Dots d;
    d.add(120, 0.1f);
    d.p.m(cv::Rect(4, 36, 16, 16)).setTo(0.5f);
    for (int i = 0; i < 6; ++i) d.p.m.at<float>(42 + 3 * (i / 3), 9 + 3 * (i % 3)) = 0.45f;
    float curve[3];
    dn4EstLumaCurve(&d.p.img, curve);
    ASSERT_GT(curve[1], 0);
    EXPECT_LT(curve[1], 0.01f);
    EXPECT_FLOAT_EQ(curve[0], 8 * curve[1]);
    EXPECT_FLOAT_EQ(curve[2], curve[1]);  // no bright samples
  }
  {
    // Noisy mid dots beside flat dark and bright blocks (noise 0 inside,
    // their rims excluded by the edge map): both lines fall below
    // 0.1 x curve[1].
    Dots d;
    d.add(150, 0.5f);
    d.p.m(cv::Rect(4, 32, 20, 18)).setTo(0.2f);
    d.p.m(cv::Rect(34, 32, 20, 18)).setTo(0.75f);
    float curve[3];
    dn4EstLumaCurve(&d.p.img, curve);
    EXPECT_NEAR(curve[1], residualNoise(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(curve[0], 0.1f * curve[1]);
    EXPECT_FLOAT_EQ(curve[2], 0.1f * curve[1]);
  }
}

TEST(LumaCurve, FollowsNoiseThatRisesWithBrightness) {
  // sigma linear in sqrt(v): the curve finds its ends and its middle.
  const float a = 0.004f, c = 0.02f;
  auto sigma = [&](float v) { return a + (c - a) * std::sqrt(v); };
  Plane p(512, 256);
  noisyRamp(p, 0.02f, 0.98f, sigma, 5);
  float curve[3];
  dn4EstLumaCurve(&p.img, curve);
  EXPECT_NEAR(curve[1], sigma(0.5f), 0.15f * sigma(0.5f));
  EXPECT_NEAR(curve[0], a, 0.25f * sigma(0.5f));
  EXPECT_NEAR(curve[2], c, 0.15f * c);
  EXPECT_LT(curve[0], curve[1]);
  EXPECT_LT(curve[1], curve[2]);
}

namespace {
std::vector<cv::Mat> rgbPlanes(int w, int h, double mean, double sigma, uint64_t seed) {
  std::vector<cv::Mat> p(3);
  cv::RNG rng(seed);
  for (auto& m : p) {
    m.create(h, w, CV_16SC1);
    rng.fill(m, cv::RNG::NORMAL, mean, sigma);
  }
  return p;
}
}  // namespace

TEST(Dn4EstNoise, FlatImageGivesZeroLevels) {
  std::vector<cv::Mat> flat(3);
  for (auto& m : flat) m = cv::Mat(128, 128, CV_16SC1, cv::Scalar(16384));
  float noise[6];
  ASSERT_EQ(dn4EstNoise(flat, noise), 1);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(noise[k], 0.0f) << k;
  EXPECT_EQ(noise[5], 0.3f);
  EXPECT_EQ(flat[0].at<short>(5, 5), 16384);  // only read
}

TEST(Dn4EstNoise, DefaultsAndInputs) {
  float noise[6];
  // An empty image keeps the defaults; a one-pixel one is measured on one pixel.
  std::vector<cv::Mat> empty(3);
  for (auto& m : empty) m.create(0, 0, CV_16SC1);
  ASSERT_EQ(dn4EstNoise(empty, noise), 1);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(noise[k], 1e-5f);
  EXPECT_EQ(noise[5], 0.3f);
  std::vector<cv::Mat> tiny = rgbPlanes(1, 3, 9000, 100, 3);
  EXPECT_EQ(dn4EstNoise(tiny, noise), 1);
  EXPECT_EQ(noise[5], 0.3f);

  std::vector<cv::Mat> two = rgbPlanes(8, 8, 9000, 0, 1);
  two.pop_back();
  EXPECT_THROW(dn4EstNoise(two, noise), const char*);
  std::vector<cv::Mat> mixed = rgbPlanes(8, 8, 9000, 0, 1);
  mixed[2] = cv::Mat(8, 9, CV_16SC1, cv::Scalar(0));
  EXPECT_THROW(dn4EstNoise(mixed, noise), const char*);
  mixed[2] = cv::Mat(8, 8, CV_16UC1, cv::Scalar(0));
  EXPECT_THROW(dn4EstNoise(mixed, noise), const char*);
}

TEST(Dn4EstNoise, AllocationFailuresReachTheCaller) {
  std::vector<cv::Mat> rgb = rgbPlanes(64, 64, 12000, 600, 2);
  float noise[6];
  int failures = 0;
  for (int skip = 0; skip < 64; ++skip) {
    kvPlatformFailNextAllocs(2, skip);  // the primitives allocator and the fallback
    int rc = 0;
    try {
      rc = dn4EstNoise(rgb, noise);
    } catch (int code) {
      EXPECT_EQ(code, 102) << skip;
      ++failures;
      continue;
    }
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(rc, 1);
    break;
  }
  kvPlatformFailNextAllocs(0);
  EXPECT_GE(failures, 5);  // work images and both tables
}

TEST(Dn4EstNoise, LevelsAreTheNormalisedMeasurementTimesTheGain) {
  // Noise rising steeply with brightness, so the tables' gain at mid-grey s
  // is far from 1: levels 0..2 are the normalised-domain measurement times
  // s (not divided by it), levels 3 and 4 the curve's ratios times level 0.
  const int W = 512, H = 512;
  std::vector<cv::Mat> rgb(3);
  cv::RNG rng(21);
  for (int k = 0; k < 3; ++k) {
    rgb[k].create(H, W, CV_16SC1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double v = 0.02 + 0.96 * x / (W - 1);
        const double sigma = 0.02 + 0.2 * v * v;
        rgb[k].at<short>(y, x) = cv::saturate_cast<short>((v + rng.gaussian(sigma)) * 32767);
      }
  }
  float noise[6];
  ASSERT_EQ(dn4EstNoise(rgb, noise), 1);

  // The same steps by hand.
  std::vector<cv::Mat> small(3);
  for (int k = 0; k < 3; ++k) cv::resize(rgb[k], small[k], cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
  const int w = small[0].cols, h = small[0].rows;
  Plane green(w, h);
  small[1].convertTo(green.m, CV_32F, 1.0 / 32767);
  float curve[3];
  dn4EstLumaCurve(&green.img, curve);
  std::vector<short> fwd(32768), inv(32768);
  NoiseNormalizer nn{};
  nn.fwdTable = fwd.data();
  nn.invTable = inv.data();
  const float s = setup(&nn, curve[0], curve[1], curve[2], 0.95f) / (curve[1] + 1e-9f);
  ASSERT_GT(std::fabs(s - 1), 0.1f) << s;  // x s and / s differ by s squared
  std::vector<cv::Mat> yuv(3);
  for (auto& m : yuv) m.create(h, w, CV_16SC1);
  NoiseNormalizer* three[3] = {&nn, &nn, &nn};
  rgbToYUVN(small, yuv, three);
  Plane Y(w, h), U(w, h), V(w, h);
  yuv[0].convertTo(Y.m, CV_32F, 1.0 / 32767);
  yuv[1].convertTo(U.m, CV_32F, 1.0 / 32767);
  yuv[2].convertTo(V.m, CV_32F, 1.0 / 32767);
  GIMG<float>* yuvF[3] = {&Y.img, &U.img, &V.img};
  float out[3];
  NoiseBandEstimator(0.1f, 0.15f, 0.85f).estimatePlanes(yuvF, out);

  for (int k = 0; k < 3; ++k) {
    ASSERT_GT(out[k], 0);
    EXPECT_FLOAT_EQ(noise[k], out[k] * s) << k;
  }
  EXPECT_FLOAT_EQ(noise[3], curve[0] * noise[0] / (curve[1] + 1e-7f));
  EXPECT_FLOAT_EQ(noise[4], curve[2] * noise[0] / (curve[1] + 1e-7f));
  EXPECT_LT(noise[3], noise[0]);
  EXPECT_GT(noise[4], noise[0]);
  EXPECT_EQ(noise[5], 0.3f);
}

TEST(Dn4EstNoise, PhotographWithAddedNoise) {
  cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/home.jpg");
  if (photo.empty()) GTEST_SKIP() << "opencv-doc sample not installed";
  cv::Mat bgr16;
  photo.convertTo(bgr16, CV_32F, 32767.0 / 255);
  float previous = -1;
  for (double sigma : {0.0, 0.01, 0.03}) {
    SCOPED_TRACE(sigma);
    std::vector<cv::Mat> ch, rgb(3);
    cv::split(bgr16, ch);
    cv::RNG rng(4);
    for (int k = 0; k < 3; ++k) {
      cv::Mat n(ch[0].size(), CV_32F);
      rng.fill(n, cv::RNG::NORMAL, 0, sigma * 32767);
      cv::Mat((ch[2 - k] + n)).convertTo(rgb[k], CV_16S);
      rgb[k] = cv::max(rgb[k], 0);
      rgb[k] = cv::min(rgb[k], 32767);
    }
    float noise[6];
    ASSERT_EQ(dn4EstNoise(rgb, noise), 1);
    for (int k = 0; k < 5; ++k) EXPECT_GT(noise[k], 0) << k;
    EXPECT_GT(noise[0], previous);
    // The quarter-size copy averages four pixels (half the added noise) and
    // luma mixes the channels' independent noise to 0.668 of it.
    if (sigma > 0.02) {
      EXPECT_NEAR(noise[0], 0.668 * sigma / 2, 0.25 * 0.668 * sigma / 2);
    }
    previous = noise[0];
  }
}

// ---- through the main effect ---------------------------------------------------------

namespace {
struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

int copyCore(KVProgress*, std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int, float, float, float, float, float,
             float, float, float, float, float, float, float, float, float, float, float, const float*, float, float,
             int, int) {
  for (size_t i = 0; i < in.size(); ++i) in[i].copyTo(out[i]);
  return 1;
}
}  // namespace

TEST(MainEffectNoise, FirstCallMeasuresTheSixLevels) {
  KvAmbrelStages saved = kvAmbrelStages();
  kvAmbrelStages().core = &copyCore;  // the real estimate, a copying core
  ASSERT_EQ(kvAmbrelStages().estimateNoise, &dn4EstNoise);

  Rec in(kvKVPImageCreate(IMTYPE_16S, 160, 120, 3));
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  cv::RNG rng(9);
  for (int p = 0; p < 3; ++p) {
    cv::Mat m(120, 160, CV_16SC1, in->plane[p], in->pitch);
    rng.fill(m, cv::RNG::NORMAL, 12000 + 3000 * p, 0.02 * 32767);
  }
  void* slot = nullptr;
  Amb50Params params{};
  ASSERT_EQ(kvAmbrelAmb50(&slot, nullptr, in.get(), out.get(), &params), 1);
  ASSERT_NE(slot, nullptr);
  const float* levels = static_cast<const float*>(static_cast<EffectState*>(slot)->data(sizeof(Amb50Params)));
  for (int k = 0; k < 5; ++k) {
    EXPECT_GT(levels[k], 1e-4f) << k;
    EXPECT_LT(levels[k], 0.1f) << k;
  }
  EXPECT_EQ(levels[5], 0.3f);
  // Flat noise of 0.02 per channel: the quarter size halves it, and luma
  // mixes the three channels' independent noise to 0.668 of that.
  EXPECT_NEAR(levels[0], 0.668f * 0.01f, 0.15f * 0.00668f);
  EXPECT_NEAR(levels[3], levels[0], 0.3f * levels[0]);
  EXPECT_NEAR(levels[4], levels[0], 0.3f * levels[0]);

  // Later calls keep them, whatever the input now holds.
  float first[6];
  std::memcpy(first, levels, sizeof first);
  for (int p = 0; p < 3; ++p) cv::Mat(120, 160, CV_16SC1, in->plane[p], in->pitch).setTo(5000);
  in->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(kvAmbrelAmb50(&slot, nullptr, in.get(), out.get(), &params), 1);
  EXPECT_EQ(std::memcmp(first, levels, sizeof first), 0);

  effectStateFree(static_cast<EffectState*>(slot));
  kvAmbrelStages() = saved;
}

TEST(MainEffectNoise, AFailedEstimateFailsTheCall) {
  Rec in(kvKVPImageCreate(IMTYPE_16S, 64, 48, 3));
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  for (int p = 0; p < 3; ++p) cv::Mat(48, 64, CV_16SC1, in->plane[p], in->pitch).setTo(9000);
  void* slot = nullptr;
  Amb50Params params{};
  clearErrMsg();
  kvPlatformFailNextAllocs(2);
  EXPECT_EQ(kvAmbrelAmb50(&slot, nullptr, in.get(), out.get(), &params), -6);
  kvPlatformFailNextAllocs(0);
  EXPECT_NE(std::string(getErrMsg()).find("kvAmbrelAmb50 TERR -(int): 102\n"), std::string::npos) << getErrMsg();
  EXPECT_EQ(kvBusyFlag.load(), 0);
  effectStateFree(static_cast<EffectState*>(slot));
}
