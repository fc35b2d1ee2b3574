// JPEG artefact removal of a 24 MP grey image with grid steps 4 (4 passes)
// and 1 (64 passes), and the 8 × 8 block core (level shift, DCT, quantise,
// and back) beside OpenCV's cv::dct on 8 × 8 blocks and a plain float
// reference loop of separable cosine products.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "kvdeblurcv/CBlockfix.h"
#include "platform/ipp_jpeg.h"

namespace {

// Builds one blurred random image on first use and hands every benchmark the same pixels, so
// building it is not timed as long as the first call comes before the loop. BM_BlockfixProc calls
// it inside its loop, so the first run of that benchmark can include the build. The three block
// benchmarks cut the same top-left tile from it and take their quantiser tables from a CBlockfix,
// so they differ only in how they transform and quantise.
const cv::Mat& image24mp() {
  static const cv::Mat img = [] {
    cv::Mat m(4000, 6000, CV_8UC1);
    cv::randu(m, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 3.0);
    return m;
  }();
  return img;
}

void BM_BlockfixProc(benchmark::State& state) {
  CBlockfix fix;
  fix.m_gridStep = (int)state.range(0);
  cv::Mat out(image24mp().size(), CV_16SC1);
  for (auto _ : state) benchmark::DoNotOptimize(fix.Proc(image24mp(), out, 75));
}

// The blocks of a 512 × 512 tile coded and decoded.
const int kSide = 512;

void BM_BlockCore(benchmark::State& state) {
  // The tile is a view into the large image, so its row step stays 6000 bytes, not kSide. Code
  // that walks it by pointer must use in.step.
  const cv::Mat in = image24mp()(cv::Rect(0, 0, kSide, kSide));
  cv::Mat out(kSide, kSide, CV_8UC1);
  CBlockfix fix;
  Ipp16s coef[64];
  for (auto _ : state) {
    // One iteration covers 64 x 64 = 4096 blocks, which is the count given to SetItemsProcessed.
    // coef holds a single block, so each forward call must be followed by its inverse before the
    // next block.
    for (int y = 0; y < kSide; y += 8)
      for (int x = 0; x < kSide; x += 8) {
        jpegForward8x8(in.ptr<Ipp8u>(y) + x, (int)in.step, coef, fix.m_quantFwd);
        jpegInverse8x8(coef, out.ptr<Ipp8u>(y) + x, (int)out.step, fix.m_quantInv);
      }
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * (kSide / 8) * (kSide / 8));
}

void BM_OpenCVDctBlocks(benchmark::State& state) {
  const cv::Mat in = image24mp()(cv::Rect(0, 0, kSide, kSide));
  cv::Mat out(kSide, kSide, CV_8UC1), f(8, 8, CV_32FC1), F;
  CBlockfix fix;
  for (auto _ : state) {
    for (int y = 0; y < kSide; y += 8)
      for (int x = 0; x < kSide; x += 8) {
        in(cv::Rect(x, y, 8, 8)).convertTo(f, CV_32F, 1.0, -128.0);
        cv::dct(f, F);
        for (int k = 0; k < 64; ++k) {
          float& c = F.at<float>(k / 8, k % 8);
          // Dividing and rounding gives the quantised level, and multiplying restores the scale.
          // With both table entries at 16, a coefficient of 40 gives 2.5, rounds to the even 2 in
          // the default rounding mode, and returns as 32.
          c = std::nearbyint(c / fix.m_quantFwd[k]) * fix.m_quantInv[k];
        }
        cv::idct(F, f);
        // The destination is a temporary view that already has the right size and type, so
        // convertTo writes through it into out instead of allocating a new buffer.
        f.convertTo(out(cv::Rect(x, y, 8, 8)), CV_8U, 1.0, 128.0);
      }
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * (kSide / 8) * (kSide / 8));
}

// Separable products with a cosine table, in float.
void BM_ReferenceLoopBlocks(benchmark::State& state) {
  const cv::Mat in = image24mp()(cv::Rect(0, 0, kSide, kSide));
  cv::Mat out(kSide, kSide, CV_8UC1);
  CBlockfix fix;
  float C[8][8];
  // The rows of C are orthonormal: row 0 is scaled by sqrt(1/8), the others by 0.5. The transpose
  // is therefore the inverse, and one table serves both directions.
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x)
      C[u][x] = (u == 0 ? std::sqrt(0.125f) : 0.5f) * std::cos((2 * x + 1) * u * 3.14159265f / 16);
  for (auto _ : state) {
    for (int y0 = 0; y0 < kSide; y0 += 8)
      for (int x0 = 0; x0 < kSide; x0 += 8) {
        float b[8][8], t[8][8], F[8][8];
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) b[r][c] = in.at<uchar>(y0 + r, x0 + c) - 128.f;
        // Columns are transformed first, then rows. A flat block of 138 is 10 after the shift,
        // gives about 28.28 in each t[0][c], and ends as F[0][0] = 80 with the other coefficients
        // near zero.
        for (int u = 0; u < 8; ++u)
          for (int c = 0; c < 8; ++c) {
            float s = 0;
            for (int r = 0; r < 8; ++r) s += C[u][r] * b[r][c];
            t[u][c] = s;
          }
        for (int u = 0; u < 8; ++u)
          for (int v = 0; v < 8; ++v) {
            float s = 0;
            for (int c = 0; c < 8; ++c) s += t[u][c] * C[v][c];
            F[u][v] = std::nearbyint(s / fix.m_quantFwd[u * 8 + v]) * fix.m_quantInv[u * 8 + v];
          }
        for (int r = 0; r < 8; ++r)
          for (int v = 0; v < 8; ++v) {
            float s = 0;
            for (int u = 0; u < 8; ++u) s += C[u][r] * F[u][v];
            t[r][v] = s;
          }
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) {
            // Starting the sum at 128 undoes the level shift. Quantisation can push a pixel
            // outside 0 to 255, so the cast rounds and clamps.
            float s = 128.f;
            for (int v = 0; v < 8; ++v) s += t[r][v] * C[v][c];
            out.at<uchar>(y0 + r, x0 + c) = cv::saturate_cast<uchar>(s);
          }
      }
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * (kSide / 8) * (kSide / 8));
}

}  // namespace

BENCHMARK(BM_BlockfixProc)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVDctBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLoopBlocks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
