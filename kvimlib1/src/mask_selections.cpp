// Selections along a thick line and alpha-weighted image operations.

#include "src/mask_selections.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/ipp_color.h"
#include "src/mask_common.h"
#include "src/mask_grabcut.h"
#include "src/veltocom.h"

namespace {

// Applies pixel operations to four-byte colour images and their byte alpha maps, where an odd
// alpha value marks a hard pixel and an even one a free pixel. The two line selections clip the
// stroke to a box, draw it into a scratch mask with OpenCV and then write hard alpha values into
// the record. The two saturation operations share one HLS pass and differ in channel order and in
// the scaling function they hand it. The display blend and the alpha multiplication work straight
// on the buffers in a single pass. Loops run in parallel by rows, so a row must write only its own
// output.
constexpr int kMaxRadius = 127;  // thickness 2r + 1 within the line primitive's 255

inline unsigned char* at(unsigned char* base, int pitch, int x, int y, int bytesPerPixel = 1) {
  return base + (intptr_t)y * pitch + (intptr_t)x * bytesPerPixel;
}
// The cast truncates before the clamp, so 127.9 gives 127, 300.0 gives 255 and -3.5 gives 0.
inline unsigned char sat8(float v) { return (unsigned char)std::min(std::max((int)v, 0), 255); }

// True means refused: the message is already logged and the caller only has to return -6. Radius 0
// is accepted and draws a line one pixel thick.
bool radiusRefused(const char* name, int radius) {
  if (radius >= 0 && radius <= kMaxRadius) return false;
  kvAppendErrMsgf("%s - radius %d outside 0..%d\n", name, radius, kMaxRadius);
  return true;
}

// The stroke box of a thick line, clipped to the image.
cv::Rect strokeBox(const MaskBuffers* r, int x1, int y1, int x2, int y2, int radius) {
  // With x from 10 to 20, radius 5 and an image 18 wide, left is 5 and right is 17, so the box is
  // 13 wide. A stroke wholly outside would give a negative size, which the final max turns into 0.
  const int left = std::max(std::min(x1, x2) - radius, 0), right = std::min(std::max(x1, x2) + radius, r->width - 1);
  const int top = std::max(std::min(y1, y2) - radius, 0), bottom = std::min(std::max(y1, y2) + radius, r->height - 1);
  return cv::Rect(left, top, std::max(right - left + 1, 0), std::max(bottom - top + 1, 0));
}

// The saturation of the free pixels through a four-byte HLS scratch copy:
// sat := scale(sat, alpha); only pixels whose saturation changed are
// converted back into the image.
template <typename Scale>
void scaleFreeSaturation(unsigned char* image, int imageStep, int w, int h, const unsigned char* alpha,
                         int alphaStep, bool rgb, Scale scale) {
  // The image is converted into a copy because an 8-bit trip to HLS and back is not exact; pixels
  // whose saturation stays the same must keep their original bytes.
  cv::Mat hls(h, w, CV_8UC4);
  const IppiSize roi = {w, h};
  if ((rgb ? ippiRGBToHLS_8u_AC4R : ippiBGRToHLS_8u_AC4R)(image, imageStep, hls.data, (int)hls.step, roi) != 0)
    throw "saturation - conversion refused";
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const unsigned char* a = alpha + (intptr_t)y * alphaStep;
    unsigned char* p = hls.ptr<unsigned char>(y);
    for (int x = 0; x < w; ++x) {
      unsigned char changed = 0;
      // Hard pixels skip the scaling, and their mark stays 0, so they are not written back.
      if (!(a[x] & 1)) {
        const unsigned char s = scale(p[4 * x + 2], a[x]);
        changed = s != p[4 * x + 2];
        p[4 * x + 2] = s;
      }
      p[4 * x + 3] = changed;  // the scratch's fourth byte marks what to write back
    }
  }
  // Converts in place. The AC4 variants leave the fourth byte alone, so the marks set above
  // survive until the write-back loop reads them.
  if ((rgb ? ippiHLSToRGB_8u_AC4R : ippiHLSToBGR_8u_AC4R)(hls.data, (int)hls.step, hls.data, (int)hls.step, roi) != 0)
    throw "saturation - conversion refused";
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const unsigned char* p = hls.ptr<unsigned char>(y);
    // Three bytes are copied per marked pixel; the image's own fourth byte is never replaced by
    // the mark.
    unsigned char* o = image + (intptr_t)y * imageStep;
    for (int x = 0; x < w; ++x)
      if (p[4 * x + 3]) std::copy(p + 4 * x, p + 4 * x + 3, o + 4 * x);
  }
}

}  // namespace

// Computes alpha from the colour pair into a copy, then writes only the local extremes back to the
// record. The radius is tested before the points, so a bad radius gives -6 even when a point lies
// outside.
int _kvHairSelect(MaskBuffers* record, int x1, int y1, int x2, int y2, int radius) {
  return kvRunMaskExport("_kvHairSelect", [&] {
    if (radiusRefused("_kvHairSelect", radius)) return -6;
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0 || x1 >= record->width || x2 >= record->width || y1 >= record->height ||
        y2 >= record->height)
      return 1;
    if (!record->keepColour || !record->cutColour) {
      kvAppendErrMsg("_kvHairSelect - no colour pair\n");
      return -6;
    }
    // Both end points are inside the image here, so the box holds at least one pixel.
    const cv::Rect box = strokeBox(record, x1, y1, x2, y2, radius);
    cv::Mat line(box.height, box.width, CV_8UC1, cv::Scalar(0));
    cv::line(line, cv::Point(x1 - box.x, y1 - box.y), cv::Point(x2 - box.x, y2 - box.y), cv::Scalar(255),
             2 * radius + 1, cv::LINE_8);
    const cv::Mat colours(box.height, box.width, CV_8UC4, at(record->image, record->imageStep, box.x, box.y, 4),
                          (size_t)record->imageStep);
    // This is a view on the record's own memory, so writes through it change the record; colours
    // above is likewise a view, but is only read.
    cv::Mat alpha(box.height, box.width, CV_8UC1, at(record->alpha, record->alphaStep, box.x, box.y),
                  (size_t)record->alphaStep);
    // The clone keeps solved values apart from the output. Written in place, a value with its hard
    // flag just set would disturb the minimum and maximum of its neighbours, and rows running in
    // parallel would race.
    cv::Mat bgr, A = alpha.clone();
    cv::cvtColor(colours, bgr, cv::COLOR_BGRA2BGR);
    if (computeAlphaFromColorPair(bgr.data, (int)bgr.step, box.width, box.height, line.data, (int)line.step, A.data,
                                  (int)A.step, record->keepColour, record->cutColour) != 0) {
      kvAppendErrMsg("_kvHairSelect - the two colours are equal\n");
      return -6;
    }
#pragma omp parallel for schedule(static)
    // Starting one pixel in keeps the 3 × 3 reads inside A; the outer ring of the box keeps its
    // alpha.
    for (int y = 1; y < box.height - 1; ++y) {
      const unsigned char* l = line.ptr<unsigned char>(y);
      unsigned char* out = alpha.ptr<unsigned char>(y);
      for (int x = 1; x < box.width - 1; ++x) {
        if (!l[x]) continue;
        const unsigned char v = A.at<unsigned char>(y, x);
        // The window includes the pixel itself, so lo ≤ v ≤ hi holds, and in a flat neighbourhood
        // v equals both and is selected.
        unsigned char lo = 255, hi = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const unsigned char n = A.at<unsigned char>(y + dy, x + dx);
            lo = std::min(lo, n);
            hi = std::max(hi, n);
          }
        // With neighbours from 90 to 100, a value of 100 is written as 101, while 95 leaves the
        // old alpha in place. Setting the low bit also turns 0 into 1 and 254 into 255.
        if (v == lo || v == hi) out[x] = (unsigned char)(v | 1);
      }
    }
    return 1;
  });
}

// Unlike the hair selection, this accepts end points outside the image and works on whatever part
// of the stroke box remains.
int selectColorAlongLine(MaskBuffers* record, int x1, int y1, int x2, int y2, int radius, const unsigned char* colour,
                         int tolerance, unsigned char keep) {
  return kvRunMaskExport("selectColorAlongLine", [&] {
    if (radiusRefused("selectColorAlongLine", radius)) return -6;
    if (!colour) {
      kvAppendErrMsg("selectColorAlongLine - no colour\n");
      return -6;
    }
    const cv::Rect box = strokeBox(record, x1, y1, x2, y2, radius);
    if (box.width < 1 || box.height < 1) return 1;
    // The mask is inverted compared with the hair selection: 0 lies under the line and 255 outside
    // it.
    cv::Mat mask(box.height, box.width, CV_8UC1, cv::Scalar(255));
    cv::line(mask, cv::Point(x1 - box.x, y1 - box.y), cv::Point(x2 - box.x, y2 - box.y), cv::Scalar(0),
             2 * radius + 1, cv::LINE_8);
    // Comparing squares avoids a root, and 64 bits are needed because a tolerance above 46340
    // would overflow an int when squared.
    const int64_t t2 = (int64_t)tolerance * tolerance;
    // Both values are odd, so selected pixels become hard and a later stroke skips them.
    const unsigned char value = keep ? 255 : 1;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < box.height; ++y) {
      const unsigned char* m = mask.ptr<unsigned char>(y);
      const unsigned char* p = at(record->image, record->imageStep, box.x, box.y + y, 4);
      unsigned char* a = at(record->alpha, record->alphaStep, box.x, box.y + y);
      for (int x = 0; x < box.width; ++x) {
        if (m[x] || (a[x] & 1)) continue;
        // The image stores blue first and the picked colour red first, so byte 2 pairs with
        // colour[0].
        const int dr = p[4 * x + 2] - colour[0], dg = p[4 * x + 1] - colour[1], db = p[4 * x] - colour[2];
        // The comparison is strict: differences of 6, 8 and 0 sum to 100 and fail a tolerance of
        // 10, and a tolerance of 0 selects nothing.
        if ((int64_t)dr * dr + (int64_t)dg * dg + (int64_t)db * db < t2) a[x] = value;
      }
    }
    return 1;
  });
}

// The result replaces a, whose fourth byte stays as it is. With weight 0.25, bytes 100 and 200
// give 125; a weight outside 0 to 1 extrapolates and is clamped.
void _kvShowKeepBlend(unsigned char* a, int aStep, int width, int height, const unsigned char* b, int bStep, int, int,
                      float weight) {
  if (!a || !b || width < 1 || height < 1) return;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    unsigned char* pa = a + (intptr_t)y * aStep;
    const unsigned char* pb = b + (intptr_t)y * bStep;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        pa[4 * x + c] = sat8((1.0f - weight) * (float)pa[4 * x + c] + weight * (float)pb[4 * x + c]);
  }
}

int _kvDesaturation(unsigned char* image, int imageStep, int width, int height, const unsigned char* alpha,
                    int alphaStep, float strength) {
  return kvRunMaskExport("_kvDesaturation", [&] {
    if (!image || !alpha || width < 1 || height < 1) return 1;
    scaleFreeSaturation(image, imageStep, width, height, alpha, alphaStep, true, [&](unsigned char s, unsigned char a) {
      // The fourth power keeps the reduction strong until alpha is near the top: at strength 1,
      // alpha 128 gives t4 of about 0.063, so saturation 200 falls to 12. Strength 0 makes the
      // factor 1.
      const float t = a / 255.0f, t4 = t * t * t * t;
      return sat8((float)s * (strength * t4 + (1.0f - strength)));
    });
    return 1;
  });
}

int kvAlphaShift(unsigned char* image, int imageStep, int width, int height, const unsigned char* alpha,
                 int alphaStep, float factor) {
  return kvRunMaskExport("kvAlphaShift", [&] {
    if (!image || !alpha || width < 1 || height < 1) return 1;
    // Alpha only decides which pixels are free here; its value does not enter the factor.
    // Saturation 200 with factor 1.5 is clamped to 255.
    scaleFreeSaturation(image, imageStep, width, height, alpha, alphaStep, false,
                        [&](unsigned char s, unsigned char) { return sat8((float)s * factor); });
    return 1;
  });
}

int kvAlphaMerge(unsigned char* image, int imageStep, int width, int height, unsigned char* alpha, int alphaStep) {
  if (!image || !alpha || width < 1 || height < 1) return 1;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    unsigned char* p = image + (intptr_t)y * imageStep;
    unsigned char* a = alpha + (intptr_t)y * alphaStep;
    for (int x = 0; x < width; ++x) {
      // Adding 127 before the division rounds to nearest: 200 at alpha 128 gives 25727 / 255 =
      // 100.
      for (int c = 0; c < 3; ++c) p[4 * x + c] = (unsigned char)((p[4 * x + c] * a[x] + 127) / 255);
      // Must follow the colour loop, which still reads the old alpha. With 255 stored, a repeated
      // call leaves the colours unchanged.
      a[x] = 255;
    }
  }
  return 1;
}
