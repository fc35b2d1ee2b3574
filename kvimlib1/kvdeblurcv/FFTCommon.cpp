/*
 * Holds the groundwork of the FFT classes: finding the transform order, laying a kernel out around
 * the origin, padding a picture so that it wraps, and owning the library's memory. The owners free
 * what they hold before allocating anew and throw 102 when no memory is given. The transform
 * functions pass the matrices' own row steps on, so regions of larger images work too.
 */
#include "kvdeblurcv/FFTCommon.h"

#include "platform/ipp_core.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

int kvFFTOrderOfWidth(int n) {
  for (int order = 6; order <= 11; ++order)
    if (n == (1 << order)) return order;
  return 0;
}

void kvPlaceKernel(const cv::Mat& kernel, cv::Mat& placed) {
  placed.setTo(0);
  const int n = placed.rows, kh = kernel.rows, kw = kernel.cols;
  for (int i = 0; i < kh; ++i) {
    const float* k = kernel.ptr<float>(i);
    // With 5 rows and n = 64, rows 0 to 4 land on 62, 63, 0, 1 and 2; adding n keeps the remainder
    // from going negative.
    float* dst = placed.ptr<float>((i - kh / 2 + n) % n);
    for (int j = 0; j < kw; ++j) dst[(j - kw / 2 + n) % n] = k[j];
  }
}

namespace {

// Where padded position len + j (j = 0 … gap − 1) reads its two
// reflections, and the weight of the second.
struct GapTap {
  int near, far;
  float t;
};

// For len 60 and n 64, position 60 reads 58 and 4 with weight about 0.10, and position 63 reads 55
// and 1 with weight about 0.90. The second index comes from x − n, the place the position holds as
// seen from the next period.
std::vector<GapTap> gapTaps(int len, int n) {
  const int gap = n - len;
  std::vector<GapTap> taps((size_t)gap);
  for (int j = 0; j < gap; ++j) {
    const int x = len + j;
    taps[(size_t)j] = {cv::borderInterpolate(x, len, cv::BORDER_REFLECT_101),
                       cv::borderInterpolate(x - n, len, cv::BORDER_REFLECT_101),
                       (float)(0.5 - 0.5 * std::cos(CV_PI * (j + 1) / (gap + 1)))};
  }
  return taps;
}

}  // namespace

void kvPadPictureToBlock(const cv::Mat& picture, cv::Mat& block, int n) {
  const int h = picture.rows, w = picture.cols;
  block.create(n, n, CV_32FC1);
  const std::vector<GapTap> across = gapTaps(w, n), down = gapTaps(h, n);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    const float* p = picture.ptr<float>(r);
    float* b = block.ptr<float>(r);
    std::copy(p, p + w, b);
    for (int j = 0; j < n - w; ++j) {
      const GapTap& g = across[(size_t)j];
      b[w + j] = (1.f - g.t) * p[g.near] + g.t * p[g.far];
    }
  }
#pragma omp parallel for schedule(static)
  // This needs the rows above finished over their whole width, since it also fills the corner.
  // near and far are below h, so no row written here is read here.
  for (int i = 0; i < n - h; ++i) {
    const GapTap& g = down[(size_t)i];
    const float* a = block.ptr<float>(g.near);
    const float* c = block.ptr<float>(g.far);
    float* b = block.ptr<float>(h + i);
    for (int x = 0; x < n; ++x) b[x] = (1.f - g.t) * a[x] + g.t * c[x];
  }
}

void KvFFTSpec::create(int order, IppHintAlgorithm hint) {
  ippiFFTFree_R_32f(spec_);
  // Cleared before the new attempt, so that a failure leaves no freed pointer for the destructor.
  spec_ = nullptr;
  if (ippiFFTInitAlloc_R_32f(&spec_, order, order, IPP_FFT_DIV_INV_BY_N, hint) != ippStsNoErr) throw 102;
}

template <typename T>
void KvIppImage<T>::alloc(int w, int h) {
  ippiFree(p_);
  p_ = nullptr;
  if constexpr (sizeof(T) == sizeof(Ipp32fc))
    p_ = ippiMalloc_32fc_C1(w, h, &step_);
  else
    p_ = ippiMalloc_32f_C1(w, h, &step_);
  if (!p_) throw 102;
  w_ = w, h_ = h;
}

// alloc is defined in this source only, so each sample type used elsewhere needs its instantiation
// here.
template class KvIppImage<Ipp32f>;
template class KvIppImage<Ipp32fc>;

template <typename T>
void KvIppVector<T>::alloc(int len) {
  ippsFree(p_);
  if constexpr (std::is_same<T, Ipp8u>::value)
    p_ = ippsMalloc_8u(len);
  else if constexpr (std::is_same<T, Ipp32s>::value)
    p_ = ippsMalloc_32s(len);
  else
    p_ = ippsMalloc_32f(len);
  if (!p_) throw 102;
}

template class KvIppVector<Ipp8u>;
template class KvIppVector<Ipp32s>;
template class KvIppVector<Ipp32f>;

void kvFFTForward(const KvFFTSpec& spec, const cv::Mat& src, Ipp32f* dst, int dstStep, Ipp8u* buf) {
  ippiFFTFwd_RToPack_32f_C1R(src.ptr<float>(), (int)src.step, dst, dstStep, spec.get(), buf);
}

int kvFFTInverse(const KvFFTSpec& spec, const Ipp32f* src, int srcStep, cv::Mat& dst, Ipp8u* buf) {
  return ippiFFTInv_PackToR_32f_C1R(src, srcStep, dst.ptr<float>(), (int)dst.step, spec.get(), buf);
}
