// Guided 2x up-samplers of 8-bit and float maps, and the half-image
// transfers.

#include "kvmasklib/CUpsample2X.h"

#include <array>

#include "kvmasklib/CUpsample2XImpl.h"
#include "platform/ipp_lut.h"

namespace {

// Supplies what the shared template kvup2x::upsample needs for 8-bit and float maps: one Ops type
// per sample type, each with its weight table and the primitives of a single step. For each
// neighbour the template takes guide differences, sums them, turns the sum into a weight, adds
// weight times value to a numerator and adds the weight to a denominator. The public functions at
// the end only choose the Ops type or pass on to the half-image transfers. The two weight builders
// can also be called on their own.
struct Ops8u {
  using T = Ipp8u;
  using Table = std::array<Ipp8u, 256>;
  // With no guide the summed difference stays at the zero it was set to, so the four weights are
  // equal and the result is the plain mean.
  static constexpr int kMinGuides = 0;
  static constexpr bool kDirectSingleGuide = false;
  static constexpr bool kRounds = true;

  static Table makeTable(float sigma) {
    Table t;
    kvUpsampleWeightTable8u(sigma, t.data());
    return t;
  }
  static IppStatus absDiff(const T* a, int as, const T* b, int bs, T* d, int ds, IppiSize roi) {
    return ippiAbsDiff_8u_C1R(a, as, b, bs, d, ds, roi);
  }
  static IppStatus setZero(T* d, int ds, IppiSize roi) { return ippiSet_8u_C1R(0, d, ds, roi); }
  // The scale factor 0 keeps the sum unscaled and the primitive saturates, so 200 + 100 gives 255
  // instead of wrapping to 44, which would give a strong weight to a large difference.
  static IppStatus addSat(const T* s, int ss, T* d, int ds, IppiSize roi) {
    return ippiAdd_8u_C1IRSfs(s, ss, d, ds, roi, 0);
  }
  static IppStatus weight(const Table& t, const T* b, int bs, T* a, int as, IppiSize roi) {
    return ippiLUTPalette_8u_C1R(b, bs, a, as, roi, t.data(), 8);
  }
  static IppStatus addProduct(const T* a, int as, const T* v, int vs, Ipp32f* n, int ns, IppiSize roi) {
    return ippiAddProduct_8u32f_C1IR(a, as, v, vs, n, ns, roi);
  }
  // The weights are widened into the scratch image f first, because the running sum s is float.
  // The template later reuses f for the reciprocal of s, so f holds nothing between calls.
  static IppStatus accumulate(const T* a, int as, Ipp32f* f, int fs, Ipp32f* s, int ss, IppiSize roi) {
    ippiConvert_8u32f_C1R(a, as, f, fs, roi);
    return ippiAdd_32f_C1IR(f, fs, s, ss, roi);
  }
  static IppStatus toResult(const Ipp32f* n, int ns, T* d, int ds, IppiSize roi) {
    return ippiConvert_32f8u_C1R(n, ns, d, ds, roi, ippRndNear);
  }
};

// ℓ_k = (0.4k)^1.75 and e^(−ℓ_k), as single-precision constants.
constexpr float kNodeScale[kUpsampleWeightKnots - 1] = {0.0f,       0.20118935f, 0.67671758f, 1.3758376f,
                                                        2.2761977f, 3.3635857f,  4.6277475f,  6.0607524f,
                                                        7.6561856f, 9.4086943f,  11.313708f,  13.367253f};
constexpr float kNodeValue[kUpsampleWeightKnots - 1] = {1.0f,           0.81775755f,   0.50828266f,   0.25262791f,
                                                        0.10267387f,    0.034610935f,  0.0097767543f, 0.0023326448f,
                                                        0.00047310852f, 8.2007922e-5f, 1.2204468e-5f, 1.5655811e-6f};
// Ends the table far beyond the other nodes. Levels ascend only for a positive sigmaRange with 2 ·
// 13.367 · sigmaRange below 131072, that is up to about 4900.
constexpr float kLastNodeLevel = 131072.0f;
constexpr float kLastNodeValue = 1.7371918e-12f;

struct Ops32f {
  using T = Ipp32f;
  struct Table {
    float levels[kUpsampleWeightKnots];
    float values[kUpsampleWeightKnots];
  };
  static constexpr int kMinGuides = 1;
  static constexpr bool kDirectSingleGuide = true;
  // The template tests this with `if constexpr`, so the branch that calls toResult is dropped and
  // this type needs no such member; the float quotients go to the high map directly.
  static constexpr bool kRounds = false;

  static Table makeTable(float sigma) {
    Table t;
    kvUpsampleWeightNodes32f(sigma, t.levels, t.values);
    return t;
  }
  static IppStatus absDiff(const T* a, int as, const T* b, int bs, T* d, int ds, IppiSize roi) {
    return ippiAbsDiff_32f_C1R(a, as, b, bs, d, ds, roi);
  }
  static IppStatus setZero(T* d, int ds, IppiSize roi) { return ippiSet_32f_C1R(0.0f, d, ds, roi); }
  static IppStatus addSat(const T* s, int ss, T* d, int ds, IppiSize roi) {
    return ippiAdd_32f_C1IR(s, ss, d, ds, roi);
  }
  // Interpolates between the nodes instead of indexing, since float differences have no finite
  // table. The primitive takes the values before the levels.
  static IppStatus weight(const Table& t, const T* b, int bs, T* a, int as, IppiSize roi) {
    return ippiLUT_Linear_32f_C1R(b, bs, a, as, roi, t.values, t.levels, kUpsampleWeightKnots);
  }
  static IppStatus addProduct(const T* a, int as, const T* v, int vs, Ipp32f* n, int ns, IppiSize roi) {
    return ippiAddProduct_32f_C1IR(a, as, v, vs, n, ns, roi);
  }
  // The weights are float already, so the scratch image goes unused and its parameters stay
  // unnamed.
  static IppStatus accumulate(const T* a, int as, Ipp32f*, int, Ipp32f* s, int ss, IppiSize roi) {
    return ippiAdd_32f_C1IR(a, as, s, ss, roi);
  }
};

}  // namespace

void kvUpsampleWeightTable8u(float sigmaRange, unsigned char table[256]) {
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  // An exception must not leave an OpenMP region, so each iteration runs inside the relay.
  // Example: sigmaRange 10 and d = 20 give 255 · e^(−1) = 93.8, stored as 93.
  for (int d = 0; d < 256; ++d) relay.run([&] { table[d] = kvup2x::rangeWeight<unsigned char>(d, sigmaRange, 255.0); });
  relay.rethrow();
}

void kvUpsampleWeightNodes32f(float sigmaRange, float levels[kUpsampleWeightKnots],
                              float values[kUpsampleWeightKnots]) {
  // Only the levels depend on sigmaRange. With sigmaRange 10 the scale is 20 and node 1 lies at
  // 4.02 with value 0.8178, which is e^(−4.02/20).
  const float scale = 2.0f * sigmaRange;
  for (int k = 0; k < kUpsampleWeightKnots - 1; ++k) {
    levels[k] = scale * kNodeScale[k];
    values[k] = kNodeValue[k];
  }
  levels[kUpsampleWeightKnots - 1] = kLastNodeLevel;
  values[kUpsampleWeightKnots - 1] = kLastNodeValue;
}

int getHalfImage(const GIMG<unsigned char>* full, int offsetX, int offsetY, GIMG<unsigned char>* half) {
  return kvup2x::getHalf<unsigned char>(full, offsetX, offsetY, half);
}

int getHalfImage(const GIMG<float>* full, int offsetX, int offsetY, GIMG<float>* half) {
  return kvup2x::getHalf<float>(full, offsetX, offsetY, half);
}

int putHalfImage(const GIMG<unsigned char>* half, GIMG<unsigned char>* full, int offsetX, int offsetY) {
  if (!half || !full) return 1;
  // Example: a full width of 10, a half width of 5 and offset 0 start from n = 5; as 0 + 2 · 5 − 2
  // = 8 is not below 5, one is taken off and 4 columns move.
  kvup2x::scatterHalf<unsigned char>(half->data, half->pitch, full->data, full->pitch, offsetX, offsetY,
                                     kvup2x::transferCount(full->roiWidth, half->roiWidth, offsetX),
                                     kvup2x::transferCount(full->roiHeight, half->roiHeight, offsetY));
  return 1;
}

int CUpSampleKV2X(const GIMG<unsigned char>* const* lowMaps, GIMG<unsigned char>* const* highMaps, int mapCount,
                  const GIMG<unsigned char>* const* guideImages, int guideCount, float sigmaRange) {
  return kvup2x::upsample<Ops8u>(lowMaps, highMaps, mapCount, guideImages, guideCount, sigmaRange);
}

int CUpSampleKV2X(const GIMG<float>* const* lowMaps, GIMG<float>* const* highMaps, int mapCount,
                  const GIMG<float>* const* guideImages, int guideCount, float sigmaRange) {
  return kvup2x::upsample<Ops32f>(lowMaps, highMaps, mapCount, guideImages, guideCount, sigmaRange);
}
