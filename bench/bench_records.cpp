// Record resize and region copy on a 6000 x 4000 three-plane 16-bit image,
// beside the plain OpenCV calls.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "kvimlib.h"

namespace {
// Times shrinking a three-plane record by four in each direction, and a region copy from the same
// kind of record, against cv::resize. Source records are filled with random 15-bit values through
// matrix headers laid over their planes. Sources and outputs are made before the loop and
// destroyed after it, so neither step is timed.
KVPImage* makeImage() {
  KVPImage* img = kvKVPImageCreate(IMTYPE_16S, 6000, 4000, 3);
  for (int p = 0; p < 3; ++p) {
    cv::Mat m(4000, 6000, CV_16SC1, img->plane[p], img->pitch);
    cv::randu(m, 0, 32767);
  }
  return img;
}

void BM_KVPImageResizeCubic(benchmark::State& state) {
  KVPImage* in = makeImage();
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  for (auto _ : state) {
    kvKVPImageResize(in, out, 1500, 1000);
    clearErrMsg();
  }
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}
BENCHMARK(BM_KVPImageResizeCubic)->Unit(benchmark::kMillisecond);

void BM_KVPImageROIcopyDec4(benchmark::State& state) {
  KVPImage* in = makeImage();
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  const KVROI r{4, 0, 0, 6000, 4000};
  for (auto _ : state) {
    kvKVPImageROIcopy(in, &r, out);
    // Clears the error message after each call, so that none carries over into the next iteration.
    clearErrMsg();
  }
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
}
BENCHMARK(BM_KVPImageROIcopyDec4)->Unit(benchmark::kMillisecond);

void BM_OpenCVResize(benchmark::State& state) {
  cv::Mat in(4000, 6000, CV_16SC1), out;
  cv::randu(in, 0, 32767);
  const int interp = (int)state.range(0);
  // Resizing one plane three times handles as many pixels as a three-plane record.
  for (auto _ : state)
    for (int p = 0; p < 3; ++p) cv::resize(in, out, cv::Size(1500, 1000), 0, 0, interp);
}
BENCHMARK(BM_OpenCVResize)->Arg(cv::INTER_CUBIC)->Arg(cv::INTER_AREA)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
