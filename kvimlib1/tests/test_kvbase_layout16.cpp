// 16-bit plane conversions: sign flip, YUV forms, host layouts, single
// channels and the thread cap.

#include <gtest/gtest.h>
#include <omp.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvutils/kvbaseLayout16.h"
#include "kvutils/kvbaseThreads.h"
#include "kvutils/kvbaseYUV.h"

namespace {

// Marks plane samples that a conversion must leave alone; the margin checks compare against it.
constexpr short kMark = -7777;

// Three planes of w × h, every sample kMark.
struct Planes {
  // p points at this object's own images, and it is what the plane conversions receive. It is
  // declared after them because members are initialised in declaration order.
  GIMG<short> a, b, c;
  GIMG<short>* p[3];
  Planes(int w, int h) : a(w, h), b(w, h), c(w, h), p{&a, &b, &c} {
    for (GIMG<short>* g : p)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g->row(y)[x] = kMark;
  }
  // The plane index comes first, then x and y. It returns a reference, so the tests use it for
  // reading and writing.
  short& at(int k, int x, int y) { return p[k]->row(y)[x]; }
  void set(int x, int y, short v0, short v1, short v2) {
    at(0, x, y) = v0;
    at(1, x, y) = v1;
    at(2, x, y) = v2;
  }
};

// Interleaved host rows of T with two spare samples at the end of every row.
template <typename T>
struct Host {
  // stride counts samples, and rowBytes turns it into the byte step the functions take. A 4 pixel
  // row has 3 x 4 + 2 = 14 samples, 14 bytes for 8-bit data and 28 for 16-bit. stride must stay
  // declared before buf, whose size is computed from it.
  int w, h, stride;
  std::vector<T> buf;
  Host(int w_, int h_, T fill = T()) : w(w_), h(h_), stride(3 * w_ + 2), buf((size_t)stride * h_, fill) {}
  int rowBytes() const { return stride * (int)sizeof(T); }
  T* data() { return buf.data(); }
  // For a width of 4, pixel (1, 1) channel 2 is sample 14 + 3 + 2 = 19.
  T& at(int x, int y, int c) { return buf[(size_t)y * stride + 3 * x + c]; }
};

// ---- sign flip ----------------------------------------------------------------------

TEST(SignFlip16, PairsAndRegion) {
  // The pairs differ by 32768: -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535.
  const int16_t s[] = {-32768, 0, 32767, -1, 1};
  const uint16_t u[] = {0, 32768, 65535, 32767, 32769};
  // The step is 16 bytes for 8 samples, of which 5 belong to the region. The three 99s behind them
  // show whether a row is run past its end.
  std::vector<int16_t> data(2 * 8, 99);  // 2 rows of 8, a region of 5 × 2
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) data[y * 8 + x] = s[x];
  EXPECT_EQ(kvIppi16sTo16u(data.data(), 16, IppiSize{5, 2}), 1);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ((uint16_t)data[y * 8 + x], u[x]);
    for (int x = 5; x < 8; ++x) EXPECT_EQ(data[y * 8 + x], 99);
  }
  // The flip works in place, so the same buffer is read back as unsigned; the language lets a
  // signed type and its unsigned counterpart share storage.
  EXPECT_EQ(kvIppi16uTo16s(reinterpret_cast<uint16_t*>(data.data()), 16, IppiSize{5, 2}), 1);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(data[8 + x], s[x]);
}

// ---- YUV ----------------------------------------------------------------------------

struct Yuv8Case {
  const char* name;
  unsigned char rgb[3];
  short yuv[3];
};
// Bytes are scaled by 128 first, so white has luma 255 x 128 = 32640. Blue has luma 0.114 x 32640
// = 3720.96, stored as 3720. Its third value is -0.877 x 3720.96 = -3263.3 with the usual YUV
// factor; starting from the cut 3720 would give -3262.
const Yuv8Case kYuv8Cases[] = {
    {"white", {255, 255, 255}, {32640, 0, 0}},
    {"red", {255, 0, 0}, {9759, -4801, 20066}},
    {"blue", {0, 0, 255}, {3720, 14228, -3263}},
    {"black", {0, 0, 0}, {0, 0, 0}},
};

TEST(YUV8, ValuesOfPrimaries) {
  // One row with one pixel per table entry, so the width 4 must match the number of entries.
  Host<unsigned char> host(4, 1);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) host.at(i, 0, c) = kYuv8Cases[i].rgb[c];
  Planes pl(4, 1);
  EXPECT_EQ(kvRGBToYUV(host.data(), host.rowBytes(), 4, 1, pl.p), 1);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pl.at(k, i, 0), kYuv8Cases[i].yuv[k]) << kYuv8Cases[i].name << " " << k;
}

TEST(YUV8, BackToBytesTruncatesAndClamps) {
  struct Case {
    const char* name;
    short yuv[3];
    unsigned char rgb[3];
  } cases[] = {
      {"red truncates to 254", {9759, -4801, 20066}, {254, 0, 0}},
      {"white", {32640, 0, 0}, {255, 255, 255}},
      {"blue", {3720, 14228, -3263}, {0, 0, 254}},
      {"strong negative U gives B 0", {0, -20000, 0}, {0, 61, 0}},
      {"high luma clamps at 255", {32767, 0, 5000}, {255, 233, 255}},
  };
  const int n = (int)(sizeof cases / sizeof cases[0]);
  Planes pl(n, 1);
  for (int i = 0; i < n; ++i) pl.set(i, 0, cases[i].yuv[0], cases[i].yuv[1], cases[i].yuv[2]);
  Host<unsigned char> host(n, 1, 77);
  EXPECT_EQ(kvYUVToRGB(pl.p, host.data(), host.rowBytes(), n, 1), 1);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(host.at(i, 0, c), cases[i].rgb[c]) << cases[i].name << " " << c;
  EXPECT_EQ(host.buf[3 * n], 77);  // spare samples untouched
}

// A 100 × 50 image in 104 × 53 planes sits at (2, 1); the margins repeat the
// nearest converted pixel, corners the nearest corner.
TEST(YUV8, CentresAndFillsMargins) {
  // Four spare columns split evenly, so dx is 2. Of three spare rows one goes above and two below,
  // so dy is 1.
  const int w = 100, h = 50, W = 104, H = 53, dx = 2, dy = 1;
  Host<unsigned char> host(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) host.at(x, y, c) = (unsigned char)((x * 7 + y * 13 + c * 50) % 256);
  // exact has the size of the image and so no margins; it serves as the reference for the centred
  // result.
  Planes pl(W, H), exact(w, h);
  kvRGBToYUV(host.data(), host.rowBytes(), w, h, pl.p);
  kvRGBToYUV(host.data(), host.rowBytes(), w, h, exact.p);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Clamps the plane position to the image window, then shifts it to image coordinates. Column
      // 0 becomes 2 and then 0; column 103 becomes 101 and then 99.
      const int sx = std::min(std::max(x, dx), dx + w - 1) - dx, sy = std::min(std::max(y, dy), dy + h - 1) - dy;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(pl.at(k, x, y), exact.at(k, sx, sy)) << x << "," << y << " plane " << k;
    }
}

// A host image larger than the planes is cut from its top-left corner; the
// 16-bit form leaves margins alone.
TEST(YUV16, WindowCutAndMarginsUntouched) {
  // The largest sample is 5000 + 12000 + 14000 = 31000, so the cast to short keeps all values.
  Host<short> big(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) big.at(x, y, c) = (short)(1000 * x + 3000 * y + 7000 * c);
  Planes cut(4, 3);
  kvRGBToYUV(big.data(), big.rowBytes(), 6, 5, cut.p);
  Planes one(1, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // Converts a single pixel into 1 x 1 planes as the reference. The row step of 6 bytes is
      // three shorts.
      kvRGBToYUV(&big.at(x, y, 0), 6, 1, 1, one.p);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(cut.at(k, x, y), one.at(k, 0, 0));
    }

  // A 1 x 1 image lands at (1, 1) of the 3 x 3 planes, so the eight pixels around it are margin.
  Host<short> red(1, 1);
  red.at(0, 0, 0) = 32767;
  Planes pl(3, 3);
  kvRGBToYUV(red.data(), red.rowBytes(), 1, 1, pl.p);
  EXPECT_EQ(pl.at(0, 1, 1), 9797);
  EXPECT_EQ(pl.at(1, 1, 1), -4820);
  EXPECT_EQ(pl.at(2, 1, 1), 20144);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && y == 1) continue;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(pl.at(k, x, y), kMark);
    }

  // The inverse reads the same centred pixel. R is 9797 + 1.14 x 20144 = 32761.2 and B is 9797 -
  // 2.032 x 4820 = 2.8, both cut to integers.
  Host<short> back(1, 1, 5);
  kvYUVToRGB(pl.p, back.data(), back.rowBytes(), 1, 1);
  // 1.14 and 2.032 are the inverse factors rounded: red returns as
  // (32761, 0, 2).
  EXPECT_EQ(back.at(0, 0, 0), 32761);
  EXPECT_EQ(back.at(0, 0, 1), 0);
  EXPECT_EQ(back.at(0, 0, 2), 2);
}

TEST(YUV16, InPlacePlanesAndClamp) {
  Planes pl(3, 2);
  pl.set(0, 0, 32767, 0, 0);        // red
  pl.set(1, 0, 20000, 20000, 20000);  // grey
  pl.set(2, 0, 1000, 25000, 3000);
  pl.set(0, 1, 32767, 32767, 32767);
  pl.set(1, 1, 0, 0, 0);
  pl.set(2, 1, 123, 4567, 8910);
  // The conversion overwrites its input, so the samples are copied out one by one before it runs.
  Planes orig(3, 2);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) orig.at(k, x, y) = pl.at(k, x, y);
  EXPECT_EQ(kvP3RGB2YUV(pl.p), 1);
  EXPECT_EQ(pl.at(0, 0, 0), 9797);
  EXPECT_EQ(pl.at(1, 0, 0), -4820);
  EXPECT_EQ(pl.at(2, 0, 0), 20144);
  EXPECT_EQ(kvP3YUV2RGB(pl.p), 1);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_NEAR(pl.at(k, x, y), orig.at(k, x, y), 12) << k << " " << x << "," << y;

  // For the first pixel B is -2.032 x 20000 = -40640 and must stop at 0. For the second R is 32000
  // + 1.14 x 20000 = 54800, which does not fit a short and must stop at 32767.
  Planes c(2, 1);
  c.set(0, 0, 0, -20000, 0);      // B would be negative
  c.set(1, 0, 32000, 0, 20000);   // R would pass 32767
  kvP3YUV2RGB(c.p);
  EXPECT_EQ(c.at(2, 0, 0), 0);
  EXPECT_EQ(c.at(1, 0, 0), 7880);  // G = 0.394 × 20000
  EXPECT_EQ(c.at(0, 1, 0), 32767);
}

// On a photograph the 8-bit pair returns every byte within 2 (truncation).
TEST(YUV8, PhotoRoundTrip) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  // The photograph comes from an installed package, so a machine without it skips the test instead
  // of failing.
  if (photo.empty()) GTEST_SKIP() << "no photograph at " << path;
  cv::resize(photo, photo, cv::Size(160, 120), 0, 0, cv::INTER_AREA);
  // imread delivers blue first, while the conversion expects red first.
  cv::cvtColor(photo, photo, cv::COLOR_BGR2RGB);
  Planes pl(photo.cols, photo.rows);
  kvRGBToYUV(photo.ptr<unsigned char>(), (int)photo.step, photo.cols, photo.rows, pl.p);
  cv::Mat back(photo.size(), CV_8UC3, cv::Scalar::all(0));
  kvYUVToRGB(pl.p, back.ptr<unsigned char>(), (int)back.step, back.cols, back.rows);
  cv::Mat d;
  cv::absdiff(photo, back, d);
  double worst;
  // minMaxLoc with multi-channel input needs one channel, so the difference is viewed as a single
  // plane of bytes.
  cv::minMaxLoc(d.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 2.0);
}

// ---- host layouts ------------------------------------------------------------------

TEST(HostLayout, EightBitPairIsExactAndScalesBy128) {
  Host<unsigned char> host(256, 2);
  // Adding 85 per channel makes each channel run through all 256 byte values while the three
  // differ at each pixel, so swapped channels would show.
  for (int x = 0; x < 256; ++x)
    for (int c = 0; c < 3; ++c) host.at(x, 0, c) = host.at(x, 1, c) = (unsigned char)((x + 85 * c) % 256);
  Planes pl(256, 2);
  EXPECT_EQ(kvRGBPSToP3(0, host.data(), host.rowBytes(), 256, 2, pl.p), 1);
  EXPECT_EQ(pl.at(0, 255, 0), 255 * 128);
  Host<unsigned char> back(256, 2, 9);
  EXPECT_EQ(kvRGBP3ToPS(pl.p, 0, back.data(), back.rowBytes(), 256, 2), 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(back.at(x, y, c), host.at(x, y, c));
  // Sample 768 is the first spare one after the 256 pixels of row 0 and must keep the fill value.
  EXPECT_EQ(back.buf[3 * 256], 9);
}

TEST(HostLayout, SixteenBitCapsAndNegativeValues) {
  Host<uint16_t> host(3, 1);
  // 32768 is the smallest value that no longer fits a short; it and 40000 are capped at 32767,
  // while 1234 passes unchanged.
  const uint16_t in[3] = {32768, 40000, 1234};
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) host.at(x, 0, c) = in[x];
  Planes pl(3, 1);
  kvRGBPSToP3(1, host.data(), host.rowBytes(), 3, 1, pl.p);
  EXPECT_EQ(pl.at(0, 0, 0), 32767);
  EXPECT_EQ(pl.at(1, 1, 0), 32767);
  EXPECT_EQ(pl.at(2, 2, 0), 1234);

  // Negative samples become 0 in both depths. 32767 stays as it is in 16 bits, and in 8 bits 32767
  // / 128 = 255.99 is cut to 255.
  pl.set(0, 0, -5, 32767, 0);
  for (int is16 : {1, 0}) {
    Host<uint16_t> out16(3, 1, 999);
    Host<unsigned char> out8(3, 1, 99);
    void* dst = is16 ? (void*)out16.data() : (void*)out8.data();
    kvRGBP3ToPS(pl.p, is16, dst, is16 ? out16.rowBytes() : out8.rowBytes(), 3, 1);
    EXPECT_EQ(is16 ? out16.at(0, 0, 0) : out8.at(0, 0, 0), 0) << is16;
    EXPECT_EQ(is16 ? out16.at(0, 0, 1) : out8.at(0, 0, 1), is16 ? 32767 : 255) << is16;
  }
}

// A host image smaller than the planes sits in the middle (odd leftovers to
// the right and bottom); the margins keep their values.
TEST(HostLayout, CentredWindow) {
  Host<unsigned char> host(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) host.at(x, y, c) = (unsigned char)(10 * y + x + 1);
  // (6 - 3) / 2 = 1 and (5 - 2) / 2 = 1, with the odd column and row left over at the right and
  // bottom. The first host sample, 1, arrives at (1, 1) as 128.
  Planes pl(6, 5);  // dx = 1, dy = 1
  kvRGBPSToP3(0, host.data(), host.rowBytes(), 3, 2, pl.p);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool in = x >= 1 && x < 4 && y >= 1 && y < 3;
      EXPECT_EQ(pl.at(1, x, y), in ? (short)(128 * (10 * (y - 1) + (x - 1) + 1)) : kMark) << x << "," << y;
    }
  // The way back reads the same centred window. Whole buffers can be compared because the spare
  // samples are zero in both.
  Host<unsigned char> back(3, 2);
  kvRGBP3ToPS(pl.p, 0, back.data(), back.rowBytes(), 3, 2);
  EXPECT_EQ(back.buf, host.buf);
}

// ---- single channels ------------------------------------------------------------------

TEST(HostChannel, EightBitRoundTripAndChannelClamp) {
  Host<unsigned char> host(256, 1);
  for (int x = 0; x < 256; ++x)
    for (int c = 0; c < 3; ++c) host.at(x, 0, c) = (unsigned char)((x * (c + 1)) % 256);
  struct Case {
    // Channel numbers outside 0 to 2 are brought to the nearest valid one: 5 acts as 2 and -1 as
    // 0.
    int channel, used;
  } cases[] = {{1, 1}, {5, 2}, {-1, 0}};
  for (const Case& c : cases) {
    GIMG<short> plane(256, 1);
    EXPECT_EQ(kvPSGet1Ch(0, host.data(), host.rowBytes(), 256, 1, &plane, c.channel), 1);
    // The single-channel form scales bytes by 127, not by the 128 of the three-channel layouts.
    // Channel 1 holds 510 % 256 = 254 at x = 255, so the plane gets 254 x 127 = 32258.
    EXPECT_EQ(plane.row(0)[255], host.at(255, 0, c.used) * 127);
    Host<unsigned char> back(256, 1, 42);
    EXPECT_EQ(kvPSSet1Ch(0, back.data(), back.rowBytes(), 256, 1, &plane, c.channel), 1);
    // Writing one channel must leave the other two at the fill value 42.
    for (int x = 0; x < 256; ++x)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(back.at(x, 0, k), k == c.used ? host.at(x, 0, k) : 42) << c.channel;
  }
}

TEST(HostChannel, SetValuesAndRegion) {
  // The 8-bit results are v / 127, cut and held to 0..255: 32385 is 255 x 127 exactly, 32767 / 127
  // = 258 stops at 255, and 126 falls to 0. The 16-bit form copies and raises negatives to 0.
  const short v[] = {32385, 32767, 127, 126, -1, -32768, 254};
  const unsigned char want8[] = {255, 255, 1, 0, 0, 0, 2};
  const uint16_t want16[] = {32385, 32767, 127, 126, 0, 0, 254};
  GIMG<short> plane(7, 1);
  for (int x = 0; x < 7; ++x) plane.row(0)[x] = v[x];
  Host<unsigned char> h8(7, 1);
  Host<uint16_t> h16(7, 1);
  kvPSSet1Ch(0, h8.data(), h8.rowBytes(), 7, 1, &plane, 0);
  kvPSSet1Ch(1, h16.data(), h16.rowBytes(), 7, 1, &plane, 2);
  for (int x = 0; x < 7; ++x) {
    EXPECT_EQ(h8.at(x, 0, 0), want8[x]) << v[x];
    EXPECT_EQ(h16.at(x, 0, 2), want16[x]) << v[x];
  }

  // The work covers min(host, plane region), without centring.
  Host<uint16_t> big(5, 4);
  // Column 0 holds 50000, which the plane cannot store, so those samples must arrive as 32767.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) big.at(x, y, 1) = (uint16_t)(x == 0 ? 50000 : 100 * y + x);
  GIMG<short> small(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) small.row(y)[x] = kMark;
  // The region of 3 x 2 is smaller than both the 4 x 3 plane and the 5 x 4 host, so it sets the
  // work size, and host pixel (0, 0) goes to plane pixel (0, 0).
  small.roiWidth = 3;
  small.roiHeight = 2;
  kvPSGet1Ch(1, big.data(), big.rowBytes(), 5, 4, &small, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(small.row(y)[x], (x < 3 && y < 2) ? (x == 0 ? 32767 : 100 * y + x) : kMark) << x << "," << y;
}

// ---- thread cap ----------------------------------------------------------------------

// Before any limit the remembered count is 4. Checked in a fresh process, so
// no earlier test can have set it.
TEST(ThreadCapDeathTest, RestoreWithoutLimitGivesFour) {
  // The threadsafe style runs the test binary again for the child, so the remembered count still
  // has its initial value there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child sets 7 first, so an exit status of 4 can come only from the restore and not from the
  // machine's default. The exit status carries the thread count back to the parent.
  EXPECT_EXIT(
      {
        omp_set_num_threads(7);
        kvRestoreThreads();
        std::exit(omp_get_max_threads());
      },
      ::testing::ExitedWithCode(4), "");
}

TEST(ThreadCap, LimitsRestoresAndDoesNotNest) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(2);
  kvLimitThreads(4);  // a maximum of 2 stays 2, and 2 is remembered
  EXPECT_EQ(omp_get_max_threads(), 2);
  // Moves the maximum away from 2, so the check after the restore shows that the remembered value
  // was really set again.
  omp_set_num_threads(5);
  kvRestoreThreads();
  EXPECT_EQ(omp_get_max_threads(), 2);

  omp_set_num_threads(6);
  kvLimitThreads(4);
  EXPECT_EQ(omp_get_max_threads(), 4);
  // One thread writes the team size, and the region's closing barrier makes it readable
  // afterwards. The check is an upper bound because the runtime may grant fewer threads than the
  // maximum.
  int inRegion = 0;
#pragma omp parallel
  {
#pragma omp single
    inRegion = omp_get_num_threads();
  }
  EXPECT_LE(inRegion, 4);
  kvLimitThreads(3);  // remembers the reduced 4, not 6
  EXPECT_EQ(omp_get_max_threads(), 3);
  // The second limit replaced the remembered value, so a single restore leads back to 4, and the 6
  // set before the first limit is gone.
  kvRestoreThreads();
  EXPECT_EQ(omp_get_max_threads(), 4);
  // The thread maximum outlives the test, so the value found at the start is put back for later
  // tests.
  omp_set_num_threads(before);
}

}  // namespace
