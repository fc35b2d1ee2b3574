// Debanding: parameters from the strength, the robust row median's rules,
// known row and column offsets recovered from 16- and 8-bit host images,
// progress, cancel, busy and refused layouts, and the subtraction's clamps.

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "KVPImage.h"
#include "kvenhlib/Debanding.h"
#include "src/denoise4_if.h"

namespace {
// A three-channel host image, 16-bit (type 33) or 8-bit (type 1): a ramp
// along the lines, flat across them, mild noise, and offsets per line and
// channel on every fourth line (transposed for columns).
struct HostImage {
  int w, h, type;
  bool columns;
  std::vector<uint8_t> buf;
  std::vector<int> truth;  // 3 per line
  KVPSImage rec{};
  HostImage(int w_, int h_, int type_, bool columns_, unsigned seed) : w(w_), h(h_), type(type_), columns(columns_) {
    const bool is8 = type == 1;
    const int bytes = is8 ? 1 : 2;
    const int rowBytes = w * 3 * bytes + 8;
    buf.assign((size_t)rowBytes * h, 0);
    const int lines = columns ? w : h;
    truth.assign(3 * lines, 0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> off(-250, 250), off8(-3, 3);
    std::normal_distribution<float> noise(0.f, is8 ? 0.3f : 4.f);
    for (int i = 0; i < lines; i += 4)
      for (int c = 0; c < 3; ++c) truth[3 * i + c] = is8 ? off8(rng) : off(rng);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int line = columns ? x : y, along = columns ? y : x, len = columns ? h : w;
        for (int c = 0; c < 3; ++c) {
          const float base = is8 ? 60.f + 100.f * along / len + 20 * c : 6000.f + 12000.f * along / len + 2000 * c;
          const float v = base + truth[3 * line + c] + noise(rng);
          uint8_t* row = buf.data() + (size_t)y * rowBytes;
          if (is8)
            row[3 * x + c] = (uint8_t)std::lround(v);
          else
            reinterpret_cast<uint16_t*>(row)[3 * x + c] = (uint16_t)std::lround(v);
        }
      }
    rec = {type, buf.data(), rowBytes, w, h};
  }
};

struct Recorder {
  std::vector<int> seen;
  int stopAt = -1;  // answer 0 on this call
  static int cb(int current, int, void* user) {
    Recorder* r = static_cast<Recorder*>(user);
    r->seen.push_back(current);
    return (int)r->seen.size() == r->stopAt ? 0 : 1;
  }
};
}  // namespace

TEST(Debanding, ParametersFromTheStrength) {
  struct Case {
    int s, hHalf, vHalf, maxOffset;
  } cases[] = {{3, 6, 3, 1270}, {100, 160, 80, 13335}, {5, 10, 5, 1270}, {6, 12, 6, 1397}, {0, 0, 0, 1270}, {-4, 0, 0, 1270}};
  for (const Case& c : cases) {
    const BandingParams p = bandingParamsFor(c.s);
    EXPECT_EQ(p.hHalf, c.hHalf) << c.s;
    EXPECT_EQ(p.vHalf, c.vHalf) << c.s;
    EXPECT_EQ(p.maxOffset, c.maxOffset) << c.s;
    EXPECT_EQ(p.validHigh, 31877);
    EXPECT_EQ(p.validLow, 508);
    EXPECT_FLOAT_EQ(p.reserved, 8.0f);
  }
}

TEST(Debanding, LineMedianRules) {
  const BandingParams p = bandingParamsFor(3);
  struct Case {
    int len, usable, expect;  // expect −1: the sorted usable value at index (usable − 1) / 2
  } cases[] = {
      {300, 300, 0},      // under 400 samples: always 0
      {1200, 500, -1},    // need 400, L = 499: index 249
      {1200, 400, 0},     // L = 399 < 400
      {1200, 401, -1},    // L = 400
      {1500, 500, 0},     // need len/3 = 500
      {1500, 501, -1},
      {1200, 1200, -1},
  };
  for (const Case& c : cases) {
    std::vector<short> src(c.len), buf(c.len);
    std::mt19937 rng(c.len + c.usable);
    for (int i = 0; i < c.len; ++i) {
      const bool ok = i < c.usable;
      src[i] = ok ? 10000 : (i % 2 ? 100 : 32000);  // too dark or too bright
      buf[i] = (short)(ok ? 1000 - i : (short)(rng() % 2000));
    }
    std::vector<short> usable(buf.begin(), buf.begin() + c.usable);
    std::sort(usable.begin(), usable.end());
    const short want = c.expect == -1 ? usable[(c.usable - 1) / 2] : 0;
    EXPECT_EQ(lineMedian(p, buf.data(), src.data(), c.len), want) << c.len << " " << c.usable;
  }
  // 1200 px with 500 usable: the value at sorted index 249.
  std::vector<short> src(1200, 100), buf(1200, 0);
  for (int i = 0; i < 500; ++i) {
    src[i] = 10000;
    buf[i] = (short)(1000 - i);  // 501 … 1000
  }
  EXPECT_EQ(lineMedian(p, buf.data(), src.data(), 1200), 501 + 249);
}

TEST(Debanding, KnownRowAndColumnOffsetsAreRecovered) {
  struct Case {
    int w, h, type;
    bool columns;
  } cases[] = {{480, 40, 33, false}, {40, 480, 33, true}, {480, 40, 1, false}};
  for (const Case& c : cases) {
    HostImage img(c.w, c.h, c.type, c.columns, 11);
    const int lines = c.columns ? c.w : c.h;
    std::vector<int> out(3 * lines + 3, 12345);
    Recorder rec;
    KVProgress pr{0, 0, &Recorder::cb, &rec, 0};
    ASSERT_EQ(BandingEst(&pr, &img.rec, c.columns ? 2 : 1, 3, out.data()), 1);
    EXPECT_EQ(rec.seen, (std::vector<int>{2, 33334, 66666, 99998, 100000}));
    // Lines within the median's reach of the ends are the filter's business.
    for (int i = 4; i < lines - 4; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        const int tol = c.type == 1 ? 0 : 2;
        EXPECT_NEAR(out[3 * i + ch], img.truth[3 * i + ch], tol) << c.type << " line " << i << " ch " << ch;
      }
    EXPECT_EQ(out[3 * lines], 12345);  // nothing past the table
  }
  // 8-bit estimates in 8-bit units, toward zero.
  EXPECT_EQ(bandingOffset8u(381), 3);
  EXPECT_EQ(bandingOffset8u(-200), -1);
  EXPECT_EQ(bandingOffset8u(126), 0);
}

TEST(Debanding, RefusalsCancelAndBusy) {
  HostImage img(480, 24, 33, false, 5);
  std::vector<int> out(3 * 24, 777);
  const std::vector<int> untouched = out;
  KVPSImage one = img.rec;
  for (int type : {7, 8, 16, 32, 99}) {  // one-channel layouts and an unknown code
    one.type = type;
    EXPECT_EQ(BandingEst(nullptr, &one, 1, 3, out.data()), 1) << type;
  }
  EXPECT_EQ(BandingEst(nullptr, &img.rec, 3, 3, out.data()), 1);
  EXPECT_EQ(BandingEst(nullptr, &img.rec, 0, 3, out.data()), 1);
  EXPECT_EQ(out, untouched);
  dn4BusyFlag.store(1);
  EXPECT_EQ(BandingEst(nullptr, &img.rec, 1, 3, out.data()), 1);
  dn4BusyFlag.store(0);
  EXPECT_EQ(out, untouched);
  // Cancel at the first channel's check: 0, nothing written, threads as
  // they were, the busy byte free again.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(3);
  Recorder rec;
  rec.stopAt = 2;
  KVProgress pr{0, 0, &Recorder::cb, &rec, 0};
  EXPECT_EQ(BandingEst(&pr, &img.rec, 1, 3, out.data()), 0);
  EXPECT_EQ(omp_get_max_threads(), 3);
  omp_set_num_threads(saved);
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(dn4BusyFlag.load(), 0);
  rec = Recorder();
  rec.stopAt = 3;  // after the first channel: channel 0 written only
  EXPECT_EQ(BandingEst(&pr, &img.rec, 1, 3, out.data()), 0);
  EXPECT_NE(out[3 * 10], 777);
  EXPECT_EQ(out[3 * 10 + 1], 777);
  EXPECT_EQ(BandingEst(nullptr, &img.rec, 1, 3, out.data()), 1);
  EXPECT_NE(out[3 * 10 + 2], 777);
}

TEST(Debanding, SubtractionPerRowAndPerChannelWithClamps) {
  std::vector<cv::Mat> planes(3);
  for (int c = 0; c < 3; ++c) planes[c] = cv::Mat(3, 4, CV_16SC1, cv::Scalar(1000 * (c + 1)));
  planes[0].at<int16_t>(0, 0) = 32767;
  planes[1].at<int16_t>(2, 3) = 10;
  const int rows[9] = {-100, 0, 0, 0, 5, 0, 0, 20, 3000};
  BandingSub(planes, 1, rows);
  EXPECT_EQ(planes[0].at<int16_t>(0, 0), 32767);  // 32867 limited
  EXPECT_EQ(planes[0].at<int16_t>(0, 1), 1100);
  EXPECT_EQ(planes[1].at<int16_t>(1, 0), 1995);
  EXPECT_EQ(planes[1].at<int16_t>(2, 3), 0);  // −10 limited
  EXPECT_EQ(planes[2].at<int16_t>(2, 0), 0);
  EXPECT_EQ(planes[2].at<int16_t>(0, 0), 3000);
  const int channels[3] = {100, -7, 0};
  BandingSub(planes, 0, channels);
  EXPECT_EQ(planes[0].at<int16_t>(2, 2), 900);
  EXPECT_EQ(planes[1].at<int16_t>(0, 0), 2007);
  EXPECT_EQ(planes[2].at<int16_t>(0, 0), 3000);
}
