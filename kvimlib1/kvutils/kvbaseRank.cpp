/*
 * Applies rank filters to 16-bit and float planes: medians over a cross or square window, and a
 * toggle between local extremes. The public routines turn away null or disabled input, settle the
 * usable size and window, then run IPP primitives through temporary images. medianInterior does
 * the filtering for both kvMedianCross16s and the float median, which reaches it through a 16-bit
 * copy. A window only ever covers pixels inside the plane, so its radius decides both the smallest
 * plane accepted and the frame that needs separate handling.
 */
#include "kvutils/kvbaseRank.h"

#include <algorithm>
#include <type_traits>

#include <omp.h>

#include "kvutils/OmpRelay.h"
#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_morph.h"

namespace {

// The pitch counts bytes, so the row offset is added to a byte pointer and only x is scaled by the
// sample size. For shorts with pitch 64, (1, 2) lies 2 × 64 + 2 = 130 bytes in.
template <typename T>
T* at(T* p, int pitch, int x, int y) {
  using Byte = typename std::conditional<std::is_const<T>::value, const char, char>::type;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(p) + (intptr_t)y * pitch) + x;
}

// Width and height a filter may use from the data pointer: the full image,
// or the region of interest when the origin was moved (only that part then
// lies inside the buffer).
template <typename T>
IppiSize extentOf(const GIMG<T>* image) {
  if (image->data != image->base) return {image->roiWidth, image->roiHeight};
  return {image->width, image->height};
}

struct Window {
  int radius;
  bool cross;
};

// Codes 1 and 2 serve directly as the cross radius; 3, 4 and 5 are square radii, so code 4 gives 2
// × 4 + 1 = 9 pixels a side and code 9 is held at 11. Callers filter out codes below 1, which
// would give no usable radius.
Window windowOf(int code) {
  if (code <= 2) return {code, true};
  return {std::min(code, 5), false};
}

// Median of the interior of src (frame of the window's radius excluded) into
// the same interior of dst.
void medianInterior(const short* src, int srcPitch, short* dst, int dstPitch, IppiSize size, Window win) {
  const int m = win.radius;
  const IppiSize inner{size.width - 2 * m, size.height - 2 * m};
  const short* s = at(src, srcPitch, m, m);
  short* d = at(dst, dstPitch, m, m);
  if (win.cross) {
    ippiFilterMedianCross_16s_C1R(s, srcPitch, d, dstPitch, inner, m == 1 ? ippMskSize3x3 : ippMskSize5x5);
  } else {
    // The anchor {m, m} is the centre of the k × k mask, so the output is not shifted against the
    // input.
    const int k = 2 * m + 1;
    ippiFilterMedian_16s_C1R(s, srcPitch, d, dstPitch, inner, IppiSize{k, k}, IppiPoint{m, m});
  }
}

// At exactly 2m + 1 the interior is a single pixel; anything smaller would give medianInterior an
// empty or negative size.
bool fitsWindow(IppiSize size, int m) { return size.width >= 2 * m + 1 && size.height >= 2 * m + 1; }

// One plane of medianFilter: quantise, median with the frame copied from
// the quantised plane, back to float.
void medianPlane(GIMG<float>* plane, int code, IppiSize size, float scale, float mid) {
  if (!plane || !plane->data || code < 1) return;
  const Window win = windowOf(code);
  // Leaving before the first write keeps a plane that is too small exactly as it was, without the
  // loss of quantisation.
  if (!fitsWindow(size, win.radius)) return;
  GIMG<short> a(size.width, size.height), b(size.width, size.height);
  float* p = plane->data;
  const int pp = plane->pitch;
  // The plane itself is the scratch buffer for the shift and scaling. With maxValue 1 and minValue
  // 0, 0.75 becomes 0.25 × 65435 = 16358.75 and is stored as 16359.
  ippiAddC_32f_C1IR(-mid, p, pp, size);
  ippiMulC_32f_C1IR(scale, p, pp, size);
  ippiConvert_32f16s_C1R(p, pp, a.data, a.pitch, size, ippRndNear);
  medianInterior(a.data, a.pitch, b.data, b.pitch, size, win);
  // medianInterior leaves the frame of b unwritten, and the next conversion reads all of b, so the
  // frame must be filled in between.
  kvCopyBorder16s(&a, &b, win.radius, win.radius);
  ippiConvert_16s32f_C1R(b.data, b.pitch, p, pp, size);
  ippiMulC_32f_C1IR(1.0f / scale, p, pp, size);
  ippiAddC_32f_C1IR(mid, p, pp, size);
}

// n 3 × 3 passes of a rank primitive over the interior, replicating the
// one-pixel frame after each.
template <typename Pass>
void repeatRank(GIMG<float>& img, IppiSize size, int n, Pass pass) {
  const IppiSize inner{size.width - 2, size.height - 2};
  for (int i = 0; i < n; ++i) {
    pass(at(img.data, img.pitch, 1, 1), img.pitch, inner);
    kvReplicateBorderBuf32(img.data, img.pitch, size.width, size.height, 1, 1, 1, 1);
  }
}

}  // namespace

int kvMedianCross16s(GIMG<short>* plane, int code) {
  // A call that ends here also leaves the region of interest as it was; only the path below resets
  // it.
  if (code < 1 || !plane || !plane->data) return 1;
  const IppiSize size{plane->roiWidth, plane->roiHeight};
  const Window win = windowOf(std::min(code, 2));
  if (fitsWindow(size, win.radius)) {
    GIMG<short> tmp(size.width, size.height);
    const int m = win.radius;
    medianInterior(plane->data, plane->pitch, tmp.data, tmp.pitch, size, win);
    // Just the interior goes back: the frame of tmp was never written, and the plane must keep its
    // own.
    ippiCopy_16s_C1R(at(tmp.data, tmp.pitch, m, m), tmp.pitch, at(plane->data, plane->pitch, m, m), plane->pitch,
                     IppiSize{size.width - 2 * m, size.height - 2 * m});
  }
  plane->resetROI();
  return 1;
}

int kvRepeatMedian16s(GIMG<short>* image, int n) {
  if (n < 1 || !image || !image->data) return 1;
  const IppiSize size{image->roiWidth, image->roiHeight};
  if (size.width < 1 || size.height < 1) return 1;
  GIMG<short> work(size.width + 2, size.height + 2);
  for (int i = 0; i < n; ++i) {
    // The work copy is rebuilt on every pass because the previous one wrote its result to the
    // image; its extra ring gives edge pixels a full 3 × 3 neighbourhood.
    ippiCopyReplicateBorder_16s_C1R(image->data, image->pitch, size, work.data, work.pitch,
                                    IppiSize{size.width + 2, size.height + 2}, 1, 1);
    ippiFilterMedianCross_16s_C1R(at(work.data, work.pitch, 1, 1), work.pitch, image->data, image->pitch, size,
                                  ippMskSize3x3);
  }
  return 1;
}

int medianFilter(GIMG<float>** planes, int count, float maxValue, float minValue, const int* codes) {
  if (!planes || !codes || count < 1 || !planes[0]) return 1;
  const float scale = 65435.0f / (maxValue - minValue);
  const float mid = (maxValue + minValue) * 0.5f;
  const IppiSize size = extentOf(planes[0]);
  // No more threads than planes, so that a single plane leaves the
  // primitives free to use their own threads.
  const int team = std::max(1, std::min(count, omp_get_max_threads()));
  // An exception must not leave an OpenMP region, and medianPlane creates images that can throw.
  // The body therefore runs through the relay, and rethrow is called once the loop has ended.
  KvOmpRelay relay;
#pragma omp parallel for schedule(static) num_threads(team)
  for (int i = 0; i < count; ++i) relay.run([&] { medianPlane(planes[i], codes[i], size, scale, mid); });
  relay.rethrow();
  return 1;
}

int kvToggleFilter32f(GIMG<float>* plane, int iterations) {
  const int n = std::min(iterations, 32);
  if (n < 1 || !plane || !plane->data) return 1;
  const IppiSize size = extentOf(plane);
  if (!fitsWindow(size, 1)) return 1;
  const int W = size.width, H = size.height;
  GIMG<float> hi(W, H), lo(W, H), up(W, H), down(W, H);
  GIMG<unsigned char> nearerLow(W, H);
  float* p = plane->data;
  const int pp = plane->pitch;

  // Both extremes start from the unfiltered plane, so p stays untouched until the differences and
  // the mask have been computed.
  ippiCopy_32f_C1R(p, pp, hi.data, hi.pitch, size);
  repeatRank(hi, size, n, ippiDilate3x3_32f_C1IR);
  ippiCopy_32f_C1R(p, pp, lo.data, lo.pitch, size);
  repeatRank(lo, size, n, ippiErode3x3_32f_C1IR);

  // This primitive subtracts its first image from its second, hence the operand order. With
  // minimum 10 and maximum 20, a 14 has distances 6 and 4 and becomes 10; a 15 ties at 5 and
  // becomes 20.
  ippiSub_32f_C1R(p, pp, hi.data, hi.pitch, up.data, up.pitch, size);      // max − v
  ippiSub_32f_C1R(lo.data, lo.pitch, p, pp, down.data, down.pitch, size);  // v − min
  ippiCompare_32f_C1R(up.data, up.pitch, down.data, down.pitch, nearerLow.data, nearerLow.pitch, size,
                      ippCmpGreater);
  // The maximum is laid down everywhere first, then the minimum replaces it where the mask is set;
  // the reverse order would lose the minima.
  ippiCopy_32f_C1R(hi.data, hi.pitch, p, pp, size);
  ippiCopy_32f_C1MR(lo.data, lo.pitch, p, pp, size, nearerLow.data, nearerLow.pitch);
  return 1;
}
