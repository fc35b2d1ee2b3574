// Square-pixel resize primitives.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/ipp_resize.h"

namespace {
// A tightly packed image: rows follow each other without padding. step counts bytes, as the
// primitives expect, while at() indexes in pixels, column first.
template <typename T>
struct Plane {
  int w, h, step;
  std::vector<T> px;
  Plane(int w_, int h_, T v = 0) : w(w_), h(h_), step(w_ * (int)sizeof(T)), px((size_t)w_ * h_, v) {}
  T& at(int x, int y) { return px[(size_t)y * w + x]; }
};
}  // namespace

TEST(PlatformResize, SuperSamplingIsTheBlockMeanRoundedToEven) {
  Plane<Ipp16s> src(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) src.at(x, y) = (Ipp16s)(x % 2 == 0 ? 1 : 2);  // pair mean 1.5
  // The destination starts at -1, a value no block mean can give here, so a skipped pixel would
  // fail the check below.
  Plane<Ipp16s> dst(4, 2, -1);
  ASSERT_EQ(ippiResizeSqrPixel_16s_C1R(src.px.data(), {8, 4}, src.step, {0, 0, 8, 4}, dst.px.data(), dst.step,
                                       {0, 0, 4, 2}, 0.5, 0.5, 0, 0, IPPI_INTER_SUPER, nullptr),
            ippStsNoErr);
  for (Ipp16s v : dst.px) EXPECT_EQ(v, 2);  // 1.5 -> 2 (even)
  Plane<Ipp8u> s8(4, 4, 0);
  s8.at(0, 0) = 1;
  s8.at(1, 1) = 4;  // block mean of the first 2x2 block: 5/4 = 1.25 -> 1
  // The fill of 99 shows that the all-zero block at (1, 1) is really written as 0 and not skipped.
  Plane<Ipp8u> d8(2, 2, 99);
  ippiResizeSqrPixel_8u_C1R(s8.px.data(), {4, 4}, s8.step, {0, 0, 4, 4}, d8.px.data(), d8.step, {0, 0, 2, 2}, 0.5,
                            0.5, 0, 0, IPPI_INTER_SUPER, nullptr);
  EXPECT_EQ(d8.at(0, 0), 1);
  EXPECT_EQ(d8.at(1, 1), 0);
}

TEST(PlatformResize, WholeDecimationsOfARegionAreItsRoundedBlockMeans) {
  // Noise over a 61 x 47 plane; regions at odd places, decimations 2, 3
  // and 5, as a region copy at a decimation asks (shift = -start / dec).
  Plane<Ipp16s> src(61, 47);
  unsigned seed = 12345;
  // The unsigned product wraps by definition, so the noise is the same on each run. Shifting right
  // by 17 leaves 15 bits, 0 to 32767, which fit a signed 16-bit sample.
  for (Ipp16s& v : src.px) v = (Ipp16s)((seed = seed * 1103515245u + 12345u) >> 17);
  const struct {
    int dec, x, y, w, h;
  } cases[] = {{2, 0, 0, 61, 47}, {3, 7, 5, 40, 33}, {5, 11, 2, 50, 45}, {5, 0, 0, 61, 47}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dec);
    // Integer division drops an incomplete block at the far edge: width 61 at decimation 5 gives
    // 12 columns, and source column 60 is not used.
    const int ow = c.w / c.dec, oh = c.h / c.dec;
    Plane<Ipp16s> dst(ow, oh, -1);
    const double f = 1.0 / c.dec;
    // A source position p lands at p * f + shift, so a shift of -start / dec brings the region's
    // first pixel to destination 0. For x = 7 and decimation 3 that is 7/3 - 7/3 = 0.
    ASSERT_EQ(ippiResizeSqrPixel_16s_C1R(src.px.data(), {61, 47}, src.step, {c.x, c.y, c.w, c.h}, dst.px.data(),
                                         dst.step, {0, 0, ow, oh}, f, f, -(double)c.x / c.dec, -(double)c.y / c.dec,
                                         IPPI_INTER_SUPER, nullptr),
              ippStsNoErr);
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        double sum = 0;
        for (int j = 0; j < c.dec; ++j)
          for (int i = 0; i < c.dec; ++i) sum += src.at(c.x + x * c.dec + i, c.y + y * c.dec + j);
        // nearbyint rounds ties to even in the default rounding mode. Ties can occur only at
        // decimation 2, where the sum is divided by 4; the divisors 9 and 25 are odd and can't
        // give an exact half.
        ASSERT_EQ(dst.at(x, y), (Ipp16s)std::nearbyint(sum / (c.dec * c.dec))) << x << "," << y;
      }
  }
}

TEST(PlatformResize, ShiftedRegionCopyTakesTheRectanglesBlocks) {
  Plane<Ipp8u> src(10, 10);
  // Each pixel's value spells its position, row in the tens and column in the units, so an
  // expected mean shows which block was read.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) src.at(x, y) = (Ipp8u)(10 * y + x);
  Plane<Ipp8u> dst(2, 2, 0);
  // Rectangle at (4, 6) size 4x4, decimation 2.
  ippiResizeSqrPixel_8u_C1R(src.px.data(), {10, 10}, src.step, {4, 6, 4, 4}, dst.px.data(), dst.step, {0, 0, 2, 2},
                            0.5, 0.5, -2.0, -3.0, IPPI_INTER_SUPER, nullptr);
  // Shifts of -2 and -3 are -4/2 and -6/2, so destination (0, 0) covers columns 4 and 5 of rows 6
  // and 7.
  EXPECT_EQ(dst.at(0, 0), 70);  // (64 + 65 + 74 + 75) / 4 = 69.5 -> 70
  EXPECT_EQ(dst.at(1, 1), 92);  // (86 + 87 + 96 + 97) / 4 = 91.5 -> 92
}

TEST(PlatformResize, CubicAtFactorOneCopiesAndFarPixelsStayUntouched) {
  Plane<Ipp16s> src(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) src.at(x, y) = (Ipp16s)(100 * y + x);
  // Source values run from 0 to 405, so -7 can't be mistaken for a copied pixel.
  Plane<Ipp16s> dst(6, 5, -7);
  ippiResizeSqrPixel_16s_C1R(src.px.data(), {6, 5}, src.step, {0, 0, 6, 5}, dst.px.data(), dst.step, {0, 0, 6, 5},
                             1.0, 1.0, 0, 0, IPPI_INTER_CUBIC, nullptr);
  // At factor 1 without a shift each destination pixel falls exactly on a source pixel, where the
  // cubic weights are 1 for that pixel and 0 for its neighbours.
  EXPECT_EQ(dst.px, src.px);
  // Shifted by 3 to the right: columns 0..1 map to u <= -1 and stay as they were.
  Plane<Ipp16s> shifted(6, 5, -7);
  ippiResizeSqrPixel_16s_C1R(src.px.data(), {6, 5}, src.step, {0, 0, 6, 5}, shifted.px.data(), shifted.step,
                             {0, 0, 6, 5}, 1.0, 1.0, 3.0, 0, IPPI_INTER_CUBIC, nullptr);
  EXPECT_EQ(shifted.at(0, 2), -7);
  EXPECT_EQ(shifted.at(1, 2), -7);
  // Column 3 maps back to 3 - 3 = 0 and column 5 to 2, so source columns 3 to 5 have no place in
  // the destination.
  EXPECT_EQ(shifted.at(3, 2), src.at(0, 2));
  EXPECT_EQ(shifted.at(5, 2), src.at(2, 2));
}

TEST(PlatformResize, RefusalsLeaveTheDestinationUntouched) {
  Plane<Ipp8u> src(4, 4, 9), dst(4, 4, 1);
  // Each case spoils one argument: a zero factor, a negative factor, an interpolation code that is
  // not accepted, and an empty destination rectangle.
  const struct {
    double xf;
    int interp;
    IppiRect dr;
  } cases[] = {{0.0, IPPI_INTER_CUBIC, {0, 0, 4, 4}}, {-1.0, IPPI_INTER_CUBIC, {0, 0, 4, 4}},
               {1.0, 3, {0, 0, 4, 4}}, {1.0, IPPI_INTER_CUBIC, {0, 0, 0, 4}}};
  for (auto c : cases) {
    EXPECT_LT(ippiResizeSqrPixel_8u_C1R(src.px.data(), {4, 4}, src.step, {0, 0, 4, 4}, dst.px.data(), dst.step, c.dr,
                                        c.xf, 1.0, 0, 0, c.interp, nullptr),
              0);
    // Checked after each case, so a write is reported at the refusal that caused it.
    for (Ipp8u v : dst.px) ASSERT_EQ(v, 1);
  }
  EXPECT_LT(ippiResizeSqrPixel_8u_C1R(nullptr, {4, 4}, 4, {0, 0, 4, 4}, dst.px.data(), 4, {0, 0, 4, 4}, 1, 1, 0, 0,
                                      IPPI_INTER_CUBIC, nullptr),
            0);
  // The size query is tested only for success and a positive answer; the resize calls here pass a
  // null work buffer.
  int size = 0;
  EXPECT_EQ(ippiResizeGetBufSize({0, 0, 4, 4}, {0, 0, 2, 2}, 1, IPPI_INTER_SUPER, &size), ippStsNoErr);
  EXPECT_GT(size, 0);
}

TEST(PlatformResize, FourChannelsResizeEachChannelAsTheOneChannelForm) {
  const int w = 9, h = 7;
  std::vector<Ipp8u> bgra((size_t)w * h * 4);
  // Neighbouring bytes differ by 37 or more before the modulus, so the four channels carry
  // different data and a swap of channels would show.
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = (Ipp8u)((i * 37 + (i / 4) * 11) % 251);
  for (const int interp : {IPPI_INTER_NN, IPPI_INTER_CUBIC, IPPI_INTER_SUPER}) {
    // The cubic case enlarges and the other two shrink. Sizes are truncated: 9 * 1.7 = 15.3 gives
    // 15 columns and 7 * 1.7 = 11.9 gives 11 rows.
    const double f = interp == IPPI_INTER_CUBIC ? 1.7 : 4.0 / 9.0;
    const IppiRect dr = {0, 0, (int)(w * f), (int)(h * f)};
    std::vector<Ipp8u> out((size_t)dr.width * dr.height * 4, 7);
    ASSERT_EQ(ippiResizeSqrPixel_8u_C4R(bgra.data(), {w, h}, w * 4, {0, 0, w, h}, out.data(), dr.width * 4, dr, f, f,
                                        0, 0, interp, nullptr),
              ippStsNoErr);
    for (int c = 0; c < 4; ++c) {
      Plane<Ipp8u> plane(w, h), one(dr.width, dr.height);
      // Pulls channel c out into a plane of its own, which then goes through the one-channel form
      // with the same rectangle and factors. Results must match exactly, not within a tolerance.
      for (int i = 0; i < w * h; ++i) plane.px[i] = bgra[(size_t)i * 4 + c];
      ippiResizeSqrPixel_8u_C1R(plane.px.data(), {w, h}, plane.step, {0, 0, w, h}, one.px.data(), one.step, dr, f, f, 0,
                                0, interp, nullptr);
      for (int i = 0; i < dr.width * dr.height; ++i)
        ASSERT_EQ(out[(size_t)i * 4 + c], one.px[i]) << "interp " << interp << " channel " << c << " pixel " << i;
    }
  }
  // The step must hold four bytes per pixel.
  std::vector<Ipp8u> out(16, 0);
  // The source step passed is w = 9 bytes, while nine four-byte pixels need 36. The destination
  // step of 8 does hold its two pixels.
  EXPECT_LT(ippiResizeSqrPixel_8u_C4R(bgra.data(), {w, h}, w, {0, 0, w, h}, out.data(), 8, {0, 0, 2, 2}, 0.2, 0.2, 0, 0,
                                      IPPI_INTER_NN, nullptr),
            0);
}

TEST(PlatformResize, FactorOneWithAWholeShiftIsTheWarpOfEveryInterpolation) {
  // The copy that stands in for the warp at factor 1 and a whole shift gives
  // what OpenCV's warp of the same sub-rectangle gives, edges replicated and
  // the pixels clear of the source untouched, for 8-bit and 16-bit samples,
  // one and four channels, a source and a destination rectangle of their own.
  const int w = 23, h = 17;
  std::vector<Ipp16s> s16((size_t)w * h);
  std::vector<Ipp8u> s8((size_t)w * h * 4);
  // Subtracting 32768 spreads the samples over the whole signed 16-bit range, so negative values
  // and overshoot at the limits are covered too. The largest product, 390 * 7919, still fits an
  // int.
  for (int i = 0; i < w * h; ++i) s16[(size_t)i] = (Ipp16s)((i * 7919) % 65536 - 32768);
  for (size_t i = 0; i < s8.size(); ++i) s8[i] = (Ipp8u)((i * 131 + i / 4) % 256);
  // The destination rectangle covers columns 1 to 24 and rows 2 to 20 of a 27 x 23 image, which
  // leaves a margin on each side where a stray write shows.
  const IppiRect srcRect{2, 1, 18, 14}, dstRect{1, 2, 24, 19};
  const int dw = 27, dh = 23;
  struct Shift {
    double x, y;
  };
  for (const int interp : {IPPI_INTER_NN, IPPI_INTER_LINEAR, IPPI_INTER_CUBIC, IPPI_INTER_LANCZOS})
    for (const Shift sh : {Shift{0, 0}, Shift{3, -2}, Shift{-4, 5}}) {
      SCOPED_TRACE(testing::Message() << "interpolation " << interp << ", shift " << sh.x << ", " << sh.y);
      // What the warp writes: destination pixels within one pixel of the
      // source rectangle (one more past its far edge when unshifted).
      const auto written = [&](int x, int y) {
        // u and v are the source position of a destination pixel. The limits are strict and the
        // shifts whole, so at shift 3 u may run from 2 to 19, and unshifted from 2 to 20. Each
        // axis takes the extra pixel by its own shift.
        const double u = x - sh.x, v = y - sh.y;
        return u > srcRect.x - 1.0 && u < srcRect.x + srcRect.width + (sh.x == 0 ? 1.0 : 0.0) &&
               v > srcRect.y - 1.0 && v < srcRect.y + srcRect.height + (sh.y == 0 ? 1.0 : 0.0) &&
               x >= dstRect.x && x < dstRect.x + dstRect.width && y >= dstRect.y && y < dstRect.y + dstRect.height;
      };
      // The matrix leads from destination to source, as WARP_INVERSE_MAP requires. The rectangle's
      // origin is subtracted because the warp sees the sub-rectangle as an image starting at 0: at
      // shift 3, destination column 5 gives 5 - 3 - 2 = 0.
      const cv::Matx23d m(1, 0, -sh.x - srcRect.x, 0, 1, -sh.y - srcRect.y);
      const int how = (interp == IPPI_INTER_NN       ? cv::INTER_NEAREST
                       : interp == IPPI_INTER_LINEAR ? cv::INTER_LINEAR
                       : interp == IPPI_INTER_CUBIC  ? cv::INTER_CUBIC
                                                     : cv::INTER_LANCZOS4) |
                      cv::WARP_INVERSE_MAP;
      const cv::Rect roi(srcRect.x, srcRect.y, srcRect.width, srcRect.height);

      std::vector<Ipp16s> d16((size_t)dw * dh, -7);
      ASSERT_EQ(ippiResizeSqrPixel_16s_C1R(s16.data(), {w, h}, w * 2, srcRect, d16.data(), dw * 2, dstRect, 1.0, 1.0,
                                           sh.x, sh.y, interp, nullptr),
                ippStsNoErr);
      cv::Mat want16;
      // The Mat wraps the vector's memory without copying it, and the rectangle is cut out before
      // the warp, so the edges replicated are those of srcRect and not of the full image.
      cv::warpAffine(cv::Mat(h, w, CV_16SC1, s16.data())(roi), want16, m, cv::Size(dw, dh), how,
                     cv::BORDER_REPLICATE);
      std::vector<Ipp8u> d8((size_t)dw * dh * 4, 7);
      ASSERT_EQ(ippiResizeSqrPixel_8u_C4R(s8.data(), {w, h}, w * 4, srcRect, d8.data(), dw * 4, dstRect, 1.0, 1.0,
                                          sh.x, sh.y, interp, nullptr),
                ippStsNoErr);
      cv::Mat want8;
      cv::warpAffine(cv::Mat(h, w, CV_8UC4, s8.data())(roi), want8, m, cv::Size(dw, dh), how, cv::BORDER_REPLICATE);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
          // With replicated borders the warp fills its whole output, so its pixels count only
          // where written() holds. Elsewhere the starting fill must have survived, -7 or 7.
          const bool in = written(x, y);
          ASSERT_EQ(d16[(size_t)y * dw + x], in ? want16.at<Ipp16s>(y, x) : -7) << x << ", " << y;
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(d8[((size_t)y * dw + x) * 4 + c], in ? want8.at<cv::Vec4b>(y, x)[c] : 7) << x << ", " << y;
        }
    }
}
