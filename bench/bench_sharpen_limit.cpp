// The edge sharpener and the sharpen limit on a 6000 × 4000 float plane,
// beside a baseline of OpenCV's Gaussian blur and 3 × 3 dilate and erode of
// the same plane; the deblur pipeline on a 1024² block of three planes.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvdeblurcv/DeblurYUV.h"
#include "kvdeblurcv/SharpLimit.h"
#include "kvdeblurcv/SharpenEdge.h"

namespace {

// The fixed seed gives the same pixels on each run, so timings compare like with like. The noise
// lies in 0 to 1, and the blur with sigma 2 turns it into soft structure. A size of (0, 0) makes
// OpenCV derive the kernel size from sigma.
cv::Mat plane(int rows, int cols, int seed) {
  cv::Mat m(rows, cols, CV_32FC1);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0.f, 1.f);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  return m;
}

// The plane is built on the first call and then shared, so callers get it as const and must write
// their results elsewhere.
const cv::Mat& bigPlane() {
  static const cv::Mat m = plane(4000, 6000, 1);
  return m;
}

void BM_SharpenEdge(benchmark::State& state) {
  CSharpenEdge s(1.5f, 0.005f);
  s.m_edgeGain = 2.f;
  cv::Mat out(bigPlane().size(), CV_32FC1);
  for (auto _ : state) {
    s.Proc(bigPlane(), out);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_SharpLimit(benchmark::State& state) {
  CSharpLimit l;
  l.m_imSize = bigPlane().size();
  l.m_blurIter = 1;
  // The registration at the end of the file passes 1 and 3 here.
  l.m_refIter = (int)state.range(0);
  l.m_overshoot = 0.2f;
  // This stretches contrast about 0.5: 0.75 becomes 0.8, while 0 becomes -0.1 and 1 becomes 1.1,
  // so the sharpened plane can leave the range of its source.
  const cv::Mat sharp = bigPlane() * 1.2f - 0.1f;
  cv::Mat out(bigPlane().size(), CV_32FC1);
  for (auto _ : state) {
    l.Proc(bigPlane(), sharp, out);
    benchmark::DoNotOptimize(out.data);
  }
}

// One 7 × 7 Gaussian blur and one 3 × 3 dilate and erode of the plane.
void BM_BaselineGaussDilateErode(benchmark::State& state) {
  cv::Mat blurred, mx, mn;
  const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (auto _ : state) {
    cv::GaussianBlur(bigPlane(), blurred, cv::Size(7, 7), 1.5);
    cv::dilate(bigPlane(), mx, box);
    cv::erode(bigPlane(), mn, box);
    benchmark::DoNotOptimize(mn.data);
  }
}

// A filled circle divided by its own sum, so the weights add up to 1 and blurring with it keeps
// the mean brightness. Side 11 gives centre (5, 5) and radius 5, the same point that BM_DeblurYUV
// passes beside the kernel.
cv::Mat disc(int side) {
  cv::Mat k = cv::Mat::zeros(side, side, CV_32FC1);
  cv::circle(k, cv::Point(side / 2, side / 2), side / 2, cv::Scalar(1), cv::FILLED);
  return k / cv::sum(k)[0];
}

void BM_DeblurYUV(benchmark::State& state) {
  const int n = 1024;
  const cv::Mat k = disc(11);
  CDeblurYUV d;
  d.m_deconv2Pass.setup(k, cv::Point(5, 5), cv::Size(n, n), 0.5f, 500.f, 2000.f, 3, 0.02f);
  d.m_chromaDeconv.setup(k, cv::Point(5, 5), cv::Size(n, n), 1000.f, 0.5f, true);
  d.m_sharpLimit.m_imSize = cv::Size(n, n);
  d.m_sharpLimit.m_overshoot = 0.2f;
  d.m_sharpenGain = 1.f;
  const cv::Mat in[3] = {plane(n, n, 2), plane(n, n, 3), plane(n, n, 4)};
  cv::Mat planes[3];
  for (auto _ : state) {
    state.PauseTiming();
    // The planes handed to proc also receive its result, so they are refilled with timing paused;
    // otherwise later iterations would work on planes that were already deblurred.
    for (int i = 0; i < 3; ++i) in[i].copyTo(planes[i]);
    state.ResumeTiming();
    d.proc(planes, true, true, (int)state.range(0));
    benchmark::DoNotOptimize(planes[0].data);
  }
  state.SetLabel(state.range(0) == 3 ? "luma and chroma" : "luma only");
}

}  // namespace

BENCHMARK(BM_SharpenEdge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpLimit)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineGaussDilateErode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeblurYUV)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
