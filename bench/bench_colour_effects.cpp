// The colour effects on a 6000 x 4000 image of three 16-bit planes: the grey
// of a colour filter beside OpenCV's weighted channel sum, the colour
// temperature (tiles of 128) beside OpenCV's per-plane scaling, and the
// border's frame on one plane.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {
// Times three effects on 6000 x 4000 random or flat 16-bit images, with OpenCV operations of
// similar shape beside two of them. The effects take KVPImage records, which Image allocates,
// fills and frees, while the border and OpenCV cases work on cv::Mat. Throughput is counted in
// pixels, not in samples of each plane.
constexpr int W = 6000, H = 4000;

// Owns its record and frees it on destruction, so it must not be copied: two owners would destroy
// the same record.
struct Image {
  KVPImage* rec;
  explicit Image(int planes) : rec(kvKVPImageCreate(IMTYPE_16S, W, H, planes)) {
    for (int k = 0; k < planes; ++k) {
      // This Mat is only a header over the record's memory, with the pitch as its step in bytes,
      // so randu writes straight into the plane.
      cv::Mat p(H, W, CV_16SC1, rec->plane[k], (size_t)rec->pitch);
      cv::randu(p, 0, 32768);
    }
  }
  ~Image() { kvKVPImageDestroy(rec); }
};

void BM_RGB2Gray(benchmark::State& state) {
  Image in(3);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 1);
  Rgb2GrayParams p;
  // Clears the fields that are not set below, so the effect never reads indeterminate values.
  std::memset(&p, 0, sizeof p);
  p.filterHue = 30;
  p.filterStrength = 0.6f;
  p.gain = 1;
  for (auto _ : state) kvRGB2Gray(nullptr, nullptr, in.rec, out, &p);
  kvKVPImageDestroy(out);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_RGB2Gray)->Unit(benchmark::kMillisecond);

void BM_OpenCVTransformToGray(benchmark::State& state) {
  cv::Mat rgb(H, W, CV_16SC3), grey;
  cv::randu(rgb, 0, 32768);
  // One row of three weights gives a single-channel result; they sum to 1, so the grey stays in
  // the input's range.
  const cv::Matx13f w(0.4f, 0.4f, 0.2f);
  for (auto _ : state) cv::transform(rgb, grey, w);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_OpenCVTransformToGray)->Unit(benchmark::kMillisecond);

void BM_Temperature(benchmark::State& state) {
  Image in(3);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 3);
  const TemperatureParams p{0.0f, 4000.0f};
  for (auto _ : state) kvcTemperature(nullptr, nullptr, in.rec, out, &p);
  kvKVPImageDestroy(out);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_Temperature)->Unit(benchmark::kMillisecond);

void BM_OpenCVScalePlanes(benchmark::State& state) {
  std::vector<cv::Mat> in(3), out(3);
  for (auto& m : in) {
    m.create(H, W, CV_16SC1);
    cv::randu(m, 0, 32768);
  }
  const double g[3] = {0.7, 1.1, 2.4};
  // convertTo saturates: a sample of 20000 becomes 14000, 22000 and, from 48000, 32767 in the
  // three planes.
  for (auto _ : state)
    for (int k = 0; k < 3; ++k) in[k].convertTo(out[k], CV_16S, g[k]);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_OpenCVScalePlanes)->Unit(benchmark::kMillisecond);

void BM_BorderPlane(benchmark::State& state) {
  cv::Mat in(H, W, CV_16SC1, cv::Scalar(20000)), out = in.clone();
  for (auto _ : state) addBorderPlanes(in, out, 0, 1.0f, 0, 0, 0, 1, 0, 0, H, W, 1000);
  state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}
BENCHMARK(BM_BorderPlane)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
