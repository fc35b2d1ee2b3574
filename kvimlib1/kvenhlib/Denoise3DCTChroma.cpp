// The wavelet passes of the multi-layer denoiser: the two chroma layers,
// the bilateral plane smoothing they and layer 0 finish with, and the
// single-plane wavelet denoiser. Their tile loops are serial; the wavelet
// denoisers and the bilateral filter run in parallel inside.

#include <algorithm>

#include "KVPImage.h"
#include "kvenhlib/BilateralFilter.h"
#include "kvenhlib/DTCWT2dDenoise.h"
#include "kvenhlib/Denoise3DCT.h"
#include "kvenhlib/PyramidLap16s.h"
#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/KvOwned.h"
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

}  // namespace

int Denoise3DCT::smoothPlaneBF(GIMG<short>* plane, float strength, float spatialStep, bool lumaRange) {
  const float rangeStep = std::max(0.78125f * strength, kMinRangeStep);
  const int w = plane->roiWidth, h = plane->roiHeight;
  KvOwned<GIMG<short>> out(new GIMG<short>(w, h));
  GIMG<short>* in[1] = {plane};
  GIMG<short>* outs[1] = {out.get()};
  CBlockProcPmPnT bp;
  if (!bp.init(1, in, 1, outs, 400, 400, 40, 16)) throw 7;
  BilateralFilter bf;
  // A spatial step below 2 cannot make a grid: the plane stays as it is.
  if (bf.setup(bp.m_tileW, bp.m_tileH, 0.f, 1.f, (int)spatialStep, rangeStep, 0) != 0) return 1;

  KvOwned<GIMG<float>> tile(new GIMG<float>(bp.m_tileW, bp.m_tileH));
  GIMG<float>& t = *tile;
  const IppiSize roi{t.roiWidth, t.roiHeight};
  const float lo = lumaRange ? 0.f : -kChromaClamp, hi = lumaRange ? 1.f : kChromaClamp;
  int tx, ty;
  while (bp.getABlockLoc(&tx, &ty)) {
    bp.getABlock(tx, ty, 0, &t);
    ippiThreshold_LT_32f_C1IR(t.data, t.pitch, roi, lo);
    ippiThreshold_GT_32f_C1IR(t.data, t.pitch, roi, hi);
    if (!lumaRange) {
      ippiAddC_32f_C1IR(kChromaClamp, t.data, t.pitch, roi);
      ippiMulC_32f_C1IR(0.78125f, t.data, t.pitch, roi);
    }
    bf.filter(t, t, 0.f);
    if (!lumaRange) {
      ippiMulC_32f_C1IR(1.28f, t.data, t.pitch, roi);
      ippiAddC_32f_C1IR(-kChromaClamp, t.data, t.pitch, roi);
    }
    bp.saveOutBlock(tx, ty, 0, &t);
  }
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
