/*
 * Converts float planes to 8-bit work images, filters those by shape and size, and writes the
 * result back over the planes. The size filters rest on an area opening, and dark structures are
 * reached by running the same opening on the inverted image. Simplify and Edge handle three planes
 * in parallel, with work images private to the plane, while secondPass builds one signed layer
 * from a single plane. Work images take their size from the full width and height, whereas the
 * float planes are read and written within their region.
 */
#include "kvenhlib/SimplifyFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "kvenhlib/AreaOpening.h"
#include "kvenhlib/LocalContrast.h"
#include "kvutils/OmpRelay.h"
#include "kvutils/kvbaseBorder.h"
#include "kvutils/kvbaseGauss.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_morph.h"
#include "platform/ipp_stats.h"

namespace {

using Byte = GIMG<unsigned char>;

// 1.0 scales to 255.5 and saturates at 255, which comes back as about 0.998.
constexpr float kToBytes = 255.5f;  // Simplify and secondPass
constexpr float kFromBytes = (float)(1.0 / 255.5);

template <typename T>
IppiSize fullSize(const GIMG<T>& img) {
  return {img.width, img.height};
}

// The float plane's region of interest as far as the work image reaches.
IppiSize planeSize(const GIMG<float>* plane, const Byte& work) {
  return {std::min(plane->roiWidth, work.width), std::min(plane->roiHeight, work.height)};
}

// plane × scale, rounded into the work image.
void planeToBytes(GIMG<float>* plane, Byte& work, float scale) {
  // The plane itself is scaled as a side effect and holds byte-range values until bytesToPlane or
  // another write replaces them. The conversion saturates, so negative samples become 0 and those
  // above 255 become 255.
  const IppiSize sz = planeSize(plane, work);
  plane->status = ippiMulC_32f_C1IR(scale, plane->data, plane->pitch, sz);
  work.status = ippiConvert_32f8u_C1R(plane->data, plane->pitch, work.data, work.pitch, sz, ippRndNear);
}

void bytesToPlane(const Byte& work, GIMG<float>* plane, float scale) {
  const IppiSize sz = planeSize(plane, work);
  plane->status = ippiConvert_8u32f_C1R(work.data, work.pitch, plane->data, plane->pitch, sz);
  plane->status = ippiMulC_32f_C1IR(scale, plane->data, plane->pitch, sz);
}

// The size comes from the destination, so the source must be at least as large.
void copyBytes(const Byte& from, Byte& to) {
  to.status = ippiCopy_8u_C1R(from.data, from.pitch, to.data, to.pitch, fullSize(to));
}

// to = 255 − from.
void invert(const Byte& from, Byte& to) {
  // to is filled before from is read, so the two must be different images.
  to.status = ippiSet_8u_C1R(255, to.data, to.pitch, fullSize(to));
  to.status = ippiSub_8u_C1IRSfs(from.data, from.pitch, to.data, to.pitch, fullSize(to), 0);
}

// Area opening with a truncated threshold; a failure becomes 109.
void areaOpen(Byte& img, double threshold) {
  AreaOpening ao;
  ao.area = threshold;
  if (ao.apply(&img) != 0) throw 109;
}

// The minimum is moved to 0 for the opening and back after it; thresholds
// of 1 or less open nothing.
void minShiftedOpening(Byte& img, double threshold) {
  if (threshold <= 1.0) return;
  Ipp8u m = 0;
  img.status = ippiMin_8u_C1R(img.data, img.pitch, fullSize(img), &m);
  // No pixel lies below the minimum, so this subtraction cannot clip.
  img.status = ippiSubC_8u_C1IRSfs(m, img.data, img.pitch, fullSize(img), 0);
  areaOpen(img, threshold);
  img.status = ippiAddC_8u_C1IRSfs(m, img.data, img.pitch, fullSize(img), 0);
}

// One opening-closing pass: bright structures below the area, then dark
// ones through the inverted image in work.
void openClose(Byte& a, Byte& work, double threshold) {
  // A dark spot becomes a bright one in the inverted image, so opening that and inverting back
  // fills it. The previous contents of work are lost.
  minShiftedOpening(a, threshold);
  invert(a, work);
  minShiftedOpening(work, threshold);
  invert(work, a);
}

// 3×3 dilation or erosion of the interior, then the one-pixel frame
// replicated from its nearest inner pixels.
void stepWithFrame(Byte& img, bool dilate) {
  // The 3×3 filter reads one pixel beyond its region, so it starts one row and one column in. The
  // image must be at least 3 pixels wide and high for an inner region to exist; a 5×5 image has a
  // 3×3 one.
  const IppiSize inner{img.width - 2, img.height - 2};
  Ipp8u* origin = img.data + img.pitch + 1;
  img.status = dilate ? ippiDilate3x3_8u_C1IR(origin, img.pitch, inner) : ippiErode3x3_8u_C1IR(origin, img.pitch, inner);
  kvReplicateBorderBuf8u(img.data, img.pitch, img.width, img.height, 1, 1, 1, 1);
}

// a = the nearer of e and d per pixel (ties to e); x, y, z are scratch.
void toggleInto(Byte& a, const Byte& e, const Byte& d, Byte& x, Byte& y, Byte& z) {
  // On inner pixels e ≥ a ≥ d, so neither difference clips; on the replicated frame that order can
  // fail, and a negative difference becomes 0. With a = 100, e = 130, d = 90 the distances are 30
  // and 10, the mask is set and the pixel becomes 90. With e = 110 they tie, the mask stays 0 and
  // e's 110 is kept.
  const IppiSize sz = fullSize(a);
  copyBytes(e, x);
  x.status = ippiSub_8u_C1IRSfs(a.data, a.pitch, x.data, x.pitch, sz, 0);  // e − a
  copyBytes(a, y);
  y.status = ippiSub_8u_C1IRSfs(d.data, d.pitch, y.data, y.pitch, sz, 0);  // a − d
  z.status = ippiCompare_8u_C1R(x.data, x.pitch, y.data, y.pitch, z.data, z.pitch, sz, ippCmpGreater);
  copyBytes(e, a);
  a.status = ippiCopy_8u_C1MR(d.data, d.pitch, a.data, a.pitch, sz, z.data, z.pitch);
}

void simplifyPlane(SimplifyFilter& filter, GIMG<float>* plane, int width, int height, float radius, int area) {
  Byte a(width, height), b(width, height);
  planeToBytes(plane, a, kToBytes);
  if (radius > 0.01f) filter.toggleMapping(&a, radius);
  // The first pass uses the smallest area and the last the full one: area 100 with factor 2 and
  // three passes gives 25, 50, 100.
  float s = (float)(area / std::pow(filter.scaleFactor, filter.passCount - 1));
  for (int i = 0; i < filter.passCount && s > 1.0f; ++i) {
    // Adding 0.49 before truncating rounds to the nearest integer with halves going down, so 12.5
    // becomes 12.
    openClose(a, b, std::trunc((double)s + 0.49));
    s *= (float)filter.scaleFactor;
  }
  bytesToPlane(a, plane, kFromBytes);
}

// A byte band image shaped by the soft threshold: (r − trunc(128c)) × k / 16.
void shapeBand(Byte& r, float c) {
  // The gain is in sixteenths and rises as the cut deepens, to win back most of the range lost. c
  // = 0.5 subtracts 64 and gives k = 31, so a band value of 128 becomes 124 and one of 60 becomes
  // 0. The limit of 255 keeps k within the 8-bit constant; c must not exceed 1, or the divisor
  // could reach zero or turn negative.
  const int k = (int)std::min(16.0 / (1.0001 - (double)c), 255.0);
  r.status = ippiSubC_8u_C1IRSfs((Ipp8u)(int)(128.0f * c), r.data, r.pitch, fullSize(r), 0);
  r.status = ippiMulC_8u_C1IRSfs((Ipp8u)k, r.data, r.pitch, fullSize(r), 4);
}

// Frees a primitives buffer or structuring element when it goes out of scope.
struct IppsFree {
  void operator()(void* p) const { ippsFree(p); }
};
struct MorphFree {
  void operator()(IppiMorphGrayState_8u* p) const { ippiMorphGrayFree_8u_C1R(p); }
};

// gainBase is 2^shift, the scale that the Sobel mask adds. A vertical step of 100 gives 400 with
// the 3×3 mask, and a shift by 2 brings it back to 100, so thresholds can be stated in byte units.
struct EdgeSetup {
  IppiMaskSize mask;
  float gainBase;  // S
  int shift;       // K
  bool canny;
};

void edgePlane(GIMG<float>* plane, int width, int height, const EdgeSetup& es, float preArea, float strength,
               int threshold, float postArea, float spread) {
  Byte a(width, height), b(width, height);
  const IppiSize sz = fullSize(a);
  planeToBytes(plane, a, 255.0f);
  if (preArea > 1.0f) openClose(a, b, std::trunc((double)preArea));

  GIMG<short> gx(width, height), gy(width, height);
  int bytes = 0, size = 0;
  // One buffer serves the filters in turn, so it takes the largest of their sizes.
  ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(sz, es.mask, &size);
  bytes = std::max(bytes, size);
  ippiFilterSobelHorizGetBufferSize_8u16s_C1R(sz, es.mask, &size);
  bytes = std::max(bytes, size);
  if (es.canny) {
    ippiCannyGetSize(sz, &size);
    bytes = std::max(bytes, size);
  }
  // Sizes that would overflow once the 100 spare bytes are added are treated as a failed
  // allocation.
  std::unique_ptr<Ipp8u, IppsFree> buffer(bytes > INT32_MAX - 100 ? nullptr : ippsMalloc_8u(bytes + 100));
  if (!buffer) throw 108;
  gx.status = ippiFilterSobelNegVertBorder_8u16s_C1R(a.data, a.pitch, gx.data, gx.pitch, sz, es.mask, ippBorderRepl,
                                                      0, buffer.get());
  gy.status = ippiFilterSobelHorizBorder_8u16s_C1R(a.data, a.pitch, gy.data, gy.pitch, sz, es.mask, ippBorderRepl, 0,
                                                    buffer.get());
  if (es.canny) {
    // The threshold is lifted to raw gradient scale: 9 with a 3×3 mask gives limits of 40 and 80.
    const float low = (float)(((double)threshold + 1.0) * es.gainBase);
    b.status = ippiCanny_16s8u_C1R(gx.data, gx.pitch, gy.data, gy.pitch, b.data, b.pitch, sz, low, 2.0f * low,
                                   buffer.get());
    // Canny needs the signed gradients to find the edge direction, so the absolute values are
    // taken after it.
    gx.status = ippiAbs_16s_C1IR(gx.data, gx.pitch, sz);
    gy.status = ippiAbs_16s_C1IR(gy.data, gy.pitch, sz);
    gy.status = ippiAdd_16s_C1IRSfs(gx.data, gx.pitch, gy.data, gy.pitch, sz, 0);
    // strength becomes a factor in 1/32 steps: 1.5 gives 48. The extra 5 bits of shift divide the
    // 32 out again together with the mask's scale.
    const int v = (int)std::min(255.0f, 32.0f * strength);
    gy.status = ippiMulC_16s_C1IRSfs((Ipp16s)v, gy.data, gy.pitch, sz, es.shift + 5);
    a.status = ippiConvert_16s8u_C1R(gy.data, gy.pitch, a.data, a.pitch, sz);
    a.status = ippiMul_8u_C1IRSfs(b.data, b.pitch, a.data, a.pitch, sz, 8);  // magnitude on edge pixels only
  } else {
    gx.status = ippiAbs_16s_C1IR(gx.data, gx.pitch, sz);
    gy.status = ippiAbs_16s_C1IR(gy.data, gy.pitch, sz);
    gy.status = ippiAdd_16s_C1IRSfs(gx.data, gx.pitch, gy.data, gy.pitch, sz, es.shift);
    a.status = ippiConvert_16s8u_C1R(gy.data, gy.pitch, a.data, a.pitch, sz);
    Ipp8u lo = 0, mx = 0;
    a.status = ippiMinMax_8u_C1R(a.data, a.pitch, sz, &lo, &mx);
    // Stretch [threshold, max] to about [0, 255 × strength]. The threshold
    // is an 8-bit constant: limited to 0..255 rather than wrapped.
    const int thr = std::min(std::max(threshold, 0), 255);
    // A maximum of 200 with threshold 50 gives f = 1.333 and, at strength 1, a gain of 42, so the
    // brightest pixel becomes 150 × 42 / 32 ≈ 197. When the maximum does not exceed the threshold,
    // f is 0 and the map turns black.
    const double f = mx > threshold ? mx / (1e-7 + mx - (double)threshold) : 0.0;
    a.status = ippiSubC_8u_C1IRSfs((Ipp8u)thr, a.data, a.pitch, sz, 0);
    const int gain = (int)std::min(255.0, 32.0 * (double)strength * f);
    a.status = ippiMulC_8u_C1IRSfs((Ipp8u)gain, a.data, a.pitch, sz, 5);
    // The thresholded gradient already reaches 0: no minimum shift.
    if (postArea > 1.0f) {
      const double n = std::trunc((double)postArea);
      if (n > 1.0) areaOpen(a, n);
    }
  }
  buffer.reset();

  if (spread > 0.33f) {
    // spread 2 gives radius 3 and a 7×7 kernel; the radius is at least 1. The upper limit keeps 2r
    // + 1 within an int.
    const double rr = std::max(1.0, std::trunc(1.5 * (double)spread + 0.49));
    const int r = (int)std::min(rr, (double)(INT32_MAX / 2 - 1));
    const int m = 2 * r + 1;
    std::unique_ptr<int, IppsFree> kernel(creatGaussianMorph_32s(spread, m, 255));  // throws 108
    IppiMorphGrayState_8u* raw = nullptr;
    if (ippiMorphGrayInitAlloc_8u_C1R(width, kernel.get(), {m, m}, {r, r}, &raw) != ippStsNoErr) throw 108;
    std::unique_ptr<IppiMorphGrayState_8u, MorphFree> state(raw);
    // The dilation goes from a into b, and the result is copied back because the final conversion
    // reads a.
    b.status = ippiGrayDilateBorder_8u_C1R(a.data, a.pitch, b.data, b.pitch, sz, ippBorderRepl, state.get());
    copyBytes(b, a);
  }
  bytesToPlane(a, plane, (float)(1.0 / 255.0));
}

}  // namespace

int SimplifyFilter::Simplify(GIMG<float>* planes[3], float radius, int area) {
  // The first plane's size is used for the work images of the other two, so the planes must agree.
  // The threads share this filter but only read its fields.
  const int width = planes[0]->width, height = planes[0]->height;
  KvOmpRelay relay;
#pragma omp parallel for schedule(static, 1)
  for (int i = 0; i < 3; ++i) relay.run([&] { simplifyPlane(*this, planes[i], width, height, radius, area); });
  // An exception must not leave an OpenMP loop body, so the relay holds it until the loop has
  // ended.
  relay.rethrow();
  return 0;
}

int SimplifyFilter::toggleMapping(GIMG<unsigned char>* image, float radius) {
  if (radius < 0.01f) return 1;
  const float whole = std::trunc(radius);
  // The fraction comes from the unlimited radius: 40.5 gives 32 whole steps and still a half step.
  const float f = radius - whole;  // from the unlimited count
  const int n = (int)std::min(whole, 32.0f);
  if (n < 1 && f <= 0.06f) return 1;

  Byte& a = *image;
  const int w = a.width, h = a.height;
  Byte e(w, h), d(w, h), x(w, h), y(w, h), z(w, h);
  copyBytes(a, e);
  copyBytes(a, d);
  for (int k = 0; k < n; ++k) stepWithFrame(e, true);
  for (int k = 0; k < n; ++k) stepWithFrame(d, false);
  // With n = 0 both e and d equal the image, so this leaves it unchanged and a radius such as 0.5
  // acts through the fraction alone.
  toggleInto(a, e, d, x, y, z);

  // t keeps the whole-step result while e and d advance one step further and a is toggled again.
  // The two are then mixed by the fraction: radius 2.5 gives alpha 127, so t weighs 128/255 and
  // the extra step 127/255.
  if (f > 0.06f) {
    Byte t(w, h);
    copyBytes(a, t);
    stepWithFrame(e, true);
    stepWithFrame(d, false);
    toggleInto(a, e, d, x, y, z);
    const int alpha = (int)(255.0f * f);
    z.status = ippiAlphaCompC_8u_C1R(t.data, t.pitch, (Ipp8u)(255 - alpha), a.data, a.pitch, (Ipp8u)alpha, z.data,
                                     z.pitch, fullSize(z), ippAlphaPlus);
    copyBytes(z, a);
  }
  return 1;
}

int SimplifyFilter::secondPass(GIMG<float>* lum, int smallArea, float threshold, int largeArea, float gain,
                               float gamma) {
  const IppiSize lsz{lum->roiWidth, lum->roiHeight};
  // Capping at 1 keeps the divisor in shapeBand positive.
  const float c = std::min(threshold, 1.0f);
  if (smallArea >= largeArea) {
    lum->status = ippiSet_32f_C1R(0.0f, lum->data, lum->pitch, lsz);
    return 0;
  }
  const int w = lum->width, h = lum->height;
  Byte p(w, h), q(w, h), r(w, h);
  planeToBytes(lum, p, kToBytes);
  // q keeps the untouched bytes for the dark band, since p is consumed by the bright one.
  copyBytes(p, q);
  const double small = std::trunc((double)smallArea + 0.49), large = std::trunc((double)largeArea + 0.49);
  const bool shape = c > 0.01f;

  // Bright band: structures that survive the small opening but not the large.
  if (smallArea > 0) minShiftedOpening(p, small);
  // r holds the image after the small opening and p goes on to the large one, so r − p is what
  // lies between. With areas 10 and 100, an isolated bright blob of 50 pixels stays in r, vanishes
  // from p and so appears in the band.
  copyBytes(p, r);
  minShiftedOpening(p, large);
  r.status = ippiSub_8u_C1IRSfs(p.data, p.pitch, r.data, r.pitch, fullSize(r), 0);
  if (shape) shapeBand(r, c);
  // The offset and the copy belong to every run: without them P would still
  // hold the large opening instead of the band when the threshold is small.
  r.status = ippiAddC_8u_C1IRSfs(128, r.data, r.pitch, fullSize(r), 0);
  // p now holds 128 + bright band. The offset leaves room for the dark band to be subtracted in
  // unsigned bytes; bright values above 127 saturate at 255.
  copyBytes(r, p);

  // Dark band, through the inverted image.
  invert(q, r);
  // r and q both start as the inverted image, so without a small opening r is already the right
  // minuend.
  copyBytes(r, q);
  if (smallArea > 0) {
    minShiftedOpening(q, small);
    copyBytes(q, r);
  }
  minShiftedOpening(q, large);
  r.status = ippiSub_8u_C1IRSfs(q.data, q.pitch, r.data, r.pitch, fullSize(r), 0);
  if (shape) shapeBand(r, c);

  // (bright − dark) × gain in float units.
  p.status = ippiSub_8u_C1IRSfs(r.data, r.pitch, p.data, p.pitch, fullSize(p), 0);
  const IppiSize sz = planeSize(lum, p);
  lum->status = ippiConvert_8u32f_C1R(p.data, p.pitch, lum->data, lum->pitch, sz);
  // Removing the 128 makes the layer signed: bright 40 and dark 0 arrive as 168 and become 40,
  // while a dark value of 128 or more over no bright one ends at −128.
  lum->status = ippiSubC_32f_C1IR(128.0f, lum->data, lum->pitch, sz);
  lum->status = ippiMulC_32f_C1IR(gain / 255.5f, lum->data, lum->pitch, sz);

  // Signed gamma on the magnitudes up to min(max |L|, 1).
  if (std::fabs(gamma - 1.0f) > 0.0001f) {
    // The curve is applied to magnitudes, and signs are restored through a mask.
    GIMG<float> t(sz.width, sz.height);
    Byte neg(sz.width, sz.height);
    t.status = ippiAbs_32f_C1R(lum->data, lum->pitch, t.data, t.pitch, sz);
    Ipp32f mx = 0;
    t.status = ippiMax_32f_C1R(t.data, t.pitch, sz, &mx);
    kvApplyPowerKnots(t, std::min(mx, 1.0f), gamma);  // a negative gamma is taken as 0
    // The mask must be taken before the next copy overwrites the signs in lum. Shaped magnitudes
    // are then written everywhere, and their negatives just where the mask is set.
    neg.status = ippiCompareC_32f_C1R(lum->data, lum->pitch, 0.0f, neg.data, neg.pitch, sz, ippCmpLess);
    lum->status = ippiCopy_32f_C1R(t.data, t.pitch, lum->data, lum->pitch, sz);
    t.status = ippiMulC_32f_C1IR(-1.0f, t.data, t.pitch, sz);
    lum->status = ippiCopy_32f_C1MR(t.data, t.pitch, lum->data, lum->pitch, sz, neg.data, neg.pitch);
  }
  return 0;
}

int SimplifyFilter::Edge(GIMG<float>* planes[3], int kind, float preArea, float strength, int edgeThreshold,
                         float postArea, float spread) {
  if (strength < 0.001f) return 0;
  const bool small = kind == 1 || kind == 3;
  // Kind 3, for instance, selects the 3×3 mask with scale 4, shift 2 and Canny; kind 0 takes the
  // 5×5 mask with scale 32, shift 5 and plain gradients.
  const EdgeSetup es{small ? ippMskSize3x3 : ippMskSize5x5, small ? 4.0f : 32.0f, small ? 2 : 5, kind > 1};
  const int width = planes[0]->width, height = planes[0]->height;
  KvOmpRelay relay;
#pragma omp parallel for schedule(static, 1)
  for (int i = 0; i < 3; ++i)
    relay.run([&] { edgePlane(planes[i], width, height, es, preArea, strength, edgeThreshold, postArea, spread); });
  relay.rethrow();
  return 0;
}
