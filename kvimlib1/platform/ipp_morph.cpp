#include "platform/ipp_morph.h"

#include "platform/ipp_detail.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

using namespace kvipp;

namespace {

struct MaxOp {
  template <typename T>
  T operator()(T a, T b) const { return a < b ? b : a; }
};
struct MinOp {
  template <typename T>
  T operator()(T a, T b) const { return b < a ? b : a; }
};

// In-place 3 × 3 rank pass with row buffers. The region is cut into bands,
// one per thread; a band keeps the horizontal extremes of three original
// rows in a ring. The rows just outside each band (the neighbour band's
// first and last rows, or the frame) are reduced before any band writes, so
// every output comes from the original values.
template <typename T, typename Op>
IppStatus morph3x3(T* p, int step, IppiSize roi, Op op) {
  if (IppStatus st = checkPtrs({p}, roi)) return st;
  if (IppStatus st = checkImg(p, step, roi)) return st;
  const int w = roi.width, h = roi.height;
  auto reduceRow = [&](int r, T* out) {
    const T* s = row(p, step, r);
    for (int x = 0; x < w; ++x) out[x] = op(op(s[x - 1], s[x]), s[x + 1]);
  };
  return fence([&] {
    const int bands = std::max(1, std::min(rowThreads(roi), h));
    std::vector<T> scratch((size_t)w * (size_t)bands * 5);
    auto edge = [&](int b, int which) { return scratch.data() + (size_t)w * ((size_t)b * 2 + which); };
    auto ringOf = [&](int b) { return scratch.data() + (size_t)w * ((size_t)bands * 2 + (size_t)b * 3); };
    auto bandStart = [&](int b) { return (int)((int64_t)h * b / bands); };
    for (int b = 0; b < bands; ++b) {
      reduceRow(bandStart(b) - 1, edge(b, 0));
      reduceRow(bandStart(b + 1), edge(b, 1));
    }
    auto runBand = [&](int b) {
      const int y0 = bandStart(b), y1 = bandStart(b + 1);
      T* ring = ringOf(b);
      auto slot = [&](int r) { return ring + (size_t)w * (size_t)((r - y0 + 1) % 3); };
      std::memcpy(slot(y0 - 1), edge(b, 0), (size_t)w * sizeof(T));
      reduceRow(y0, slot(y0));
      for (int y = y0; y < y1; ++y) {
        if (y + 1 == y1)
          std::memcpy(slot(y + 1), edge(b, 1), (size_t)w * sizeof(T));
        else
          reduceRow(y + 1, slot(y + 1));
        const T *a = slot(y - 1), *c = slot(y), *n = slot(y + 1);
        T* d = row(p, step, y);
        for (int x = 0; x < w; ++x) d[x] = op(op(a[x], c[x]), n[x]);
      }
    };
    if (bands == 1) {
      runBand(0);
      return;
    }
#pragma omp parallel for schedule(static, 1) num_threads(bands)
    for (int b = 0; b < bands; ++b) runBand(b);
  });
}

// 3 × 3 rank pass from src into a disjoint dst: per row, the vertical
// extreme of three source rows over the grown width, then the horizontal one.
template <typename T, typename Op>
IppStatus morph3x3To(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi, Op op) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)})) return st;
  const int w = roi.width;
  return fence([&] {
    const int nt = rowThreads(roi);
    std::vector<T> scratch((size_t)(w + 2) * (size_t)nt);
    forRowsWith(roi, nt, [&](int y, int slot) {
      T* v = scratch.data() + (size_t)(w + 2) * (size_t)slot;
      const T *a = row(src, srcStep, y - 1) - 1, *b = row(src, srcStep, y) - 1, *c = row(src, srcStep, y + 1) - 1;
      for (int x = 0; x < w + 2; ++x) v[x] = op(op(a[x], b[x]), c[x]);
      T* d = row(dst, dstStep, y);
      for (int x = 0; x < w; ++x) d[x] = op(op(v[x], v[x + 1]), v[x + 2]);
    });
  });
}

}  // namespace

IppStatus ippiDilate3x3_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return morph3x3To(src, srcStep, dst, dstStep, roi, MaxOp());
}

IppStatus ippiErode3x3_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  return morph3x3To(src, srcStep, dst, dstStep, roi, MinOp());
}

IppStatus ippiDilate3x3_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return morph3x3(srcDst, srcDstStep, roi, MaxOp());
}

IppStatus ippiErode3x3_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return morph3x3(srcDst, srcDstStep, roi, MinOp());
}

IppStatus ippiDilate3x3_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi) {
  return morph3x3(srcDst, srcDstStep, roi, MaxOp());
}

IppStatus ippiErode3x3_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi) {
  return morph3x3(srcDst, srcDstStep, roi, MinOp());
}

namespace {

// Flat morphology over a caller's mask on the region grown by the mask's
// reach (OpenCV reads only real pixels), through a scratch copy.
IppStatus flatMorph(Ipp8u* srcDst, int step, IppiSize roi, const Ipp8u* mask, IppiSize ms, IppiPoint anchor,
                    bool dilate) {
  if (!srcDst || !mask) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1 || ms.width < 1 || ms.height < 1) return ippStsSizeErr;
  if (step < roi.width) return ippStsStepErr;
  if (anchor.x < 0 || anchor.y < 0 || anchor.x >= ms.width || anchor.y >= ms.height) return ippStsBadArgErr;
  cv::Mat element(ms.height, ms.width, CV_8UC1);
  bool any = false;
  for (int i = 0; i < ms.width * ms.height; ++i) {
    element.data[i] = mask[i] ? 1 : 0;
    any = any || mask[i];
  }
  if (!any) return ippStsBadArgErr;
  try {
    const int gw = roi.width + ms.width - 1, gh = roi.height + ms.height - 1;
    const cv::Mat grown(gh, gw, CV_8UC1, srcDst - (intptr_t)anchor.y * step - anchor.x, (size_t)step);
    cv::Mat out;
    if (dilate)
      cv::dilate(grown, out, element, cv::Point(anchor.x, anchor.y), 1, cv::BORDER_REPLICATE);
    else
      cv::erode(grown, out, element, cv::Point(anchor.x, anchor.y), 1, cv::BORDER_REPLICATE);
    // Outputs whose windows lie wholly inside the grown header: the region.
    cv::Mat region(roi.height, roi.width, CV_8UC1, srcDst, (size_t)step);
    out(cv::Rect(anchor.x, anchor.y, roi.width, roi.height)).copyTo(region);
  } catch (...) {
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiErode_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, const Ipp8u* mask, IppiSize maskSize,
                            IppiPoint anchor) {
  return flatMorph(srcDst, srcDstStep, roi, mask, maskSize, anchor, false);
}
IppStatus ippiDilate_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, const Ipp8u* mask, IppiSize maskSize,
                             IppiPoint anchor) {
  return flatMorph(srcDst, srcDstStep, roi, mask, maskSize, anchor, true);
}

// ---- non-flat grey morphology -----------------------------------------------------

// One cell of the structuring function that can decide a result: its offset
// from the anchor's column in the padded row, its mask row, and its value
// limited to −254 … 255. A value of −255 or less can neither lift a dilation
// above 0 nor pull an erosion below 255, and 255 or more saturates either way,
// so the limits change no result.
struct GrayTap {
  int dx, row;
  Ipp16s v;
};

struct IppiMorphGrayState_8u {
  int roiWidth = 0;
  int mw = 0, mh = 0, ax = 0, ay = 0;
  std::vector<GrayTap> taps;
  // Scratch of one thread: mh padded rows and one accumulator row, so a
  // call on one thread allocates nothing.
  std::vector<Ipp8u> rows;
  std::vector<Ipp16s> acc;
};

namespace {

struct GrayScratch {
  Ipp8u* rows;
  Ipp16s* acc;
};

// dilate: acc = max(src + v); erode: acc = min(src − v); saturated on store.
IppStatus grayMorph(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi, IppiBorderType border,
                    IppiMorphGrayState_8u* st, bool dilate) {
  if (IppStatus s = checkPtrs({src, dst, st}, roi)) return s;
  if (IppStatus s = firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)})) return s;
  if (roi.width > st->roiWidth) return ippStsSizeErr;
  if (border != ippBorderRepl) return ippStsNotSupportedErr;
  const int w = roi.width, h = roi.height, span = w + st->mw - 1;
  const size_t rowsBytes = (size_t)st->mh * (size_t)span;

  // Extra scratch for more threads; without it the rows run on one thread.
  int nt = std::min(rowThreads(roi), h);
  std::vector<Ipp8u> extraRows;
  std::vector<Ipp16s> extraAcc;
  if (nt > 1) {
    try {
      extraRows.resize(rowsBytes * (size_t)(nt - 1));
      extraAcc.resize((size_t)w * (size_t)(nt - 1));
    } catch (const std::bad_alloc&) {
      nt = 1;
    }
  }
  auto scratchOf = [&](int slot) {
    if (slot == 0) return GrayScratch{st->rows.data(), st->acc.data()};
    return GrayScratch{extraRows.data() + rowsBytes * (size_t)(slot - 1), extraAcc.data() + (size_t)w * (size_t)(slot - 1)};
  };
  const int left = st->ax;
  forRowsWith(roi, nt, [&](int y, int slot) {
    GrayScratch sc = scratchOf(slot);
    for (int j = 0; j < st->mh; ++j) {
      const int sy = std::min(std::max(y + j - st->ay, 0), h - 1);
      const Ipp8u* s = row(src, srcStep, sy);
      Ipp8u* r = sc.rows + (size_t)j * span;
      std::memset(r, s[0], (size_t)left);
      std::memcpy(r + left, s, (size_t)w);
      std::memset(r + left + w, s[w - 1], (size_t)(span - left - w));
    }
    Ipp16s* acc = sc.acc;
    const Ipp16s start = dilate ? (Ipp16s)-32768 : (Ipp16s)32767;
    std::fill(acc, acc + w, start);
    for (const GrayTap& t : st->taps) {
      const Ipp8u* s = sc.rows + (size_t)t.row * span + t.dx;
      if (dilate) {
        for (int x = 0; x < w; ++x) acc[x] = std::max<Ipp16s>(acc[x], (Ipp16s)(s[x] + t.v));
      } else {
        for (int x = 0; x < w; ++x) acc[x] = std::min<Ipp16s>(acc[x], (Ipp16s)(s[x] - t.v));
      }
    }
    Ipp8u* d = row(dst, dstStep, y);
    if (st->taps.empty()) {
      std::memset(d, dilate ? 0 : 255, (size_t)w);
      return;
    }
    for (int x = 0; x < w; ++x) d[x] = (Ipp8u)std::min<int>(255, std::max<int>(0, acc[x]));
  });
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiMorphGrayInitAlloc_8u_C1R(int roiWidth, const Ipp32s* mask, IppiSize maskSize, IppiPoint anchor,
                                        IppiMorphGrayState_8u** state) {
  if (!state) return ippStsNullPtrErr;
  *state = nullptr;
  if (!mask) return ippStsNullPtrErr;
  if (roiWidth < 1 || maskSize.width < 1 || maskSize.height < 1) return ippStsSizeErr;
  if (anchor.x < 0 || anchor.x >= maskSize.width || anchor.y < 0 || anchor.y >= maskSize.height)
    return ippStsBadArgErr;
  if (kvPlatformTakeInjectedFailure()) return ippStsMemAllocErr;
  IppiMorphGrayState_8u* st = nullptr;
  const IppStatus s = fence([&] {
    std::unique_ptr<IppiMorphGrayState_8u> made(new IppiMorphGrayState_8u);
    made->roiWidth = roiWidth;
    made->mw = maskSize.width;
    made->mh = maskSize.height;
    made->ax = anchor.x;
    made->ay = anchor.y;
    for (int j = 0; j < maskSize.height; ++j)
      for (int i = 0; i < maskSize.width; ++i) {
        const Ipp32s v = mask[(size_t)j * maskSize.width + i];
        if (v <= -255) continue;
        made->taps.push_back({i, j, (Ipp16s)std::min<Ipp32s>(v, 255)});
      }
    made->rows.resize((size_t)maskSize.height * (size_t)(roiWidth + maskSize.width - 1));
    made->acc.resize((size_t)roiWidth);
    st = made.release();
  });
  if (s == ippStsNoErr) *state = st;
  return s == ippStsNotSupportedErr ? ippStsMemAllocErr : s;
}

IppStatus ippiMorphGrayFree_8u_C1R(IppiMorphGrayState_8u* state) {
  delete state;
  return ippStsNoErr;
}

IppStatus ippiGrayDilateBorder_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                      IppiBorderType border, IppiMorphGrayState_8u* state) {
  return grayMorph(src, srcStep, dst, dstStep, roi, border, state, true);
}

IppStatus ippiGrayErodeBorder_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                     IppiBorderType border, IppiMorphGrayState_8u* state) {
  return grayMorph(src, srcStep, dst, dstStep, roi, border, state, false);
}

// ---- range flood fill ----------------------------------------------------------

IppStatus ippiFloodFillGetSize(IppiSize roi, int* bufSize) {
  if (!bufSize) return ippStsNullPtrErr;
  if (IppStatus st = checkSize(roi)) return st;
  const int64_t bytes = ((int64_t)roi.width + 2) * ((int64_t)roi.height + 2);
  if (bytes > INT32_MAX) return ippStsSizeErr;
  *bufSize = (int)bytes;
  return ippStsNoErr;
}

IppStatus ippiFloodFill_Range8Con_8u_C1IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, IppiPoint seed,
                                          Ipp8u newVal, Ipp8u minDelta, Ipp8u maxDelta, IppiConnectedComp* region,
                                          Ipp8u* buffer) {
  if (IppStatus st = checkPtrs({srcDst, buffer}, roi)) return st;
  if (IppStatus st = checkImg(srcDst, srcDstStep, roi)) return st;
  if (seed.x < 0 || seed.y < 0 || seed.x >= roi.width || seed.y >= roi.height) return ippStsBadArgErr;
  const Ipp8u value = row(srcDst, srcDstStep, seed.y)[seed.x];
  cv::Rect box;
  int area = 0;
  const IppStatus st = fence([&] {
    cv::Mat image(roi.height, roi.width, CV_8UC1, srcDst, (size_t)srcDstStep);
    const int flags = 8 | cv::FLOODFILL_FIXED_RANGE | (1 << 8);
    if (newVal + (int)minDelta < value || newVal > value + (int)maxDelta) {
      // Filled pixels leave the range, so the image itself shows what was
      // visited.
      area = cv::floodFill(image, cv::Point(seed.x, seed.y), cv::Scalar(newVal), &box, cv::Scalar(minDelta),
                           cv::Scalar(maxDelta), flags);
    } else {
      // The buffer is the visited map, one pixel wider on every side.
      cv::Mat visited(roi.height + 2, roi.width + 2, CV_8UC1, buffer);
      visited.setTo(0);
      area = cv::floodFill(image, visited, cv::Point(seed.x, seed.y), cv::Scalar(newVal), &box, cv::Scalar(minDelta),
                           cv::Scalar(maxDelta), flags);
    }
  });
  if (st != ippStsNoErr) return st;
  if (region) {
    region->area = area;
    region->value[0] = value;
    region->value[1] = region->value[2] = 0;
    region->rect = {box.x, box.y, box.width, box.height};
  }
  return ippStsNoErr;
}
