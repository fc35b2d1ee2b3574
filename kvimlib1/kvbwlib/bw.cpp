// Curve mapping and the tiled detail enhancement.

#include "kvbwlib/bw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <omp.h>

#include <opencv2/core.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "kvenhlib/BilateralFilter.h"
#include "kvutils/IMG.h"
#include "kvutils/OmpRelay.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_lut.h"

// ---- curve mapping ----------------------------------------------------------

namespace {

using Lut16 = IppStatus (*)(const Ipp16s*, int, Ipp16s*, int, IppiSize, const Ipp32s*, const Ipp32s*, int);
using Lut16I = IppStatus (*)(Ipp16s*, int, IppiSize, const Ipp32s*, const Ipp32s*, int);
using Lut32 = IppStatus (*)(const Ipp32f*, int, Ipp32f*, int, IppiSize, const Ipp32f*, const Ipp32f*, int);
using Lut32I = IppStatus (*)(Ipp32f*, int, IppiSize, const Ipp32f*, const Ipp32f*, int);

template <typename Sep, typename InPlace>
struct LutPair {
  Sep separate;
  InPlace inPlace;
};

const LutPair<Lut16, Lut16I>& lut16(int type) {
  static const LutPair<Lut16, Lut16I> table[3] = {{ippiLUT_16s_C1R, ippiLUT_16s_C1IR},
                                                   {ippiLUT_Linear_16s_C1R, ippiLUT_Linear_16s_C1IR},
                                                   {ippiLUT_Cubic_16s_C1R, ippiLUT_Cubic_16s_C1IR}};
  return table[type];
}

const LutPair<Lut32, Lut32I>& lut32(int type) {
  static const LutPair<Lut32, Lut32I> table[3] = {{ippiLUT_32f_C1R, ippiLUT_32f_C1IR},
                                                   {ippiLUT_Linear_32f_C1R, ippiLUT_Linear_32f_C1IR},
                                                   {ippiLUT_Cubic_32f_C1R, ippiLUT_Cubic_32f_C1IR}};
  return table[type];
}

template <typename T>
void checkCurveArgs(const cv::Mat& src, const cv::Mat& dst, const std::vector<T>& levels,
                    const std::vector<T>& values, int mappingType, int cvType, const char* shapeText,
                    const char* valuesText) {
  if (mappingType < KV_MAP_STEP || mappingType > KV_MAP_CUBIC) throw "wrong mapping type";
  if (src.type() != cvType || dst.type() != cvType || src.size() != dst.size()) throw shapeText;
  if (values.size() < levels.size()) throw valuesText;
}

IppiSize roiOf(const cv::Mat& m) { return IppiSize{m.cols, m.rows}; }

// Planes of at least this many pixels are mapped through a table of every
// 16-bit value, built by the primitive itself, in one parallel pass.
constexpr int64_t kTablePixels = 1 << 16;

}  // namespace

int applyCurveMapping(const cv::Mat& src, cv::Mat& dst, const std::vector<short>& levels,
                      const std::vector<short>& values, int mappingType) {
  checkCurveArgs(src, dst, levels, values, mappingType, CV_16SC1,
                 "applyCurveMapping - src.type() != CV_16SC1 || dst.type() != src.type() || dst.size() != src.size()",
                 "applyCurveMapping - values.size() < levels.size()");
  const int n = (int)levels.size();
  if (n < 2 || src.empty()) return 0;  // the primitive refuses: nothing written
  // The primitives take 32-bit knots.
  const std::vector<Ipp32s> lv(levels.begin(), levels.end()), vv(values.begin(), values.begin() + n);
  const bool inPlace = src.data == dst.data;
  const short lastLevel = levels[n - 1], lastValue = values[n - 1];
  const LutPair<Lut16, Lut16I>& lut = lut16(mappingType);

  if ((int64_t)src.rows * src.cols >= kTablePixels) {
    // table[v + 32768] = the mapping of v, then the last-level rule: on the
    // source value, or in place on the mapped one.
    std::vector<Ipp16s> ramp(65536), table(65536);
    for (int i = 0; i < 65536; ++i) ramp[i] = (Ipp16s)(i - 32768);
    if (lut.separate(ramp.data(), 2 * 65536, table.data(), 2 * 65536, IppiSize{65536, 1}, vv.data(), lv.data(), n))
      return 0;
    for (int i = 0; i < 65536; ++i) {
      const Ipp16s tested = inPlace ? table[i] : ramp[i];
      if (tested >= lastLevel) table[i] = lastValue;
    }
    const Ipp16s* t = table.data() + 32768;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < src.rows; ++y) {
      const short* s = src.ptr<short>(y);
      short* d = dst.ptr<short>(y);
      for (int x = 0; x < src.cols; ++x) d[x] = t[s[x]];
    }
    return 0;
  }

  const IppStatus st = inPlace ? lut.inPlace(dst.ptr<Ipp16s>(), (int)dst.step, roiOf(dst), vv.data(), lv.data(), n)
                               : lut.separate(src.ptr<Ipp16s>(), (int)src.step, dst.ptr<Ipp16s>(), (int)dst.step,
                                              roiOf(dst), vv.data(), lv.data(), n);
  if (st != ippStsNoErr) return 0;
  // The primitive leaves the top of the range unmapped; it takes the last
  // value. In place `src` already holds the mapped values.
  cv::Mat top;
  cv::compare(src, cv::Scalar(lastLevel), top, cv::CMP_GE);
  dst.setTo(cv::Scalar(lastValue), top);
  return 0;
}

int applyCurveMapping32f(const cv::Mat& src, cv::Mat& dst, const std::vector<float>& levels,
                         const std::vector<float>& values, int mappingType) {
  checkCurveArgs(
      src, dst, levels, values, mappingType, CV_32FC1,
      "applyCurveMapping32f - src.type() != CV_32FC1 || dst.type() != src.type() || dst.size() != src.size()",
      "applyCurveMapping32f - values.size() < levels.size()");
  const int n = (int)levels.size();
  if (n < 2 || src.empty()) return 0;
  const LutPair<Lut32, Lut32I>& lut = lut32(mappingType);
  if (src.data == dst.data)
    lut.inPlace(dst.ptr<Ipp32f>(), (int)dst.step, roiOf(dst), values.data(), levels.data(), n);
  else
    lut.separate(src.ptr<Ipp32f>(), (int)src.step, dst.ptr<Ipp32f>(), (int)dst.step, roiOf(dst), values.data(),
                 levels.data(), n);
  return 0;
}

// ---- detail enhancement -------------------------------------------------------

namespace {

constexpr int kDetailTile = 512;
constexpr int kDetailOverlap = 8;
constexpr int kDetailBorder = 8;
constexpr float kDetailRangeStep = 0.1f;
// Planes of at least this many samples are copied on all threads.
constexpr int64_t kParallelCopy = 1 << 20;

// Sets up a tile processor of the enhancement over `source`, writing into
// `out` (nothing when empty).
void initTiles(CBlockProcP1& bp, const cv::Mat& source, cv::Mat& out) {
  bp.init(source, out, kDetailTile, kDetailTile, false, kDetailOverlap, kDetailBorder, 1);
}

// The tile's detail boosted (level1 > 0) or the tile smoothed, in place,
// with the calling thread's filter and scratch block.
void enhanceTile(cv::Mat& t, float level1, BilateralFilter& bf, cv::Mat& copy) {
  GIMG<float> tile(t.cols, t.rows, t.ptr<float>(), (int)t.step);
  if (level1 > 0) t.copyTo(copy);
  if (bf.filter(tile, tile, 0.0f) != 0) throw "detailEnhance - 0 != bf.filter(tile, tile, 0)";
  if (level1 <= 0) return;
  // t = c + gain × (c − base): the detail layer added back with gain, kept
  // inside the plane's 0..32767 (an overshoot past black or white would be
  // stored as an out-of-range sample).
  const double gain = (double)(1.0f + level1);  // formed in float
  for (int y = 0; y < t.rows; ++y) {
    float* b = t.ptr<float>(y);
    const float* c = copy.ptr<float>(y);
    for (int x = 0; x < t.cols; ++x) {
      const float v = (float)((double)(c[x] - b[x]) * gain) + c[x];
      b[x] = std::min(std::max(v, 0.0f), 1.0f);
    }
  }
}

// One plane in tiles. The tiles are loaded and filtered side by side in
// batches, each thread with a processor, filter and scratch of its own (a
// tile's result depends only on the source). While the other threads filter
// a batch, the calling thread writes the one before back in the walk's
// order, so the seams cross-fade as one tile at a time would, and reports
// every tile; it then joins the batch. False when the progress callback
// asked to stop.
bool enhancePlane(cv::Mat& plane, float level1, int spatialStep, CProgMsg& pm) {
  if (plane.type() != CV_16SC1) throw "detailEnhance - plane.type() != CV_16SC1";
  // The source the tiles load from, copied by rows on all threads.
  cv::Mat source(plane.size(), plane.type());
#pragma omp parallel for schedule(static) if ((int64_t)plane.rows * plane.cols >= kParallelCopy)
  for (int y = 0; y < plane.rows; ++y) std::memcpy(source.ptr(y), plane.ptr(y), plane.cols * plane.elemSize());
  CBlockProcP1 bp;
  initTiles(bp, source, plane);
  pm.set(1.0f, bp.m_tilesX * bp.m_tilesY);

  // The walk's tile origins, from a processor that writes nothing.
  std::vector<cv::Point> origins;
  {
    CBlockProcP1 walker;
    cv::Mat none;
    initTiles(walker, source, none);
    while (walker.nextTile()) {
      origins.emplace_back(walker.m_curX, walker.m_curY);
      walker.doneABlock();
    }
  }
  const int n = (int)origins.size();
  const int threads = std::max(1, std::min(omp_in_parallel() ? 1 : omp_get_max_threads(), n));
  const int batch = std::min(n, 3 * threads);
  // Two sets of result blocks: the batch being filtered and the one being
  // written back.
  std::vector<cv::Mat> results(2 * (size_t)batch);
  for (cv::Mat& r : results) r.create(bp.m_block.size(), CV_32FC1);

  const int batches = (n + batch - 1) / batch;
  KvOmpRelay relay;
  bool stopped = false;
  // haltAfter[b]: the write-back before batch b stopped or failed. The
  // calling thread sets it in iteration b; the others read it in iteration
  // b + 1, after the barrier that closes batch b.
  std::vector<char> haltAfter(batches, 0);
  // Writes back batch b from its set of result blocks.
  auto writeBack = [&](int b) {
    relay.run([&] {
      cv::Mat* set = &results[(size_t)(b % 2) * batch];
      const int count = std::min(batch, n - b * batch);
      for (int i = 0; i < count && !stopped; ++i) {
        bp.nextTile();
        std::swap(bp.m_block, set[i]);
        bp.doneABlock();
        if (pm.progress() == 0) stopped = true;
      }
    });
    return stopped || relay.failed();
  };
#pragma omp parallel num_threads(threads)
  {
    CBlockProcP1 loader;
    BilateralFilter bf;
    cv::Mat copy, none;
    bool ready = false;
    for (int b = 0; b < batches; ++b) {
      if (b > 0 && haltAfter[b - 1]) break;
      const int first = b * batch, count = std::min(batch, n - first);
      cv::Mat* set = &results[(size_t)(b % 2) * batch];
#pragma omp master
      haltAfter[b] = b > 0 && writeBack(b - 1);
#pragma omp for schedule(dynamic, 1)
      for (int i = 0; i < count; ++i)
        relay.run([&] {
          if (!ready) {
            initTiles(loader, source, none);
            loader.m_band.release();  // only the write-back uses it
            bf.setup(kDetailTile, kDetailTile, 0.0f, 1.0f, spatialStep, kDetailRangeStep, 0);
            ready = true;
          }
          loader.m_curX = origins[first + i].x;
          loader.m_curY = origins[first + i].y;
          loader.convertBlkDupBorder();
          enhanceTile(loader.m_block, level1, bf, copy);
          std::swap(loader.m_block, set[i]);  // the next load takes the spare buffer
        });
    }
  }
  if (std::find(haltAfter.begin(), haltAfter.end(), 1) == haltAfter.end()) writeBack(batches - 1);
  relay.rethrow();
  return !stopped;
}

int enhancePlanes(std::vector<cv::Mat*> planes, float level1, int decimation, int size, KVProgress* progress) {
  const int s = detailSpatialStep(decimation, size);
  // The call's span over the caller's record.
  int32_t spanEnd = 0;
  if (progress) {
    spanEnd = progress->current + progress->range;
    if (progress->max < spanEnd) progress->max = spanEnd;
  }
  CProgMsg pm(progress);
  for (cv::Mat* plane : planes) {
    if (!enhancePlane(*plane, level1, s, pm)) {
      pm.done();
      if (progress) progress->current = spanEnd;
      return KV_DETAIL_STOPPED;
    }
  }
  if (progress) progress->current = spanEnd;
  return KV_DETAIL_DONE;
}

}  // namespace

int detailSpatialStep(int decimation, int size) {
  if (decimation < 1) throw "detailEnhance - decimation < 1";
  return std::max(3, 5 / decimation) * std::max(1, size / 1000);
}

int detailEnhanceGray(const cv::Mat&, cv::Mat& out, float level1, float, int decimation, int size,
                      KVProgress* progress) {
  return enhancePlanes({&out}, level1, decimation, size, progress);
}

int detailEnhanceColor(const std::vector<cv::Mat>&, std::vector<cv::Mat>& out, float level1, float,
                       int decimation, int size, KVProgress* progress) {
  if (out.size() < 3) throw "detailEnhanceColor - out.size() < 3";
  return enhancePlanes({&out[0], &out[1], &out[2]}, level1, decimation, size, progress);
}
