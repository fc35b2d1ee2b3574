/*
 * Scales and shifts images by given factors, and rotates 16-bit ones, mostly by handing OpenCV's
 * warpAffine an affine map over the caller's own memory. The shared template clips the source
 * rectangle to the image and then takes one of three paths: area averaging for super-sampling, a
 * plain copy for integer samples at factor 1 and whole shifts, or a warp. Area averaging first
 * lists the weights of each destination column and row, and turns to integer block sums when every
 * weight is 1. In the shared template src and dst point at pixel (0, 0) of their images, so
 * rectangle offsets enter at addressing time. The work buffer parameters are ignored.
 */
#include "platform/ipp_resize.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {
// Declared without a body, so a sample type lacking a specialisation fails to build instead of
// getting a wrong depth.
template <typename T>
int cvDepthOf();
template <>
int cvDepthOf<Ipp8u>() { return CV_8U; }
template <>
int cvDepthOf<Ipp16s>() { return CV_16S; }
template <>
int cvDepthOf<Ipp32f>() { return CV_32F; }

template <typename T>
T saturateRound(double v) {
  // Under the default rounding mode nearbyint takes halves to even (2.5 gives 2, 3.5 gives 4); the
  // cast then saturates, so 300 becomes 255 for bytes.
  return cv::saturate_cast<T>(std::nearbyint(v));
}
// Floats keep their fraction and are not saturated.
template <>
Ipp32f saturateRound<Ipp32f>(double v) { return (Ipp32f)v; }

// Half-open range [lo, hi) of destination indices within [d0, d0 + n) whose
// source position u = (i - shift) / factor lies within one pixel of the
// source pixels s0 .. s1 - 1, that is s0 - 1 < u < s1. Unshifted calls reach
// one pixel further (u < s1 + 1), so an enlargement of a truncated size is
// written in full.
void writtenRange(int d0, int n, double factor, double shift, int s0, int s1, int* lo, int* hi) {
  *lo = d0 + n;
  *hi = d0;
  // With 5 source pixels, factor 1.5 and no shift, index 8 (u = 5.33) is still written; with the
  // bound at 5 the last one would be 7 (u = 4.67).
  const double far = shift == 0.0 ? s1 + 1.0 : (double)s1;
  // u grows with i, as the callers have checked factor > 0, so the accepted indices form one run.
  // If none is accepted, lo stays at d0 + n and hi at d0, which the caller recognises as empty.
  for (int i = d0; i < d0 + n; ++i) {
    const double u = (i - shift) / factor;
    if (u > s0 - 1.0 && u < far) {
      *lo = std::min(*lo, i);
      *hi = std::max(*hi, i + 1);
    }
  }
}

// index counts from the full image's origin, not from the source rectangle; weight is the covered
// length of that pixel, above 0 and at most 1.
struct Tap {
  int index;
  double weight;
};

// Area weights of destination index i over source indices [s0, s1).
void areaTaps(int i, double factor, double shift, int s0, int s1, std::vector<Tap>& taps) {
  taps.clear();
  // Destination pixel i covers the source interval from (i − shift) / factor to (i + 1 − shift) /
  // factor, cut to the rectangle. At factor 0.4 without shift, i = 1 covers 2.5 .. 5: pixel 2 with
  // weight 0.5, pixels 3 and 4 with weight 1.
  const double a = std::max((i - shift) / factor, (double)s0);
  const double b = std::min((i + 1 - shift) / factor, (double)s1);
  // No overlap with the rectangle leaves the list empty, and superSample then leaves that
  // destination pixel unwritten.
  if (b <= a) return;
  for (int k = (int)std::floor(a); k < (int)std::ceil(b); ++k) {
    const double w = std::min(b, k + 1.0) - std::max(a, (double)k);
    if (w > 0) taps.push_back({k, w});
  }
}

// A run of whole source pixels: its first index and its length (0: none).
struct Span {
  int first;
  int count;
};

// The taps as runs of whole pixels, when every weight is 1 (a whole
// decimation at a whole shift, what a region copy at a decimation asks).
bool wholePixelRuns(const std::vector<std::vector<Tap>>& taps, std::vector<Span>& runs) {
  runs.resize(taps.size());
  for (size_t i = 0; i < taps.size(); ++i) {
    const std::vector<Tap>& t = taps[i];
    // The comparison is exact: a weight off by a rounding error merely sends the call to the
    // weighted path, which takes any weights. After a false return runs is only partly filled and
    // must not be used.
    for (size_t k = 0; k < t.size(); ++k)
      if (t[k].weight != 1.0 || t[k].index != t[0].index + (int)k) return false;
    // An empty list has no t[0] to read; it becomes a run of length 0, which blockMeans skips.
    runs[i] = Span{t.empty() ? 0 : t[0].index, (int)t.size()};
  }
  return true;
}

// Super-sampling by whole pixels: each block's integer sum (its rows added
// first, then its columns), divided as the weighted path divides it (the
// same results, several times faster).
template <typename T>
void blockMeans(const T* src, int srcStep, IppiRect sr, T* dst, int dstStep, IppiRect dr, const std::vector<Span>& xr,
                const std::vector<Span>& yr, int cn) {
  // Sample offset of the rectangle's left edge within a row; columns[0] corresponds to it.
  const size_t first = (size_t)sr.x * cn, samples = (size_t)sr.width * cn;
#pragma omp parallel
  {
    // One buffer per thread, reused for its rows, so the column sums need no locking. They are 64
    // bits wide so that tall blocks do not overflow.
    std::vector<int64_t> columns(samples);
#pragma omp for schedule(static)
    for (int y = 0; y < dr.height; ++y) {
      const Span rows = yr[(size_t)y];
      // No source rows under this destination row: it keeps its old content, as in the weighted
      // path.
      if (rows.count == 0) continue;
      std::fill(columns.begin(), columns.end(), 0);
      for (int r = rows.first; r < rows.first + rows.count; ++r) {
        // Steps count bytes, hence the char arithmetic before going back to T.
        const T* row = reinterpret_cast<const T*>(reinterpret_cast<const char*>(src) + (size_t)r * srcStep) + first;
        for (size_t i = 0; i < samples; ++i) columns[i] += row[i];
      }
      T* out = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + (size_t)(dr.y + y) * dstStep) + (size_t)dr.x * cn;
      for (int x = 0; x < dr.width; ++x) {
        const Span cols = xr[(size_t)x];
        if (cols.count == 0) continue;
        const double area = (double)cols.count * (double)rows.count;
        // cols.first is an image index while columns starts at the rectangle, so the offset is
        // removed: with sr.x = 10, cn = 4 and cols.first = 12 it is 48 − 40 = 8.
        const int64_t* sums = columns.data() + ((size_t)cols.first * cn - first);
        for (int c = 0; c < cn; ++c) {
          int64_t sum = 0;
          for (int k = 0; k < cols.count; ++k) sum += sums[(size_t)k * cn + c];
          // A 2 × 2 block of 1, 2, 2, 5 sums to 10; 10 / 4 = 2.5 is stored as 2 in an integer
          // image.
          out[(size_t)x * cn + c] = saturateRound<T>((double)sum / area);
        }
      }
    }
  }
}

template <typename T>
IppStatus superSample(const T* src, int srcStep, IppiRect sr, T* dst, int dstStep, IppiRect dr, double xf, double yf,
                      double xs, double ys, int cn) {
  // The weight of a source pixel is its column weight times its row weight, so one list per column
  // and one per row serve the whole image.
  std::vector<std::vector<Tap>> xt(dr.width);
  for (int x = 0; x < dr.width; ++x) areaTaps(dr.x + x, xf, xs, sr.x, sr.x + sr.width, xt[x]);
  std::vector<std::vector<Tap>> yt(dr.height);
  for (int y = 0; y < dr.height; ++y) areaTaps(dr.y + y, yf, ys, sr.y, sr.y + sr.height, yt[y]);
  // Integer samples only: blockMeans adds into int64_t, which would drop the fraction of floats.
  if (std::is_integral<T>::value) {
    std::vector<Span> xr, yr;
    if (wholePixelRuns(xt, xr) && wholePixelRuns(yt, yr)) {
      blockMeans(src, srcStep, sr, dst, dstStep, dr, xr, yr, cn);
      return ippStsNoErr;
    }
  }

#pragma omp parallel
  {
    // Weighted sums of one destination row, private to the thread and cleared for each row.
    std::vector<double> acc((size_t)dr.width * cn);
#pragma omp for schedule(static)
    for (int y = 0; y < dr.height; ++y) {
      if (yt[y].empty()) continue;
      std::fill(acc.begin(), acc.end(), 0.0);
      double wy = 0;
      for (const Tap& ty : yt[y]) {
        const T* row = reinterpret_cast<const T*>(reinterpret_cast<const char*>(src) + (size_t)ty.index * srcStep);
        for (int x = 0; x < dr.width; ++x)
          for (int c = 0; c < cn; ++c) {
            // Each source row is first reduced across its columns, then added with its row weight.
            double s = 0;
            for (const Tap& tx : xt[x]) s += tx.weight * row[(size_t)tx.index * cn + c];
            acc[(size_t)x * cn + c] += ty.weight * s;
          }
        wy += ty.weight;
      }
      T* out = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + (size_t)(dr.y + y) * dstStep) + (size_t)dr.x * cn;
      for (int x = 0; x < dr.width; ++x) {
        if (xt[x].empty()) continue;
        double wx = 0;
        for (const Tap& tx : xt[x]) wx += tx.weight;
        // Dividing by the weights actually gathered, not by the nominal area, keeps edge pixels
        // from darkening. With 5 source columns at factor 0.5, column 2 covers 4 .. 6 cut to 4 ..
        // 5, so wx is 1 and not 2.
        for (int c = 0; c < cn; ++c) out[(size_t)x * cn + c] = saturateRound<T>(acc[(size_t)x * cn + c] / (wx * wy));
      }
    }
  }
  return ippStsNoErr;
}

// Destination pixels [x0, x1) x [y0, y1) from the source pixel (x - xs,
// y - ys) of the source rectangle, the rectangle's edge pixel where that lies
// beyond it.
template <typename T>
void copyShifted(const T* src, int srcStep, IppiRect sr, T* dst, int dstStep, int x0, int x1, int y0, int y1, int xs,
                 int ys, int cn) {
  // The destination columns whose source lies inside, the rest edges.
  const int in0 = std::min(std::max(x0, sr.x + xs), x1), in1 = std::max(std::min(x1, sr.x + sr.width + xs), in0);
#pragma omp parallel for schedule(static) if ((int64_t)(x1 - x0) * (y1 - y0) > 65536)
  for (int y = y0; y < y1; ++y) {
    // Rows beyond the rectangle repeat its first or last row, as the columns do below.
    const int v = std::min(std::max(y - ys, sr.y), sr.y + sr.height - 1);
    const T* row = reinterpret_cast<const T*>(reinterpret_cast<const char*>(src) + (size_t)v * srcStep);
    T* out = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + (size_t)y * dstStep);
    const T* first = row + (size_t)sr.x * cn;
    const T* last = row + (size_t)(sr.x + sr.width - 1) * cn;
    for (int x = x0; x < in0; ++x)
      for (int c = 0; c < cn; ++c) out[(size_t)x * cn + c] = first[c];
    // Source and destination columns differ by xs throughout this middle part, so it is one block.
    // The test matters when the middle is empty, as the source offset might then lie outside the
    // row.
    if (in1 > in0)
      std::memcpy(out + (size_t)in0 * cn, row + (size_t)(in0 - xs) * cn, (size_t)(in1 - in0) * cn * sizeof(T));
    // Reached with shift 0, where writtenRange admits one extra column: for 4 source columns and
    // x1 = 5, in1 is 4 and column 4 repeats source column 3.
    for (int x = in1; x < x1; ++x)
      for (int c = 0; c < cn; ++c) out[(size_t)x * cn + c] = last[c];
  }
}

// OpenCV's code for an interpolation of the primitives, -1 when unknown.
int cvInterpolation(int interp) {
  // Expects the code without IPPI_SMOOTH_EDGE. IPPI_INTER_SUPER is not listed, so it yields −1:
  // resizeSqrPixel branches off before asking, the other callers refuse it.
  switch (interp) {
    case IPPI_INTER_NN: return cv::INTER_NEAREST;
    case IPPI_INTER_LINEAR: return cv::INTER_LINEAR;
    case IPPI_INTER_CUBIC: return cv::INTER_CUBIC;
    case IPPI_INTER_LANCZOS: return cv::INTER_LANCZOS4;
    default: return -1;
  }
}

IppiRect clipToImage(IppiRect r, IppiSize size) {
  // The far edges must be taken before r.x and r.y are raised to 0: x = −3 with width 10 ends at
  // 7, leaving x = 0 and width 7. A rectangle outside the image comes out with a width or height
  // below 1, which the callers test.
  const int x1 = std::min(r.x + r.width, size.width), y1 = std::min(r.y + r.height, size.height);
  r.x = std::max(r.x, 0);
  r.y = std::max(r.y, 0);
  r.width = x1 - r.x;
  r.height = y1 - r.y;
  return r;
}

// cn interleaved channels of T per pixel.
template <typename T>
IppStatus resizeSqrPixel(const T* src, IppiSize srcSize, int srcStep, IppiRect srcRect, T* dst, int dstStep,
                         IppiRect dstRect, double xf, double yf, double xs, double ys, int interpolation, int cn = 1) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (srcSize.width < 1 || srcSize.height < 1 || dstRect.width < 1 || dstRect.height < 1) return ippStsSizeErr;
  // The row size is computed in 64 bits, so a large width times channels cannot wrap and pass the
  // test.
  if ((int64_t)srcStep < (int64_t)srcSize.width * cn * (int64_t)sizeof(T) || dstStep < 1) return ippStsStepErr;
  // Written as a negation so that NaN factors are refused along with zero and negative ones.
  if (!(xf > 0) || !(yf > 0)) return ippStsBadArgErr;
  const IppiRect sr = clipToImage(srcRect, srcSize);
  if (sr.width < 1 || sr.height < 1) return ippStsSizeErr;

  // The smooth-edge flag is accepted but has no effect on the result.
  const int interp = interpolation & ~IPPI_SMOOTH_EDGE;
  if (interp == IPPI_INTER_SUPER) return superSample(src, srcStep, sr, dst, dstStep, dstRect, xf, yf, xs, ys, cn);

  const int cvInterp = cvInterpolation(interp);
  if (cvInterp < 0) return ippStsBadArgErr;
  int x0, x1, y0, y1;
  // Only this part of dstRect is written by the copy and the warp; the rest keeps its content.
  writtenRange(dstRect.x, dstRect.width, xf, xs, sr.x, sr.x + sr.width, &x0, &x1);
  writtenRange(dstRect.y, dstRect.height, yf, ys, sr.y, sr.y + sr.height, &y0, &y1);
  // A shift that moves the source wholly off the destination is a success with nothing written.
  if (x1 <= x0 || y1 <= y0) return ippStsNoErr;

  // Factor 1 and a whole shift put every tap of every interpolation on a
  // source pixel with weight 1 and the others 0: for integer samples the
  // warp is that copy, edges replicated, and a copy is far quicker.
  if (xf == 1.0 && yf == 1.0 && xs == std::floor(xs) && ys == std::floor(ys) && std::is_integral<T>::value) {
    copyShifted(src, srcStep, sr, dst, dstStep, x0, x1, y0, y1, (int)xs, (int)ys, cn);
    return ippStsNoErr;
  }

  const int type = CV_MAKETYPE(cvDepthOf<T>(), cn);
  // A header on the caller's pixels, not a copy; the cast is there because cv::Mat takes no const
  // pointer, and the warp only reads it. Since it spans just the clipped rectangle, edge
  // replication repeats the rectangle's border, not the image pixels beyond it.
  const cv::Mat srcMat(sr.height, sr.width, type,
                       const_cast<char*>(reinterpret_cast<const char*>(src)) + (size_t)sr.y * srcStep +
                           (size_t)sr.x * cn * sizeof(T),
                       (size_t)srcStep);
  // Size and type match what warpAffine is asked for, so it writes into this memory; a mismatch
  // would make it allocate a new image and leave dst untouched.
  cv::Mat dstMat(y1 - y0, x1 - x0, type,
                 reinterpret_cast<char*>(dst) + (size_t)y0 * dstStep + (size_t)x0 * cn * sizeof(T), (size_t)dstStep);
  // Inverse map from local destination to local source coordinates.
  const cv::Matx23d m(1.0 / xf, 0.0, (x0 - xs) / xf - sr.x, 0.0, 1.0 / yf, (y0 - ys) / yf - sr.y);
  // WARP_INVERSE_MAP says that m already leads from destination to source. With xf = 2, xs = 0, x0
  // = 10 and sr.x = 3 the offset is 5 − 3 = 2, so local column 4 (image column 14) reads local 4,
  // image column 7 = 14 / 2.
  cv::warpAffine(srcMat, dstMat, m, dstMat.size(), cvInterp | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return ippStsNoErr;
}
}  // namespace

// Unlike the SqrPixel forms this one takes no shift: dst itself receives the corner of the clipped
// source rectangle, and all of dstSize is written, the edge pixels repeated where the scaled
// source ends early.
IppStatus ippiResize_8u_C1R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* dst,
                            int dstStep, IppiSize dstSize, double xf, double yf, int interpolation) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (srcSize.width < 1 || srcSize.height < 1 || dstSize.width < 1 || dstSize.height < 1) return ippStsSizeErr;
  if (srcStep < srcSize.width || dstStep < dstSize.width) return ippStsStepErr;
  if (!(xf > 0) || !(yf > 0)) return ippStsBadArgErr;
  const int cvInterp = cvInterpolation(interpolation & ~IPPI_SMOOTH_EDGE);
  if (cvInterp < 0) return ippStsBadArgErr;
  const IppiRect sr = clipToImage(srcRect, srcSize);
  if (sr.width < 1 || sr.height < 1) return ippStsSizeErr;
  const cv::Mat srcMat(sr.height, sr.width, CV_8UC1,
                       const_cast<Ipp8u*>(src) + (size_t)sr.y * srcStep + (size_t)sr.x, (size_t)srcStep);
  cv::Mat dstMat(dstSize.height, dstSize.width, CV_8UC1, dst, (size_t)dstStep);
  // No offsets are needed, as both headers start at their own corner: at xf = 2 destination column
  // 5 reads source position 2.5.
  const cv::Matx23d m(1.0 / xf, 0.0, 0.0, 0.0, 1.0 / yf, 0.0);
  cv::warpAffine(srcMat, dstMat, m, dstMat.size(), cvInterp | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return ippStsNoErr;
}

// The size is a constant because the resize calls here ignore their buffer; it is positive, so a
// caller can allocate it as usual.
IppStatus ippiResizeGetBufSize(IppiRect, IppiRect, int nChannel, int, int* bufSize) {
  if (!bufSize) return ippStsNullPtrErr;
  if (nChannel < 1) return ippStsBadArgErr;
  *bufSize = 64;
  return ippStsNoErr;
}

// dst is the origin of the destination image and dstRect is placed within it, so callers must not
// advance dst to the rectangle themselves.
IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* dst,
                                    int dstStep, IppiRect dstRect, double xf, double yf, double xs, double ys,
                                    int interpolation, Ipp8u*) {
  return resizeSqrPixel(src, srcSize, srcStep, srcRect, dst, dstStep, dstRect, xf, yf, xs, ys, interpolation);
}

// Both steps are in bytes, not in samples.
IppStatus ippiResizeSqrPixel_16s_C1R(const Ipp16s* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp16s* dst,
                                     int dstStep, IppiRect dstRect, double xf, double yf, double xs, double ys,
                                     int interpolation, Ipp8u*) {
  return resizeSqrPixel(src, srcSize, srcStep, srcRect, dst, dstStep, dstRect, xf, yf, xs, ys, interpolation);
}

// Float images never take the copy or the block-sum path, which are kept to integer samples;
// factor 1 still goes through the warp.
IppStatus ippiResizeSqrPixel_32f_C1R(const Ipp32f* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp32f* dst,
                                     int dstStep, IppiRect dstRect, double xf, double yf, double xs, double ys,
                                     int interpolation, Ipp8u*) {
  return resizeSqrPixel(src, srcSize, srcStep, srcRect, dst, dstStep, dstRect, xf, yf, xs, ys, interpolation);
}

IppStatus ippiRotateCenter_16u_C1R(const Ipp16u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp16u* dst,
                                   int dstStep, IppiRect dstRect, double angle, double xCenter, double yCenter,
                                   int interpolation) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (srcSize.width < 1 || srcSize.height < 1 || dstRect.width < 1 || dstRect.height < 1) return ippStsSizeErr;
  // The offsets are cast to size_t when the destination header is built, so a negative origin
  // cannot be allowed through.
  if (dstRect.x < 0 || dstRect.y < 0) return ippStsBadArgErr;
  // Two bytes per sample; the destination step has to reach the right edge of dstRect, not just
  // its width.
  if (srcStep < srcSize.width * 2 || dstStep < (dstRect.x + dstRect.width) * 2) return ippStsStepErr;
  const int cvInterp = cvInterpolation(interpolation & ~IPPI_SMOOTH_EDGE);
  if (cvInterp < 0) return ippStsBadArgErr;
  const IppiRect sr = clipToImage(srcRect, srcSize);
  if (sr.width < 1 || sr.height < 1) return ippStsSizeErr;
  // OpenCV reports errors by throwing; they are turned into a status here so that no exception
  // leaves the call.
  try {
    const cv::Mat srcMat(sr.height, sr.width, CV_16UC1,
                         const_cast<char*>(reinterpret_cast<const char*>(src)) + (size_t)sr.y * srcStep +
                             (size_t)sr.x * 2,
                         (size_t)srcStep);
    cv::Mat dstMat(dstRect.height, dstRect.width, CV_16UC1,
                   reinterpret_cast<char*>(dst) + (size_t)dstRect.y * dstStep + (size_t)dstRect.x * 2,
                   (size_t)dstStep);
    // The forward map in image coordinates, moved to the two sub-images'
    // own origins.
    cv::Matx23d m = cv::getRotationMatrix2D(cv::Point2f((float)xCenter, (float)yCenter), angle, 1.0);
    // Local source (x, y) is image point (x + sr.x, y + sr.y), and the result is counted from
    // dstRect's corner. At angle 0 with sr.x = 5 and dstRect.x = 2 the shift grows by 3: local
    // column 0 lands on local 3, image column 5 in both.
    m(0, 2) += m(0, 0) * sr.x + m(0, 1) * sr.y - dstRect.x;
    m(1, 2) += m(1, 0) * sr.x + m(1, 1) * sr.y - dstRect.y;
    // m is the forward map, so WARP_INVERSE_MAP is left out and OpenCV inverts it.
    // BORDER_TRANSPARENT keeps the old value of destination pixels whose source falls outside the
    // rectangle.
    cv::warpAffine(srcMat, dstMat, m, dstMat.size(), cvInterp, cv::BORDER_TRANSPARENT);
  } catch (...) {
    return ippStsNotSupportedErr;
  }
  return ippStsNoErr;
}

// Four interleaved channels, each filtered alike, the fourth included; srcStep must cover 4 bytes
// per pixel.
IppStatus ippiResizeSqrPixel_8u_C4R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* dst,
                                    int dstStep, IppiRect dstRect, double xf, double yf, double xs, double ys,
                                    int interpolation, Ipp8u*) {
  return resizeSqrPixel(src, srcSize, srcStep, srcRect, dst, dstStep, dstRect, xf, yf, xs, ys, interpolation, 4);
}
