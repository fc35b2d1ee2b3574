// Colour conversions of a 24-megapixel image: the 16-bit YCbCr twist of three
// planes beside cv::transform on the interleaved image, and the centred YUV
// conversions of host rows beside cv::cvtColor's YCrCb.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "kvbasecv/kvenhcvColor.h"
#include "kvutils/kvbaseColor.h"
#include "kvutils/kvbaseYUV.h"

namespace {

// Times conversions of a random 6000 x 4000 image: 16-bit planes through the YCbCr twist, and
// interleaved host rows to and from three GIMG<short> planes, with OpenCV calls for comparison.
// Inputs are filled before the timed loop, so only the conversions are measured. The cases report
// wall time, because work done on other threads would not show in the main thread's CPU time.
const int kW = 6000, kH = 4000;

std::vector<cv::Mat> planes16() {
  std::vector<cv::Mat> m(3);
  for (cv::Mat& p : m) {
    p.create(kH, kW, CV_16SC1);
    // The upper bound of randu is exclusive for integers, so samples run from 0 to 32766.
    cv::randu(p, 0, 32767);
  }
  return m;
}

// Copies the library's own coefficients into a 3 x 4 matrix, so cv::transform does the same
// arithmetic: columns 0 to 2 weigh the channels and column 3 is added as an offset.
cv::Mat twistMatrix(bool forward) {
  cv::Mat t(3, 4, CV_32F);
  const KvColorTwist& k = kvYCbCrTwist(forward, true);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) t.at<float>(r, c) = k[r][c];
  return t;
}

void BM_RGB2YCbCr16S(benchmark::State& state) {
  std::vector<cv::Mat> m = planes16();
  // The same planes are passed on every iteration and are not refilled in between.
  for (auto _ : state) RGB2YCbCr16S(m, true);
}
BENCHMARK(BM_RGB2YCbCr16S)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YCbCr2RGB16S(benchmark::State& state) {
  std::vector<cv::Mat> m = planes16();
  for (auto _ : state) YCbCr2RGB16S(m, true);
}
BENCHMARK(BM_YCbCr2RGB16S)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvTransform16S(benchmark::State& state) {
  cv::Mat img(kH, kW, CV_16SC3), out;
  cv::randu(img, 0, 32767);
  const cv::Mat t = twistMatrix(true);
  for (auto _ : state) cv::transform(img, out, t);
}
BENCHMARK(BM_CvTransform16S)->Unit(benchmark::kMillisecond)->UseRealTime();

// The unique_ptrs own the planes, while ptr holds the same addresses as the plain array the
// conversions take; ptr is valid only as long as this object lives.
struct Yuv {
  std::unique_ptr<GIMG<short>> p[3];
  GIMG<short>* ptr[3];
  Yuv() {
    for (int k = 0; k < 3; ++k) {
      p[k].reset(new GIMG<short>(kW, kH));
      ptr[k] = p[k].get();
    }
  }
};

void BM_RGBToYUV8(benchmark::State& state) {
  cv::Mat host(kH, kW, CV_8UC3);
  cv::randu(host, 0, 256);
  Yuv yuv;
  for (auto _ : state) kvRGBToYUV(host.ptr<unsigned char>(), (int)host.step, kW, kH, yuv.ptr);
}
BENCHMARK(BM_RGBToYUV8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YUVToRGB8(benchmark::State& state) {
  cv::Mat host(kH, kW, CV_8UC3);
  cv::randu(host, 0, 256);
  Yuv yuv;
  // Fills the planes once, untimed, so the loop reads converted image data; host then serves as
  // the output.
  kvRGBToYUV(host.ptr<unsigned char>(), (int)host.step, kW, kH, yuv.ptr);
  for (auto _ : state) kvYUVToRGB(yuv.ptr, host.ptr<unsigned char>(), (int)host.step, kW, kH);
}
BENCHMARK(BM_YUVToRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RGBToYUV16(benchmark::State& state) {
  cv::Mat host(kH, kW, CV_16SC3);
  cv::randu(host, 0, 32767);
  Yuv yuv;
  // The step is in bytes even though the pointer is to short: 6000 x 3 x 2 = 36000.
  for (auto _ : state) kvRGBToYUV(host.ptr<short>(), (int)host.step, kW, kH, yuv.ptr);
}
BENCHMARK(BM_RGBToYUV16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvtColorRGB2YCrCb8(benchmark::State& state) {
  cv::Mat host(kH, kW, CV_8UC3), out;
  cv::randu(host, 0, 256);
  for (auto _ : state) cv::cvtColor(host, out, cv::COLOR_RGB2YCrCb);
}
BENCHMARK(BM_CvtColorRGB2YCrCb8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvtColorYCrCb2RGB8(benchmark::State& state) {
  cv::Mat host(kH, kW, CV_8UC3), out;
  cv::randu(host, 0, 256);
  for (auto _ : state) cv::cvtColor(host, out, cv::COLOR_YCrCb2RGB);
}
BENCHMARK(BM_CvtColorYCrCb2RGB8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvtColorRGB2YCrCb16(benchmark::State& state) {
  // Unsigned here because cvtColor does not accept signed 16-bit images; the values stay in the
  // range used above.
  cv::Mat host(kH, kW, CV_16UC3), out;
  cv::randu(host, 0, 32767);
  for (auto _ : state) cv::cvtColor(host, out, cv::COLOR_RGB2YCrCb);
}
BENCHMARK(BM_CvtColorRGB2YCrCb16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
