// The 5 x 5 vector median: the primitive on float and 8-bit images, and the
// tiled HSV median on three 16-bit planes of 6000 x 4000, beside OpenCV's
// per-channel 5 x 5 median of the same image in 8 bits (a scalar median,
// much cheaper: it does not keep colours together).

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"
#include "platform/ipp_filter.h"

namespace {
constexpr int W = 6000, H = 4000;

// A padded image and the inner region the primitive filters.
template <typename T>
void BM_ColorMedianPrimitive(benchmark::State& state) {
  const int side = (int)state.range(0);
  cv::Mat padded(side + 4, side + 4, CV_MAKETYPE(cv::DataType<T>::depth, 3)), out(side, side, padded.type());
  cv::randu(padded, 0, cv::DataType<T>::depth == CV_8U ? 256 : 1);
  const cv::Mat in = padded(cv::Rect(2, 2, side, side));
  for (auto _ : state) {
    if (cv::DataType<T>::depth == CV_8U)
      ippiFilterMedianColor_8u_C3R(in.ptr<Ipp8u>(), (int)in.step, out.ptr<Ipp8u>(), (int)out.step,
                                   IppiSize{side, side}, ippMskSize5x5);
    else
      ippiFilterMedianColor_32f_C3R(in.ptr<Ipp32f>(), (int)in.step, out.ptr<Ipp32f>(), (int)out.step,
                                    IppiSize{side, side}, ippMskSize5x5);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)side * side);
}
BENCHMARK_TEMPLATE(BM_ColorMedianPrimitive, float)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ColorMedianPrimitive, uchar)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ColorMedianFilterHSV(benchmark::State& state) {
  std::vector<cv::Mat> hsv(3), out(3);
  for (auto& m : hsv) {
    m.create(H, W, CV_16SC1);
    cv::randu(m, 0, 32768);
  }
  for (auto& m : out) m.create(H, W, CV_16SC1);
  for (auto _ : state) colorMedianFilterHSV(hsv, out);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_ColorMedianFilterHSV)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenCVMedianBlur5x5PerChannel8u(benchmark::State& state) {
  cv::Mat rgb(H, W, CV_8UC3), out;
  cv::randu(rgb, 0, 256);
  for (auto _ : state) cv::medianBlur(rgb, out, 5);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_OpenCVMedianBlur5x5PerChannel8u)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
