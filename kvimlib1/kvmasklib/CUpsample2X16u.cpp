// Guided 2x up-sampler of 16-bit maps: the 8-bit algorithm with a weight
// table of 65,537 entries and the 16-bit primitives.

#include "kvmasklib/CUpsample2X.h"
#include "kvmasklib/CUpsample2XImpl.h"
#include "platform/ipp_lut.h"

namespace {

// Binds the 16-bit primitives and a heap-held weight table to the shared up-sampling template, and
// builds that table. At least one guide is required, and a single guide writes its difference
// straight into the sum image. Table building runs in parallel and finishes with two fixed entries
// that must be set after the loop.
struct Ops16u {
  using T = Ipp16u;
  using Table = std::vector<Ipp16u>;
  static constexpr int kMinGuides = 1;
  static constexpr bool kDirectSingleGuide = true;
  static constexpr bool kRounds = true;

  static Table makeTable(float sigma) { return kvUpsampleWeightTable16u(sigma); }
  static IppStatus absDiff(const T* a, int as, const T* b, int bs, T* d, int ds, IppiSize roi) {
    return ippiAbsDiff_16u_C1R(a, as, b, bs, d, ds, roi);
  }
  static IppStatus setZero(T* d, int ds, IppiSize roi) { return ippiSet_16u_C1R(0, d, ds, roi); }
  // Saturates at 65535, so a sum over several guides stays a valid table index instead of wrapping
  // to a small difference.
  static IppStatus addSat(const T* s, int ss, T* d, int ds, IppiSize roi) {
    return ippiAdd_16u_C1IRSfs(s, ss, d, ds, roi, 0);
  }
  static IppStatus weight(const Table& t, const T* b, int bs, T* a, int as, IppiSize roi) {
    return ippiLUTPalette_16u_C1R(b, bs, a, as, roi, t.data(), 16);
  }
  static IppStatus addProduct(const T* a, int as, const T* v, int vs, Ipp32f* n, int ns, IppiSize roi) {
    return ippiAddProduct_16u32f_C1IR(a, as, v, vs, n, ns, roi);
  }
  static IppStatus accumulate(const T* a, int as, Ipp32f* f, int fs, Ipp32f* s, int ss, IppiSize roi) {
    ippiConvert_16u32f_C1R(a, as, f, fs, roi);
    return ippiAdd_32f_C1IR(f, fs, s, ss, roi);
  }
  static IppStatus toResult(const Ipp32f* n, int ns, T* d, int ds, IppiSize roi) {
    return ippiConvert_32f16u_C1R(n, ns, d, ds, roi, ippRndNear);
  }
};

}  // namespace

std::vector<unsigned short> kvUpsampleWeightTable16u(float sigmaRange) {
  std::vector<unsigned short> table(65537);
  unsigned short* t = table.data();
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  // The loop stops before index 65536, which the assignments below fill.
  for (int d = 0; d < 65536; ++d)
    relay.run([&] { t[d] = kvup2x::rangeWeight<unsigned short>(d, sigmaRange, 65535.0); });
  relay.rethrow();
  // Overrides the computed value, so a difference that reached the cap gets the least weight
  // whatever the scale. With sigmaRange 65535 the formula alone would leave about 39749 here.
  table[65535] = 1;
  table[65536] = 1;
  return table;
}

int getHalfImage(const GIMG<unsigned short>* full, int offsetX, int offsetY, GIMG<unsigned short>* half) {
  return kvup2x::getHalf<unsigned short>(full, offsetX, offsetY, half);
}

int CUpSampleKV2X(const GIMG<unsigned short>* const* lowMaps, GIMG<unsigned short>* const* highMaps, int mapCount,
                  const GIMG<unsigned short>* const* guideImages, int guideCount, float sigmaRange) {
  return kvup2x::upsample<Ops16u>(lowMaps, highMaps, mapCount, guideImages, guideCount, sigmaRange);
}
