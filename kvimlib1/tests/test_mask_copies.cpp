// Buffer copies for the editor's views: resampling into a rectangle
// (bilinear, or each pixel repeated over its block where the rectangle is a
// whole multiple of the source), same-size copies between row layouts,
// untouched pixels and the channel counts that are ignored.

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvimlibMask.h"

namespace {
// A buffer of w × h pixels of ch bytes with `spare` bytes after every row.
struct Buf {
  int w, h, ch, pitch;
  std::vector<unsigned char> px;
  Buf(int w_, int h_, int ch_, int spare, unsigned char fill)
      : w(w_), h(h_), ch(ch_), pitch(w_ * ch_ + spare), px((size_t)pitch * h_, fill) {}
  cv::Mat mat() { return cv::Mat(h, w, CV_8UC(ch), px.data(), (size_t)pitch); }
};

Buf ramp(int w, int h, int ch, int spare) {
  Buf b(w, h, ch, spare, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) b.px[(size_t)y * b.pitch + x * ch + c] = (unsigned char)((x * 2 + y * 3 + c * 40) % 256);
  return b;
}

// Bytes of dst outside the rectangle that differ from `fill`.
int changedOutside(const Buf& d, int left, int top, int w, int h, unsigned char fill) {
  int n = 0;
  for (int y = 0; y < d.h; ++y)
    for (int i = 0; i < d.pitch; ++i) {
      const int x = i / d.ch;
      const bool inside = i < d.w * d.ch && x >= left && x < left + w && y >= top && y < top + h;
      if (!inside && d.px[(size_t)y * d.pitch + i] != fill) ++n;
    }
  return n;
}
}  // namespace

namespace {
// The source pixel each target pixel of a whole-multiple enlargement shows.
cv::Mat repeated(const cv::Mat& src, int w, int h) {
  cv::Mat out(h, w, src.type());
  const int kx = w / src.cols, ky = h / src.rows, ch = src.channels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) out.ptr<unsigned char>(y)[x * ch + c] = src.ptr<unsigned char>(y / ky)[(x / kx) * ch + c];
  return out;
}
}  // namespace

TEST(MaskCopies, RectangleResampledBilinearlyOrRepeatedByBlocks) {
  struct Case {
    int ch, srcW, srcH, left, top, w, h;
  } cases[] = {
      {1, 100, 50, 0, 0, 150, 75},   // enlarge by 1.5: bilinear
      {1, 100, 50, 10, 20, 50, 25},  // reduce, into a rectangle at (10, 20)
      {4, 60, 40, 7, 3, 150, 90},
      {4, 60, 40, 0, 0, 17, 11},
      {1, 100, 50, 5, 5, 100, 50},   // own size: copied unchanged
      {1, 100, 50, 0, 0, 200, 100},  // twice the size: blocks of 2 x 2
      {4, 60, 40, 2, 1, 180, 120},   // three times, as a preview at 1/3 is placed
      {4, 60, 40, 0, 0, 360, 80},    // six times across, twice down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ch << " ch " << c.srcW << "x" << c.srcH << " -> " << c.w << "x" << c.h);
    Buf src = ramp(c.srcW, c.srcH, c.ch, 5);
    Buf dst(c.left + c.w + 6, c.top + c.h + 4, c.ch, 3, 7);
    ASSERT_EQ(copyBgraToBgraRect(src.px.data(), src.pitch, c.srcW, c.srcH, dst.px.data(), dst.pitch, c.left, c.top,
                                 c.w, c.h, c.ch),
              1);
    cv::Mat expect;
    if (c.w % c.srcW == 0 && c.h % c.srcH == 0)
      expect = repeated(src.mat(), c.w, c.h);
    else
      cv::resize(src.mat(), expect, {c.w, c.h}, 0, 0, cv::INTER_LINEAR);
    cv::Mat got = dst.mat()(cv::Rect(c.left, c.top, c.w, c.h));
    EXPECT_EQ(cv::norm(got, expect, cv::NORM_INF), 0.0);
    if (c.w == c.srcW && c.h == c.srcH) {
      EXPECT_EQ(cv::norm(got, src.mat(), cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(changedOutside(dst, c.left, c.top, c.w, c.h, 7), 0);
  }
}

// A block-repeated enlargement reduced again by area averaging, as the view
// is painted at the inverse zoom, gives the source back: noise keeps its
// deviation (a bilinear enlargement loses much of it at twice the size).
TEST(MaskCopies, AWholeMultipleEnlargementReducedAgainIsTheSource) {
  cv::Mat noise(60, 80, CV_8UC4);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::NORMAL, 128, 20);
  for (int k : {2, 4, 6}) {
    Buf dst(80 * k, 60 * k, 4, 0, 0);
    ASSERT_EQ(copyBgraToBgraRect(noise.data, (int)noise.step, 80, 60, dst.px.data(), 0, 0, 0, 80 * k, 60 * k, 4), 1);
    cv::Mat back;
    cv::resize(dst.mat(), back, noise.size(), 0, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(back, noise, cv::NORM_INF), 0.0) << k;
  }
}

TEST(MaskCopies, EnlargedRampStaysBetweenItsNeighbours) {
  // A horizontal ramp 0, 2, 4, ... enlarged 2× keeps every row monotonic and
  // within the source's range.
  Buf src(100, 50, 1, 0, 0);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) src.px[(size_t)y * 100 + x] = (unsigned char)(2 * x);
  Buf dst(200, 100, 1, 0, 0);
  ASSERT_EQ(copyBgraToBgraRect(src.px.data(), 0, 100, 50, dst.px.data(), 0, 0, 0, 200, 100, 1), 1);
  for (int y = 0; y < 100; ++y)
    for (int x = 1; x < 200; ++x) ASSERT_GE(dst.px[(size_t)y * 200 + x], dst.px[(size_t)y * 200 + x - 1]);
  EXPECT_EQ(dst.px[0], 0);
  EXPECT_EQ(dst.px[199], 198);
  EXPECT_GE(dst.px[100], 98);  // between source columns 49 and 50
  EXPECT_LE(dst.px[100], 100);
}

TEST(MaskCopies, ImageToImageAcrossRowLengths) {
  for (int ch : {1, 4}) {
    Buf src = ramp(33, 21, ch, 3);
    Buf dst(33, 21, ch, 11, 7);
    ASSERT_EQ(copyImageToImage(src.px.data(), src.pitch, dst.px.data(), dst.pitch, 33, 21, ch), 1);
    EXPECT_EQ(cv::norm(dst.mat(), src.mat(), cv::NORM_INF), 0.0) << ch;
    EXPECT_EQ(changedOutside(dst, 0, 0, 33, 21, 7), 0) << ch;
    // Row length 0: packed rows.
    Buf packed(33, 21, ch, 0, 0);
    ASSERT_EQ(copyImageToImage(src.px.data(), src.pitch, packed.px.data(), 0, 33, 21, ch), 1);
    EXPECT_EQ(cv::norm(packed.mat(), src.mat(), cv::NORM_INF), 0.0) << ch;
  }
}

TEST(MaskCopies, OtherChannelCountsAndEmptySizesCopyNothing) {
  Buf src = ramp(20, 10, 4, 0);
  for (int ch : {0, 2, 3, 5, -1}) {
    Buf dst(40, 20, 4, 0, 7);
    EXPECT_EQ(copyBgraToBgraRect(src.px.data(), src.pitch, 20, 10, dst.px.data(), dst.pitch, 0, 0, 40, 20, ch), 1);
    EXPECT_EQ(copyImageToImage(src.px.data(), src.pitch, dst.px.data(), dst.pitch, 20, 10, ch), 1);
    EXPECT_EQ(changedOutside(dst, 0, 0, 0, 0, 7), 0) << ch;
  }
  Buf dst(40, 20, 4, 0, 7);
  const unsigned char* s = src.px.data();
  unsigned char* d = dst.px.data();
  EXPECT_EQ(copyBgraToBgraRect(s, src.pitch, 20, 10, d, dst.pitch, 3, 3, 0, 10, 4), 1);
  EXPECT_EQ(copyBgraToBgraRect(s, src.pitch, 20, 10, d, dst.pitch, 3, 3, 10, 0, 4), 1);
  EXPECT_EQ(copyBgraToBgraRect(s, src.pitch, 0, 10, d, dst.pitch, 3, 3, 10, 10, 4), 1);
  EXPECT_EQ(copyBgraToBgraRect(s, src.pitch, 20, -4, d, dst.pitch, 3, 3, 10, 10, 4), 1);
  EXPECT_EQ(copyImageToImage(s, src.pitch, d, dst.pitch, 0, 10, 4), 1);
  EXPECT_EQ(changedOutside(dst, 0, 0, 0, 0, 7), 0);
}
