// Primitives-layer filters beside the plain OpenCV call on the same plane.
#include "platform/ipp_filter.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

namespace {

// Times 3 x 3 Gauss, median and 5 x 5 integer filters, some of them paired with an OpenCV call of
// the same window size. Each benchmark makes its own source and destination planes before the
// loop, so allocation and random filling are not timed. The filters work on the inner 2048 x 2048
// region, and the frame gives them real pixels to read past its edges. The widest window here, 7 x
// 7, reaches 3 pixels out, within the 8 of the frame.
const int kSide = 2048, kPad = 8;

// A plane with a frame of kPad pixels, random content.
struct Plane {
  cv::Mat whole, roi;
  Plane(int type) : whole(kSide + 2 * kPad, kSide + 2 * kPad, type) {
    cv::randu(whole, 0, 255);
    // A view into whole, not a copy, so writes through roi change whole.
    roi = whole(cv::Rect(kPad, kPad, kSide, kSide));
  }
  template <typename T>
  T* ptr() {
    return roi.ptr<T>();
  }
  // Steps are in bytes and span the framed row: 2064 floats make 8256 bytes, not the 8192 of the
  // region alone.
  int step() const { return (int)roi.step; }
};

const IppiSize kRoi = {kSide, kSide};

void GaussPlatform32f(benchmark::State& st) {
  Plane a(CV_32F), b(CV_32F);
  for (auto _ : st)
    ippiFilterGauss_32f_C1R(a.ptr<float>(), a.step(), b.ptr<float>(), b.step(), kRoi, ippMskSize3x3);
}
void GaussOpenCV32f(benchmark::State& st) {
  Plane a(CV_32F), b(CV_32F);
  for (auto _ : st) cv::GaussianBlur(a.roi, b.roi, cv::Size(3, 3), 0);
}
void MedianPlatform32f(benchmark::State& st) {
  Plane a(CV_32F), b(CV_32F);
  for (auto _ : st)
    ippiFilterMedian_32f_C1R(a.ptr<float>(), a.step(), b.ptr<float>(), b.step(), kRoi, {3, 3}, {1, 1});
}
void MedianOpenCV32f(benchmark::State& st) {
  Plane a(CV_32F), b(CV_32F);
  for (auto _ : st) cv::medianBlur(a.roi, b.roi, 3);
}
void MedianCrossPlatform16s(benchmark::State& st) {
  Plane a(CV_16S), b(CV_16S);
  for (auto _ : st)
    ippiFilterMedianCross_16s_C1R(a.ptr<short>(), a.step(), b.ptr<short>(), b.step(), kRoi, ippMskSize5x5);
}
void MedianPlatform16s7x7(benchmark::State& st) {
  Plane a(CV_16S), b(CV_16S);
  for (auto _ : st)
    ippiFilterMedian_16s_C1R(a.ptr<short>(), a.step(), b.ptr<short>(), b.step(), kRoi, {7, 7}, {3, 3});
}
void Filter16sPlatform5x5(benchmark::State& st) {
  Plane a(CV_16S), b(CV_16S);
  Ipp32s k[25];
  // The weights run from 100 to 124 and sum to 2800. With the divisor 4096 the gain is about 0.68,
  // so inputs up to 254 stay far from the 16-bit limit.
  for (int i = 0; i < 25; ++i) k[i] = 100 + i;
  for (auto _ : st)
    ippiFilter_16s_C1R(a.ptr<short>(), a.step(), b.ptr<short>(), b.step(), kRoi, k, {5, 5}, {2, 2}, 4096);
}
void Filter16sOpenCV5x5(benchmark::State& st) {
  Plane a(CV_16S), b(CV_16S);
  cv::Mat k(5, 5, CV_32F);
  // The division by 4096 is folded into the float weights, as filter2D takes no separate divisor.
  for (int i = 0; i < 25; ++i) k.at<float>(i) = (100 + i) / 4096.f;
  for (auto _ : st) cv::filter2D(a.roi, b.roi, CV_16S, k);
}

}  // namespace

BENCHMARK(GaussPlatform32f)->Unit(benchmark::kMillisecond);
BENCHMARK(GaussOpenCV32f)->Unit(benchmark::kMillisecond);
BENCHMARK(MedianPlatform32f)->Unit(benchmark::kMillisecond);
BENCHMARK(MedianOpenCV32f)->Unit(benchmark::kMillisecond);
BENCHMARK(MedianCrossPlatform16s)->Unit(benchmark::kMillisecond);
BENCHMARK(MedianPlatform16s7x7)->Unit(benchmark::kMillisecond);
BENCHMARK(Filter16sPlatform5x5)->Unit(benchmark::kMillisecond);
BENCHMARK(Filter16sOpenCV5x5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
