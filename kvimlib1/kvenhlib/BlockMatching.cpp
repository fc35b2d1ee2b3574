/*
 * Finds, for reference blocks on a regular grid over an image, the blocks that look most like
 * them. ImBMAnn describes the block at every position by 16 DCT coefficients, builds a k-d forest
 * over them and looks up each reference's nearest neighbours. BMParams runs that search on a
 * half-size copy of the tile, then measures the candidates and their neighbours on full-size
 * pixels and keeps the best eight. Both split the work into a build and a search; a search uses up
 * what its build left, so each search needs a build of its own.
 */
#include "kvenhlib/BlockMatching.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <flann/util/result_set.h>

#include "kvenhlib/BMKDForest.h"
#include "kvenhlib/BlockMatchingKernel.h"
#include "kvutils/DCT.h"
#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_filter.h"

namespace {

const unsigned kIndexSeed = 12345u;  // every index is built from the same sequence
// The coefficients of a 4 × 4 DCT; blocks of 8 are first reduced to 4 × 4 means.
const int kFeatureLen = 16;

// The record's positions lie inside the image's region and its references
// on positions, and it has somewhere to write.
bool recordFits(const BMResult& r, int imageW, int imageH) {
  // Sums and products are taken in 64 bits so that extreme sizes cannot wrap and pass. The
  // reference test asks that the last one, (refX − 1) × step, is still a position.
  const int bs = r.blockSize;
  return r.posX >= 1 && r.posY >= 1 && r.step >= 1 && r.k >= 1 && r.refX >= 1 && r.refY >= 1 &&
         (int64_t)r.posX <= (int64_t)imageW - bs + 1 && (int64_t)r.posY <= (int64_t)imageH - bs + 1 &&
         (int64_t)(r.refX - 1) * r.step <= r.posX - 1 && (int64_t)(r.refY - 1) * r.step <= r.posY - 1 &&
         r.indices && r.distances;
}

using kvbm::Quad;
using kvbm::ssd8;

// The refinement's distances, the AVX2 build where the processor has it.
void quadDistances(GIMG<float>& tile, int ax, int ay, const int* x, const int* y, int n, Quad* out) {
  if (kvCpuHasAvx2())
    kvbm::ssd8QuadsAvx2(tile, ax, ay, x, y, n, out);
  else
    kvbm::ssd8Quads(tile, ax, ay, x, y, n, out);
}

}  // namespace

// Keeps the eight best candidates in ascending order by an insertion step. With distances 1 2 3 5
// 6 7 8 9, a new 4 moves 5 to 8 down one place, drops 9 and lands in slot 3. Equal distances keep
// their order of arrival, and a NaN is rejected because the first test is written as a negation.
// Positions are not checked for duplicates.
void bmInsertCandidate(int32_t idx[8], float dist[8], int32_t p, float d) {
  if (!(d < dist[7])) return;
  int pos = 7;
  while (pos > 0 && dist[pos - 1] > d) {
    dist[pos] = dist[pos - 1];
    idx[pos] = idx[pos - 1];
    --pos;
  }
  dist[pos] = d;
  idx[pos] = p;
}

// ---- BMResult -----------------------------------------------------------------------

void BMResult::setup(int w, int h, int bs, int st, int kk) {
  release();
  width = w;
  height = h;
  blockSize = bs;
  step = st;
  k = kk < 0 ? 0 : kk;
  posX = w - bs + 1;
  posY = h - bs + 1;
  if (posX < 1 || posY < 1 || st < 1) {
    posX = posX < 0 ? 0 : posX;
    posY = posY < 0 ? 0 : posY;
    refX = refY = 0;
  } else {
    refX = (w - bs) / st + 1;
    refY = (h - bs) / st + 1;
  }
  const int64_t n = entries();
  if (n <= 0) return;
  indices = new (std::nothrow) int32_t[(size_t)n];
  distances = new (std::nothrow) float[(size_t)n];
  if (!indices || !distances) {
    release();
    throw 102;
  }
}

void BMResult::release() {
  delete[] indices;
  delete[] distances;
  indices = nullptr;
  distances = nullptr;
}

// ---- ImBMAnn --------------------------------------------------------------------------

namespace {
// Feature arrays on cache lines: a feature of 16 floats is one line, which
// the index's build and search read whole.
const std::align_val_t kFeatureAlign{64};
// Returns null on failure instead of throwing. The memory must go back through deleteFeatures,
// which passes the same alignment.
float* newFeatures(int64_t floats) {
  return static_cast<float*>(::operator new[]((size_t)floats * sizeof(float), kFeatureAlign, std::nothrow));
}
void deleteFeatures(float* p) { ::operator delete[](p, kFeatureAlign); }
}  // namespace

ImBMAnn::ImBMAnn(int trees_, int checks_, float dcScale_) : trees(trees_), checks(checks_), dcScale(dcScale_) {}

ImBMAnn::~ImBMAnn() {
  deleteFeatures(features);
  deleteFeatures(queries);
  features = queries = nullptr;
}

bool ImBMAnn::allocBuffers() {
  deleteFeatures(features);
  deleteFeatures(queries);
  features = queries = nullptr;
  const int64_t positions = (int64_t)cachePosX * cachePosY;
  if (positions <= 0 || cacheStep < 1) return true;
  // An upper bound on the references: recordFits limits refX to (posX − 1) / step + 1, so the
  // queries of any accepted record fit.
  const int64_t refs = (int64_t)(cachePosX / cacheStep + 1) * (cachePosY / cacheStep + 1);
  features = newFeatures(kFeatureLen * positions);
  queries = newFeatures(kFeatureLen * refs);
  if (features && queries) return true;
  deleteFeatures(features);
  deleteFeatures(queries);
  features = queries = nullptr;
  // Clearing the cached sizes makes the next build allocate again instead of taking the missing
  // buffers for a match.
  cachePosX = cachePosY = cacheBlockSize = cacheStep = 0;
  return false;
}

void ImBMAnn::calcFeatures4(GIMG<float>& image) {
  for (int y = 0; y < cachePosY; ++y)
    for (int x = 0; x < cachePosX; ++x) {
      float* f = features + (size_t)kFeatureLen * ((size_t)y * cachePosX + x);
      for (int r = 0; r < 4; ++r) std::memcpy(f + 4 * r, image.roiRow(y + r) + x, 4 * sizeof(float));
      kvDCT4x4(f);
      // The first coefficient carries the block's mean, so a scale of 0.5 makes a brightness
      // difference count a quarter in the squared distance.
      f[0] *= dcScale;
    }
}

void ImBMAnn::calcFeatures8(GIMG<float>& image) {
  const int w = image.roiWidth, h = image.roiHeight;
  // Pixel (x, y) of the work copy is the mean of the 2 × 2 block at (x, y);
  // its last column and row are the image's own.
  GIMG<float> mean(w, h);
  // A 2 × 2 mean needs a right and a lower neighbour, hence one column and one row fewer than the
  // image.
  mean.status = ippiFilterBox_32f_C1R(image.data, image.pitch, mean.data, mean.pitch, {w - 1, h - 1}, {2, 2}, {0, 0});
  GIMG<float> region(w, h, image.data, image.pitch);
  kvCopyBorder32f(&region, &mean, 0, 1, 0, 1);
  for (int y = 0; y < cachePosY; ++y)
    for (int x = 0; x < cachePosX; ++x) {
      float* f = features + (size_t)kFeatureLen * ((size_t)y * cachePosX + x);
      for (int r = 0; r < 4; ++r) {
        const float* s = mean.roiRow(y + 2 * r) + x;
        // Every second mean covers the block without overlap: a block at x = 10 takes the means of
        // columns 10–11, 12–13, 14–15 and 16–17.
        for (int c = 0; c < 4; ++c) f[4 * r + c] = s[2 * c];
      }
      kvDCT4x4(f);
      f[0] *= dcScale;
    }
}

// Computes the features of all positions and builds the index over them; returns 1 on success and
// 0 for an unsupported block size, a record that does not fit or a lack of memory. The old index
// goes first, so a failed build leaves nothing to search. The buffers are reused while the sizes
// match, but the features are computed anew on each call.
int ImBMAnn::build(GIMG<float>& image, const BMResult& r) {
  index_.reset();
  if (r.blockSize != 4 && r.blockSize != 8) return 0;
  if (!recordFits(r, image.roiWidth, image.roiHeight)) return 0;
  if (r.posX != cachePosX || r.posY != cachePosY || r.blockSize != cacheBlockSize || r.step != cacheStep) {
    cachePosX = r.posX;
    cachePosY = r.posY;
    cacheBlockSize = r.blockSize;
    cacheStep = r.step;
    if (!allocBuffers()) return 0;
  }
  if (r.blockSize == 8)
    calcFeatures8(image);
  else
    calcFeatures4(image);

  const size_t positions = (size_t)cachePosX * cachePosY;
  try {
    // The matrix only wraps the features array and takes no ownership of it.
    index_.reset(new KvKDForest(flann::Matrix<float>(features, positions, kFeatureLen), trees));
    index_->seed(kIndexSeed);
    index_->buildIndex();
  } catch (const std::bad_alloc&) {
    index_.reset();
    return 0;
  }
  return 1;
}

int ImBMAnn::search(BMResult& r) {
  // Moving the index out means a second search without a new build returns 0, even if this one
  // fails.
  std::unique_ptr<KvKDForest> index(std::move(index_));  // freed on every return
  // The record may differ from the one given to build, but must describe the same positions.
  // Adding blockSize − 1 to the position counts gives back the image size recordFits expects.
  if (!index || r.posX != cachePosX || r.posY != cachePosY || r.blockSize != cacheBlockSize ||
      r.step != cacheStep || !recordFits(r, cachePosX + r.blockSize - 1, cachePosY + r.blockSize - 1))
    return 0;
  const int refX = r.refX, refY = r.refY, kk = r.k;
  const size_t nq = (size_t)refX * refY;

#pragma omp parallel for schedule(static)
  for (int gy = 0; gy < refY; ++gy)
    for (int gx = 0; gx < refX; ++gx) {
      // Positions are numbered row by row: with 29 positions across and step 2, reference (3, 1)
      // is position 2 × 29 + 6 = 64.
      const size_t p = (size_t)gy * r.step * cachePosX + (size_t)gx * r.step;
      std::memcpy(queries + kFeatureLen * ((size_t)gy * refX + gx), features + kFeatureLen * p,
                  kFeatureLen * sizeof(float));
    }

  // One query after the other on this thread (FLANN's own multi-query loop
  // runs in a parallel region, out of which no allocation failure could
  // return), into a copy that reaches the record only when complete. Entries
  // the search cannot fill (fewer positions than k) hold −1.
  try {
    flann::KNNSimpleResultSet<float> found((size_t)kk);
    KvKDForest::Scratch scratch;
    std::vector<size_t> idx(kk);
    std::vector<float> dist(kk);
    std::vector<int32_t> outIdx(nq * kk, -1);
    std::vector<float> outDist(nq * kk, std::numeric_limits<float>::infinity());
    for (size_t q = 0; q < nq; ++q) {
      found.clear();
      index->search(found, queries + kFeatureLen * q, checks, 0.f, scratch);
      const size_t n = std::min(found.size(), (size_t)kk);
      found.copy(idx.data(), dist.data(), n);
      for (size_t e = 0; e < n; ++e) {
        outIdx[q * kk + e] = (int32_t)idx[e];
        outDist[q * kk + e] = dist[e];
      }
    }
    // Until here the record is untouched, so running out of memory leaves its former contents.
    std::copy(outIdx.begin(), outIdx.end(), r.indices);
    std::copy(outDist.begin(), outDist.end(), r.distances);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int ImBMAnn::proc(GIMG<float>& image, BMResult& result) {
  if (!build(image, result)) return 0;
  return search(result);
}

// ---- BMParams ---------------------------------------------------------------------------

struct BMParams::Pending {
  GIMG<float> half;
  BMResult h;
  ImBMAnn ann;
  // What the groups were built for.
  int tileW, tileH, posX, posY, refX, refY;

  Pending(int hw, int hh, int trees, int checks) : half(hw, hh), ann(trees, checks, 0.5f) {}
  ~Pending() noexcept(false) = default;
};

// Defined here because Pending is a complete type only in this file, and destroying pending_ needs
// that.
BMParams::BMParams() = default;
BMParams::~BMParams() noexcept(false) = default;

// Prepares the half-size search and keeps it in pending_ for searchGroups. Only blocks of 8 with
// step 4 and 8 matches are accepted: halved, they become blocks of 4 with step 2, so reference j
// means the same place in both records. For width 64 both have 15 references across, from 56 / 4 +
// 1 and 28 / 2 + 1. Any refusal returns 0 with nothing pending.
int BMParams::buildGroups(GIMG<float>& tile, const BMResult& g) {
  pending_.reset();
  if (g.blockSize != 8 || g.k != 8 || g.step != 4) return 0;
  const int W = tile.roiWidth, H = tile.roiHeight;
  if (g.posX != W - 7 || g.posY != H - 7 || !recordFits(g, W, H)) return 0;
  const int hw = W / 2, hh = H / 2;
  if (hw < 4 || hh < 4) return 0;
  if ((int64_t)((hw - 4) / 2 + 1) * ((hh - 4) / 2 + 1) != (int64_t)g.refX * g.refY) return 0;

  pending_.reset(new (std::nothrow) Pending(hw, hh, trees, checks));  // 102
  if (!pending_) return 0;
  Pending& p = *pending_;
  for (int y = 0; y < hh; ++y) {
    const float* a = tile.roiRow(2 * y);
    const float* b = tile.roiRow(2 * y + 1);
    float* d = p.half.roiRow(y);
    // An odd last column or row of the tile has no partner and is left out.
    for (int x = 0; x < hw; ++x) d[x] = 0.25f * (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
  }
  bool ok = true;
  try {
    p.h.setup(hw, hh, 4, 2, k);
  } catch (int) {
    ok = false;
  }
  if (!ok || !p.ann.build(p.half, p.h)) {
    pending_.reset();
    return 0;
  }
  p.tileW = W;
  p.tileH = H;
  p.posX = g.posX;
  p.posY = g.posY;
  p.refX = g.refX;
  p.refY = g.refY;
  return 1;
}

// Uses up the pending build whether it succeeds or not. The candidates come from the half-size
// copy made by buildGroups, while the distances are measured on the tile passed here; only the
// sizes are compared, not the pixels.
int BMParams::searchGroups(GIMG<float>& tile, BMResult& g) {
  if (!pending_) return 0;
  Pending& p = *pending_;
  const bool same = tile.roiWidth == p.tileW && tile.roiHeight == p.tileH && g.blockSize == 8 && g.k == 8 &&
                    g.step == 4 && g.posX == p.posX && g.posY == p.posY && g.refX == p.refX &&
                    g.refY == p.refY && g.indices && g.distances;
  if (!same || !p.ann.search(p.h)) {
    pending_.reset();
    return 0;
  }

  const int hk = p.h.k, hpx = p.h.posX;
  std::vector<int> cx, cy, qx, qy;
  std::vector<Quad> qd;
  try {
    for (auto* v : {&cx, &cy, &qx, &qy}) v->resize(hk);
    qd.resize(hk);
  } catch (const std::bad_alloc&) {
    pending_.reset();
    return 0;
  }
  for (int gy = 0; gy < g.refY; ++gy)
    for (int gx = 0; gx < g.refX; ++gx) {
      const int j = gy * g.refX + gx, rx = 4 * gx, ry = 4 * gy;
      int32_t idx[8];
      float dist[8];
      for (int e = 0; e < 8; ++e) {
        // Slots that no candidate fills keep position 0 and distance 1e30, unlike the −1 that
        // marks an unfilled entry in the half-size search.
        idx[e] = 0;
        dist[e] = 1e30f;
      }
      // Every candidate corner with its right, lower and diagonal
      // neighbours where they are positions: the corners with all four
      // measured together first, then inserted in the candidates' order.
      int n = 0, nq = 0;
      for (int i = 0; i < hk; ++i) {
        const int c = p.h.indices[(size_t)j * hk + i];
        if (c < 0) continue;
        // Half-size position 64 with 29 across is (6, 2), which becomes the corner (12, 4).
        // Corners are even, so the 2 × 2 groups of different candidates do not overlap.
        cx[n] = 2 * (c % hpx);
        cy[n] = 2 * (c / hpx);
        // With an even width a corner can be the last position: for width 64 the largest is 2 × 28
        // = 56 = posX − 1, which has no right neighbour.
        if (cx[n] < g.posX - 1 && cy[n] < g.posY - 1) {
          qx[nq] = cx[n];
          qy[nq] = cy[n];
          ++nq;
        }
        ++n;
      }
      quadDistances(tile, rx, ry, qx.data(), qy.data(), nq, qd.data());
      for (int i = 0, k = 0; i < n; ++i) {
        const int x = cx[i], y = cy[i];
        const bool right = x < g.posX - 1, down = y < g.posY - 1;
        if (right && down) {
          // k advances under the same condition that filled qx and qy, so each result meets its
          // own corner.
          const float* d = qd[k++].d;
          bmInsertCandidate(idx, dist, y * g.posX + x, d[0]);
          bmInsertCandidate(idx, dist, y * g.posX + x + 1, d[1]);
          bmInsertCandidate(idx, dist, (y + 1) * g.posX + x, d[2]);
          bmInsertCandidate(idx, dist, (y + 1) * g.posX + x + 1, d[3]);
          continue;
        }
        // Corners on the last column or row are measured singly, and the diagonal is dropped
        // because it is no position there.
        bmInsertCandidate(idx, dist, y * g.posX + x, ssd8(tile, rx, ry, x, y));
        if (right) bmInsertCandidate(idx, dist, y * g.posX + x + 1, ssd8(tile, rx, ry, x + 1, y));
        if (down) bmInsertCandidate(idx, dist, (y + 1) * g.posX + x, ssd8(tile, rx, ry, x, y + 1));
      }
      std::memcpy(g.indices + (size_t)j * 8, idx, sizeof idx);
      std::memcpy(g.distances + (size_t)j * 8, dist, sizeof dist);
    }
  pending_.reset();
  return 1;
}

int BMParams::matchGroups(GIMG<float>& tile, BMResult& groups) {
  if (!buildGroups(tile, groups)) return 0;
  return searchGroups(tile, groups);
}
