// A 6000 x 4000 three-plane 16-bit record into a BGRA screen buffer, with
// and without a display profile, beside plain OpenCV packing and one
// whole-image Little CMS transform.

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <vector>

#include <opencv2/core.hpp>

#include "kvimlib.h"
#include "kvimlibScreen.h"

namespace {
// Times turning a planar 16-bit image into 8-bit BGRA, and sets two partial yardsticks beside it:
// merging and scaling with OpenCV, and a Little CMS transform on pixels that are already packed.
// The record benchmark runs once without and once with a display profile, which is built in memory
// so that no profile file is needed. Images, buffers and transforms are prepared ahead of the
// timed loops.
constexpr int W = 6000, H = 4000;

KVPImage* makeImage() {
  KVPImage* img = kvKVPImageCreate(IMTYPE_16S, W, H, 3);
  for (int p = 0; p < 3; ++p) {
    cv::Mat m(H, W, CV_16SC1, img->plane[p], img->pitch);
    cv::randu(m, 0, 32767);
  }
  return img;
}

std::vector<unsigned char> displayProfile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE prim = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  // One curve serves all three channels, so it is freed once. The profile keeps its own copy.
  cmsToneCurve* c[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, c);
  cmsFreeToneCurve(g);
  cmsUInt32Number n = 0;
  // With a null buffer this call only reports the size needed; the second call writes the bytes.
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<unsigned char> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

void BM_RecordToBGRA(benchmark::State& state) {
  KVPImage* in = makeImage();
  std::vector<unsigned char> px((size_t)W * H * 4);
  KVQtImage out{px.data(), W * 4, W, H, IMTYPE_QIMAGE_8UBGRA};
  auto prof = displayProfile();
  // icc points into prof, which must therefore outlive the loop.
  KVICCInfo icc{nullptr, 0, prof.data(), (int)prof.size()};
  const bool withProfile = state.range(0) != 0;
  for (auto _ : state) {
    kvKVPImage2QImage(withProfile ? &icc : nullptr, in, &out);
    clearErrMsg();
  }
  kvKVPImageDestroy(in);
}
BENCHMARK(BM_RecordToBGRA)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenCVMergeConvert(benchmark::State& state) {
  std::vector<cv::Mat> planes(4);
  for (int i = 0; i < 3; ++i) {
    planes[i].create(H, W, CV_16SC1);
    cv::randu(planes[i], 0, 32767);
  }
  // Opaque alpha on the planes' scale: 255 * 128 = 32640, which the later scaling by 1/128 turns
  // back into 255.
  planes[3] = cv::Mat(H, W, CV_16SC1, cv::Scalar(255 * 128));
  cv::Mat merged, out;
  for (auto _ : state) {
    cv::merge(planes, merged);
    merged.convertTo(out, CV_8U, 1.0 / 128);
  }
}
BENCHMARK(BM_OpenCVMergeConvert)->Unit(benchmark::kMillisecond);

void BM_WholeImageLcms(benchmark::State& state) {
  auto prof = displayProfile();
  cmsHPROFILE s = cmsCreate_sRGBProfile();
  cmsHPROFILE d = cmsOpenProfileFromMem(prof.data(), (cmsUInt32Number)prof.size());
  // The pixels are all alike, so a one-pixel cache could skip most of the work; NOCACHE rules that
  // out. COPY_ALPHA carries the fourth channel over, which the transform would otherwise leave
  // unwritten.
  cmsHTRANSFORM xf = cmsCreateTransform(s, TYPE_BGRA_8, d, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
  std::vector<unsigned char> px((size_t)W * H * 4, 100), out(px.size());
  for (auto _ : state) cmsDoTransform(xf, px.data(), out.data(), (cmsUInt32Number)W * H);
  cmsDeleteTransform(xf);
  cmsCloseProfile(d);
  cmsCloseProfile(s);
}
BENCHMARK(BM_WholeImageLcms)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
