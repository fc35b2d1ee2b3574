// The full denoiser entry on the system's call (PSNR gain on noisy
// photographs), the identity path, cancel, busy, failures and thread counts,
// progress, the optional stages (banding, sharpening, grain, range
// recovery) and the sharpening walk over every tile the fetcher hands out.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "KVPImage.h"
#include "kvenhlib/Debanding.h"
#include "kvimlib.h"
#include "kvutils/BlockProcPmPnT.h"
#include "platform/ipp_core.h"
#include "src/ambrelCore.h"
#include "src/denoise4_if.h"

namespace {
const std::string kData = "/usr/share/doc/opencv-doc/examples/data/";

// R, G, B 15-bit planes of a photograph resized to w × h, or of the centre
// w × h of it resized to the larger size `from` (a smooth synthetic scene
// when the photograph is missing).
std::vector<cv::Mat> photoPlanes(int w, int h, cv::Size from = cv::Size(), const char* name = "fruits.jpg") {
  cv::Mat photo = cv::imread(kData + name);
  if (photo.empty()) {
    photo.create(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        photo.at<cv::Vec3b>(y, x) = cv::Vec3b((uchar)(40 + 150 * x / w), (uchar)(60 + 120 * y / h),
                                              (uchar)(128 + 80 * std::sin(x * 0.05) * std::cos(y * 0.04)));
  }
  if (from.width > 0) {
    cv::resize(photo, photo, from, 0, 0, cv::INTER_AREA);
    photo = photo(cv::Rect((from.width - w) / 2, (from.height - h) / 2, w, h)).clone();
  }
  cv::resize(photo, photo, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  std::vector<cv::Mat> bgr, rgb(3);
  cv::split(photo, bgr);
  for (int k = 0; k < 3; ++k) bgr[2 - k].convertTo(rgb[k], CV_16S, 128.0);
  return rgb;
}

std::vector<cv::Mat> withNoise(const std::vector<cv::Mat>& clean, double sigma, unsigned seed) {
  cv::RNG rng(seed);
  std::vector<cv::Mat> out(3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat n(clean[k].size(), CV_32F), f;
    rng.fill(n, cv::RNG::NORMAL, 0, sigma);
    clean[k].convertTo(f, CV_32F);
    f += n;
    f = cv::max(cv::min(f, 32767.0), 0.0);
    f.convertTo(out[k], CV_16S);
  }
  return out;
}

std::vector<cv::Mat> copyOf(const std::vector<cv::Mat>& p) { return {p[0].clone(), p[1].clone(), p[2].clone()}; }

double psnr(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  double se = 0, n = 0;
  for (int k = 0; k < 3; ++k) {
    cv::Mat d;
    cv::absdiff(a[k], b[k], d);
    d.convertTo(d, CV_64F);
    se += d.dot(d);
    n += (double)d.total();
  }
  return 10.0 * std::log10(32767.0 * 32767.0 / (se / n));
}

double maxDiff(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  double m = 0;
  for (int k = 0; k < 3; ++k) m = std::max(m, cv::norm(a[k], b[k], cv::NORM_INF));
  return m;
}

// The system's call: levels measured and scaled as the main effect does
// (suppression 1), settings 0, 0, 1, 0.004, 0, 0, 1, no banding.
int systemCall(KVProgress* pr, std::vector<cv::Mat>& planes, const float* levels) {
  return DenoiseDn4(pr, planes, levels, 0.f, 0.f, 1, 0.004f, 0.f, 0.f, 1, nullptr, nullptr);
}

struct Levels {
  float v[6];
  explicit Levels(std::vector<cv::Mat>& noisy) {
    float n[6];
    dn4EstNoise(noisy, n);
    const ambrel::ScaledNoise s = ambrel::scaleNoise(n, 1.0f);
    std::memcpy(v, s.level, sizeof v);
  }
};

// Progress callback scripted by the test.
struct Script {
  std::vector<int> seen;
  int stopAt = 0;  // answer 0 from this call on (0: never)
  int maxThreads = 0;
  std::function<void()> inside;
  static int cb(int current, int, void* user) {
    Script* s = static_cast<Script*>(user);
    s->seen.push_back(current);
    s->maxThreads = std::max(s->maxThreads, omp_get_max_threads());
    if (s->inside) {
      auto f = s->inside;
      s->inside = nullptr;
      f();
    }
    return s->stopAt && (int)s->seen.size() >= s->stopAt ? 0 : 1;
  }
};

struct ThreadsAt {
  int saved;
  explicit ThreadsAt(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadsAt() { omp_set_num_threads(saved); }
};
}  // namespace

TEST(DenoiseDn4, SystemCallGainsPsnrOnNoisyPhotographs) {
  // Noise of 1000 (3 % of full scale) per channel, about 30.4 dB. Measured
  // gains: 5.1 dB on the small crop, 5.3 dB on the large picture. (Whole
  // pictures shrunk to 100 × 80 lose: on a 25 × 20 quarter-size copy the
  // estimate reads picture detail as noise, about 4x the true level, and
  // the early chroma layer drops the finest chroma band, which blue feels
  // most through its 2.032 U weight.)
  struct Case {
    int w, h;
    cv::Size from;
    const char* photo;
    double sigma, minGain;
  } cases[] = {{100, 80, cv::Size(300, 225), "apple.jpg", 1000, 3.5}, {1000, 700, cv::Size(), "fruits.jpg", 1000, 4.0}};
  for (const Case& c : cases) {
    const std::vector<cv::Mat> clean = photoPlanes(c.w, c.h, c.from, c.photo);
    std::vector<cv::Mat> noisy = withNoise(clean, c.sigma, 3);
    const Levels lv(noisy);
    const double before = psnr(noisy, clean);
    Script s;
    KVProgress pr{0, 0, &Script::cb, &s, 0};
    ThreadsAt threads(6);
    ASSERT_EQ(systemCall(&pr, noisy, lv.v), 1) << c.w;
    EXPECT_EQ(omp_get_max_threads(), 6);
    EXPECT_LE(s.maxThreads, 4);
    const double after = psnr(noisy, clean);
    // The tiles' unwritten frames stay in the padding: the image's edges
    // and corners are denoised like its inside.
    for (int k = 0; k < 3; ++k) {
      const cv::Rect frame[4] = {{0, 0, c.w, 2}, {0, c.h - 2, c.w, 2}, {0, 0, 2, c.h}, {c.w - 2, 0, 2, c.h}};
      for (const cv::Rect& r : frame)
        EXPECT_LT(cv::norm(noisy[k](r), clean[k](r), cv::NORM_INF), 4 * c.sigma) << c.w << " plane " << k;
    }
    EXPECT_GT(after - before, c.minGain) << c.w << ": " << before << " dB -> " << after << " dB";
    // Progress: 2 first, never backwards, the maximum at the end.
    ASSERT_FALSE(s.seen.empty());
    EXPECT_EQ(s.seen.front(), 2);
    for (size_t i = 1; i < s.seen.size(); ++i) EXPECT_GE(s.seen[i], s.seen[i - 1]);
    EXPECT_EQ(pr.max, 100000);
    EXPECT_EQ(pr.current, 100000);
  }
}

TEST(DenoiseDn4, AllZeroCallReturnsItsInputWithinTruncation) {
  const std::vector<cv::Mat> clean = withNoise(photoPlanes(100, 80), 300, 1);
  std::vector<cv::Mat> p = copyOf(clean);
  const float zero[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_EQ(DenoiseDn4(nullptr, p, zero, 0.f, 0.f, 0, 0.f, 0.f, 0.f, 1, nullptr, nullptr), 1);
  // The inverse matrix rounds the forward one's inverse (1.14, 2.032):
  // strong colours come back a few units off.
  EXPECT_LE(maxDiff(p, clean), 10.0);
  for (int k = 0; k < 3; ++k) EXPECT_LT(cv::norm(p[k], clean[k], cv::NORM_L1) / (100 * 80), 4.0) << k;
  EXPECT_GT(cv::norm(p[0], clean[0], cv::NORM_L1), 0.0);  // it went through the transform
}

TEST(DenoiseDn4, CancelBusyAndFailuresLeaveThePlanesAndThreads) {
  const std::vector<cv::Mat> noisy = withNoise(photoPlanes(100, 80), 800, 2);
  std::vector<cv::Mat> p = copyOf(noisy);
  const Levels lv(p);
  ThreadsAt threads(5);
  // Cancel at the first check: 0, planes unchanged.
  {
    Script s;
    s.stopAt = 1;  // the first call's answer is not looked at; the second is the check
    KVProgress pr{0, 0, &Script::cb, &s, 0};
    EXPECT_EQ(systemCall(&pr, p, lv.v), 0);
    EXPECT_EQ(s.seen, (std::vector<int>{2, 1002}));
    EXPECT_EQ(maxDiff(p, noisy), 0.0);
    EXPECT_EQ(omp_get_max_threads(), 5);
  }
  // Cancel inside the multi-layer denoiser: 0, planes unchanged.
  {
    Script s;
    s.stopAt = 4;
    KVProgress pr{0, 0, &Script::cb, &s, 0};
    EXPECT_EQ(systemCall(&pr, p, lv.v), 0);
    EXPECT_EQ(maxDiff(p, noisy), 0.0);
    EXPECT_EQ(omp_get_max_threads(), 5);
  }
  // A call while one runs returns 1 at once without touching its planes;
  // so does the banding estimate, which shares the busy byte.
  {
    std::vector<cv::Mat> other = copyOf(noisy);
    int inner = -1, banding = -1;
    std::vector<uint16_t> host(3 * 500 * 4, 1000);
    KVPSImage image{33, host.data(), 3 * 500 * 2, 500, 4};
    std::vector<int> offsets(12, 55);
    Script s;
    s.inside = [&] {
      inner = systemCall(nullptr, other, lv.v);
      banding = BandingEst(nullptr, &image, 1, 3, offsets.data());
    };
    KVProgress pr{0, 0, &Script::cb, &s, 0};
    EXPECT_EQ(systemCall(&pr, p, lv.v), 1);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(banding, 1);
    EXPECT_EQ(maxDiff(other, noisy), 0.0);
    EXPECT_EQ(offsets, std::vector<int>(12, 55));
    EXPECT_GT(maxDiff(p, noisy), 0.0);
    EXPECT_EQ(omp_get_max_threads(), 5);
    EXPECT_EQ(dn4BusyFlag.load(), 0);
  }
  // An allocation failure: −898, a line in the error ring, the progress at
  // its maximum, planes and threads as they were.
  {
    p = copyOf(noisy);
    clearErrMsg();
    Script s;
    KVProgress pr{0, 0, &Script::cb, &s, 0};
    kvPlatformFailNextAllocs(4);
    EXPECT_EQ(systemCall(&pr, p, lv.v), -898);
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(pr.current, 100000);
    EXPECT_NE(std::string(getErrMsg()).find("DenoiseDn4"), std::string::npos);
    EXPECT_EQ(maxDiff(p, noisy), 0.0);
    EXPECT_EQ(omp_get_max_threads(), 5);
    EXPECT_EQ(dn4BusyFlag.load(), 0);
  }
  // Planes that are not three 16-bit planes of one size: −1000.
  {
    std::vector<cv::Mat> two = {p[0], p[1]};
    EXPECT_EQ(systemCall(nullptr, two, lv.v), -1000);
    std::vector<cv::Mat> mixed = {p[0], p[1], cv::Mat(80, 100, CV_8UC1, cv::Scalar(1))};
    EXPECT_EQ(systemCall(nullptr, mixed, lv.v), -1000);
    std::vector<cv::Mat> sizes = {p[0], p[1], cv::Mat(81, 100, CV_16SC1, cv::Scalar(1))};
    EXPECT_EQ(systemCall(nullptr, sizes, lv.v), -1000);
    EXPECT_EQ(omp_get_max_threads(), 5);
  }
}

// The denoiser hands its layers their shares through the caller's record;
// whatever the way out, the record's range is the caller's again.
TEST(DenoiseDn4, LeavesTheCallersRangeAsItFoundIt) {
  const std::vector<cv::Mat> noisy = withNoise(photoPlanes(100, 80), 800, 5);
  std::vector<cv::Mat> p = copyOf(noisy);
  const Levels lv(p);
  const struct {
    int stopAt, failAllocs, rc;
  } cases[] = {{0, 0, 1}, {4, 0, 0}, {0, 4, -898}};
  for (const auto& c : cases) {
    p = copyOf(noisy);
    Script s;
    s.stopAt = c.stopAt;
    KVProgress pr{5000, 0, &Script::cb, &s, 0};
    kvPlatformFailNextAllocs(c.failAllocs);
    EXPECT_EQ(systemCall(&pr, p, lv.v), c.rc);
    kvPlatformFailNextAllocs(0);
    EXPECT_EQ(pr.range, 5000) << c.rc;
  }
}

TEST(DenoiseDn4, OptionalStages) {
  const std::vector<cv::Mat> clean = photoPlanes(100, 80);
  const float zero[6] = {0, 0, 0, 0, 0, 0};
  // Banding: per-row, then per-channel offsets come off the caller's planes.
  {
    std::vector<cv::Mat> lifted(3);
    for (int k = 0; k < 3; ++k) lifted[k] = clean[k] / 2 + 8000;
    std::vector<cv::Mat> p = copyOf(lifted);
    std::vector<int> rows(3 * 80, 0);
    for (int r = 0; r < 80; r += 3) rows[3 * r + 1] = 200;
    const int channels[3] = {0, 0, -150};
    ASSERT_EQ(DenoiseDn4(nullptr, p, zero, 0.f, 0.f, 0, 0.f, 0.f, 0.f, 1, rows.data(), channels), 1);
    EXPECT_NEAR(cv::mean(p[2] - lifted[2])[0], 150.0, 3.0);
    cv::Mat d;
    cv::subtract(lifted[1], p[1], d, cv::noArray(), CV_32F);
    EXPECT_NEAR(cv::mean(d.row(3))[0], 200.0, 4.0);
    EXPECT_NEAR(cv::mean(d.row(4))[0], 0.0, 4.0);
  }
  // Grain: luma noise of about grain × 32767, on every plane.
  {
    std::vector<cv::Mat> p = copyOf(clean);
    ASSERT_EQ(DenoiseDn4(nullptr, p, zero, 0.f, 0.f, 0, 0.f, 0.f, 0.02f, 1, nullptr, nullptr), 1);
    for (int k = 0; k < 3; ++k) {
      cv::Mat d;
      cv::subtract(p[k], clean[k], d, cv::noArray(), CV_32F);
      cv::Scalar mean, sd;
      cv::meanStdDev(d, mean, sd);
      EXPECT_NEAR(sd[0], 0.02 * 32767, 120.0) << k;
    }
  }
  // Sharpening: edges get steeper, flat areas stay; σ 0.8 for sharpen 0.5.
  {
    std::vector<cv::Mat> step(3), p(3);
    for (int k = 0; k < 3; ++k) {
      step[k] = cv::Mat(80, 100, CV_16SC1, cv::Scalar(6000));
      step[k].colRange(50, 100).setTo(20000);
      cv::GaussianBlur(step[k], step[k], cv::Size(0, 0), 1.2);
      p[k] = step[k].clone();
    }
    ASSERT_EQ(DenoiseDn4(nullptr, p, zero, 0.f, 0.5f, 0, 0.f, 0.f, 0.f, 1, nullptr, nullptr), 1);
    const double before = step[1].at<int16_t>(40, 50) - step[1].at<int16_t>(40, 49);
    const double after = p[1].at<int16_t>(40, 50) - p[1].at<int16_t>(40, 49);
    EXPECT_GT(after, 1.2 * before);
    EXPECT_NEAR(p[1].at<int16_t>(40, 10), 6000, 4);
    EXPECT_NEAR(p[1].at<int16_t>(40, 90), 20000, 4);
    for (int k = 0; k < 3; ++k) {  // the sharpening tiles' unwritten frame stays in the padding
      EXPECT_NEAR(p[k].at<int16_t>(0, 0), 6000, 4);
      EXPECT_NEAR(p[k].at<int16_t>(79, 99), 20000, 4);
    }
  }
  // Range recovery: 20 acts as 10; dark values spread below their reading.
  {
    std::vector<cv::Mat> a(3), b(3), c(3);
    for (int k = 0; k < 3; ++k) {
      a[k] = cv::Mat(80, 100, CV_16SC1, cv::Scalar(300 + 100 * k));
      a[k].colRange(50, 100).setTo(16000);
      b[k] = a[k].clone();
      c[k] = a[k].clone();
    }
    const float lv[6] = {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.3f};
    // The same denoised planes each time; only the recovery differs.
    ASSERT_EQ(DenoiseDn4(nullptr, a, lv, 0.f, 0.f, 0, 0.f, 20.f, 0.f, 1, nullptr, nullptr), 1);
    ASSERT_EQ(DenoiseDn4(nullptr, b, lv, 0.f, 0.f, 0, 0.f, 10.f, 0.f, 1, nullptr, nullptr), 1);
    ASSERT_EQ(DenoiseDn4(nullptr, c, lv, 0.f, 0.f, 0, 0.f, 0.f, 0.f, 1, nullptr, nullptr), 1);
    EXPECT_EQ(maxDiff(a, b), 0.0);
    EXPECT_LT(a[1].at<int16_t>(40, 10), c[1].at<int16_t>(40, 10) - 100);
    EXPECT_EQ(a[1].at<int16_t>(40, 90), c[1].at<int16_t>(40, 90));  // far above 2.5σ
  }
}

TEST(DenoiseDn4, SharpeningTakesEveryTileTheWalkHandsOut) {
  // A width whose walk hands out more tile columns than the layout counts:
  // the last column starts where (count − 1) steps plus a tile fall short.
  int width = 0;
  for (int w = 6000; w <= 20000 && !width; w += 2) {
    int tile = 0, step = 0;
    const int n = kvTileLayoutPx(w, 240, 32, &tile, &step);
    if ((n - 1) * step + tile < w) width = w;
  }
  ASSERT_GT(width, 0) << "no layout found that hands out more tiles than its count";
  const int h = 240;
  int counted = 0, walked = 0;
  {
    GIMG<short> in(width, h), out(width, h);
    GIMG<short>* i[1] = {&in};
    GIMG<short>* o[1] = {&out};
    CBlockProcPmPnT bp;
    ASSERT_EQ(bp.init(1, i, 1, o, 240, 240, 32, 12), 1);
    int x, y;
    while (bp.getABlockLoc(&x, &y)) ++walked;
    counted = bp.m_tilesX * bp.m_tilesY;
    ASSERT_GT(walked, counted);
  }
  GIMG<short> luma(width, h);
  cv::Mat m(h, width, CV_16SC1, luma.data, luma.pitch);
  cv::randu(m, 4000, 28000);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  ASSERT_EQ(dn4DeconvolveLuma(luma, 0.0f), 1);
  // Only the outer 12-pixel frame keeps the not-written mark.
  cv::Mat inner = m(cv::Rect(12, 12, width - 24, h - 24));
  double mn;
  cv::minMaxLoc(inner, &mn);
  EXPECT_GT(mn, 0.0) << width << ": " << walked << " tiles handed out, " << counted << " counted";
  EXPECT_EQ(m.at<int16_t>(0, width / 2), -32768);
}

TEST(DenoiseDn4, SharpeningIsTheSameWithAnyThreadCount) {
  // Overlapping tiles cross-fade on saving, so the saves must keep the walk's
  // order however the threads finish: every run equals the one-thread run.
  const int w = 803, h = 601;
  cv::Mat source(h, w, CV_16SC1);
  cv::RNG rng(3);
  rng.fill(source, cv::RNG::UNIFORM, 0, 30000);
  cv::GaussianBlur(source, source, cv::Size(0, 0), 2.0);
  auto sharpened = [&](int threads) {
    ThreadsAt at(threads);
    GIMG<short> luma(w, h);
    cv::Mat m(h, w, CV_16SC1, luma.data, luma.pitch);
    source.copyTo(m);
    EXPECT_EQ(dn4DeconvolveLuma(luma, 0.5f), 1);
    return m.clone();
  };
  const cv::Mat one = sharpened(1);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(cv::norm(sharpened(4), one, cv::NORM_INF), 0.0) << "run " << run;
}
