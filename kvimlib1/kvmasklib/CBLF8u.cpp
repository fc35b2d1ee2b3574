// Guided 8-bit bilateral filter over whole-region primitives, in row bands.

#include "kvmasklib/CBLF8u.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kvutils/IMG.h"
#include "kvutils/KvOwned.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_lut.h"

namespace {

// Interior rows per band: every band runs all offsets over its own rows, so
// each pixel sums its neighbours in the same order whatever the threads.
constexpr int kBandRows = 32;

// Pitches count bytes, so the row step is taken on char* and x is added in elements afterwards;
// widening y first keeps the product from overflowing an int.
template <typename T>
inline T* rowAt(T* base, int pitch, int y, int x = 0) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + (intptr_t)y * pitch) + x;
}
inline const unsigned char* rowAt(const unsigned char* base, int pitch, int y, int x = 0) {
  return base + (intptr_t)y * pitch + x;
}

}  // namespace

void kvBilateralRangeTable8u(float sigmaRange, unsigned char table[256]) {
  // An exception must not leave an OpenMP region, so loop bodies run through the relay and rethrow
  // follows the region.
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 256; ++i)
    relay.run([&] {
      const double q = i / (double)sigmaRange;
      const double v = 255.0 * std::exp(-3.0 * q * q);
      // i = sigmaRange gives 255·e^-3, about 12.7, stored as 12. A sigmaRange of 0 makes q NaN at
      // i = 0; both comparisons then fail and the entry is 0.
      table[i] = v >= 255.0 ? 255 : (v > 0.0 ? (unsigned char)v : 0);
    });
  relay.rethrow();
}

unsigned char kvBilateralSpatialWeight(int dx, int dy, float sigmaSpatial) {
  // 128 stands for a weight of 1, matching the shift by 7 bits in CBLFRGB. With sigmaSpatial 1 the
  // offset (1, 0) gives 77.
  const float v = 128.0f * std::exp(-(float)(dx * dx + dy * dy) / (2.0f * sigmaSpatial * sigmaSpatial));
  return v >= 128.0f ? 128 : (v > 0.0f ? (unsigned char)v : 0);
}

int CBLFRGB(int width, int height, unsigned char* const* mapPlanes, int mapStride, int mapCount,
            const unsigned char* const* guidePlanes, int guideStride, int guideCount, int radius, float sigmaRange,
            float sigmaSpatial, float centreWeight) {
  const int r = radius;
  if (r < 1 || r > 3) return 0;
  const int iw = width - 2 * r, ih = height - 2 * r;
  if (iw < 2 || ih < 2) return 0;
  // The negated test refuses NaN too. A centre weight above 0 keeps the weight sum positive, which
  // the division at the end needs.
  if (mapCount > 4 || !(centreWeight > 0.0f)) return 0;
  const int guides = std::max(guideCount, 1);
  if (!mapPlanes || !guidePlanes || mapStride < width || guideStride < width) return 0;
  for (int k = 0; k < mapCount; ++k)
    if (!mapPlanes[k]) return 0;
  for (int c = 0; c < guides; ++c)
    if (!guidePlanes[c]) return 0;
  if (mapCount <= 0) return 1;

  unsigned char range[256];
  kvBilateralRangeTable8u(sigmaRange, range);
  unsigned char spatial[7][7];
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) spatial[dy + r][dx + r] = kvBilateralSpatialWeight(dx, dy, sigmaSpatial);

  // Weight sum A, one accumulator per map, scratch B: the interior, in float.
  const float centre = 255.0f * centreWeight;
  const IppiSize interior{iw, ih};
  KvOwned<GIMG<float>> A(new GIMG<float>(iw, ih)), B(new GIMG<float>(iw, ih));
  KvOwned<GIMG<float>> acc[4];
  A->status = ippiSet_32f_C1R(centre, A->data, A->pitch, interior);
  for (int k = 0; k < mapCount; ++k) {
    acc[k].reset(new GIMG<float>(iw, ih));
    ippiConvert_8u32f_C1R(rowAt(mapPlanes[k], mapStride, r, r), mapStride, acc[k]->data, acc[k]->pitch, interior);
    acc[k]->status = ippiMulC_32f_C1IR(centre, acc[k]->data, acc[k]->pitch, interior);
  }

  // Rounds up: 70 interior rows make three bands, the last with 6 rows.
  const int bands = (ih + kBandRows - 1) / kBandRows;
  KvOmpRelay relay;
#pragma omp parallel
  {
    // This thread's difference image D and channel scratch E, one band high.
    KvOwned<GIMG<unsigned char>> D, E;
    relay.run([&] {
      D.reset(new GIMG<unsigned char>(iw, kBandRows));
      E.reset(new GIMG<unsigned char>(iw, kBandRows));
    });
#pragma omp for schedule(static)
    for (int b = 0; b < bands; ++b)
      relay.run([&] {
        const int y0 = b * kBandRows;
        const IppiSize band{iw, std::min(kBandRows, ih - y0)};
        // Bands cover separate rows of A, B and the accumulators, so threads add to them without
        // locks; D and E are overwritten for each offset used and must be private to a thread.
        float* a = rowAt(A->data, A->pitch, y0);
        float* scratch = rowAt(B->data, B->pitch, y0);
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const unsigned char s = spatial[dy + r][dx + r];
            if ((dx == 0 && dy == 0) || s == 0) continue;  // a zero weight adds nothing
            // D = min(255, Σ_c |G_c(p + d) − G_c(p)|), then the weight.
            for (int c = 0; c < guides; ++c) {
              const unsigned char* centreRow = rowAt(guidePlanes[c], guideStride, r + y0, r);
              const unsigned char* nbRow = rowAt(guidePlanes[c], guideStride, r + y0 + dy, r + dx);
              GIMG<unsigned char>& dst = c == 0 ? *D : *E;
              dst.status = ippiAbsDiff_8u_C1R(nbRow, guideStride, centreRow, guideStride, dst.data, dst.pitch, band);
              // The sum saturates at 255, so 200 + 100 stays a valid index into the range table.
              if (c > 0) D->status = ippiAdd_8u_C1IRSfs(E->data, E->pitch, D->data, D->pitch, band, 0);
            }
            D->status = ippiLUTPalette_8u_C1R(D->data, D->pitch, D->data, D->pitch, band, range, 8);
            // The scale factor 7 divides by 128: a range weight of 200 with s = 77 becomes 15400 /
            // 128, rounded to 120.
            D->status = ippiMulC_8u_C1IRSfs(s, D->data, D->pitch, band, 7);
            // Shared images take no status here: their bands are written by
            // several threads.
            for (int k = 0; k < mapCount; ++k)
              ippiAddProduct_8u32f_C1IR(D->data, D->pitch, rowAt(mapPlanes[k], mapStride, r + y0 + dy, r + dx),
                                        mapStride, rowAt(acc[k]->data, acc[k]->pitch, y0), acc[k]->pitch, band);
            // The same rounded weights go into A as into the map sums, which makes the final
            // quotient a true weighted mean.
            ippiConvert_8u32f_C1R(D->data, D->pitch, scratch, B->pitch, band);
            ippiAdd_32f_C1IR(scratch, B->pitch, a, A->pitch, band);
          }
      });
    // Released through the relay, so that an exception raised here cannot leave the parallel
    // region.
    relay.run([&] {
      D.reset();
      E.reset();
    });
  }
  relay.rethrow();

  // Normalise after every band has read the unfiltered maps.
  ippiSet_32f_C1R(1.0f, B->data, B->pitch, interior);
  // B becomes 1 / A, one division shared by the maps. For centre 255, M = 100 and a single
  // neighbour of 200 with weight 120, the result is (25500 + 24000) / 375 = 132.
  B->status = ippiDiv_32f_C1IR(A->data, A->pitch, B->data, B->pitch, interior);
  for (int k = 0; k < mapCount; ++k) {
    acc[k]->status = ippiMul_32f_C1IR(B->data, B->pitch, acc[k]->data, acc[k]->pitch, interior);
    ippiConvert_32f8u_C1R(acc[k]->data, acc[k]->pitch, rowAt(mapPlanes[k], mapStride, r, r), mapStride, interior,
                          ippRndNear);
  }
  return 1;
}
