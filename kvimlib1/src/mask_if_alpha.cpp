// Mask alpha from a constraint map: a soft matte solved at full, half or
// reduced size within the memory budget, smoothed, stretched and carried
// back to full size by guided up-sampling; fixed input values stay fixed.

#include "src/mask_if_alpha.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <opencv2/core.hpp>

#include "kvimlibMask.h"
#include "kvmasklib/CBLF8u.h"
#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CUpsample2X.h"
#include "kvutils/KvOwned.h"
#include "kvutils/OmpRelay.h"
#include "kvutils/kvbaseBorder.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_core.h"
#include "platform/ipp_resize.h"

namespace {

using Plane = GIMG<unsigned char>;

// The first weight goes to the guided up-sampler, the second to the solver's refinement.
constexpr float kUpsampleWeight = 10.0f;
constexpr float kRefineWeight = 3.0f;
// The bilateral smoothing of the solved alpha.
constexpr int kSmoothBorder = 1;
constexpr float kSmoothRange = 10.0f, kSmoothSpatial = 0.825f, kSmoothCentre = 1e-6f;

}  // namespace

// s is the linear factor by which the size should shrink, hence the square root of estimated cost
// over budget. For 4000 × 3000 at cost 0 and a budget of 16000, it is sqrt(1.44e8 / 1.6e7) = 3,
// giving a reduced solve at 1333 × 1000. A negative or NaN cost counts as 0.
MaskAlphaPlan maskAlphaPlan(int width, int height, float cost, int budgetPixels) {
  const float w = cost > 0.0f ? cost : 0.0f;
  const double A = (double)width * height, B = 1000.0 * budgetPixels;
  const double s = std::sqrt(((double)(1920.0f * w) + 12.0 * A) / B);
  // A small s is not enough for full size: 2000 × 1000 has 2,000,000 pixels, over the 1.5e6 limit,
  // and is solved at half size even with a generous budget.
  if (s <= 1.0 && A < 1.5e6 && w < 400000.0f) return {MaskAlphaPlan::kFull, width, height, s};
  if (s <= 2.0) return {MaskAlphaPlan::kHalf, width / 2, height / 2, s};
  return {MaskAlphaPlan::kReduced, (int)(width / s), (int)(height / s), s};
}

// Maps loOut … hiOut onto 0 … 255 in fixed point with 6 fractional bits, where 16320 is 255 · 64.
// For 5 and 245, r is 240 and f is 68, so 245 becomes 240 · 68 / 64 = 255. Values outside the
// range saturate. The factor must fit a byte, which limits the gain to 255 / 64, just under 4, for
// ranges of 64 or less. A range of 255 or more needs no stretch.
void stretchMaskAlphaOutput(Plane* map, int hiOut, int loOut) {
  int64_t r = (int64_t)hiOut - loOut;
  if (r <= 0) r = 1;
  if (r >= 255) return;
  const IppiSize size{map->roiWidth, map->roiHeight};
  const Ipp8u f = (Ipp8u)std::min<int64_t>(16320 / r, 255);
  ippiSubC_8u_C1IRSfs((Ipp8u)loOut, map->data, map->pitch, size, 0);
  ippiMulC_8u_C1IRSfs(f, map->data, map->pitch, size, 6);
}

// The map holds the constraints on entry and the alpha on return, so a caller that still needs the
// constraints must copy them first, as solve does. Failures leave as integer exceptions, which
// kvMaskAlpha turns into return codes.
int solveMaskAlphaLevel(Plane* const planes[3], Plane* map, int, int hi, int lo, int hiOut, int loOut) {
  const int W = planes[0]->roiWidth, H = planes[0]->roiHeight;
  if (W < 1 || H < 1) throw 2;
  const unsigned char* p[3] = {planes[0]->data, planes[1]->data, planes[2]->data};
  const int pitch = planes[0]->pitch;
  {
    MattParamsHold m;
    m.params.highThreshold = (uint8_t)hi;
    m.params.lowThreshold = (uint8_t)lo;
    m.params.refineWeight = kRefineWeight;
    const int rc = cfMattSolveRefine(&m.params, p, pitch, W, H, map->data, map->pitch);
    progressKick();
    if (rc != 0) throw rc;  // a refused solve is no result
  }
  unsigned char* maps[1] = {map->data};
  CBLFRGB(W, H, maps, map->pitch, 1, p, pitch, 3, kSmoothBorder, kSmoothRange, kSmoothSpatial, kSmoothCentre);
  progressKick();
  // The stretch comes after the smoothing, so it acts on the filtered values and the filter cannot
  // soften the ends again.
  stretchMaskAlphaOutput(map, hiOut, loOut);
  return 1;
}

// The guided up-sampler doubles a size, so a source that is not half the target is first resized
// to half with a cubic filter. For a 4001 × 3000 target and a 1333 × 1000 source the intermediate
// is 2000 × 1500. Sizes are compared for the first map alone, so the maps of one call should share
// theirs. A result of 0 means failure.
int upsampleGuidedToSize(const Plane* const* sources, Plane* const* targets, int mapCount, const Plane* const* guides,
                         int guideCount, float weight) {
  if (mapCount < 1 || mapCount > 4 || !sources || !targets || !sources[0] || !targets[0])
    return CUpSampleKV2X(sources, targets, mapCount, guides, guideCount, weight);
  const int tw = targets[0]->roiWidth, th = targets[0]->roiHeight;
  const int sw = sources[0]->roiWidth, sh = sources[0]->roiHeight;
  // Integer halves are compared, so an odd target such as 4001 still matches a source of 2000.
  if (tw / 2 == sw && th / 2 == sh) return CUpSampleKV2X(sources, targets, mapCount, guides, guideCount, weight);
  const int hw = tw / 2, hh = th / 2;
  KvOwned<Plane> mids[4];
  const Plane* halves[4] = {};
  for (int i = 0; i < mapCount; ++i) {
    const Plane* s = sources[i];
    if (!s || s->roiWidth < 1 || s->roiHeight < 1 || hw < 1 || hh < 1) return 0;
    mids[i].reset(new Plane(hw, hh));
    const IppiRect srcRect{0, 0, s->roiWidth, s->roiHeight}, dstRect{0, 0, hw, hh};
    int bytes = 0;
    ippiResizeGetBufSize(srcRect, dstRect, 1, IPPI_INTER_CUBIC, &bytes);
    // At least one byte is requested, so a null pointer here means that memory ran out and not
    // that no work buffer was needed.
    std::unique_ptr<Ipp8u, void (*)(void*)> buffer(ippsMalloc_8u(std::max(bytes, 1)), ippsFree);
    if (!buffer) throw 102;
    if (ippiResizeSqrPixel_8u_C1R(s->data, {s->roiWidth, s->roiHeight}, s->pitch, srcRect, mids[i]->data,
                                  mids[i]->pitch, dstRect, (double)hw / s->roiWidth, (double)hh / s->roiHeight, 0, 0,
                                  IPPI_INTER_CUBIC, buffer.get()) != ippStsNoErr)
      return 0;
    halves[i] = mids[i].get();
  }
  return CUpSampleKV2X(halves, targets, mapCount, guides, guideCount, weight);
}

namespace {

// The solve below full size: the planes and the map reduced, the level
// solved, the alpha carried back into the map and its frame replicated.
void solveReduced(Plane* const full[3], Plane* map, const MaskAlphaPlan& plan, int hi, int lo, int hiOut, int loOut) {
  const bool half = plan.level == MaskAlphaPlan::kHalf;
  Plane s0(plan.width, plan.height), s1(plan.width, plan.height), s2(plan.width, plan.height);
  Plane sm(plan.width, plan.height);
  Plane* const small[3] = {&s0, &s1, &s2};
  // An exception must not leave an OpenMP region. The relay carries it out of the threads, and
  // rethrow has to run before the reduced planes are used.
  KvOmpRelay relay;
#pragma omp parallel for schedule(static) num_threads(3)
  for (int k = 0; k < 3; ++k)
    relay.run([&] {
      if (half)
        CDnsampleKV2X(full[k], small[k], true);
      else
        CDnsampleKV2XCombined(full[k], small[k], true);
    });
  relay.rethrow();
  if (half)
    CDnsampleKV2X(map, &sm, false);
  else
    CDnsampleKV2XCombined(map, &sm, false);
  progressKick();
  solveMaskAlphaLevel(small, &sm, 0, hi, lo, hiOut, loOut);

  const Plane* lows[1] = {&sm};
  Plane* highs[1] = {map};
  // The guides are the full-size colours, so edges lost in the reduction can shape the alpha again
  // at full size.
  const Plane* guides[3] = {full[0], full[1], full[2]};
  const int rc = half ? CUpSampleKV2X(lows, highs, 1, guides, 3, kUpsampleWeight)
                      : upsampleGuidedToSize(lows, highs, 1, guides, 3, kUpsampleWeight);
  // The thrown text is not an integer, so kvMaskAlpha reports it as −1000.
  if (rc == 0) throw "kvMaskAlpha - the up-sampler refused the sizes";
  if (half)
    kvReplicateBorder8u(map, 1, 1, 3, 3);
  else
    kvReplicateBorder8u(map, 2, 2, 9, 9);
}

int solve(MaskAlphaBuffers* b, float cost, int hi, int lo, int hiOut, int loOut) {
  const int w = b->width, h = b->height;
  progressInit(b->progress, b->userData, 130, 10);
  Plane p0(w, h, const_cast<unsigned char*>(b->planes[0]), b->planePitch);
  Plane p1(w, h, const_cast<unsigned char*>(b->planes[1]), b->planePitch);
  Plane p2(w, h, const_cast<unsigned char*>(b->planes[2]), b->planePitch);
  Plane map(w, h, b->map, b->mapPitch);
  Plane* const planes[3] = {&p0, &p1, &p2};
  // The map is overwritten by the solve. This copy serves twice: to give the caller the
  // constraints back on failure, and to tell fixed 0 and 255 from computed ones at the end.
  Plane input(w, h);
  for (int y = 0; y < h; ++y) std::copy(map.roiRow(y), map.roiRow(y) + w, input.roiRow(y));

  try {
    const MaskAlphaPlan plan = maskAlphaPlan(w, h, cost, kvMaxPixelsForMemory());
    if (plan.level == MaskAlphaPlan::kFull)
      solveMaskAlphaLevel(planes, &map, 0, hi, lo, hiOut, loOut);
    else
      solveReduced(planes, &map, plan, hi, lo, hiOut, loOut);
  } catch (...) {
    // The caller's constraints come back before the failure is reported.
    for (int y = 0; y < h; ++y) std::copy(input.roiRow(y), input.roiRow(y) + w, map.roiRow(y));
    throw;
  }

  // Only fixed input keeps 0 and 255.
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    unsigned char* m = map.roiRow(y);
    const unsigned char* old = input.roiRow(y);
    for (int x = 0; x < w; ++x) {
      // A pixel that came in as 128 and was solved to 255 is stored as 254, and one solved to 0 as
      // 1, so a later reader can still recognise the hard values.
      if (m[x] == 0 && old[x] != 0)
        m[x] = 1;
      else if (m[x] == 255 && old[x] != 255)
        m[x] = 254;
    }
  }
  return 1;
}

}  // namespace

// Checks the buffers, then turns exceptions into codes so that none crosses the exported boundary.
// A pitch smaller than the width is refused, which also excludes negative pitches. Success gives
// 1.
KV_EXPORT int kvMaskAlpha(MaskAlphaBuffers* buffers, int, float cost, int hi, int lo, int hiOut, int loOut) {
  if (!buffers || !buffers->planes || !buffers->planes[0] || !buffers->planes[1] || !buffers->planes[2] ||
      !buffers->map || buffers->width < 1 || buffers->height < 1 || buffers->planePitch < buffers->width ||
      buffers->mapPitch < buffers->width)
    return -1000;
  const KvProgressRegistryScope progressScope;  // the solve reports to the buffers' callback
  try {
    return solve(buffers, cost, hi, lo, hiOut, loOut);
  } catch (int e) {
    // An integer failure keeps its number: 2 for an empty level becomes −998, and 102 for memory
    // becomes −898, the same code that the two handlers below give for a failed allocation.
    return e - 1000;
  } catch (const std::bad_alloc&) {
    return 102 - 1000;  // a failed allocation, as the image buffers report it
  } catch (const cv::Exception& e) {
    return e.code == cv::Error::StsNoMem ? 102 - 1000 : -1000;
  } catch (...) {
    return -1000;
  }
}
