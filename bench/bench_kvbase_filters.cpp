// Rank and Gaussian filters of the library on a 4000 x 3000 float plane,
// beside the plain OpenCV calls of the same size: the quantised median
// (codes 3 to 5) against the 8-bit median blur, the Gaussian blur against
// cv::GaussianBlur, the toggle filter against dilate and erode with the same
// number of iterations.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "kvutils/kvbaseGauss.h"
#include "kvutils/kvbaseRank.h"

namespace {

const int kW = 4000, kH = 3000;

// A smooth photograph-like plane in [0, 1] with some noise.
cv::Mat makePlane() {
  cv::Mat m(kH, kW, CV_32F);
  cv::randu(m, 0.f, 1.f);
  cv::Mat smooth;
  cv::GaussianBlur(m, smooth, cv::Size(0, 0), 6.0);
  cv::normalize(smooth, smooth, 0.0, 0.8, cv::NORM_MINMAX);
  return smooth + 0.2f * m;
}

const cv::Mat& plane() {
  static const cv::Mat p = makePlane();
  return p;
}

void load(GIMG<float>& img) {
  const cv::Mat& p = plane();
  cv::Mat view(kH, kW, CV_32F, img.data, (size_t)img.pitch);
  p.copyTo(view);
}

void MedianFilterCode(benchmark::State& st) {
  GIMG<float> img(kW, kH);
  GIMG<float>* planes[1] = {&img};
  const int code = (int)st.range(0);
  for (auto _ : st) {
    st.PauseTiming();
    load(img);
    st.ResumeTiming();
    medianFilter(planes, 1, 1.f, 0.f, &code);
  }
}
BENCHMARK(MedianFilterCode)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void MedianBlurOpenCV8u(benchmark::State& st) {
  cv::Mat src8, dst;
  plane().convertTo(src8, CV_8U, 255.0);
  const int k = 2 * (int)st.range(0) + 1;
  for (auto _ : st) cv::medianBlur(src8, dst, k);
}
BENCHMARK(MedianBlurOpenCV8u)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void GuassFilterSigma(benchmark::State& st) {
  GIMG<float> img(kW, kH);
  const float sigma = (float)st.range(0);
  for (auto _ : st) {
    st.PauseTiming();
    load(img);
    st.ResumeTiming();
    guassFilter(&img, sigma, sigma);
  }
}
BENCHMARK(GuassFilterSigma)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void GaussianBlurOpenCV(benchmark::State& st) {
  cv::Mat dst;
  const double sigma = (double)st.range(0);
  for (auto _ : st) cv::GaussianBlur(plane(), dst, cv::Size(0, 0), sigma);
}
BENCHMARK(GaussianBlurOpenCV)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void ToggleFilter8(benchmark::State& st) {
  GIMG<float> img(kW, kH);
  for (auto _ : st) {
    st.PauseTiming();
    load(img);
    st.ResumeTiming();
    kvToggleFilter32f(&img, 8);
  }
}
BENCHMARK(ToggleFilter8)->Unit(benchmark::kMillisecond)->UseRealTime();

void DilateErodeOpenCV8(benchmark::State& st) {
  cv::Mat hi, lo;
  const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (auto _ : st) {
    cv::dilate(plane(), hi, k, cv::Point(-1, -1), 8);
    cv::erode(plane(), lo, k, cv::Point(-1, -1), 8);
  }
}
BENCHMARK(DilateErodeOpenCV8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
