/*
 * Runs power-of-two real 2-D transforms through OpenCV and does arithmetic on their spectra. The
 * forward transform turns a real plane into a packed spectrum of the same size, the packed
 * products work on that form directly, and the inverse leads back to pixels. Expansion and
 * magnitude rebuild the half that packing omits from the symmetry Y(H − u, W − v) = conj Y(u, v),
 * and repacking drops it again. Division, scaling and addition of full complex planes go through
 * the shared row mappers. A spec holds only the size and the inverse scaling, and the transforms
 * just read it.
 */
#include "platform/ipp_fft.h"

#include "platform/ipp_detail.h"

#include <opencv2/core.hpp>

#include <complex>
#include <new>

using namespace kvipp;

struct IppiFFTSpec_R_32f {
  int width, height;
  bool scaleInverse;
};

namespace {

typedef std::complex<double> Cd;

// A packed spectrum must be at least 2 × 2 with even sides.
IppStatus checkPackedSize(IppiSize roi) {
  // Even sides give W/2 and H/2 as frequencies of their own, which the last column and the last
  // row of the packed form hold; the index formulas below depend on that.
  if (roi.width < 2 || roi.height < 2 || (roi.width & 1) || (roi.height & 1)) return ippStsSizeErr;
  return ippStsNoErr;
}

// The forward (real → packed) or inverse (packed → real) transform.
IppStatus transform(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, const IppiFFTSpec_R_32f* spec,
                    bool inverse) {
  // The spec must be checked first, since the region comes from it.
  if (!src || !dst || !spec) return ippStsNullPtrErr;
  const IppiSize roi = {spec->width, spec->height};
  if (IppStatus st = firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)})) return st;
  int flags = 0;
  // DFT_SCALE divides by width · height. Without it a forward and inverse pair returns the image
  // multiplied by that count, 4096 for 64 × 64.
  if (inverse) flags = cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | (spec->scaleInverse ? cv::DFT_SCALE : 0);
  return fence([&] {
    // The header already has the size and type of the result, so cv::dft writes straight into the
    // caller's buffer.
    cv::Mat d = wrap(dst, dstStep, roi.width, roi.height);
    cv::dft(wrap(src, srcStep, roi.width, roi.height), d, flags);
  });
}

// Checks a source and a destination of a packed-spectrum operation.
template <typename S, typename D>
IppStatus checkPacked(const S* src, int srcStep, const D* dst, int dstStep, IppiSize roi) {
  if (IppStatus st = checkPtrs({src, dst}, roi)) return st;
  if (IppStatus st = checkPackedSize(roi)) return st;
  return firstError({checkImg(src, srcStep, roi), checkImg(dst, dstStep, roi)});
}

// Y(u, v) of a packed spectrum of H rows for the two frequencies kept in an
// edge column (v = 0 in column 0, v = W/2 in column W − 1), any u.
Cd edgeValue(const Ipp32f* base, int step, int H, int u, int col) {
  const auto raw = [&](int r) { return (double)row(base, step, r)[col]; };
  // Rows 0 and H/2 of an edge column are their own conjugate partners, so their values are real
  // and take one float each.
  if (u == 0) return Cd(raw(0), 0.0);
  if (u == H / 2) return Cd(raw(H - 1), 0.0);
  // The other values take two rows, real above imaginary: with H = 8, u = 3 reads rows 5 and 6.
  if (u < H / 2) return Cd(raw(2 * u - 1), raw(2 * u));
  // The lower half follows by symmetry: with H = 8, u = 6 is the conjugate of u = 2. H − u lies
  // below H/2 here, so the recursion goes one level deep.
  return std::conj(edgeValue(base, step, H, H - u, col));
}

// Taking doubles keeps the squares of large floats from overflowing before the root.
float magnitude(double re, double im) { return (float)std::sqrt(re * re + im * im); }

// Element-wise product of packed spectra, the second optionally conjugated.
IppStatus mulPacked(const Ipp32f* a, int aStep, const Ipp32f* b, int bStep, Ipp32f* dst, int dstStep, IppiSize roi,
                    bool conjB) {
  if (IppStatus st = checkPtrs({a, b, dst}, roi)) return st;
  if (IppStatus st = checkPackedSize(roi)) return st;
  if (IppStatus st = firstError({checkImg(a, aStep, roi), checkImg(b, bStep, roi), checkImg(dst, dstStep, roi)}))
    return st;
  return fence([&] {
    cv::Mat d = wrap(dst, dstStep, roi.width, roi.height);
    // mulSpectrums knows the packed layout and multiplies the real-only entries as reals; flag 0
    // treats the plane as one 2-D spectrum, not as separate rows.
    cv::mulSpectrums(wrap(a, aStep, roi.width, roi.height), wrap(b, bStep, roi.width, roi.height), d, 0, conjB);
  });
}

}  // namespace

IppStatus ippiFFTInitAlloc_R_32f(IppiFFTSpec_R_32f** spec, int orderX, int orderY, int flag,
                                 IppHintAlgorithm hint) {
  (void)hint;
  if (!spec) return ippStsNullPtrErr;
  *spec = nullptr;
  // Orders 6 to 11 mean sides of 64 to 2048. *spec is already null here, so a refusal from this
  // point on leaves no stale pointer.
  if (orderX < 6 || orderX > 11 || orderY < 6 || orderY > 11) return ippStsSizeErr;
  if (flag != IPP_FFT_DIV_INV_BY_N && flag != IPP_FFT_NODIV_BY_ANY) return ippStsBadArgErr;
  if (kvPlatformTakeInjectedFailure()) return ippStsMemAllocErr;
  IppiFFTSpec_R_32f* s = new (std::nothrow) IppiFFTSpec_R_32f;
  if (!s) return ippStsMemAllocErr;
  *s = {1 << orderX, 1 << orderY, flag == IPP_FFT_DIV_INV_BY_N};
  *spec = s;
  return ippStsNoErr;
}

IppStatus ippiFFTFree_R_32f(IppiFFTSpec_R_32f* spec) {
  delete spec;
  return ippStsNoErr;
}

IppStatus ippiFFTGetBufSize_R_32f(const IppiFFTSpec_R_32f* spec, int* size) {
  if (!spec || !size) return ippStsNullPtrErr;
  *size = 1;  // the transforms keep their own scratch
  return ippStsNoErr;
}

IppStatus ippiFFTFwd_RToPack_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep,
                                     const IppiFFTSpec_R_32f* spec, Ipp8u* buf) {
  (void)buf;
  return transform(src, srcStep, dst, dstStep, spec, false);
}

IppStatus ippiFFTInv_PackToR_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep,
                                     const IppiFFTSpec_R_32f* spec, Ipp8u* buf) {
  (void)buf;
  return transform(src, srcStep, dst, dstStep, spec, true);
}

IppStatus ippiMulPack_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                              int dstStep, IppiSize roi) {
  return mulPacked(src1, src1Step, src2, src2Step, dst, dstStep, roi, false);
}

IppStatus ippiMulPackConj_32f_C1R(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step,
                                  Ipp32f* dst, int dstStep, IppiSize roi) {
  return mulPacked(src1, src1Step, src2, src2Step, dst, dstStep, roi, true);
}

IppStatus ippiPackToCplxExtend_32f32fc_C1R(const Ipp32f* src, IppiSize roi, int srcStep, Ipp32fc* dst,
                                           int dstStep) {
  if (IppStatus st = checkPacked(src, srcStep, dst, dstStep, roi)) return st;
  const int W = roi.width, H = roi.height;
  forRows(roi, [&](int u) {
    Ipp32fc* d = row(dst, dstStep, u);
    const Ipp32f* direct = row(src, srcStep, u);
    // The modulo keeps row 0 as its own mirror instead of addressing row H. Since other rows of
    // src are read while dst rows are written, the two planes must not overlap.
    const Ipp32f* mirror = row(src, srcStep, (H - u) % H);
    const Cd y0 = edgeValue(src, srcStep, H, u, 0), yMid = edgeValue(src, srcStep, H, u, W - 1);
    d[0] = {(float)y0.real(), (float)y0.imag()};
    d[W / 2] = {(float)yMid.real(), (float)yMid.imag()};
    for (int v = 1; v < W / 2; ++v) {
      d[v] = {direct[2 * v - 1], direct[2 * v]};
      // Y(u, W − v) is the conjugate of Y(H − u, v): with W = 8 and v = 3, d[5] takes its parts
      // from mirror[5] and mirror[6], the latter negated.
      d[W - v] = {mirror[2 * v - 1], -mirror[2 * v]};
    }
  });
  return ippStsNoErr;
}

IppStatus ippiCplxExtendToPack_32fc32f_C1R(const Ipp32fc* src, int srcStep, IppiSize roi, Ipp32f* dst,
                                           int dstStep) {
  if (IppStatus st = checkPacked(src, srcStep, dst, dstStep, roi)) return st;
  const int W = roi.width, H = roi.height;
  // Only columns 0 to W/2 are read; the rest is taken to be their conjugate mirror and is not
  // checked.
  forRows(roi, [&](int r) {
    const Ipp32fc* s = row(src, srcStep, r);
    Ipp32f* d = row(dst, dstStep, r);
    for (int v = 1; v < W / 2; ++v) {
      d[2 * v - 1] = s[v].re;
      d[2 * v] = s[v].im;
    }
    // Row r of the two edge columns: Re Y(0, ·), Re/Im Y((r + 1)/2, ·) or Re Y(H/2, ·).
    const int col[2] = {0, W - 1}, freq[2] = {0, W / 2};
    for (int k = 0; k < 2; ++k) {
      float value;
      if (r == 0) value = row(src, srcStep, 0)[freq[k]].re;
      else if (r == H - 1) value = row(src, srcStep, H / 2)[freq[k]].re;
      else {
        // This undoes edgeValue: rows 5 and 6 both map to frequency 3, the odd row taking the real
        // part and the even row the imaginary part.
        const Ipp32fc y = row(src, srcStep, (r + 1) / 2)[freq[k]];
        value = (r & 1) ? y.re : y.im;
      }
      d[col[k]] = value;
    }
  });
  return ippStsNoErr;
}

IppStatus ippiMagnitudePack_32f_C1R(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  if (IppStatus st = checkPacked(src, srcStep, dst, dstStep, roi)) return st;
  const int W = roi.width, H = roi.height;
  forRows(roi, [&](int u) {
    Ipp32f* d = row(dst, dstStep, u);
    const Ipp32f* direct = row(src, srcStep, u);
    const Ipp32f* mirror = row(src, srcStep, (H - u) % H);
    d[0] = (float)std::abs(edgeValue(src, srcStep, H, u, 0));
    d[W / 2] = (float)std::abs(edgeValue(src, srcStep, H, u, W - 1));
    for (int v = 1; v < W / 2; ++v) {
      d[v] = magnitude(direct[2 * v - 1], direct[2 * v]);
      // Conjugation does not change a magnitude, so the mirrored half needs no sign flip.
      d[W - v] = magnitude(mirror[2 * v - 1], mirror[2 * v]);
    }
  });
  return ippStsNoErr;
}

IppStatus ippiDiv_32fc_C1R(const Ipp32fc* src1, int src1Step, const Ipp32fc* src2, int src2Step, Ipp32fc* dst,
                           int dstStep, IppiSize roi) {
  // The first source is the divisor: dst = src2 / src1.
  return mapBinary<1>(src1, src1Step, src2, src2Step, dst, dstStep, roi, [](Ipp32fc den, Ipp32fc num, int) {
    const double c = den.re, d = den.im, m = c * c + d * d;
    // Squares of floats do not underflow in double, so m is zero only when both parts of the
    // divisor are; the quotient is then defined as 0.
    if (m == 0.0) return Ipp32fc{0.f, 0.f};
    const double a = num.re, b = num.im;
    // Multiplies by the conjugate divisor: (4 + 2i) / (1 + i) has m = 2 and gives 3 − i.
    return Ipp32fc{(float)((a * c + b * d) / m), (float)((b * c - a * d) / m)};
  });
}

IppStatus ippiMulC_32fc_C1IR(Ipp32fc value, Ipp32fc* srcDst, int srcDstStep, IppiSize roi) {
  // z arrives by value, so both result parts use the old pixel although the plane is overwritten
  // in place.
  return mapUnary<1>(srcDst, srcDstStep, srcDst, srcDstStep, roi, [value](Ipp32fc z, int) {
    return Ipp32fc{z.re * value.re - z.im * value.im, z.re * value.im + z.im * value.re};
  });
}

IppStatus ippiAdd_32fc_C1IR(const Ipp32fc* src, int srcStep, Ipp32fc* srcDst, int srcDstStep, IppiSize roi) {
  return mapBinary<1>(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, roi,
                      [](Ipp32fc a, Ipp32fc b, int) { return Ipp32fc{b.re + a.re, b.im + a.im}; });
}
