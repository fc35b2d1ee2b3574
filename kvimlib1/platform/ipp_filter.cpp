/*
 * Filters 8-bit, 16-bit and float images behind a C-style interface: linear convolutions, Gauss,
 * box and Sobel filters, Canny edges, medians and window extremes. Public functions mostly pick a
 * kernel, window and channel count and hand over to a shared template, which checks its arguments
 * before it writes. The work then goes either to OpenCV, through headers laid over the caller's
 * memory, or to direct loops with one scratch block per thread slot. Except in the row pipeline,
 * the bordered Sobel, Canny, the 1-D median and the whole-image convolutions, the window reads
 * real source pixels around the region, which the caller must provide.
 */
#include "platform/ipp_filter.h"

#include "platform/ipp_detail.h"

#include <atomic>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

using namespace kvipp;

namespace {

// A window of w × h pixels whose anchor (ax, ay) sits on the output pixel.
struct Window {
  // For output pixel x the window covers source columns x − ax to x − ax + w − 1, and rows
  // likewise. With w = 5 and ax = 1 that is x − 1 to x + 3.
  int w, h, ax, ay;
};

// The anchor must lie inside the window. That keeps the margins ax and w − 1 − ax at zero or more,
// which grownSource and the scratch row lengths depend on.
IppStatus checkWindow(const Window& win) {
  if (win.w < 1 || win.h < 1) return ippStsSizeErr;
  if (win.ax < 0 || win.ax >= win.w || win.ay < 0 || win.ay >= win.h) return ippStsBadArgErr;
  return ippStsNoErr;
}

// The checks go from pointers to image steps to the window, so the first of these that fails
// decides the status. Only the region's size is passed to the image checks; that the margins
// around the source are readable remains the caller's duty.
template <typename T>
IppStatus checkFilter(const T* src, int srcStep, const T* dst, int dstStep, IppiSize roi, const Window& win,
                      int ch = 1) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi, ch), checkImg(dst, dstStep, roi, ch)})) return st;
  return checkWindow(win);
}

// The first number of a mask name is the width, so 3x1 is a horizontal window. Anchors are the
// middle element of each odd side.
Window centred(IppiMaskSize mask) {
  switch (mask) {
    case ippMskSize3x3: return {3, 3, 1, 1};
    case ippMskSize5x5: return {5, 5, 2, 2};
    case ippMskSize3x1: return {3, 1, 1, 0};
    case ippMskSize5x1: return {5, 1, 2, 0};
    case ippMskSize1x3: return {1, 3, 0, 1};
    case ippMskSize1x5: return {1, 5, 0, 2};
  }
  // An unlisted mask gives an empty window, which checkWindow then refuses with a size error.
  return {0, 0, 0, 0};
}

// The source region as the inner part of a header grown by the window, so
// OpenCV reads the real pixels around it.
template <typename T>
cv::Mat grownSource(const T* src, int srcStep, IppiSize roi, const Window& win, int ch = 1) {
  // The margins are what the window needs on each side: ax on the left, w − 1 − ax on the right,
  // and the same for rows. A window 5 wide with anchor 1 grows the header by 1 column on the left
  // and 3 on the right.
  return wrapGrown(src, srcStep, roi, win.ax, win.ay, win.w - 1 - win.ax, win.h - 1 - win.ay, ch);
}

// Runs an OpenCV filter into the caller's destination header; a filter that
// had to reallocate (it never should) is reported instead of losing output.
template <typename F>
IppStatus intoHeader(cv::Mat& out, F&& f) {
  // OpenCV allocates a new buffer when the output header's size or type does not fit the result.
  // The data pointer would then change and the caller's memory would stay unwritten, so it is
  // compared after the call.
  const uchar* before = out.data;
  IppStatus st = fence([&] { f(); });
  if (st == ippStsNoErr && out.data != before) st = ippStsNotSupportedErr;
  return st;
}

// Runs filter(in, out) over bands of rows side by side: in is the band's
// source as the inner part of its grown header, so every output pixel reads
// the same real source pixels as in one call over the whole region; out is
// the band of the caller's destination.
template <typename T, typename F>
IppStatus filterInBands(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, const Window& win, int ch,
                        F&& filter) {
  const int nt = rowThreads(roi);
  // At most four bands per thread, and none much below 64 rows, since every band has its own
  // filter set-up. With 8 threads, 1000 rows give min(32, 15) = 15 bands, while 100 rows give a
  // single band.
  const int bands = nt > 1 ? std::max(1, std::min(4 * nt, roi.height / 64)) : 1;
  // Bands can fail at the same time, so the status is atomic. One failure does not stop the
  // others: they still write their rows, and if several fail the last status stored is returned.
  std::atomic<int> failed{ippStsNoErr};
#pragma omp parallel for schedule(dynamic, 1) num_threads(nt) if (bands > 1)
  for (int b = 0; b < bands; ++b) {
    // The product is taken in 64 bits so that it cannot overflow. One band's end is the next one's
    // start, so the rows are covered without gap or overlap: 200 rows in 3 bands split at 0, 66,
    // 133 and 200.
    const int y0 = (int)((int64_t)roi.height * b / bands);
    const int y1 = (int)((int64_t)roi.height * (b + 1) / bands);
    const IppiSize part{roi.width, y1 - y0};
    // The grown header reaches into rows that belong to neighbouring bands. Another thread may be
    // writing those rows' output at that moment, so dst must not share memory with src.
    cv::Mat in = grownSource(row(src, srcStep, y0), srcStep, part, win, ch);
    cv::Mat out = wrap(row(dst, dstStep, y0), dstStep, part.width, part.height, ch);
    const IppStatus st = intoHeader(out, [&] { filter(in, out); });
    if (st != ippStsNoErr) failed = st;
  }
  return (IppStatus)failed.load();
}

// 1-D float convolution along rows (horizontal) or columns, any channels.
IppStatus separable32f(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                       const Ipp32f* kernel, int kernelSize, int anchor, bool horizontal, int ch) {
  // The kernel and its length are tested here because checkFilter knows only the window, and the
  // copy of the taps below would read through both.
  if (!kernel) return ippStsNullPtrErr;
  if (kernelSize < 1) return ippStsSizeErr;
  const Window win = horizontal ? Window{kernelSize, 1, anchor, 0} : Window{1, kernelSize, 0, anchor};
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win, ch)) return st;
  std::vector<float> taps;
  if (IppStatus st = fence([&] { taps.assign(kernel, kernel + kernelSize); })) return st;
  // OpenCV correlates, so the taps are reversed to get a convolution. Kernel {1, 2, 3} with anchor
  // 1 becomes {3, 2, 1}, and the output is 3·s[x−1] + 2·s[x] + 1·s[x+1]. The anchor is a position
  // in the window and is not mirrored.
  std::reverse(taps.begin(), taps.end());  // convolution
  float unit = 1.0f;
  // Both headers point at local memory without copying it, so taps and unit must live until
  // filterInBands returns. The one-element kernel leaves the other axis unchanged.
  const cv::Mat k(1, kernelSize, CV_32F, taps.data()), one(1, 1, CV_32F, &unit);
  return filterInBands(src, srcStep, dst, dstStep, roi, win, ch, [&](const cv::Mat& in, cv::Mat& out) {
    if (horizontal)
      cv::sepFilter2D(in, out, CV_32F, k, one, cv::Point(anchor, 0), 0, cv::BORDER_REPLICATE);
    else
      cv::sepFilter2D(in, out, CV_32F, one, k, cv::Point(0, anchor), 0, cv::BORDER_REPLICATE);
  });
}

// Direct 2-D convolution with accumulator Acc; finish(y, acc) stores row y.
// Kernel element (w − 1 − i, h − 1 − j) weighs source (x − ax + i, y − ay + j).
template <typename T, typename Acc, typename K, typename Finish>
IppStatus convolve(const T* src, int srcStep, IppiSize roi, const K* kernel, const Window& win, Finish finish) {
  return fence([&] {
    const int nt = rowThreads(roi);
    // One accumulator row per thread slot, so rows computed in parallel do not write to each
    // other's sums.
    std::vector<Acc> scratch((size_t)nt * roi.width);
    forRowsWith(roi, nt, [&](int y, int slot) {
      Acc* acc = &scratch[(size_t)slot * roi.width];
      // A slot serves many rows in turn, so its sums have to start again from zero for each of
      // them.
      std::fill(acc, acc + roi.width, Acc(0));
      for (int j = 0; j < win.h; ++j) {
        // Shifting the pointer left by ax makes s[i + x] the source pixel under window column i
        // for output x. In the first rows and columns this points before the region, into the
        // margin.
        const T* s = row(src, srcStep, y - win.ay + j) - win.ax;
        for (int i = 0; i < win.w; ++i) {
          const Acc kv = (Acc)kernel[(size_t)(win.h - 1 - j) * win.w + (win.w - 1 - i)];
          // Skipping a zero coefficient saves a pass over the row. For floats it also means that a
          // NaN or infinity under a zero coefficient does not reach the sum.
          if (kv == Acc(0)) continue;
          const T* si = s + i;
          // One coefficient is applied to the whole row before the next is taken, which keeps the
          // inner loop a plain multiply and add over consecutive pixels.
          for (int x = 0; x < roi.width; ++x) acc[x] += kv * (Acc)si[x];
        }
      }
      // The row is stored only when its sum is complete, but later rows still read source rows
      // above them, so finish must not write into the source.
      finish(y, acc);
    });
  });
}

// Integer convolution: Σ / divisor rounded (halves to even), saturated.
template <typename T>
IppStatus convolveInt(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, const Ipp32s* kernel,
                      const Window& win, int divisor) {
  if (!kernel) return ippStsNullPtrErr;
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  if (divisor == 0) return ippStsBadArgErr;
  // The divisor's sign moves to the sum so that the rounding division gets a positive divisor. A
  // sum of 10 with divisor −4 becomes −10 / 4 = −2.5, which rounds to −2. Widening before the
  // multiplication keeps even the most negative int in range.
  const int64_t sign = divisor < 0 ? -1 : 1, div = sign * (int64_t)divisor;
  return convolve<T, int64_t>(src, srcStep, roi, kernel, win, [&](int y, const int64_t* acc) {
    T* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = clampInt<T>(divRoundEven(sign * acc[x], div));
  });
}

// The weights sum to 16, the divisor used with this table. The kernel is symmetric, so the
// reversal in convolve does not change it.
const Ipp32s kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// The products of {1, 4, 6, 4, 1} with itself; they sum to 256, the matching divisor.
const Ipp32s kGauss5[25] = {1, 4,  6,  4,  1, 4, 16, 24, 16, 4, 6, 24, 36,
                            24, 6, 4, 16, 24, 16, 4, 1, 4,  6,  4, 1};

// --- medians ---------------------------------------------------------------

template <typename T>
inline void sort2(T& a, T& b) {
  // Both results are computed before either is stored, because a and b are references: writing a
  // first would feed the changed value into the maximum.
  const T lo = std::min(a, b), hi = std::max(a, b);
  a = lo;
  b = hi;
}

// Takes the larger of min(a, b) and min(max(a, b), c). For 5, 1, 3 that is max(1, min(5, 3)) = 3.
template <typename T>
inline T median3(T a, T b, T c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Exchange networks for the median of 5 and of 9 values.
template <typename T>
inline T median5(T a, T b, T c, T d, T e) {
  // These three exchanges leave the smallest of a, b, d, e in a. The next one puts the largest of
  // the four in e. Neither can be the only median, so the answer is the median of b, c and d,
  // which the last three exchanges sort.
  sort2(a, b); sort2(d, e); sort2(a, d);
  sort2(b, e); sort2(b, c); sort2(c, d);
  sort2(b, c);
  return c;
}

template <typename T>
inline T median9(T* p) {
  // The first three lines sort the triples p[0..2], p[3..5] and p[6..8]. The array is rearranged
  // in place, so callers pass a copy they no longer need.
  sort2(p[1], p[2]); sort2(p[4], p[5]); sort2(p[7], p[8]);
  sort2(p[0], p[1]); sort2(p[3], p[4]); sort2(p[6], p[7]);
  sort2(p[1], p[2]); sort2(p[4], p[5]); sort2(p[7], p[8]);
  // From here the largest of the three lows moves to p[6], the smallest of the three highs to p[2]
  // and the median of the middles to p[4]. The final three exchanges take the median of those,
  // which is the median of all nine.
  sort2(p[0], p[3]); sort2(p[5], p[8]); sort2(p[4], p[7]);
  sort2(p[3], p[6]); sort2(p[1], p[4]); sort2(p[2], p[5]);
  sort2(p[4], p[7]); sort2(p[4], p[2]); sort2(p[6], p[4]);
  sort2(p[4], p[2]);
  return p[4];
}

// Strict order for selection: NaN counts above every number, so a NaN in
// the window never breaks the algorithm.
template <typename T>
inline bool before(T a, T b) {
  return a < b;
}
template <>
inline bool before<float>(float a, float b) {
  // Two NaNs compare as equal, and a number always comes before a NaN. With plain < a NaN would be
  // equivalent to every number, which is not the consistent order that nth_element requires.
  return a < b || (std::isnan(b) && !std::isnan(a));
}

// Partly reorders p, so the window has to be gathered again for the next pixel. For an even count
// it returns the upper of the two middle values: index 2, the third smallest, when n is 4. Among
// 1, 2 and NaN it returns 2.
template <typename T>
T selectMedian(T* p, int n) {
  std::nth_element(p, p + n / 2, p + n, before<T>);
  return p[n / 2];
}

// 3 × 3 median: sort each column's three values; the median of the window
// is med3(max of the lows, med3 of the middles, min of the highs).
template <typename T>
IppStatus rowMedian3x3(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, const Window& win) {
  return fence([&] {
    // The region needs one extra column on each side of the centre, or two on one side if the
    // anchor is off centre. Either way the windows touch width + 2 columns.
    const int span = roi.width + 2, nt = rowThreads(roi);
    std::vector<T> scratch((size_t)nt * 3 * span);
    forRowsWith(roi, nt, [&](int y, int slot) {
      T* lo = &scratch[(size_t)slot * 3 * span];
      T* mid = lo + span;
      T* hi = mid + span;
      const T* r0 = row(src, srcStep, y - win.ay) - win.ax;
      const T* r1 = row(src, srcStep, y - win.ay + 1) - win.ax;
      const T* r2 = row(src, srcStep, y - win.ay + 2) - win.ax;
      // Each column is sorted once per row, and up to three neighbouring windows then share the
      // result.
      for (int x = 0; x < span; ++x) {
        T a = r0[x], b = r1[x], c = r2[x];
        sort2(a, b);
        sort2(b, c);
        sort2(a, b);
        lo[x] = a, mid[x] = b, hi[x] = c;
      }
      T* d = row(dst, dstStep, y);
      for (int x = 0; x < roi.width; ++x) {
        // For the columns {1, 5, 9}, {2, 3, 4} and {6, 7, 8} the largest low is 6, the median of
        // the middles is 5 and the smallest high is 4. Their median, 5, is also the median of all
        // nine.
        const T maxLo = std::max(std::max(lo[x], lo[x + 1]), lo[x + 2]);
        const T minHi = std::min(std::min(hi[x], hi[x + 1]), hi[x + 2]);
        d[x] = median3(maxLo, median3(mid[x], mid[x + 1], mid[x + 2]), minHi);
      }
    });
  });
}

// Rectangular median by selection over the gathered window (any type).
template <typename T>
IppStatus rowMedianSelect(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, const Window& win) {
  return fence([&] {
    const int n = win.w * win.h, nt = rowThreads(roi);
    std::vector<T> scratch((size_t)nt * n);
    forRowsWith(roi, nt, [&](int y, int slot) {
      T* buf = &scratch[(size_t)slot * n];
      T* d = row(dst, dstStep, y);
      for (int x = 0; x < roi.width; ++x) {
        int k = 0;
        for (int j = 0; j < win.h; ++j) {
          const T* s = row(src, srcStep, y - win.ay + j) + x - win.ax;
          for (int i = 0; i < win.w; ++i) buf[k++] = s[i];
        }
        // The buffer comes back reordered, which does no harm because the loops above fill all n
        // places again for the next pixel.
        d[x] = selectMedian(buf, n);
      }
    });
  });
}

// 16-bit rectangular median: a window histogram slid along each row, in two
// levels (256 coarse bins of 256 values), with the coarse bin holding the
// median tracked as the window moves. Values are mapped v ^ 0x8000 so the
// bins follow the signed order.
IppStatus rowMedianHistogram16s(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                const Window& win) {
  return fence([&] {
    const int nt = rowThreads(roi);
    const int rank = win.w * win.h / 2;  // 0-based rank of the median
    // Each slot has 65536 fine and 256 coarse counters, cleared only here. The row code relies on
    // finding them at zero and must leave them so.
    std::vector<int32_t> fineAll((size_t)nt * 65536, 0), coarseAll((size_t)nt * 256, 0);
    forRowsWith(roi, nt, [&](int y, int slot) {
      int32_t* fine = &fineAll[(size_t)slot * 65536];
      int32_t* coarse = &coarseAll[(size_t)slot * 256];
      int cb = 0, below = 0;  // coarse bin of the median, count in the bins below it
      // Updates both levels for one pixel and keeps below in step while cb stays where it is.
      // Leaving out that last update would make the bin search start from a wrong count. As for
      // the mapping, −32768 becomes 0, −1 becomes 0x7FFF and 0 becomes 0x8000.
      auto put = [&](Ipp16s v, int delta) {
        const unsigned u = (unsigned)(uint16_t)v ^ 0x8000u;
        fine[u] += delta;
        coarse[u >> 8] += delta;
        if ((int)(u >> 8) < cb) below += delta;
      };
      auto column = [&](int x, int delta) {
        for (int j = 0; j < win.h; ++j) put(row(src, srcStep, y - win.ay + j)[x], delta);
      };
      // Loads the whole window of the first output pixel. cb is still 0 at this point, so below
      // stays 0.
      for (int i = 0; i < win.w; ++i) column(i - win.ax, +1);
      Ipp16s* d = row(dst, dstStep, y);
      // The two loops below restore below ≤ rank < below + coarse[cb], so the median lies in bin
      // cb. They end because the window's total count is greater than rank. The bin usually moves
      // little between neighbouring pixels, so few steps are needed.
      for (int x = 0;; ++x) {
        while (below > rank) below -= coarse[--cb];
        while (below + coarse[cb] <= rank) below += coarse[cb++];
        // Within the bin, from whichever end is nearer the median's place.
        const int need = rank - below;
        int u;
        // need is the median's 0-based place among the values in this bin. With 10 values in the
        // bin, place 2 is sought from the bottom and place 7 from the top.
        if (2 * need < coarse[cb]) {
          int cum = 0;
          u = cb << 8;
          while (cum + fine[u] <= need) cum += fine[u++];
        } else {
          // Going down, u is the median once the values below it number at most need. Since need
          // is less than the bin's count, the scan stops inside the bin.
          int cum = coarse[cb];  // count up to and including u
          u = (cb << 8) | 255;
          while (cum - fine[u] > need) cum -= fine[u--];
        }
        d[x] = (Ipp16s)(uint16_t)(u ^ 0x8000);
        if (x + 1 == roi.width) break;
        // The leaving column is read from the source again and must have the values that were
        // counted when it entered. An output written over the source would leave wrong counts
        // behind.
        column(x - win.ax, -1);
        column(x - win.ax + win.w, +1);
      }
      // The last window is taken out pixel by pixel, w·h updates instead of clearing 65536
      // counters for each row. The loop above stops before sliding past the last pixel, so these
      // are exactly the columns still counted.
      for (int i = 0; i < win.w; ++i) column(roi.width - 1 - win.ax + i, -1);  // histograms back to zero
    });
  });
}

// Picks the method by window size and type: the column method for 3 × 3, the histogram for large
// 16-bit windows, and selection for the rest.
template <typename T>
IppStatus rectMedian(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, IppiSize mask, IppiPoint anchor) {
  const Window win{mask.width, mask.height, anchor.x, anchor.y};
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  if (win.w == 3 && win.h == 3) return rowMedian3x3(src, srcStep, dst, dstStep, roi, win);
  // Selection costs grow with the window's area, while a histogram step adds and removes just one
  // column. 5 × 5 = 25 pixels still go to selection; 7 × 5 = 35 go to the histogram. The branch is
  // compile-time because the histogram accepts only 16-bit pixels.
  if constexpr (std::is_same<T, Ipp16s>::value) {
    if (win.w * win.h > 25) return rowMedianHistogram16s(src, srcStep, dst, dstStep, roi, win);
  }
  return rowMedianSelect(src, srcStep, dst, dstStep, roi, win);
}

// Median of the centred cross: 5 points (3 × 3) or 9 points (5 × 5).
template <typename T>
IppStatus crossMedian(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, IppiMaskSize mask) {
  // The mask is tested first since centred also knows the line-shaped masks, for which no cross is
  // defined here.
  if (mask != ippMskSize3x3 && mask != ippMskSize5x5) return ippStsBadArgErr;
  const Window win = centred(mask);
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  forRows(roi, [&](int y) {
    const T* s = row(src, srcStep, y);
    const T* u1 = row(src, srcStep, y - 1);
    const T* d1 = row(src, srcStep, y + 1);
    T* d = row(dst, dstStep, y);
    if (mask == ippMskSize3x3) {
      for (int x = 0; x < roi.width; ++x) d[x] = median5(u1[x], s[x - 1], s[x], s[x + 1], d1[x]);
      return;
    }
    const T* u2 = row(src, srcStep, y - 2);
    const T* d2 = row(src, srcStep, y + 2);
    for (int x = 0; x < roi.width; ++x) {
      // Two pixels above, five in the row and two below. The array is local because median9
      // rearranges it.
      T p[9] = {u2[x], u1[x], s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], d1[x], d2[x]};
      d[x] = median9(p);
    }
  });
  return ippStsNoErr;
}

// Centred 1-D medians of 3 or 5 along rows or columns.
template <typename T>
IppStatus lineMedian(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, IppiMaskSize mask,
                     bool horizontal) {
  // A mask of the other direction is refused, not turned: 1x3 is an error for the horizontal
  // filter.
  const bool ok = horizontal ? (mask == ippMskSize3x1 || mask == ippMskSize5x1)
                             : (mask == ippMskSize1x3 || mask == ippMskSize1x5);
  if (!ok) return ippStsBadArgErr;
  const Window win = centred(mask);
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  // One of the two anchors is 0 for a line-shaped window, so the larger is the radius, 1 or 2.
  const int r = std::max(win.ax, win.ay);
  forRows(roi, [&](int y) {
    const T* p[5];
    // The pointers are the same row shifted by k pixels, or the row k lines away, so one loop
    // serves both directions. With radius 1 only p[0] to p[2] are set, and only those are read.
    for (int k = -r; k <= r; ++k) p[k + r] = horizontal ? row(src, srcStep, y) + k : row(src, srcStep, y + k);
    T* d = row(dst, dstStep, y);
    if (r == 1)
      for (int x = 0; x < roi.width; ++x) d[x] = median3(p[0][x], p[1][x], p[2][x]);
    else
      for (int x = 0; x < roi.width; ++x) d[x] = median5(p[0][x], p[1][x], p[2][x], p[3][x], p[4][x]);
  });
  return ippStsNoErr;
}

// --- window extremes ----------------------------------------------------------

// Window maximum (isMax) or minimum: OpenCV's dilation or erosion by a
// rectangle, separable, over the real pixels around each band of rows.
template <typename T>
IppStatus windowExtreme(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, IppiSize mask,
                        IppiPoint anchor, bool isMax) {
  const Window win{mask.width, mask.height, anchor.x, anchor.y};
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  cv::Mat element;
  // The rectangle is built once, before the bands start, and all of them read the same element.
  if (IppStatus st = fence([&] { element = cv::getStructuringElement(cv::MORPH_RECT, {win.w, win.h}); })) return st;
  return filterInBands(src, srcStep, dst, dstStep, roi, win, 1, [&](const cv::Mat& in, cv::Mat& out) {
    if (isMax)
      cv::dilate(in, out, element, {win.ax, win.ay}, 1, cv::BORDER_REPLICATE);
    else
      cv::erode(in, out, element, {win.ax, win.ay}, 1, cv::BORDER_REPLICATE);
  });
}

}  // namespace

// --- linear filters -------------------------------------------------------------

IppStatus ippiFilterRow_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                const Ipp32f* kernel, int kernelSize, int xAnchor) {
  return separable32f(src, srcStep, dst, dstStep, roi, kernel, kernelSize, xAnchor, true, 1);
}
IppStatus ippiFilterColumn_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                   const Ipp32f* kernel, int kernelSize, int yAnchor) {
  return separable32f(src, srcStep, dst, dstStep, roi, kernel, kernelSize, yAnchor, false, 1);
}
IppStatus ippiFilterRow_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                const Ipp32f* kernel, int kernelSize, int xAnchor) {
  return separable32f(src, srcStep, dst, dstStep, roi, kernel, kernelSize, xAnchor, true, 3);
}
IppStatus ippiFilterColumn_32f_C3R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                   const Ipp32f* kernel, int kernelSize, int yAnchor) {
  return separable32f(src, srcStep, dst, dstStep, roi, kernel, kernelSize, yAnchor, false, 3);
}

IppStatus ippiFilterRow_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               const Ipp32s* kernel, int kernelSize, int xAnchor, int divisor) {
  // A length below 1 is reported before the source and destination are looked at. A null kernel
  // still comes first, as it does in convolveInt.
  if (kernelSize < 1) return kernel ? ippStsSizeErr : ippStsNullPtrErr;
  return convolveInt(src, srcStep, dst, dstStep, roi, kernel, {kernelSize, 1, xAnchor, 0}, divisor);
}
IppStatus ippiFilterColumn_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                  const Ipp32s* kernel, int kernelSize, int yAnchor, int divisor) {
  if (kernelSize < 1) return kernel ? ippStsSizeErr : ippStsNullPtrErr;
  return convolveInt(src, srcStep, dst, dstStep, roi, kernel, {1, kernelSize, 0, yAnchor}, divisor);
}

// --- pipelines ------------------------------------------------------------------

namespace {

// Source index for position i of a row of n pixels extended by a border
// code; −1 stands for the constant value.
inline int borderIndex(int i, int n, IppiBorderType border) {
  if (i >= 0 && i < n) return i;
  switch (border) {
    case ippBorderRepl: return i < 0 ? 0 : n - 1;
    // The edge pixel is repeated. With n = 4, position −1 gives m = 7 and index 0, and position 4
    // gives index 3. The modulo also covers windows reaching more than one image width outside.
    case ippBorderMirror: {  // period 2n: 0 … n−1, n−1 … 0
      int m = i % (2 * n);
      if (m < 0) m += 2 * n;
      return m < n ? m : 2 * n - 1 - m;
    }
    // With n = 4, position −1 gives 3 and position 5 gives 1. The remainder is negative for
    // negative i in C++, hence the correction.
    case ippBorderWrap: {
      int m = i % n;
      return m < 0 ? m + n : m;
    }
    default: return -1;
  }
}

// Tests only the numeric range. A code within it that has no case in borderIndex ends in the
// default there and acts as the constant border.
bool knownBorder(IppiBorderType b) { return b >= ippBorderConst && b <= ippBorderWrap; }

// Sized for one extended row of 8-byte values plus 64 bytes, computed in 64 bits and capped at the
// int limit. Width 100 with 5 taps gives 105 · 8 + 64 = 904. The passes below take their scratch
// from their own vectors and do not use this buffer.
IppStatus pipelineBufferSize(IppiSize roi, int kernelSize, int* size) {
  if (!size) return ippStsNullPtrErr;
  if (IppStatus st = checkSize(roi)) return st;
  if (kernelSize < 1) return ippStsSizeErr;
  *size = (int)std::min<int64_t>(INT32_MAX, ((int64_t)roi.width + kernelSize) * 8 + 64);
  return ippStsNoErr;
}

// Row pass over T with accumulator Acc; store(acc) gives the stored value.
template <typename T, typename Acc, typename Store>
IppStatus rowPipeline(const T* src, int srcStep, T** rows, IppiSize roi, const T* kernel, int kernelSize, int anchor,
                      IppiBorderType border, T value, Store store) {
  if (!rows || !kernel) return ippStsNullPtrErr;
  if (IppStatus st = checkPtrs({src}, roi)) return st;
  if (IppStatus st = checkImg(src, srcStep, roi)) return st;
  if (kernelSize < 1) return ippStsSizeErr;
  if (anchor < 0 || anchor >= kernelSize || !knownBorder(border)) return ippStsBadArgErr;
  // Every output row has its own pointer, so the rows need not be adjacent in memory. All are
  // tested before the first is written, so a null among them leaves no partial result.
  for (int y = 0; y < roi.height; ++y)
    if (!rows[y]) return ippStsNullPtrErr;
  return fence([&] {
    // The extended row has anchor extra values on the left and kernelSize − 1 − anchor on the
    // right. That makes ext[x + i] the source value at x − anchor + i.
    const int span = roi.width + kernelSize - 1, nt = rowThreads(roi);
    std::vector<Acc> scratch((size_t)nt * span);
    forRowsWith(roi, nt, [&](int y, int slot) {
      Acc* ext = &scratch[(size_t)slot * span];
      const T* s = row(src, srcStep, y);
      for (int i = 0; i < span; ++i) {
        // The border is resolved while copying, so the sum below needs no edge cases. The copy is
        // also complete before rows[y] is written.
        const int k = borderIndex(i - anchor, roi.width, border);
        ext[i] = (Acc)(k < 0 ? value : s[k]);
      }
      T* d = rows[y];
      for (int x = 0; x < roi.width; ++x) {
        Acc acc = 0;
        // The kernel is read backwards to make this a convolution: its last element weighs the
        // leftmost pixel of the window.
        for (int i = 0; i < kernelSize; ++i) acc += (Acc)kernel[kernelSize - 1 - i] * ext[x + i];
        d[x] = store(acc);
      }
    });
  });
}

template <typename T, typename Acc, typename Store>
IppStatus columnPipeline(const T** rows, T* dst, int dstStep, IppiSize roi, const T* kernel, int kernelSize,
                         Store store) {
  if (!rows || !kernel) return ippStsNullPtrErr;
  if (IppStatus st = checkPtrs({dst}, roi)) return st;
  if (IppStatus st = checkImg(dst, dstStep, roi)) return st;
  if (kernelSize < 1) return ippStsSizeErr;
  // Output row y is made from rows[y] to rows[y + kernelSize − 1], so height + kernelSize − 1
  // pointers must be given: 14 for 10 rows and 5 taps. There is no anchor or border argument; the
  // caller sets both by the rows it lists, and may list one row several times.
  for (int y = 0; y < roi.height + kernelSize - 1; ++y)
    if (!rows[y]) return ippStsNullPtrErr;
  forRows(roi, [&](int y) {
    T* d = row(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      Acc acc = 0;
      for (int i = 0; i < kernelSize; ++i) acc += (Acc)kernel[kernelSize - 1 - i] * (Acc)rows[y + i][x];
      d[x] = store(acc);
    }
  });
  return ippStsNoErr;
}

// Σ / divisor for the 16s passes.
struct Divide16s {
  // div is positive and sign carries the divisor's sign, both set up by the callers. Sums are 64
  // bits wide and come down to 16 bits only here, after rounding and saturation.
  int64_t sign, div;
  Ipp16s operator()(int64_t acc) const { return clampInt<Ipp16s>(divRoundEven(sign * acc, div)); }
};

}  // namespace

IppStatus ippiFilterRowBorderPipelineGetBufferSize_32f_C1R(IppiSize roi, int kernelSize, int* bufferSize) {
  return pipelineBufferSize(roi, kernelSize, bufferSize);
}
IppStatus ippiFilterRowBorderPipelineGetBufferSize_16s_C1R(IppiSize roi, int kernelSize, int* bufferSize) {
  return pipelineBufferSize(roi, kernelSize, bufferSize);
}
IppStatus ippiFilterColumnPipelineGetBufferSize_32f_C1R(IppiSize roi, int kernelSize, int* bufferSize) {
  return pipelineBufferSize(roi, kernelSize, bufferSize);
}
IppStatus ippiFilterColumnPipelineGetBufferSize_16s_C1R(IppiSize roi, int kernelSize, int* bufferSize) {
  return pipelineBufferSize(roi, kernelSize, bufferSize);
}

IppStatus ippiFilterRowBorderPipeline_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f** rows, IppiSize roi,
                                              const Ipp32f* kernel, int kernelSize, int xAnchor,
                                              IppiBorderType border, Ipp32f borderValue, Ipp8u* buffer) {
  (void)buffer;
  // The float sum is stored as it is; scaling, if wanted, must be in the kernel.
  return rowPipeline<Ipp32f, Ipp32f>(src, srcStep, rows, roi, kernel, kernelSize, xAnchor, border, borderValue,
                                     [](Ipp32f a) { return a; });
}

IppStatus ippiFilterRowBorderPipeline_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s** rows, IppiSize roi,
                                              const Ipp16s* kernel, int kernelSize, int xAnchor,
                                              IppiBorderType border, Ipp16s borderValue, int divisor,
                                              Ipp8u* buffer) {
  (void)buffer;
  // Tested before the pointers, so a zero divisor decides the status even if a pointer is null as
  // well.
  if (divisor == 0) return ippStsBadArgErr;
  // The divisor is widened before it is negated, since the most negative int has no positive
  // counterpart in 32 bits.
  const Divide16s store{divisor < 0 ? -1 : 1, divisor < 0 ? -(int64_t)divisor : divisor};
  return rowPipeline<Ipp16s, int64_t>(src, srcStep, rows, roi, kernel, kernelSize, xAnchor, border, borderValue,
                                      store);
}

IppStatus ippiFilterColumnPipeline_32f_C1R(const Ipp32f** rows, Ipp32f* dst, int dstStep, IppiSize roi,
                                           const Ipp32f* kernel, int kernelSize, Ipp8u* buffer) {
  (void)buffer;
  return columnPipeline<Ipp32f, Ipp32f>(rows, dst, dstStep, roi, kernel, kernelSize, [](Ipp32f a) { return a; });
}

IppStatus ippiFilterColumnPipeline_16s_C1R(const Ipp16s** rows, Ipp16s* dst, int dstStep, IppiSize roi,
                                           const Ipp16s* kernel, int kernelSize, int divisor, Ipp8u* buffer) {
  (void)buffer;
  if (divisor == 0) return ippStsBadArgErr;
  const Divide16s store{divisor < 0 ? -1 : 1, divisor < 0 ? -(int64_t)divisor : divisor};
  return columnPipeline<Ipp16s, int64_t>(rows, dst, dstStep, roi, kernel, kernelSize, store);
}

IppStatus ippiFilter_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                             const Ipp32f* kernel, IppiSize kernelSize, IppiPoint anchor) {
  if (!kernel) return ippStsNullPtrErr;
  const Window win{kernelSize.width, kernelSize.height, anchor.x, anchor.y};
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  return convolve<Ipp32f, Ipp32f>(src, srcStep, roi, kernel, win, [&](int y, const Ipp32f* acc) {
    // There is no divisor or rounding for floats: the accumulated row is the result and is copied
    // out whole.
    std::copy(acc, acc + roi.width, row(dst, dstStep, y));
  });
}

IppStatus ippiFilter_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                             const Ipp32s* kernel, IppiSize kernelSize, IppiPoint anchor, int divisor) {
  return convolveInt(src, srcStep, dst, dstStep, roi, kernel,
                     {kernelSize.width, kernelSize.height, anchor.x, anchor.y}, divisor);
}

IppStatus ippiFilterGauss_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                  IppiMaskSize mask) {
  if (mask != ippMskSize3x3 && mask != ippMskSize5x5) return ippStsBadArgErr;
  const Window win = centred(mask);
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  cv::Mat in = grownSource(src, srcStep, roi, win);
  cv::Mat out = wrap(dst, dstStep, roi.width, roi.height);
  return intoHeader(out, [&] {
    // The 2-D Gauss is the product of two 1-D passes with the same taps. They are {1, 2, 1} / 4 or
    // {1, 4, 6, 4, 1} / 16, so each pass sums to 1 and flat areas keep their value. Symmetric taps
    // need no reversal here.
    const cv::Mat k = mask == ippMskSize3x3 ? (cv::Mat_<float>(1, 3) << 0.25f, 0.5f, 0.25f)
                                            : (cv::Mat_<float>(1, 5) << 1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f,
                                               1 / 16.f);
    cv::sepFilter2D(in, out, CV_32F, k, k, cv::Point(win.ax, win.ay), 0, cv::BORDER_REPLICATE);
  });
}

IppStatus ippiFilterGauss_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                 IppiMaskSize mask) {
  if (mask != ippMskSize3x3 && mask != ippMskSize5x5) return ippStsBadArgErr;
  const bool small = mask == ippMskSize3x3;
  // The same weights as the float version, but summed exactly in integers and rounded once at the
  // end. The divisor has to match the table's sum.
  return convolveInt(src, srcStep, dst, dstStep, roi, small ? kGauss3 : kGauss5, centred(mask), small ? 16 : 256);
}

IppStatus ippiFilterBox_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                IppiSize maskSize, IppiPoint anchor) {
  const Window win{maskSize.width, maskSize.height, anchor.x, anchor.y};
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  cv::Mat in = grownSource(src, srcStep, roi, win);
  cv::Mat out = wrap(dst, dstStep, roi.width, roi.height);
  return intoHeader(out, [&] {
    // The true asks OpenCV to divide by w·h, which gives the mean. The border mode matters only
    // beyond the grown header, where the window does not reach.
    cv::boxFilter(in, out, CV_32F, cv::Size(win.w, win.h), cv::Point(win.ax, win.ay), true, cv::BORDER_REPLICATE);
  });
}

IppStatus ippiFilterBox_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               IppiSize maskSize, IppiPoint anchor) {
  const Window win{maskSize.width, maskSize.height, anchor.x, anchor.y};
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  // Column sums over the window's rows, then a running sum along the row.
  return fence([&] {
    // One column sum for each source column that some window in the row touches: w − 1 more than
    // there are output pixels.
    const int span = roi.width + win.w - 1, nt = rowThreads(roi);
    const int64_t area = (int64_t)win.w * win.h;
    std::vector<int64_t> scratch((size_t)nt * span);
    forRowsWith(roi, nt, [&](int y, int slot) {
      int64_t* col = &scratch[(size_t)slot * span];
      std::fill(col, col + span, 0);
      for (int j = 0; j < win.h; ++j) {
        const Ipp8u* s = row(src, srcStep, y - win.ay + j) - win.ax;
        for (int x = 0; x < span; ++x) col[x] += s[x];
      }
      Ipp8u* d = row(dst, dstStep, y);
      int64_t sum = 0;
      for (int i = 0; i < win.w; ++i) sum += col[i];
      for (int x = 0; x < roi.width; ++x) {
        // Sliding by one adds the column entering on the right and drops the one leaving on the
        // left. With w = 3, the step to x = 1 adds col[3] and subtracts col[0]. The sums are
        // integers, so no rounding error builds up along the row.
        if (x > 0) sum += col[x + win.w - 1] - col[x - 1];
        d[x] = clampInt<Ipp8u>(divRoundEven(sum, area));
      }
    });
  });
}

namespace {
// dx = 1 gives the derivative along the row, right minus left; dy = 1 gives the one down the
// columns, lower minus upper. The neighbours are real source pixels, so one pixel around the
// region must be readable.
IppStatus sobel32f(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi, int dx, int dy) {
  const Window win{3, 3, 1, 1};
  if (IppStatus st = checkFilter(src, srcStep, dst, dstStep, roi, win)) return st;
  cv::Mat in = grownSource(src, srcStep, roi, win);
  cv::Mat out = wrap(dst, dstStep, roi.width, roi.height);
  return intoHeader(out, [&] { cv::Sobel(in, out, CV_32F, dx, dy, 3, 1, 0, cv::BORDER_REPLICATE); });
}
}  // namespace

IppStatus ippiFilterSobelHoriz_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return sobel32f(src, srcStep, dst, dstStep, roi, 0, 1);
}
IppStatus ippiFilterSobelVert_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return sobel32f(src, srcStep, dst, dstStep, roi, 1, 0);
}

// --- Sobel with a virtual border and edge detection ------------------------------

namespace {

// 0 means that the mask is not supported; both callers turn it into an argument error.
int sobelRadius(IppiMaskSize mask) {
  if (mask == ippMskSize3x3) return 1;
  if (mask == ippMskSize5x5) return 2;
  return 0;
}

// Room for 2r + 1 padded rows of 16-bit values, capped at the int limit. Width 640 with a 3 × 3
// mask gives 642 · 3 · 2 = 3852 bytes.
IppStatus sobelBufferSize(IppiSize roi, IppiMaskSize mask, int* bufferSize) {
  if (!bufferSize) return ippStsNullPtrErr;
  if (IppStatus st = checkSize(roi)) return st;
  const int r = sobelRadius(mask);
  if (r == 0) return ippStsBadArgErr;
  // Rows of the padded source the derivative spans (the layer allocates its
  // own scratch; the caller's buffer is only sized for it).
  const int64_t bytes = (int64_t)(roi.width + 2 * r) * (2 * r + 1) * 2;
  *bufferSize = (int)std::min<int64_t>(bytes, INT32_MAX);
  return ippStsNoErr;
}

IppStatus sobelBorder8u16s(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi, IppiMaskSize mask,
                           IppiBorderType border, Ipp8u borderValue, int dx, int dy) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)})) return st;
  const int r = sobelRadius(mask);
  if (r == 0) return ippStsBadArgErr;
  // BORDER_REFLECT repeats the edge pixel, which is the same mirror rule that borderIndex follows.
  // Codes outside the four listed are refused before anything is written.
  int cvBorder;
  switch (border) {
    case ippBorderConst: cvBorder = cv::BORDER_CONSTANT; break;
    case ippBorderRepl: cvBorder = cv::BORDER_REPLICATE; break;
    case ippBorderMirror: cvBorder = cv::BORDER_REFLECT; break;
    case ippBorderWrap: cvBorder = cv::BORDER_WRAP; break;
    default: return ippStsBadArgErr;
  }
  // Unlike the other Sobel functions, this header is not grown: pixels outside the region are
  // never read, and the border is made up from the region itself.
  const cv::Mat in = wrap(src, srcStep, roi.width, roi.height);
  cv::Mat out = wrap(dst, dstStep, roi.width, roi.height);
  return intoHeader(out, [&] {
    // The padded copy holds the border; the filter reads it as real pixels.
    cv::Mat padded;
    // A margin of r pixels is as far as the derivative kernel reaches. The fill colour has an
    // effect only with the constant border.
    cv::copyMakeBorder(in, padded, r, r, r, r, cvBorder, cv::Scalar(borderValue));
    // A view into padded, not a copy, so OpenCV finds the margin around it and its own border mode
    // does not come into play.
    const cv::Mat inner = padded(cv::Rect(r, r, roi.width, roi.height));
    // The size 2r + 1 is 3 or 5. Results fit in 16 bits: the positive weights sum to 4 or 48, so
    // the largest value is 48 · 255 = 12240.
    cv::Sobel(inner, out, CV_16S, dx, dy, 2 * r + 1, 1, 0, cv::BORDER_REPLICATE);
  });
}

}  // namespace

IppStatus ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(IppiSize roi, IppiMaskSize mask, int* bufferSize) {
  return sobelBufferSize(roi, mask, bufferSize);
}
IppStatus ippiFilterSobelHorizGetBufferSize_8u16s_C1R(IppiSize roi, IppiMaskSize mask, int* bufferSize) {
  return sobelBufferSize(roi, mask, bufferSize);
}
IppStatus ippiFilterSobelNegVertBorder_8u16s_C1R(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep,
                                                 IppiSize roi, IppiMaskSize mask, IppiBorderType border,
                                                 Ipp8u borderValue, Ipp8u* /*buffer*/) {
  return sobelBorder8u16s(src, srcStep, dst, dstStep, roi, mask, border, borderValue, 1, 0);
}
IppStatus ippiFilterSobelHorizBorder_8u16s_C1R(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep,
                                               IppiSize roi, IppiMaskSize mask, IppiBorderType border,
                                               Ipp8u borderValue, Ipp8u* /*buffer*/) {
  return sobelBorder8u16s(src, srcStep, dst, dstStep, roi, mask, border, borderValue, 0, 1);
}

// The size grows with the width only: width 100 gives 102 · 12 + 102 = 1326 bytes.
// ippiCanny_16s8u_C1R accepts the buffer but does not use it.
IppStatus ippiCannyGetSize(IppiSize roi, int* bufferSize) {
  if (!bufferSize) return ippStsNullPtrErr;
  if (IppStatus st = checkSize(roi)) return st;
  // Three magnitude rows and a row of edge marks.
  const int64_t bytes = (int64_t)(roi.width + 2) * 3 * 4 + (roi.width + 2);
  *bufferSize = (int)std::min<int64_t>(bytes, INT32_MAX);
  return ippStsNoErr;
}

IppStatus ippiCanny_16s8u_C1R(const Ipp16s* srcDx, int srcDxStep, const Ipp16s* srcDy, int srcDyStep,
                              Ipp8u* dstEdges, int dstEdgeStep, IppiSize roi, Ipp32f lowThresh, Ipp32f highThresh,
                              Ipp8u* /*buffer*/) {
  if (IppStatus st = checkPtrs({srcDx, srcDy, dstEdges}, roi)) return st;
  if (IppStatus st = firstError({checkImg(srcDx, srcDxStep, roi), checkImg(srcDy, srcDyStep, roi),
                                 checkImg(dstEdges, dstEdgeStep, roi)}))
    return st;
  // Comparisons with NaN are false, so such a threshold could not divide strong edges from weak
  // ones.
  if (std::isnan(lowThresh) || std::isnan(highThresh)) return ippStsBadArgErr;
  const cv::Mat dx = wrap(srcDx, srcDxStep, roi.width, roi.height);
  const cv::Mat dy = wrap(srcDy, srcDyStep, roi.width, roi.height);
  cv::Mat out = wrap(dstEdges, dstEdgeStep, roi.width, roi.height);
  // The false selects |dx| + |dy| as edge strength, and the thresholds are on that scale: dx = 3,
  // dy = 4 counts as 7, not 5.
  return intoHeader(out, [&] { cv::Canny(dx, dy, out, lowThresh, highThresh, false); });
}

// --- medians and extremes ---------------------------------------------------------

IppStatus ippiFilterMedian_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                   IppiSize maskSize, IppiPoint anchor) {
  return rectMedian(src, srcStep, dst, dstStep, roi, maskSize, anchor);
}
IppStatus ippiFilterMedian_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                                   IppiSize maskSize, IppiPoint anchor) {
  return rectMedian(src, srcStep, dst, dstStep, roi, maskSize, anchor);
}
IppStatus ippiFilterMedianCross_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                        IppiMaskSize mask) {
  return crossMedian(src, srcStep, dst, dstStep, roi, mask);
}
IppStatus ippiFilterMedianCross_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                       IppiMaskSize mask) {
  return crossMedian(src, srcStep, dst, dstStep, roi, mask);
}
IppStatus ippiFilterMedianHoriz_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                       IppiMaskSize mask) {
  return lineMedian(src, srcStep, dst, dstStep, roi, mask, true);
}
IppStatus ippiFilterMedianVert_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                      IppiMaskSize mask) {
  return lineMedian(src, srcStep, dst, dstStep, roi, mask, false);
}

// The window is centred and of odd size, so the median is a value from the signal and no averaging
// is needed. Output i is written while later positions still read src[i], so dst must be a
// separate array.
IppStatus ippsFilterMedian_16s(const Ipp16s* src, Ipp16s* dst, int len, int maskSize) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  if (maskSize < 1 || maskSize % 2 == 0) return ippStsBadArgErr;
  return fence([&] {
    const int r = maskSize / 2;
    std::vector<Ipp16s> buf(maskSize);
    for (int i = 0; i < len; ++i) {
      // Positions past the ends repeat the first or last sample. For i = 0 and size 5 the window
      // is src[0], src[0], src[0], src[1], src[2], provided len is at least 3. Signals shorter
      // than the window work too.
      for (int k = -r; k <= r; ++k) buf[k + r] = src[std::min(std::max(i + k, 0), len - 1)];
      dst[i] = selectMedian(buf.data(), maskSize);
    }
  });
}

IppStatus ippiFilterMax_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                IppiSize maskSize, IppiPoint anchor) {
  return windowExtreme(src, srcStep, dst, dstStep, roi, maskSize, anchor, true);
}
IppStatus ippiFilterMin_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi,
                                IppiSize maskSize, IppiPoint anchor) {
  return windowExtreme(src, srcStep, dst, dstStep, roi, maskSize, anchor, false);
}
IppStatus ippiFilterMax_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               IppiSize maskSize, IppiPoint anchor) {
  return windowExtreme(src, srcStep, dst, dstStep, roi, maskSize, anchor, true);
}
IppStatus ippiFilterMin_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                               IppiSize maskSize, IppiPoint anchor) {
  return windowExtreme(src, srcStep, dst, dstStep, roi, maskSize, anchor, false);
}

// --- whole-image convolutions ------------------------------------------------------

IppStatus ippiConvFull_32f_C1R(const Ipp32f* src1, int src1Step, IppiSize src1Size, const Ipp32f* src2, int src2Step,
                               IppiSize src2Size, Ipp32f* dst, int dstStep) {
  if (IppStatus st = checkPtrs({src1, src2, dst}, src1Size)) return st;
  if (IppStatus st = checkSize(src2Size)) return st;
  // Every position where the two images overlap by at least one pixel gives an output: 5 × 5 with
  // 3 × 3 gives 7 × 7. dst must have room for that size, not for that of src1.
  const IppiSize full{src1Size.width + src2Size.width - 1, src1Size.height + src2Size.height - 1};
  if (IppStatus st = firstError({checkImg(src1, src1Step, src1Size), checkImg(src2, src2Step, src2Size),
                                 checkImg(dst, dstStep, full)}))
    return st;
  cv::Mat out = wrap(dst, dstStep, full.width, full.height);
  return intoHeader(out, [&] {
    // Correlation with the flipped kernel over the image padded by zeros.
    const int kw = src2Size.width, kh = src2Size.height;
    cv::Mat padded, flipped, result;
    // kw − 1 zero columns and kh − 1 zero rows on each side let the kernel overlap the image by a
    // single pixel at the extremes.
    cv::copyMakeBorder(wrap(src1, src1Step, src1Size.width, src1Size.height), padded, kh - 1, kh - 1, kw - 1, kw - 1,
                       cv::BORDER_CONSTANT, 0);
    // A flip code of −1 turns the kernel around both axes, because filter2D correlates.
    cv::flip(wrap(src2, src2Step, kw, kh), flipped, -1);
    // With the anchor at (0, 0), output x reads padded columns x to x + kw − 1. For width 5 and kw
    // = 3 the padded width is 9, and the seven outputs read up to column 8, so the part kept below
    // does not depend on the border mode.
    cv::filter2D(padded, result, CV_32F, flipped, cv::Point(0, 0), 0, cv::BORDER_CONSTANT);
    // Only the top-left part holds full windows. The result is finished before this copy, and
    // since size and type match, it goes into the caller's memory.
    result(cv::Rect(0, 0, full.width, full.height)).copyTo(out);
  });
}

IppStatus ippiConvValid_16s_C1R(const Ipp16s* src1, int src1Step, IppiSize src1Size, const Ipp16s* src2, int src2Step,
                                IppiSize src2Size, Ipp16s* dst, int dstStep, int divisor) {
  if (IppStatus st = checkPtrs({src1, src2, dst}, src1Size)) return st;
  if (IppStatus st = checkSize(src2Size)) return st;
  // A kernel larger than the image fits nowhere, and the output size below would drop to zero or
  // less.
  if (src2Size.width > src1Size.width || src2Size.height > src1Size.height) return ippStsSizeErr;
  const IppiSize valid{src1Size.width - src2Size.width + 1, src1Size.height - src2Size.height + 1};
  if (IppStatus st = firstError({checkImg(src1, src1Step, src1Size), checkImg(src2, src2Step, src2Size),
                                 checkImg(dst, dstStep, valid)}))
    return st;
  // convolve expects 32-bit coefficients in rows that follow each other without gaps, while src2
  // has 16-bit values and its own row step. Hence this copy, made before any output is written.
  std::vector<Ipp32s> kernel;
  if (IppStatus st = fence([&] { kernel.resize((size_t)src2Size.width * src2Size.height); })) return st;
  for (int j = 0; j < src2Size.height; ++j) {
    const Ipp16s* k = row(src2, src2Step, j);
    for (int i = 0; i < src2Size.width; ++i) kernel[(size_t)j * src2Size.width + i] = k[i];
  }
  // The window's anchor at its far corner: output (x, y) reads src1 from
  // (x, y) to (x + w2 - 1, y + h2 - 1).
  const Window win{src2Size.width, src2Size.height, src2Size.width - 1, src2Size.height - 1};
  // Starting at (ax, ay) cancels the anchor, so the first window begins at src1's own corner. For
  // width 8 and a kernel 3 wide, the six outputs read columns 0 to 2 up to 5 to 7, and nothing
  // outside src1 is touched.
  return convolveInt(offset(src1, src1Step, win.ax, win.ay), src1Step, dst, dstStep, valid, kernel.data(), win,
                     divisor);
}
