#pragma once
// Block matching of the block-matching denoise layers.
//
// BMResult describes one matching task over an image of width × height:
// blocks of blockSize at every position (posX × posY of them, position
// index p = y · posX + x of the top-left corner), reference blocks every
// `step` pixels (refX × refY, reference j = gy · refX + gx at (gx · step,
// gy · step)), and for each reference k entries of position index and
// distance, ascending, entry 0 the best. An entry holds index −1 (distance
// +inf) where the search found fewer than k positions.
//
// ImBMAnn finds, for every reference, its k nearest positions by a 16-value
// feature per position (the 4 × 4 DCT of a 4 × 4 block, or for 8 × 8
// blocks of the 2 × 2-mean image sampled every 2 pixels; DC × dcScale) in a
// randomised k-d forest (BMKDForest.h). BMParams::matchGroups finds groups of
// 8 similar 8 × 8 blocks of a tile: ImBMAnn with 4 × 4 blocks on the
// half-resolution tile, then exact 8 × 8 sums of squared differences at
// full resolution around every candidate.
//
// Both split into a build step (features and index) and a search step. The
// index draws from a generator of its own seeded with a fixed value, so the
// same tile always gives the same index, and instances may build and search
// on different threads at once (the layers do both inside their matching
// region, one slot per thread).
// `proc` and `matchGroups` are the two steps in one call. The index lives
// from the build to the end of the search.
//
// Work images throw 102 when they cannot be allocated and 103 when their
// guard row was found damaged; an index or array that cannot get memory
// makes the call return 0 with the record untouched.

#include <cstdint>
#include <memory>

#include "kvutils/IMG.h"
#include "kvutils/KvOwned.h"

struct BMResult {
  int32_t width = 0;
  int32_t height = 0;
  int32_t posX = 0;       // width − blockSize + 1
  int32_t posY = 0;       // height − blockSize + 1
  int32_t blockSize = 0;  // 8 full resolution, 4 half resolution
  int32_t step = 0;       // 4 full resolution, 2 half resolution
  int32_t k = 0;          // entries per reference
  int32_t refX = 0;       // (width − blockSize) / step + 1
  int32_t refY = 0;       // (height − blockSize) / step + 1
  int32_t* indices = nullptr;  // refX · refY · k
  float* distances = nullptr;  // parallel to indices

  BMResult() = default;
  ~BMResult() { release(); }
  BMResult(const BMResult&) = delete;
  BMResult& operator=(const BMResult&) = delete;

  // Sets every field by the formulas above (no positions and no references
  // when the image is smaller than a block) and allocates both arrays;
  // throws 102 when they cannot be had.
  void setup(int width, int height, int blockSize, int step, int k);
  void release();
  int64_t entries() const { return (int64_t)refX * refY * k; }
};

// One candidate into a group's list of 8 entries kept in ascending
// distance: dropped unless below the last entry; otherwise placed after the
// entries of equal distance, the last entry falling out.
void bmInsertCandidate(int32_t idx[8], float dist[8], int32_t p, float d);

class KvKDForest;

class ImBMAnn {
 public:
  int32_t trees;
  int32_t checks;
  int32_t featureSide = 4;
  // Geometry the feature arrays were allocated for.
  int32_t cachePosX = 0;
  int32_t cachePosY = 0;
  int32_t cacheBlockSize = 0;
  int32_t cacheStep = 0;
  float* features = nullptr;  // 16 floats per position, row-major positions
  float* queries = nullptr;   // 16 floats per reference, in reference order
  float dcScale;

  ImBMAnn(int trees, int checks, float dcScale);
  ~ImBMAnn();
  ImBMAnn(const ImBMAnn&) = delete;
  ImBMAnn& operator=(const ImBMAnn&) = delete;

  // build + search: fills the record's k nearest positions of every
  // reference. The caller sets the geometry and allocates both arrays.
  // 1, or 0 with nothing written (see build and search).
  int proc(GIMG<float>& image, BMResult& result);
  // Features of every position of the image's region and the index over
  // them. 0 (index dropped) for a block size other than 4 and 8, a record
  // that does not fit the image (no positions, references outside them, no
  // arrays) or no memory. Keeps the feature arrays while the geometry stays.
  int build(GIMG<float>& image, const BMResult& result);
  // k-NN search of every reference against the built index, into the
  // record; frees the index. 0 with nothing written without a built index
  // of the record's geometry, or when the search runs out of memory.
  int search(BMResult& result);

  void calcFeatures8(GIMG<float>& image);
  void calcFeatures4(GIMG<float>& image);
  // (Re)allocates both arrays for the cached geometry; false (arrays null,
  // cache cleared) when they cannot be had.
  bool allocBuffers();

 private:
  std::unique_ptr<KvKDForest> index_;
};

class BMParams {
 public:
  int32_t reserved = 2;  // kept for the record's layout, read by nothing
  int32_t trees = 2;
  int32_t checks = 24;
  int32_t k = 8;  // nearest neighbours of the half-resolution search

  BMParams();
  ~BMParams() noexcept(false);
  BMParams(const BMParams&) = delete;
  BMParams& operator=(const BMParams&) = delete;

  // buildGroups + searchGroups. 1 with the groups filled, else 0 with the
  // groups untouched.
  int matchGroups(GIMG<float>& tile, BMResult& groups);
  // The half-resolution tile, its record and index. 0 unless the groups
  // describe 8 × 8 blocks at step 4 with 8 entries fitting the tile's
  // region, with as many references as the half-resolution grid; 0 also
  // when the index cannot be had.
  int buildGroups(GIMG<float>& tile, const BMResult& groups);
  // Searches the built index and refines every candidate: the 8 × 8 sum of
  // squared differences at the candidate's full-resolution corner and its
  // right, lower and diagonal neighbours (where they are positions), kept
  // sorted, at most 8, a tie after its equals. Releases what buildGroups
  // made. 0 with the groups untouched when nothing was built for this tile
  // size and record, or the search fails.
  int searchGroups(GIMG<float>& tile, BMResult& groups);

 private:
  struct Pending;
  KvOwned<Pending> pending_;
};
