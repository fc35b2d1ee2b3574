// The linear alpha model, the bilateral smoothing of mattes and the pyramid
// path of the region solve.

#include "src/maskv3_KDTree_Pyramid.h"

#include <Eigen/Dense>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/ipp_bilateral.h"
#include "platform/ipp_core.h"
#include "platform/ipp_random.h"
#include "platform/ipp_resize.h"
#include "platform/kv_isa.h"
#include "src/mask_common.h"
#include "src/mask_if.h"
#include "kvmasklib/CFMatt.h"
#include "kvmasklib/KDTree_Veilcut.h"
#include "kvutils/OmpRelay.h"
#include "kvutils/kvlibutils.h"

const float centreWeightTable[13 * 13] = {
    0, 0, 0,      0,      0,      0,      0,      0,      0,      0,      0,      0, 0,  //
    0, 0, 0.001f, 0.003f, 0.005f, 0.009f, 0.01f,  0.009f, 0.005f, 0.003f, 0.001f, 0, 0,  //
    0, 0, 0.0108f, 0.0292f, 0.0592f, 0.0904f, 0.1041f, 0.0904f, 0.0592f, 0.0292f, 0.0108f, 0, 0,  //
    0, 0, 0.0292f, 0.0785f, 0.1592f, 0.2432f, 0.2802f, 0.2432f, 0.1592f, 0.0785f, 0.0292f, 0, 0,  //
    0, 0, 0.0592f, 0.1592f, 0.3227f, 0.4932f, 0.5681f, 0.4932f, 0.3227f, 0.1592f, 0.0592f, 0, 0,  //
    0, 0, 0.0904f, 0.2432f, 0.4932f, 0.7537f, 0.8682f, 0.7537f, 0.4932f, 0.2432f, 0.0904f, 0, 0,  //
    0, 0, 0.1041f, 0.2802f, 0.5681f, 0.8682f, 1.0f,    0.8682f, 0.5681f, 0.2802f, 0.1041f, 0, 0,  //
    0, 0, 0.0904f, 0.2432f, 0.4932f, 0.7537f, 0.8682f, 0.7537f, 0.4932f, 0.2432f, 0.0904f, 0, 0,  //
    0, 0, 0.0592f, 0.1592f, 0.3227f, 0.4932f, 0.5681f, 0.4932f, 0.3227f, 0.1592f, 0.0592f, 0, 0,  //
    0, 0, 0.0292f, 0.0785f, 0.1592f, 0.2432f, 0.2802f, 0.2432f, 0.1592f, 0.0785f, 0.0292f, 0, 0,  //
    0, 0, 0.0108f, 0.0292f, 0.0592f, 0.0904f, 0.1041f, 0.0904f, 0.0592f, 0.0292f, 0.0108f, 0, 0,  //
    0, 0, 0.001f, 0.003f, 0.005f, 0.009f, 0.01f,  0.009f, 0.005f, 0.003f, 0.001f, 0, 0,  //
    0, 0, 0,      0,      0,      0,      0,      0,      0,      0,      0,      0, 0};

namespace {

constexpr float kSqrtEps = 0.00031623f;  // √1e-7: ridge weight of a1 … a3
constexpr float kBWeight = 0.0016f;      // ridge weight of b
constexpr float kDitherSigma = 0.00025f;

// First index of the 3-pixel window of index i on a side of n pixels: the
// window is shifted inwards at the edges, and starts at 0 on a side under 3.
inline int windowStart(int i, int n) {
  if (n < 3 || i == 0) return 0;
  return i == n - 1 ? n - 3 : i - 1;
}

struct IppBuffer {
  Ipp8u* p = nullptr;
  explicit IppBuffer(int bytes) {
    p = ippsMalloc_8u(std::max(bytes, 1));
    if (!p) throw std::bad_alloc();
  }
  ~IppBuffer() { ippsFree(p); }
  IppBuffer(const IppBuffer&) = delete;
  IppBuffer& operator=(const IppBuffer&) = delete;
};

// Bytes / 255 as single-precision values.
struct UnitTable {
  float v[256];
  UnitTable() {
    for (int i = 0; i < 256; ++i) v[i] = (float)i / 255.0f;
  }
};
const UnitTable kUnit;

// The coefficient maps a1, a2, a3, b of the reduced level (rows in parallel;
// each pixel solves a fixed-size 13 × 4 system on the stack).
void fitCoefficients(const cv::Mat& alphaF, const cv::Mat& imageF, cv::Mat coef[4]) {
  const int ws = alphaF.cols, hs = alphaF.rows;
  const int nx = std::min(3, ws), ny = std::min(3, hs);
  for (int k = 0; k < 4; ++k) coef[k].create(hs, ws, CV_32FC1);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < hs; ++y) {
    const int y0 = windowStart(y, hs);
    float* out[4];
    for (int k = 0; k < 4; ++k) out[k] = coef[k].ptr<float>(y);
    for (int x = 0; x < ws; ++x) {
      const int x0 = windowStart(x, ws);
      Eigen::Matrix<float, 13, 4> A = Eigen::Matrix<float, 13, 4>::Zero();
      Eigen::Matrix<float, 13, 1> rhs = Eigen::Matrix<float, 13, 1>::Zero();
      int r = 0;
      for (int dy = 0; dy < ny; ++dy) {
        const float* px = imageF.ptr<float>(y0 + dy) + (size_t)x0 * 4;
        const float* a = alphaF.ptr<float>(y0 + dy) + x0;
        for (int dx = 0; dx < nx; ++dx, ++r) {
          A(r, 0) = px[4 * dx];
          A(r, 1) = px[4 * dx + 1];
          A(r, 2) = px[4 * dx + 2];
          A(r, 3) = 1.0f;
          rhs(r) = a[dx];
        }
      }
      A(9, 0) = A(10, 1) = A(11, 2) = kSqrtEps;
      A(12, 3) = kBWeight;
      const Eigen::HouseholderQR<Eigen::Matrix<float, 13, 4>> qr(A);
      const Eigen::Matrix<float, 4, 1> c = qr.solve(rhs);
      for (int k = 0; k < 4; ++k) out[k][x] = c(k);
    }
  }
}

constexpr int kModelBand = 64;

// The bilinear enlargement of a reduced map to w × h as the primitives'
// resize computes it (OpenCV's affine warp with the inverse map): source
// positions on a grid of 1/1024 of a pixel, rounded to 1/32, the four
// neighbours (clamped to the map) weighed by the products of
// (1 − f, f) along each axis and added in the order top left, top right,
// bottom left, bottom right, in single precision.
struct Enlargement {
  struct Tap {
    int first, second, weight;  // neighbour indices, fraction in 32ths
  };
  std::vector<Tap> columns, rows;
  // The columns' neighbours once more, field by field, and with
  // `byColumn` each row fraction's four weights column by column
  // (columnWeights[(4 · row fraction + j) · w + x]), for eight columns at a
  // time.
  std::vector<int> first, second;
  std::vector<float> columnWeights;
  float weights[32][32][4];

  Enlargement(int ws, int hs, int w, int h, bool byColumn = false) : columns(w), rows(h), first(w), second(w) {
    constexpr int kBits = 10, kScale = 1 << kBits, kFraction = 5, kRound = kScale / 32 / 2;
    const double mx = 1.0 / ((double)w / ws), yf = (double)h / hs, my = 1.0 / yf;
    for (int x = 0; x < w; ++x) {
      const int X = (kRound + cvRound(mx * x * kScale)) >> (kBits - kFraction);
      columns[x] = {std::min(X >> kFraction, ws - 1), std::min((X >> kFraction) + 1, ws - 1), X & 31};
      first[x] = columns[x].first;
      second[x] = columns[x].second;
    }
    // Rows in bands of kModelBand, each band's positions reckoned from its
    // first row (the model has been evaluated band by band, and a position
    // on the 1/1024 grid can round either way of the whole image's).
    for (int y = 0; y < h; ++y) {
      const int band = y - y % kModelBand;
      const int Y = (cvRound((my * (y - band) + band / yf) * kScale) + kRound) >> (kBits - kFraction);
      rows[y] = {std::min(Y >> kFraction, hs - 1), std::min((Y >> kFraction) + 1, hs - 1), Y & 31};
    }
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j) {
        const float fy = i / 32.f, fx = j / 32.f;
        weights[i][j][0] = (1.f - fy) * (1.f - fx);
        weights[i][j][1] = (1.f - fy) * fx;
        weights[i][j][2] = fy * (1.f - fx);
        weights[i][j][3] = fy * fx;
      }
    if (!byColumn) return;
    columnWeights.resize((size_t)128 * w);
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 4; ++j)
        for (int x = 0; x < w; ++x) columnWeights[(size_t)(4 * i + j) * w + x] = weights[i][columns[x].weight][j];
  }
};
}  // namespace

void computeUpsampled_a1a2a3b_memorySave(const cv::Mat& reducedAlpha, const cv::Mat& reducedImage, const cv::Mat&,
                                         const cv::Mat&, const cv::Mat& image, const cv::Mat&, cv::Mat& alpha, int) {
  const int ws = reducedAlpha.cols, hs = reducedAlpha.rows, w = alpha.cols, h = alpha.rows;
  if (ws < 1 || hs < 1 || w < 1 || h < 1) return;
  CV_Assert(reducedAlpha.type() == CV_8UC1 && reducedImage.type() == CV_8UC4 && image.type() == CV_8UC4 &&
            alpha.type() == CV_8UC1 && reducedImage.cols == ws && reducedImage.rows == hs && image.cols == w &&
            image.rows == h);

  // 1-2. To [0, 1], then the dither: the colour image first, the alpha
  // continuing the generator.
  cv::Mat alphaF(hs, ws, CV_32FC1), imageF(hs, ws, CV_32FC4);
  for (int y = 0; y < hs; ++y) {
    const unsigned char* a = reducedAlpha.ptr<unsigned char>(y);
    const unsigned char* p = reducedImage.ptr<unsigned char>(y);
    float* af = alphaF.ptr<float>(y);
    float* pf = imageF.ptr<float>(y);
    for (int x = 0; x < ws; ++x) af[x] = kUnit.v[a[x]];
    for (int x = 0; x < 4 * ws; ++x) pf[x] = kUnit.v[p[x]];
  }
  unsigned int seed = 1;
  ippiAddRandGauss_Direct_32f_C1IR(imageF.ptr<float>(), (int)imageF.step, {4 * ws, hs}, 0.0f, kDitherSigma, &seed);
  ippiAddRandGauss_Direct_32f_C1IR(alphaF.ptr<float>(), (int)alphaF.step, {ws, hs}, 0.0f, kDitherSigma, &seed);

  // 3. The fit.
  cv::Mat coef[4];
  fitCoefficients(alphaF, imageF, coef);
  alphaF.release();
  imageF.release();

  // 4-7.
  evaluateLinearModel(coef, image, alpha);
}

// The row's first pixels, eight at a time, with the very operations of the
// pixel-by-pixel loop below in the same order (products and sums rounded
// one by one, no fused multiply-add; x / 255 divided as the table was made;
// rounding to nearest even); returns the pixels done. Where the eight
// columns' neighbours lie within eight coefficients of the map (an
// enlargement by 8/7 or more) they are taken from one load by a permute,
// else gathered.
__attribute__((target("avx2"))) int modelRowAvx2(const Enlargement& e, int rowFraction, int ws,
                                                 const float* const top[4], const float* const bottom[4],
                                                 const unsigned char* px, unsigned char* out, int w) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), full = _mm256_set1_ps(255.0f);
  const __m256i byte = _mm256_set1_epi32(255);
  const float* wt[4];
  for (int j = 0; j < 4; ++j) wt[j] = e.columnWeights.data() + (size_t)(4 * rowFraction + j) * w;
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e.first.data() + x));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e.second.data() + x));
    const __m256 w0 = _mm256_loadu_ps(wt[0] + x), w1 = _mm256_loadu_ps(wt[1] + x);
    const __m256 w2 = _mm256_loadu_ps(wt[2] + x), w3 = _mm256_loadu_ps(wt[3] + x);
    const int from = e.first[x];
    const bool near = e.second[x + 7] - from <= 7 && from + 8 <= ws;
    const __m256i base = _mm256_set1_epi32(from);
    const __m256i pf = _mm256_sub_epi32(f, base), ps = _mm256_sub_epi32(s, base);
    __m256 term[4];
    for (int k = 0; k < 4; ++k) {
      __m256 tf, ts, bf, bs;
      if (near) {
        const __m256 t = _mm256_loadu_ps(top[k] + from), b = _mm256_loadu_ps(bottom[k] + from);
        tf = _mm256_permutevar8x32_ps(t, pf);
        ts = _mm256_permutevar8x32_ps(t, ps);
        bf = _mm256_permutevar8x32_ps(b, pf);
        bs = _mm256_permutevar8x32_ps(b, ps);
      } else {
        tf = _mm256_i32gather_ps(top[k], f, 4);
        ts = _mm256_i32gather_ps(top[k], s, 4);
        bf = _mm256_i32gather_ps(bottom[k], f, 4);
        bs = _mm256_i32gather_ps(bottom[k], s, 4);
      }
      __m256 v = _mm256_mul_ps(tf, w0);
      v = _mm256_add_ps(v, _mm256_mul_ps(ts, w1));
      v = _mm256_add_ps(v, _mm256_mul_ps(bf, w2));
      v = _mm256_add_ps(v, _mm256_mul_ps(bs, w3));
      term[k] = v;
    }
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 4 * x));
    __m256 a = zero;
    for (int k = 0; k < 3; ++k) {
      const __m256i c = _mm256_and_si256(_mm256_srli_epi32(p, 8 * k), byte);
      const __m256 unit = _mm256_div_ps(_mm256_cvtepi32_ps(c), full);
      a = _mm256_add_ps(a, _mm256_mul_ps(term[k], unit));
    }
    a = _mm256_add_ps(a, term[3]);
    const __m256 v = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(a, zero), one), full);
    const __m256i r = _mm256_cvtps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  return x;
}

// Per pixel the four enlarged coefficients times their colour bytes / 255,
// added in the order a1·blue, a2·green, a3·red, b (each enlarged value
// exactly the resize's, the terms as an accumulator filled map by map adds
// them), then clamped, scaled and rounded: rows on the threads, no
// full-size buffer.
void evaluateLinearModel(const cv::Mat coef[4], const cv::Mat& image, cv::Mat& alpha) {
  const int ws = coef[0].cols, hs = coef[0].rows, w = alpha.cols, h = alpha.rows;
  const bool avx2 = kvCpuHasAvx2();
  const Enlargement e(ws, hs, w, h, avx2);
  KvOmpRelay relay;
#pragma omp parallel for schedule(dynamic, 16)
  for (int y = 0; y < h; ++y)
    relay.run([&] {
      const Enlargement::Tap ry = e.rows[y];
      const float* top[4];
      const float* bottom[4];
      for (int k = 0; k < 4; ++k) {
        top[k] = coef[k].ptr<float>(ry.first);
        bottom[k] = coef[k].ptr<float>(ry.second);
      }
      const unsigned char* px = image.ptr<unsigned char>(y);
      unsigned char* out = alpha.ptr<unsigned char>(y);
      const int done = avx2 ? modelRowAvx2(e, ry.weight, ws, top, bottom, px, out, w) : 0;
      for (int x = done; x < w; ++x) {
        const Enlargement::Tap rx = e.columns[x];
        const float* wt = e.weights[ry.weight][rx.weight];
        float term[4];
        for (int k = 0; k < 4; ++k) {
          float v = top[k][rx.first] * wt[0];
          v = v + top[k][rx.second] * wt[1];
          v = v + bottom[k][rx.first] * wt[2];
          v = v + bottom[k][rx.second] * wt[3];
          term[k] = v;
        }
        float a = 0.0f + term[0] * kUnit.v[px[4 * x]];
        a = a + term[1] * kUnit.v[px[4 * x + 1]];
        a = a + term[2] * kUnit.v[px[4 * x + 2]];
        a = a + term[3];
        const float v = std::min(std::max(a, 0.0f), 1.0f) * 255.0f;
        out[x] = (unsigned char)std::nearbyint(v);
      }
    });
  relay.rethrow();
}

int maskBilateralKernel(int width, int height) {
  const int n = (int)std::max(3.0f, std::min(0.1f * (float)width, 0.1f * (float)height));
  return n % 2 ? n : n + 1;
}

int maskBilateralFullSizeStep(int kernel) { return (int)std::max(1.0, kernel / 9.0); }

bool maskBilateralFilter(const cv::Mat& map, float strength, int step, cv::Mat& filtered) {
  const int W = map.cols, H = map.rows;
  if (W < 1 || H < 1 || !(255.0f * strength > 0.01f)) return false;
  const int k = maskBilateralKernel(W, H);
  const IppiSize kernel = {k, k};
  int bytes = 0;
  if (ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilateralGauss, {W, H}, kernel, &bytes) != ippStsNoErr)
    return false;
  IppBuffer state(bytes);
  if (ippiFilterBilateralInit_8u_C1R(ippiFilterBilateralGauss, kernel, 255.0f * strength, (float)k, step, state.p) !=
      ippStsNoErr)
    return false;
  const int r = (int)(0.5 * k + 0.5);
  // The copy padded by r replicated pixels, rows on the threads.
  cv::Mat padded(H + 2 * r, W + 2 * r, CV_8UC1);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < H + 2 * r; ++y) {
    const unsigned char* from = map.ptr<unsigned char>(std::min(std::max(y - r, 0), H - 1));
    unsigned char* to = padded.ptr<unsigned char>(y);
    std::memset(to, from[0], (size_t)r);
    std::memcpy(to + r, from, (size_t)W);
    std::memset(to + r + W, from[W - 1], (size_t)r);
  }
  // The filter reads the padded copy alone, so filtered may be map itself.
  // Filtered keeps its own memory when it has the map's size and type.
  filtered.create(H, W, CV_8UC1);
  return ippiFilterBilateral_8u_C1R(padded.ptr<unsigned char>(r) + r, (int)padded.step, filtered.ptr<unsigned char>(),
                                    (int)filtered.step, {W, H}, kernel, state.p) == ippStsNoErr;
}

namespace {

// map := trunc(map·(1 − Wt) + filtered·Wt), clamped to 0..255, with Wt the
// centre table enlarged cubically to the map's size.
void blendCentreWeighted(cv::Mat& map, const cv::Mat& filtered) {
  const int W = map.cols, H = map.rows;
  const IppiRect srcRect = {0, 0, 13, 13}, dstRect = {0, 0, W, H};
  int bytes = 0;
  ippiResizeGetBufSize(srcRect, dstRect, 1, IPPI_INTER_CUBIC, &bytes);
  IppBuffer buffer(bytes);
  cv::Mat weights(H, W, CV_32FC1);
  ippiResizeSqrPixel_32f_C1R(centreWeightTable, {13, 13}, 13 * (int)sizeof(float), srcRect, weights.ptr<float>(),
                             (int)weights.step, dstRect, W / 13.0, H / 13.0, 0, 0, IPPI_INTER_CUBIC, buffer.p);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < H; ++y) {
    const float* wt = weights.ptr<float>(y);
    const unsigned char* d = filtered.ptr<unsigned char>(y);
    unsigned char* m = map.ptr<unsigned char>(y);
    for (int x = 0; x < W; ++x) {
      const int v = (int)((float)m[x] * (1.0f - wt[x]) + (float)d[x] * wt[x]);
      m[x] = (unsigned char)std::min(std::max(v, 0), 255);
    }
  }
}

}  // namespace

int pyramidReductionFactor(int width, int height, int bound) {
  const double q = (double)width * (double)height / 62500.0;
  return (int)std::max(2.0, std::min((double)bound, q));
}

namespace {

cv::Mat alphaRegionOf(const MaskBuffers* r) {
  return cv::Mat(r->roiHeight, r->roiWidth, CV_8UC1, r->alpha + (intptr_t)r->roiY * r->alphaStep + r->roiX,
                 (size_t)r->alphaStep);
}
cv::Mat imageRegionOf(const MaskBuffers* r) {
  return cv::Mat(r->roiHeight, r->roiWidth, CV_8UC4, r->image + (intptr_t)r->roiY * r->imageStep + (intptr_t)r->roiX * 4,
                 (size_t)r->imageStep);
}
cv::Mat strokeRegionOf(const MaskBuffers* r) {
  return cv::Mat(r->roiHeight, r->roiWidth, CV_8UC1, r->stroke + (intptr_t)r->roiY * r->strokeStep + r->roiX,
                 (size_t)r->strokeStep);
}

// Nearest-neighbour reduction of a one- or four-channel 8-bit map to
// `reduced`'s size (factors reduced / full, no shift): every reduced pixel
// keeps one source value, hard flag included.
void reduceNearest(const cv::Mat& full, cv::Mat& reduced) {
  const IppiRect srcRect = {0, 0, full.cols, full.rows}, dstRect = {0, 0, reduced.cols, reduced.rows};
  const double xf = (double)reduced.cols / full.cols, yf = (double)reduced.rows / full.rows;
  int bytes = 0;
  ippiResizeGetBufSize(srcRect, dstRect, full.channels(), IPPI_INTER_NN, &bytes);
  IppBuffer buffer(bytes);
  if (full.channels() == 4)
    ippiResizeSqrPixel_8u_C4R(full.data, {full.cols, full.rows}, (int)full.step, srcRect, reduced.data,
                              (int)reduced.step, dstRect, xf, yf, 0, 0, IPPI_INTER_NN, buffer.p);
  else
    ippiResizeSqrPixel_8u_C1R(full.data, {full.cols, full.rows}, (int)full.step, srcRect, reduced.data,
                              (int)reduced.step, dstRect, xf, yf, 0, 0, IPPI_INTER_NN, buffer.p);
}

}  // namespace

void computeAlphaOriginalPyramid(MaskBuffers* record, bool smooth, float strength) {
  const int w = record->roiWidth, h = record->roiHeight;
  if (w < 3 || h < 3) return;  // too small for the model's window: left as it is
  const int F = pyramidReductionFactor(w, h, maskReductionFactor);
  maskReductionFactor = F;
  const int ws = std::max(w / F, 3), hs = std::max(h / F, 3);

  cv::Mat alpha = alphaRegionOf(record);
  const cv::Mat image = imageRegionOf(record);
  cv::Mat reducedAlpha(hs, ws, CV_8UC1), reducedImage(hs, ws, CV_8UC4);
  reduceNearest(alpha, reducedAlpha);
  reduceNearest(image, reducedImage);

  MaskBuffers reduced{};
  reduced.image = reducedImage.data;
  reduced.imageStep = (int32_t)reducedImage.step;
  reduced.alpha = reducedAlpha.data;
  reduced.alphaStep = (int32_t)reducedAlpha.step;
  reduced.width = reduced.roiWidth = ws;
  reduced.height = reduced.roiHeight = hs;
  reduced.border = record->border;
  const int32_t geometry[6] = {record->width, record->height, record->roiX, record->roiY, w, h};
  kvKeepCutToAlphaOriginal(&reduced, 1, geometry);

  if (smooth) maskBilateralFilter(reducedAlpha, strength, 1, reducedAlpha);
  computeUpsampled_a1a2a3b_memorySave(reducedAlpha, reducedImage, cv::Mat(), cv::Mat(), image, cv::Mat(), alpha, F);
  if (smooth) {
    cv::Mat filtered;
    if (maskBilateralFilter(alpha, strength, maskBilateralFullSizeStep(maskBilateralKernel(w, h)), filtered))
      blendCentreWeighted(alpha, filtered);
  }
}

void kdTreeKnownMask(const MaskBuffers* record, cv::Mat& known) {
  const int w = record->roiWidth, h = record->roiHeight;
  cv::Mat alpha = alphaRegionOf(record);
  known.create(h, w, CV_8UC1);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    unsigned char* a = alpha.ptr<unsigned char>(y);
    unsigned char* k = known.ptr<unsigned char>(y);
    for (int x = 0; x < w; ++x) {
      const unsigned v = a[x];
      k[x] = (v & 1) ? 255 : 0;
      a[x] = (unsigned char)((v & 0xFE) + ((v >> 1) & 1));
    }
  }
  if (record->border != 0) {
    // OpenCV centres thick lines on the rectangle's edges; the outer half is
    // clipped. The thickness stays within what the drawing accepts.
    const int t = (int)std::min<int64_t>(std::max<int64_t>(4 * (int64_t)record->border + 3, 1), 32767);
    cv::rectangle(known, cv::Point(0, 0), cv::Point(w - 1, h - 1), cv::Scalar(255), t, cv::LINE_8);
    if (record->roiX < 10) cv::line(known, cv::Point(1, 1), cv::Point(1, h - 2), cv::Scalar(0), t, cv::LINE_8);
    if (record->roiY < 10) cv::line(known, cv::Point(1, 1), cv::Point(w - 2, 1), cv::Scalar(0), t, cv::LINE_8);
    if ((int64_t)record->roiX + w > (int64_t)record->width - 10)
      cv::line(known, cv::Point(w - 2, 1), cv::Point(w - 2, h - 2), cv::Scalar(0), t, cv::LINE_8);
    if ((int64_t)record->roiY + h > (int64_t)record->height - 10)
      cv::line(known, cv::Point(1, h - 2), cv::Point(w - 2, h - 2), cv::Scalar(0), t, cv::LINE_8);
    const cv::Mat stroke = strokeRegionOf(record);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      const unsigned char* s = stroke.ptr<unsigned char>(y);
      unsigned char* k = known.ptr<unsigned char>(y);
      for (int x = 0; x < w; ++x)
        if (s[x] == 126) k[x] = 0;
    }
    return;
  }
  int64_t unknown = 0, keep = 0, cut = 0;
#pragma omp parallel for schedule(static) reduction(+ : unknown, keep, cut)
  for (int y = 0; y < h; ++y) {
    const unsigned char* a = alpha.ptr<unsigned char>(y);
    const unsigned char* k = known.ptr<unsigned char>(y);
    for (int x = 0; x < w; ++x) {
      unknown += k[x] == 0;
      keep += k[x] != 0 && a[x] == 255;
      cut += k[x] != 0 && a[x] == 0;
    }
  }
  if (unknown < 3 || keep == 0 || cut == 0) {
    recoverBrushInfo(record);
    throw -5;
  }
}

void computeAlphaKDTreeHiRes(MaskBuffers* record, bool smooth, float strength) {
  const int w = record->roiWidth, h = record->roiHeight;
  progressInit(record->progressCallback, record->progressUserData, 20000, 10);
  if (w < 1 || h < 1) return;
  cv::Mat known;
  kdTreeKnownMask(record, known);

  MattParamsHold matt;
  matt.params.useDirectSolver = 1;
  matt.params.lowThreshold = 0;
  matt.params.highThreshold = 255;
  matt.params.refineWeight = 0.0f;

  // The reduced copy: a factor below 1 (0 after loading, or after the first
  // mask of a narrow image) cannot reduce, so 1 is used.
  const int f = std::max(maskReductionFactor, 1);
  const int ws = std::max(w / f, std::min(w, 3)), hs = std::max(h / f, std::min(h, 3));
  cv::Mat alpha = alphaRegionOf(record);
  const cv::Mat image = imageRegionOf(record);
  cv::Mat reducedKnown(hs, ws, CV_8UC1), reducedAlpha(hs, ws, CV_8UC1), reducedImage(hs, ws, CV_8UC4);
  reduceNearest(known, reducedKnown);
  reduceNearest(alpha, reducedAlpha);
  reduceNearest(image, reducedImage);
  cv::Mat planes[4];
  cv::split(reducedImage, planes);

  KDCellTreeHold hold;
  unsigned char* const planePtrs[3] = {planes[0].data, planes[1].data, planes[2].data};
  unsigned char* foreground =
      record->foreground
          ? record->foreground + (intptr_t)record->roiY * record->foregroundStep + (intptr_t)record->roiX * 4
          : nullptr;
  initKDCellTree(&hold.tree, reducedKnown.data, (int)reducedKnown.step, planePtrs, (int)planes[0].step,
                 reducedAlpha.data, (int)reducedAlpha.step, foreground, record->foregroundStep, ws, hs, &matt.params);
  constructTree(&hold.tree, hold.tree.root);
  checkMemoryUsage(&hold.tree, hold.tree.root);
  progressSetTotal(20000, 20000 / (9 * std::max(hold.tree.leafCount, 1)));
  solveAllLeafCells(&hold.tree, hold.tree.root);

  if (smooth) maskBilateralFilter(reducedAlpha, strength, 1, reducedAlpha);
  computeUpsampled_a1a2a3b_memorySave(reducedAlpha, reducedImage, cv::Mat(), cv::Mat(), image, known, alpha, f);
  if (smooth) maskBilateralFilter(alpha, strength, maskBilateralFullSizeStep(maskBilateralKernel(w, h)), alpha);
}
