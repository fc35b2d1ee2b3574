// The smart-mask exports: the initial mask from two strokes, and smart paint
// (region growth, hard-flag update, working copy, solve, flag restore).

#include "src/maskv3_if.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "kvimlibMask.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_filter.h"
#include "src/mask_common.h"
#include "src/mask_if.h"
#include "src/maskv3_KDTree_Pyramid.h"
#include "src/maskv3_foreground.h"
#include "src/veltocom.h"

// Grows the record's region, has a solver rewrite the alpha inside it and then settles which
// pixels keep the user's own marks. kvInit_Mask draws two strokes and hands over to
// kvSmartPaintAlphaSmooth, which turns stroke bytes into flags in bit 0 of the alpha, solves, and
// writes those flags back. kvKeepCutToAlpha starts from the alpha as it stands, can recover the
// foreground colour and can merge the result with the earlier alpha. The entries share state
// through the record, whose region stays grown on return, and through maskReductionFactor. Solvers
// are reached through the two replaceable tables that follow.
SmartPaintSolvers smartPaintSolvers = {computeAlphaOriginalPyramid, computeAlphaKDTreeHiRes};
// The order must follow the members of KeepCutSolvers: the first two have the same type, so
// swapping them would still compile and exchange the paths.
KeepCutSolvers keepCutSolvers = {computeAlphaOriginalPyramid, computeAlphaKDTreeHiRes, computeAlphaKDTreePyramid,
                                 _kvRecoverForegroundCell};

namespace {

// Compared with a side in pixels, unlike the next three constants, which are compared with areas.
constexpr int kRegionGrowthBelow = 1500;
constexpr int64_t kKeepCutGrowthBelow = 360000;
constexpr int64_t kKeepCutHiResArea = 2250000;     // 1500 × 1500
constexpr int64_t kKeepCutPyramidArea = 937024;    // 968 × 968
// Odd, so a stroke reaches 20 pixels to either side of its centre line.
constexpr int kInitStrokeThickness = 41;

// The cast widens before the multiplication, so a large row offset is not computed in 32 bits.
inline unsigned char* at(unsigned char* base, int pitch, int x, int y) { return base + (intptr_t)y * pitch + x; }

// One side of the growth: start s, length n, reach r, image length N.
void growSide(int s, int n, int reach, int N, int* start, int* length) {
  // Half the reach is added at each end. With s = 100, n = 200, reach = 340 and N = 1000, lo is
  // -70 and hi is 469; the slide makes them 0 and 539, a length of 540.
  int lo = s - reach / 2, hi = s + reach / 2 + n - 1;
  // What is cut off at the left is given back at the right. At the far end nothing is given back:
  // the length just stops at N.
  if (lo < 0) {
    hi -= lo;
    lo = 0;
  }
  *start = lo;
  *length = hi >= N ? N - lo : hi - lo + 1;
}

// One side of the keep/cut growth: start s, length n, grown length g, image
// length N.
void growKeepCutSide(int s, int n, int g, int N, int* start, int* length) {
  // g is added to the side, half at each end, rather than replacing it: s = 400, n = 300, g = 600
  // and N = 2000 give 100 to 999, a length of 900.
  int lo = s - g / 2, hi = s + n - 1 + g / 2;
  if (lo < 0) {
    hi -= lo;
    lo = 0;
  }
  *start = lo;
  *length = hi < N ? hi - lo + 1 : N - lo;
}

// Null maps or a region outside the image: refused with a line.
bool recordUsable(const MaskBuffers* r, const char* name) {
  if (!r || !r->alpha || !r->stroke || !r->image) {
    kvAppendErrMsgf("%s - missing mask buffers\n", name);
    return false;
  }
  // The sums are taken in 64 bits, so a huge origin plus a size cannot wrap round and pass the
  // test. An empty region passes here; the entries turn it away themselves with -5.
  if (r->roiX < 0 || r->roiY < 0 || r->roiWidth < 0 || r->roiHeight < 0 ||
      (int64_t)r->roiX + r->roiWidth > r->width || (int64_t)r->roiY + r->roiHeight > r->height) {
    kvAppendErrMsgf("%s - region outside the image\n", name);
    return false;
  }
  return true;
}

}  // namespace

MaskRegion growMaskRegion(MaskRegion r, int W, int H) {
  // Both sides must reach the limit to skip the growth, so a long thin region of 3000 × 200 still
  // grows.
  if (r.width >= kRegionGrowthBelow && r.height >= kRegionGrowthBelow) return r;
  const int m = (int)(((int64_t)r.width + r.height) / 2);
  // The mean side helps the shorter direction. For 400 × 100 in a large image m is 250, so nw =
  // max(680, 350) = 680 and nh = max(170, 350) = 350.
  const int nw = (int)std::min(std::max(1.7f * (float)r.width, 1.4f * (float)m), (float)W);
  const int nh = (int)std::min(std::max(1.7f * (float)r.height, 1.4f * (float)m), (float)H);
  MaskRegion out;
  growSide(r.x, r.width, nw, W, &out.x, &out.width);
  growSide(r.y, r.height, nh, H, &out.y, &out.height);
  return out;
}

void updateHardFlags(const MaskBuffers* record, int strokeRadius) {
  const int w = record->roiWidth, h = record->roiHeight;
  if (w < 1 || h < 1) return;
  // A radius past the image's diagonal reaches no further, so it is held
  // there before any arithmetic; beyond the region every stroke byte is 0,
  // so a reach past the region's longer side changes nothing either.
  const double diagonal = std::ceil(std::hypot((double)record->width, (double)record->height));
  const double rho = std::min(std::max(0.0, (double)strokeRadius), diagonal);
  // The reach is cut to whole pixels: a radius of 10 gives 12 and a window of 25 × 25, a radius of
  // 1 gives 1 and a window of 3 × 3.
  const int r = (int)std::min(1.2 * rho, (double)std::max(w, h));
  const unsigned char* stroke = at(record->stroke, record->strokeStep, record->roiX, record->roiY);
  unsigned char* alpha = at(record->alpha, record->alphaStep, record->roiX, record->roiY);
  const intptr_t ap = record->alphaStep, sp = record->strokeStep;
  // Only pixels within r of a stroke byte can change: the work is held to
  // the box of the region's stroke bytes widened by r.
  int bx0 = w, bx1 = -1, by0 = h, by1 = -1;
#pragma omp parallel for schedule(static) reduction(min : bx0, by0) reduction(max : bx1, by1)
  for (int y = 0; y < h; ++y) {
    const unsigned char* s = stroke + y * sp;
    int first = 0;
    while (first < w && s[first] == 0) ++first;
    // Leaving empty rows here also guarantees that the backward search below meets a non-zero byte
    // before it runs off the row.
    if (first == w) continue;
    int last = w - 1;
    while (s[last] == 0) --last;
    bx0 = std::min(bx0, first);
    bx1 = std::max(bx1, last);
    by0 = std::min(by0, y);
    by1 = std::max(by1, y);
  }
  // bx1 keeps its starting -1 when no row held a stroke byte, and then no flag can change.
  if (bx1 < 0) return;
  const int x0 = std::max(bx0 - r, 0), x1 = std::min(bx1 + r, w - 1);
  const int y0 = std::max(by0 - r, 0), y1 = std::min(by1 + r, h - 1);
  const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
  // The stroke map over the box and r around it (0 beyond the stroke box,
  // as beyond the region).
  cv::Mat padded(bh + 2 * r, bw + 2 * r, CV_8UC1, cv::Scalar(0)), dilated(bh, bw, CV_8UC1);
  // The offsets place the stroke box where it lies within the widened box, shifted by the r-wide
  // margin. The const_cast is only needed to build the header; the stroke map is read, not
  // written.
  cv::Mat(by1 - by0 + 1, bx1 - bx0 + 1, CV_8UC1, const_cast<unsigned char*>(stroke + by0 * sp + bx0), (size_t)sp)
      .copyTo(padded(cv::Rect(bx0 - x0 + r, by0 - y0 + r, bx1 - bx0 + 1, by1 - by0 + 1)));
  // The source pointer starts r rows and r columns inside padded, so the window centred on each
  // output pixel stays within the allocation, even at the corners.
  if (ippiFilterMax_8u_C1R(padded.ptr<unsigned char>(r) + r, (int)padded.step, dilated.data, (int)dilated.step,
                           {bw, bh}, {2 * r + 1, 2 * r + 1}, {r, r}) != 0)
    throw "updateHardFlags - maximum filter refused";
#pragma omp parallel for schedule(static)
  for (int y = 0; y < bh; ++y) {
    unsigned char* a = alpha + (y0 + y) * ap + x0;
    const unsigned char* s = stroke + (y0 + y) * sp + x0;
    const unsigned char* d = dilated.ptr<unsigned char>(y);
    for (int x = 0; x < bw; ++x) {
      unsigned v = a[x];
      // The test is on the parity of the maximum, not on whether a stroke is near. An alpha of 129
      // near a stroke of 255 drops to 128, and gets its flag back below only if its own stroke
      // byte is odd.
      if (d[x] & 1) v &= 0xFE;
      a[x] = (unsigned char)(v | (s[x] & 1));
    }
  }
}

// Returns 1 when solved, -6 for an unusable record, -5 for an empty region, otherwise the code
// from kvMaskEntryResult. The stroke map is used up: within the grown region it ends as a copy of
// the flagged alpha, so the caller's strokes are gone afterwards.
KV_EXPORT int kvSmartPaintAlphaSmooth(MaskBuffers* record, int strokeRadius, float smoothing) {
  if (!recordUsable(record, "kvSmartPaintAlphaSmooth")) return -6;
  if (record->roiWidth < 1 || record->roiHeight < 1) return -5;
  const KvProgressRegistryScope progressScope;  // the solvers report to the record's callback
  bool copied = false;
  try {
    const MaskRegion grown = growMaskRegion({record->roiX, record->roiY, record->roiWidth, record->roiHeight},
                                            record->width, record->height);
    // The solvers receive only the record, so the grown region has to be stored in it before
    // anything below runs.
    record->roiX = grown.x;
    record->roiY = grown.y;
    record->roiWidth = grown.width;
    record->roiHeight = grown.height;
    updateHardFlags(record, strokeRadius);

    // The working copy: the flagged alpha before the solve.
    const int w = grown.width, h = grown.height;
    unsigned char* alpha = at(record->alpha, record->alphaStep, grown.x, grown.y);
    unsigned char* stroke = at(record->stroke, record->strokeStep, grown.x, grown.y);
    for (int y = 0; y < h; ++y)
      std::memmove(stroke + (intptr_t)y * record->strokeStep, alpha + (intptr_t)y * record->alphaStep, (size_t)w);
    // Set only once the copy is complete; before that the stroke map still holds raw strokes,
    // which must not be taken for saved alpha values.
    copied = true;
    record->border = 4;

    // The product is taken in 64 bits. A region of exactly 1500 × 1500 already takes the k-d tree
    // path.
    if ((int64_t)w * h < kSmartPaintKdTreeArea)
      smartPaintSolvers.pyramid(record, true, smoothing);
    else
      smartPaintSolvers.kdTree(record, true, smoothing);

    const intptr_t ap = record->alphaStep, sp = record->strokeStep;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      unsigned char* a = alpha + y * ap;
      const unsigned char* s = stroke + y * sp;
      // The upper seven bits come from the solve and bit 0 from the working copy: a solved 201
      // over a saved 128 becomes 200, a solved 200 over a saved 255 becomes 201.
      for (int x = 0; x < w; ++x) a[x] = (unsigned char)((a[x] & 0xFE) + (s[x] & 1));
    }
    // Set after the solve, so the value chosen by kvInit_Mask is still in place when the solver is
    // called.
    maskReductionFactor = 9;
    return 1;
  } catch (...) {
    // The user's hard flags live only in the alpha map: put the painted
    // values back from the working copy whatever failed.
    if (copied) {
      // A second failure is swallowed here, so it cannot leave the exported function in place of
      // the result code.
      try {
        recoverBrushInfo(record);
      } catch (...) {
      }
    }
    return kvMaskEntryResult();
  }
}

// The points count from the region's corner, not the image's. value1 and value2 colour the first
// and second line, the unnamed arguments are ignored, and where the lines cross the second one
// wins. Success is the 1 of kvSmartPaintAlphaSmooth.
KV_EXPORT int kvInit_Mask(MaskBuffers* record, int x1, int y1, unsigned char value1, int x2, int y2, unsigned char,
                          int x3, int y3, unsigned char value2, int x4, int y4, unsigned char, int, int,
                          unsigned char) {
  if (!recordUsable(record, "kvInit_Mask")) return -6;
  if (record->roiWidth < 1 || record->roiHeight < 1) return -5;
  const int rc = kvRunMaskEntry([&] {
    const int w = record->roiWidth, h = record->roiHeight;
    cv::Mat alpha(h, w, CV_8UC1, at(record->alpha, record->alphaStep, record->roiX, record->roiY),
                  (size_t)record->alphaStep);
    cv::Mat stroke(h, w, CV_8UC1, at(record->stroke, record->strokeStep, record->roiX, record->roiY),
                   (size_t)record->strokeStep);
    const cv::Point p1(x1, y1), p2(x2, y2), p3(x3, y3), p4(x4, y4);
    cv::line(alpha, p1, p2, cv::Scalar(value1), kInitStrokeThickness, cv::LINE_8);
    cv::line(alpha, p3, p4, cv::Scalar(value2), kInitStrokeThickness, cv::LINE_8);
    // 255 is odd, so the flag update marks every pixel of the line: a value of 0 drawn into the
    // alpha becomes 1 there.
    cv::line(stroke, p1, p2, cv::Scalar(255), kInitStrokeThickness, cv::LINE_8);
    cv::line(stroke, p3, p4, cv::Scalar(255), kInitStrokeThickness, cv::LINE_8);
    // A width of 1200 gives 12, widths from 3000 give 30, and those under 100 give 0.
    maskReductionFactor = std::min(record->roiWidth / 100, 30);
    return 0;
  });
  if (rc != 0) return rc;
  return kvSmartPaintAlphaSmooth(record, 1, 1.0f);
}

MaskRegion growKeepCutRegion(MaskRegion r, int W, int H) {
  const int64_t area = (int64_t)r.width * r.height;
  // The lower test also keeps the division below away from zero.
  if (area <= 0 || area >= kKeepCutGrowthBelow) return r;
  // For 600 × 150 the area is 90000 and s is 2, so gx is 1200 and gy 300, unless the image is
  // smaller.
  const float s = std::sqrt(360000.0f / (float)area);
  const float sx = (float)r.width * s, sy = (float)r.height * s;
  const int gx = (int)(sx <= (float)W ? sx : (float)W), gy = (int)(sy <= (float)H ? sy : (float)H);
  MaskRegion out;
  growKeepCutSide(r.x, r.width, gx, W, &out.x, &out.width);
  growKeepCutSide(r.y, r.height, gy, H, &out.y, &out.height);
  return out;
}

// Mode 1 picks the high-resolution family of solvers and every other value the pyramid one. A
// failed colour recovery still leaves the finished alpha in place.
KV_EXPORT int kvKeepCutToAlpha(MaskBuffers* record, int mode) {
  if (!recordUsable(record, "kvKeepCutToAlpha")) return -6;
  if (record->roiWidth < 1 || record->roiHeight < 1) return -5;  // nothing to solve, nothing touched
  if (record->recoverForeground && !record->foreground) {
    kvAppendErrMsg("kvKeepCutToAlpha - no foreground buffer\n");
    return -6;
  }
  const KvProgressRegistryScope progressScope;  // the solvers report to the record's callback
  maskReductionFactor = 9;
  // Measured before the growth, so the solver is chosen by the region the caller asked for.
  const int64_t area = (int64_t)record->roiWidth * record->roiHeight;
  try {
    const MaskRegion grown =
        growKeepCutRegion({record->roiX, record->roiY, record->roiWidth, record->roiHeight}, record->width,
                          record->height);
    record->roiX = grown.x;
    record->roiY = grown.y;
    record->roiWidth = grown.width;
    record->roiHeight = grown.height;
    // The previous alpha of the region the solve rewrites, for the merge.
    const bool merge = record->border != 0;
    // A deep copy is needed, because the solver writes over the same alpha bytes.
    cv::Mat previous;
    if (merge)
      cv::Mat(grown.height, grown.width, CV_8UC1, at(record->alpha, record->alphaStep, grown.x, grown.y),
              (size_t)record->alphaStep)
          .copyTo(previous);

    // Without a border the k-d tree paths are taken at any size. With one, a region of 1000 × 1000
    // goes to the original pyramid in mode 1 but to the k-d tree pyramid otherwise.
    if (mode == 1) {
      if (merge && area < kKeepCutHiResArea)
        keepCutSolvers.originalPyramid(record, false, 0.0f);
      else
        keepCutSolvers.kdTreeHiRes(record, false, 0.0f);
    } else {
      if (merge && area < kKeepCutPyramidArea)
        keepCutSolvers.originalPyramid(record, false, 0.0f);
      else
        keepCutSolvers.kdTreePyramid(record);
    }

    // The matte is finished even when the recovery fails; the failure is
    // reported afterwards.
    int recovery = 1;
    if (record->recoverForeground) recovery = keepCutSolvers.recoverForeground(record, record->border != 0);

    // Runs before the merge, so that the minimum or maximum is taken over its result.
    recoverBrushInfo(record);
    // Pixels whose earlier alpha had bit 0 set are left out. For an earlier 100 and a new 180,
    // mode 0 keeps 100 and mode 1 keeps 180; any other mode keeps the new alpha throughout.
    if (merge && (record->mergeMode == 0 || record->mergeMode == 1)) {
      const bool lower = record->mergeMode == 0;
      const int w = grown.width, h = grown.height;
      unsigned char* alpha = at(record->alpha, record->alphaStep, grown.x, grown.y);
      const intptr_t ap = record->alphaStep;
#pragma omp parallel for schedule(static)
      for (int y = 0; y < h; ++y) {
        unsigned char* a = alpha + y * ap;
        const unsigned char* p = previous.ptr<unsigned char>(y);
        for (int x = 0; x < w; ++x)
          if (!(p[x] & 1)) a[x] = lower ? std::min(a[x], p[x]) : std::max(a[x], p[x]);
      }
    }
    // Also the way out when no recovery was asked for, since recovery starts at 1. Codes other
    // than -1 and -1000 go back to the caller unchanged.
    if (recovery == 1) return 1;
    if (recovery == -1) {
      kvAppendErrMsg(kvMaskOutOfMemoryText);
      return -6;
    }
    if (recovery == -1000) {
      kvAppendErrMsg(kvMaskUnknownErrorText);
      return -6;
    }
    return recovery;
  } catch (...) {
    try {
      recoverBrushInfo(record);
    } catch (...) {
    }
    return kvMaskEntryResult();
  }
}
