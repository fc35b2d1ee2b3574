#include "platform/ipp_morph.h"

#include "platform/ipp_detail.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kvipp;

namespace {

struct MaxOp {
  float operator()(float a, float b) const { return a < b ? b : a; }
};
struct MinOp {
  float operator()(float a, float b) const { return b < a ? b : a; }
};

// In-place 3 × 3 rank pass with row buffers. The region is cut into bands,
// one per thread; a band keeps the horizontal extremes of three original
// rows in a ring. The rows just outside each band (the neighbour band's
// first and last rows, or the frame) are reduced before any band writes, so
// every output comes from the original values.
template <typename Op>
IppStatus morph3x3(Ipp32f* p, int step, IppiSize roi, Op op) {
  if (IppStatus st = checkPtrs({p}, roi)) return st;
  if (IppStatus st = checkImg(p, step, roi)) return st;
  const int w = roi.width, h = roi.height;
  auto reduceRow = [&](int r, float* out) {
    const float* s = row(p, step, r);
    for (int x = 0; x < w; ++x) out[x] = op(op(s[x - 1], s[x]), s[x + 1]);
  };
  return fence([&] {
    const int bands = std::max(1, std::min(rowThreads(roi), h));
    std::vector<float> scratch((size_t)w * (size_t)bands * 5);
    auto edge = [&](int b, int which) { return scratch.data() + (size_t)w * ((size_t)b * 2 + which); };
    auto ringOf = [&](int b) { return scratch.data() + (size_t)w * ((size_t)bands * 2 + (size_t)b * 3); };
    auto bandStart = [&](int b) { return (int)((int64_t)h * b / bands); };
    for (int b = 0; b < bands; ++b) {
      reduceRow(bandStart(b) - 1, edge(b, 0));
      reduceRow(bandStart(b + 1), edge(b, 1));
    }
    auto runBand = [&](int b) {
      const int y0 = bandStart(b), y1 = bandStart(b + 1);
      float* ring = ringOf(b);
      auto slot = [&](int r) { return ring + (size_t)w * (size_t)((r - y0 + 1) % 3); };
      std::memcpy(slot(y0 - 1), edge(b, 0), (size_t)w * sizeof(float));
      reduceRow(y0, slot(y0));
      for (int y = y0; y < y1; ++y) {
        if (y + 1 == y1)
          std::memcpy(slot(y + 1), edge(b, 1), (size_t)w * sizeof(float));
        else
          reduceRow(y + 1, slot(y + 1));
        const float *a = slot(y - 1), *c = slot(y), *n = slot(y + 1);
        float* d = row(p, step, y);
        for (int x = 0; x < w; ++x) d[x] = op(op(a[x], c[x]), n[x]);
      }
    };
    if (bands == 1) {
      runBand(0);
      return;
    }
#pragma omp parallel for schedule(static, 1) num_threads(bands)
    for (int b = 0; b < bands; ++b) runBand(b);
  });
}

}  // namespace

IppStatus ippiDilate3x3_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return morph3x3(srcDst, srcDstStep, roi, MaxOp());
}

IppStatus ippiErode3x3_32f_C1IR(Ipp32f* srcDst, int srcDstStep, IppiSize roi) {
  return morph3x3(srcDst, srcDstStep, roi, MinOp());
}
