// The wavelet passes of the multi-layer denoiser: the two chroma layers,
// the bilateral plane smoothing they and layer 0 finish with, and the
// single-plane wavelet denoiser. The wavelet passes walk their tiles one
// after another and run in parallel inside; the plane smoothing filters its
// tiles side by side.

#include <omp.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "KVPImage.h"
#include "kvenhlib/BilateralFilter.h"
#include "kvenhlib/BilateralGrid.h"
#include "kvenhlib/DTCWT2dDenoise.h"
#include "kvenhlib/Denoise3DCT.h"
#include "kvenhlib/PyramidLap16s.h"
#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/KvOwned.h"
#include "kvutils/TilePipeline.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {

const float kChromaClamp = 0.64f;
const float kMinRangeStep = 0.0040816325f;  // 1 / 245
const float kSmoothThreshold = 0.0001f;

void copyInto(GIMG<short>& src, GIMG<short>* dst) {
  dst->status = ippiCopy_16s_C1R(src.data, src.pitch, dst->data, dst->pitch, {dst->roiWidth, dst->roiHeight});
}

int tileInc(const Denoise3DCT& dn, float share, const CBlockProcPmPnT& bp) {
  const int tiles = bp.m_tilesX * bp.m_tilesY;
  if (!dn.progress || tiles <= 0) return 0;
  return (int)((float)dn.progress->range * share / (float)tiles);
}

// The pass both chroma layers share: (X, Cb, Cr) of one level, Cb and Cr
// denoised in place. m is the level whose sigma scales the chroma noise.
int chromaPass(Denoise3DCT& dn, GIMG<short>* x, GIMG<short>* cb, GIMG<short>* cr, int levels, int m) {
  const int w = cb->roiWidth, h = cb->roiHeight;
  KvOwned<GIMG<short>> outCb(new GIMG<short>(w, h)), outCr(new GIMG<short>(w, h));
  GIMG<short>* in[3] = {x, cb, cr};
  GIMG<short>* out[2] = {outCb.get(), outCr.get()};
  CBlockProcPmPnT bp;
  if (!bp.init(3, in, 2, out, 800, 800, 32, 12)) throw 7;

  KvOwned<CDTDWT2dDnCbCr> den(new CDTDWT2dDnCbCr());
  if (den->setup(bp.m_tileW, bp.m_tileH, levels, false) != 0) throw 115;
  const float sCb = 2.4f * dn.planeGain[1] * dn.levelSigma[m];
  const float sCr = 2.4f * dn.planeGain[2] * dn.levelSigma[m];
  const float c = 0.65f * dn.noiseShape;
  const float d = 0.2f * dn.planeGain[0] * dn.levelSigma[0] + 0.05f + 4.f * dn.chromaSmooth;
  const int inc = tileInc(dn, 0.94f, bp);

  // One tile after another, the wavelet denoiser parallel inside: a
  // denoiser per thread would hold some 90 MB each.
  KvOwned<GIMG<float>> t[3];
  for (auto& ti : t) ti.reset(new GIMG<float>(bp.m_tileW, bp.m_tileH));
  int tx, ty;
  while (bp.getABlockLoc(&tx, &ty)) {
    for (int p = 0; p < 3; ++p) bp.getABlock(tx, ty, p, t[p].get());
    if (den->denoiseC(*t[0], *t[1], *t[2], sCb, sCr, c, d, c) != 0) throw 116;
    bp.saveOutBlock(tx, ty, 0, t[1].get());
    bp.saveOutBlock(tx, ty, 1, t[2].get());
    if (!Denoise3DCT::progressStep(dn.progress, inc)) return -1;
  }
  copyInto(*outCb, cb);
  copyInto(*outCr, cr);
  return 0;
}

bool hasChroma(const Denoise3DCT& dn) {
  if (dn.planeCount < 3) return false;
  for (int p = 0; p < 3; ++p)
    if (!dn.pyramids[p]) throw 7;
  return true;
}

}  // namespace

int Denoise3DCT::dnChromaL1() {
  if (!hasChroma(*this)) return 0;
  // Layers 2 and 1 have run: the luma has one level left, the chroma two.
  if (pyramids[0]->levelCount != 1 || pyramids[1]->levelCount != 2 || pyramids[2]->levelCount != 2) throw 7;
  if (chromaPass(*this, pyramids[0]->level[1], pyramids[1]->level[1], pyramids[2]->level[1], 3, 1) == -1)
    return -1;
  for (int p = 1; p < std::min(planeCount, 3); ++p) {
    PyramidLap16s& py = *pyramids[p];
    py.collapseTop();
    GIMG<short>* l0 = py.level[0];
    l0->status = ippiSet_16s_C1R(0, l0->data, l0->pitch, {l0->roiWidth, l0->roiHeight});
    py.collapseTop();
    if (chromaSmooth > kSmoothThreshold) smoothPlaneBF(py.level[0], chromaSmooth, chromaSmoothStep);
  }
  return 0;
}

int Denoise3DCT::dnChromaL0() {
  if (!hasChroma(*this)) return 0;
  // Layer 0 has run: the luma is whole, the chroma keeps two levels.
  if (pyramids[0]->levelCount != 0 || pyramids[1]->levelCount != 2 || pyramids[2]->levelCount != 2) throw 7;
  for (int p = 1; p < 3; ++p) {
    pyramids[p]->foldLevel(1);
    pyramids[p]->collapseTop();
  }
  if (chromaPass(*this, pyramids[0]->level[0], pyramids[1]->level[0], pyramids[2]->level[0], 4, 0) == -1)
    return -1;
  for (int p = 1; p < 3; ++p) {
    PyramidLap16s& py = *pyramids[p];
    py.collapseTop();
    if (chromaSmooth > kSmoothThreshold) smoothPlaneBF(py.level[0], chromaSmooth, chromaSmoothStep);
  }
  return 0;
}

int Denoise3DCT::smoothPlaneBF(GIMG<short>* plane, float strength, float spatialStep, bool lumaRange) {
  const float rangeStep = std::max(0.78125f * strength, kMinRangeStep);
  const int w = plane->roiWidth, h = plane->roiHeight;
  KvOwned<GIMG<short>> out(new GIMG<short>(w, h));
  GIMG<short>* in[1] = {plane};
  GIMG<short>* outs[1] = {out.get()};
  CBlockProcPmPnT bp;
  if (!bp.init(1, in, 1, outs, 400, 400, 40, 16)) throw 7;
  // A spatial step below 2 cannot make a grid: the plane stays as it is.
  if (!kvgrid::setupArgumentsValid(bp.m_tileW, bp.m_tileH, 0.f, 1.f, (int)spatialStep, rangeStep)) return 1;

  // Tiles are filtered side by side, each thread with a filter of its own,
  // and saved in walk order (a save cross-fades with the tiles saved before
  // it) on the calling thread as they are done, so the plane does not
  // depend on the thread count.
  std::vector<std::pair<int, int>> origins;
  for (int x, y; bp.getABlockLoc(&x, &y);) origins.emplace_back(x, y);
  const int n = (int)origins.size();
  const int threads = std::max(1, std::min(omp_in_parallel() ? 1 : omp_get_max_threads(), n));
  const int ring = kvTilePipelineRing(threads, 1);
  // The tiles between their filter and their save; a filter per thread.
  // All made here, on the calling thread.
  std::vector<KvOwned<GIMG<float>>> tiles((size_t)ring);
  for (auto& t : tiles) t.reset(new GIMG<float>(bp.m_tileW, bp.m_tileH));
  std::vector<KvOwned<BilateralFilter>> filters(threads);
  for (auto& f : filters) {
    f.reset(new BilateralFilter());
    f->setup(bp.m_tileW, bp.m_tileH, 0.f, 1.f, (int)spatialStep, rangeStep, 0);
  }
  auto save = [&](int first, int slot, int) {
    const auto& o = origins[(size_t)first];
    bp.saveOutBlock(o.first, o.second, 0, tiles[(size_t)slot].get());
    return 0;
  };
  const float lo = lumaRange ? 0.f : -kChromaClamp, hi = lumaRange ? 1.f : kChromaClamp;
  auto work = [&](int tile, int slot, int thread) {
    const auto& o = origins[(size_t)tile];
    GIMG<float>& t = *tiles[(size_t)slot];
    bp.getABlock(o.first, o.second, 0, &t);
    // Clamped, and chroma mapped from ±0.64 into 0 … 1, in one pass.
    for (int y = 0; y < t.roiHeight; ++y) {
      float* r = t.roiRow(y);
      for (int x = 0; x < t.roiWidth; ++x) {
        float v = r[x] < lo ? lo : r[x];
        v = v > hi ? hi : v;
        r[x] = lumaRange ? v : (v + kChromaClamp) * 0.78125f;
      }
    }
    filters[(size_t)thread]->filter(t, t, 0.f);
    if (!lumaRange)
      for (int y = 0; y < t.roiHeight; ++y) {
        float* r = t.roiRow(y);
        for (int x = 0; x < t.roiWidth; ++x) r[x] = r[x] * 1.28f + -kChromaClamp;
      }
  };
  kvRunTilePipeline(n, 1, ring, threads, work, save);
  copyInto(*out, plane);
  return 1;
}

int Denoise3DCT::dnPlaneDTCWT(GIMG<short>* plane, float t1, float t2) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  KvOwned<GIMG<short>> out(new GIMG<short>(w, h));
  GIMG<short>* in[1] = {plane};
  GIMG<short>* outs[1] = {out.get()};
  CBlockProcPmPnT bp;
  if (!bp.init(1, in, 1, outs, 400, 400, 40, 16)) throw 7;
  const int inc = tileInc(*this, 0.47f, bp);
  KvOwned<CDTDWT2dDenoise> den(new CDTDWT2dDenoise());
  if (den->setup(bp.m_tileW, bp.m_tileH, 2) != 0) throw 115;

  KvOwned<GIMG<float>> tile(new GIMG<float>(bp.m_tileW, bp.m_tileH));
  int tx, ty;
  while (bp.getABlockLoc(&tx, &ty)) {
    bp.getABlock(tx, ty, 0, tile.get());
    den->denoise(*tile, t1, t2);
    bp.saveOutBlock(tx, ty, 0, tile.get());
    if (!progressStep(progress, inc)) return 0;
  }
  copyInto(*out, plane);
  return 1;
}
