/*
 * Denoises a tile from groups of matching blocks, accumulating weighted block estimates and
 * dividing by their weights. setup must succeed first: it records the geometry and owns the
 * buffers that each filterGroups call reuses. The per-group work is done by the kernel pass, which
 * receives everything through one Pass structure.
 */
#include "kvenhlib/PatchGroupFilter.h"

#include <cstring>
#include <new>

#include "kvenhlib/PatchGroupKernel.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/kv_isa.h"

namespace {

using kvpgf::kBlock;
using kvpgf::kBlockLen;
using kvpgf::kGroupLen;
const float kGainFloor = 0.05f;  // gain strengths up to this leave the coefficients alone

IppiSize roiOf(const GIMG<float>& img) { return {img.roiWidth, img.roiHeight}; }

}  // namespace

PatchGroupFilter::~PatchGroupFilter() { release(); }

void PatchGroupFilter::release() {
  // The cube comes from the IPP allocator and needs its matching free. Nulling the pointers makes
  // a repeated release harmless and marks the object as not set up.
  delete[] table;
  delete[] thresholds;
  ippsFree(groupBuf);
  table = thresholds = groupBuf = nullptr;
}

int PatchGroupFilter::setup(const BMResult& groups, const float* tableIn, float gain) {
  release();
  width = groups.width;
  height = groups.height;
  blockSize = groups.blockSize;
  step = groups.step;
  groupSize = groups.k;
  gainStrength = gain;
  if (blockSize != kBlock || groupSize != kBlock || !tableIn) return 0;
  // Number of positions a block of 8 can start at: a width of 64 gives 57, columns 0 to 56.
  posX = width - 7;
  posY = height - 7;
  blockLen = kBlockLen;
  groupLen = kGroupLen;
  table = new (std::nothrow) float[kBlockLen];
  thresholds = new (std::nothrow) float[kBlockLen];
  groupBuf = ippsMalloc_32f(kGroupLen);
  if (!table || !thresholds || !groupBuf) {
    release();
    throw 1;
  }
  std::memcpy(table, tableIn, kBlockLen * sizeof(float));
  return 1;
}

int PatchGroupFilter::filterGroups(GIMG<float>& tile, const BMResult& groups, float sigmaIn) {
  if (!groupBuf || tile.roiWidth != width || tile.roiHeight != height) return 4;
  // The kernel divides by groups.posX, so it must be positive. Records with more than eight
  // entries per group pass, and only the first eight are used.
  if (groups.k < groupSize || groups.posX < 1 || !groups.indices) return 4;

  sigma = sigmaIn;
  for (int i = 0; i < kBlockLen; ++i) thresholds[i] = table[i] * sigma;

  // tile becomes the numerator, weight the denominator of the mean.
  const IppiSize roi = roiOf(tile);
  // Blocks overlap, so they are read from this copy while tile already collects sums.
  GIMG<float> src(width, height), weight(width, height);
  src.status = ippiCopy_32f_C1R(tile.data, tile.pitch, src.data, src.pitch, roi);
  // The small starting weight also keeps the final division away from zero.
  weight.status = ippiSet_32f_C1R(minWeight, weight.data, weight.pitch, roi);
  tile.status = ippiMulC_32f_C1IR(minWeight, tile.data, tile.pitch, roi);

  // The block transforms run inline, on this thread.
  const kvpgf::Pass pass{&groups, &src, &tile, &weight, thresholds, groupBuf, posX, posY, gainStrength > kGainFloor,
                         gainStrength, maxGain};
  if (kvCpuHasAvx2())  // the AVX2 build where the processor has it: the same tiles
    kvpgf::filterPassAvx2(pass);
  else
    kvpgf::filterPass(pass);

  tile.status = ippiDiv_32f_C1IR(weight.data, weight.pitch, tile.data, tile.pitch, roi);
  return 0;
}
