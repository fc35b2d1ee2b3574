#pragma once
// Collaborative hard thresholding of groups of 8 × 8 blocks.
//
// For every group of a match record (BlockMatching.h) the filter stacks its
// eight blocks into an 8 × 8 × 8 cube, takes the orthonormal 3-D DCT, zeroes
// every coefficient strictly inside ±table[i] × sigma (i the in-block
// frequency), optionally amplifies the surviving non-DC coefficients,
// transforms back and adds the blocks into the tile with the weight
// 1 / (kept + 1). Every pixel ends as the weighted mean of the block
// estimates covering it; each pixel starts with the weight minWeight of its
// own value, so a pixel no group covers keeps its value.
//
// Set up once per tile size, then one filterGroups per tile. An object
// serves one thread at a time.

#include <cstdint>

#include "kvenhlib/BlockMatching.h"
#include "kvutils/IMG.h"

class PatchGroupFilter {
 public:
  int32_t width = 0;
  int32_t height = 0;
  int32_t posX = 0;  // width − 7
  int32_t posY = 0;  // height − 7
  int32_t blockSize = 0;
  int32_t step = 0;
  int32_t groupSize = 0;
  float minWeight = 1e-7f;
  float sigma = 0.f;
  float* table = nullptr;       // 64 threshold factors, row-major in-block frequencies
  float* thresholds = nullptr;  // table × sigma
  int32_t blockLen = 0;         // 64
  int32_t groupLen = 0;         // 512
  float* groupBuf = nullptr;    // the cube, from the signal allocator
  float gainStrength = 0.f;
  float maxGain = 1.25f;

  PatchGroupFilter() = default;
  ~PatchGroupFilter();
  PatchGroupFilter(const PatchGroupFilter&) = delete;
  PatchGroupFilter& operator=(const PatchGroupFilter&) = delete;

  // Takes the geometry of the record and the 64-entry table (copied). 0
  // (nothing allocated) unless the record has 8 × 8 blocks in groups of 8
  // and a table is given; else 1. Throws 1 when the buffers cannot be had.
  int setup(const BMResult& groups, const float* table, float gainStrength);
  // Filters the tile's region in place. 4 with the tile untouched when its
  // region is not the set-up size, the filter is not set up, or the record
  // cannot be read as groups of 8 (fewer entries, no positions, no arrays);
  // else 0. A group with an entry outside the tile's block positions is
  // skipped. Work images throw 102 / 103.
  int filterGroups(GIMG<float>& tile, const BMResult& groups, float sigma);

 private:
  void release();
};
