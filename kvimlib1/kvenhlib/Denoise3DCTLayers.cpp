// The block-matching layers of the multi-layer denoiser. They share one
// frame: wrap the level of every processed plane, make the outputs (and the
// guide, the level's Gaussian image of the luma pyramid, from layer 2 on),
// walk 128 × 128 tiles side by side on every thread, match blocks per
// tile, filter every processed plane with the tile's groups, save the tiles
// back on the calling thread in walk order, and on completion copy the outputs
// into the levels (collapsing the pyramids from layer 2 on). Progress goes
// by tiles, for layers 1 and 0 by pairs of tiles, as does the strict match
// check of layer 0.
//
// Every matching index draws on a generator of its own, seeded afresh for
// each tile, so a tile's groups depend on its pixels only: the threads
// build and search side by side, and the output does not depend on the
// thread count or on which thread works a tile.

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "KVPImage.h"
#include "kvenhlib/BlockMatching.h"
#include "kvenhlib/Denoise3DCT.h"
#include "kvenhlib/PatchGroupFilter.h"
#include "kvenhlib/PyramidLap16s.h"
#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/KvOwned.h"
#include "kvutils/TilePipeline.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {

const int kTile = 128;
const int kOverlap = 8;
const int kEdge = 2;
const int kMaxLayerPlanes = 3;

// What sets one layer apart from the others.
struct LayerPlan {
  int level;      // pyramid level worked on
  int planes;     // processed planes, luma first
  bool ann;       // base: ImBMAnn over 8 × 8 blocks of luma at stepPerLevel[3]; else BMParams groups on the guide
  bool perSlot;   // layers 1 and 0: progress once per pair of tiles
  bool collapse;  // collapse every processed pyramid at the end
  float pairShare = 2.f;       // per-slot layers: progress per pair, in ranges per tile count
  bool strictMatch = false;    // a failed match skips the tile's filter and fails the layer (−302)
};

// A level image as a fetcher input: the level's own buffer, or a fresh
// buffer when the level has none.
GIMG<short>* wrapLevel(GIMG<short>* level, int w, int h) {
  if (level->data) return new GIMG<short>(w, h, level->data, level->pitch);
  return new GIMG<short>(w, h);
}

// Groups nobody matched: every entry −1, which the filter skips, so an
// unmatched tile comes out unchanged.
void clearGroups(BMResult& r) {
  const int64_t n = r.entries();
  for (int64_t i = 0; i < n; ++i) {
    r.indices[i] = -1;
    r.distances[i] = 1e30f;
  }
}

// The tiles of a layer, side by side on every thread, each thread with a
// matcher and a filter of its own: a tile is matched (on the guide, or on
// luma for the base layer) and each processed plane filtered with its
// groups. The calling thread saves the tiles in walk order as they are
// done, moving the progress after each tile, or for the per-slot layers (1
// and 0) after each pair of tiles (the pairs of a walk of two tiles at a
// time).
// 0 done, −1 stopped by the progress callback; a failed strict match throws
// −302 at its pair, after the pairs before it were saved and counted.
int layerTiles(Denoise3DCT& dn, const LayerPlan& plan, CBlockProcPmPnT& bp, int matchPlane, int inc,
               const float* sigma) {
  std::vector<std::pair<int, int>> origins;
  for (int x, y; bp.getABlockLoc(&x, &y);) origins.emplace_back(x, y);
  const int n = (int)origins.size();
  if (n == 0) return 0;
  const int np = plan.planes;
  const int threads = std::max(1, std::min(omp_in_parallel() ? 1 : omp_get_max_threads(), n));
  const int group = plan.perSlot ? 2 : 1;  // tiles per progress step
  const int ring = kvTilePipelineRing(threads, group);
  const int tw = bp.m_tileW, th = bp.m_tileH;
  const int step = plan.ann ? dn.stepPerLevel[3] : 4;

  // The slots of the tiles between their work and their save, with their
  // groups and planes; a matcher and a filter per thread. All made here, on
  // the calling thread.
  struct Tile {
    BMResult groups;
    KvOwned<GIMG<float>> image[kMaxLayerPlanes];
    bool failed = false;
  };
  std::vector<Tile> set((size_t)ring);
  for (Tile& t : set) {
    t.groups.setup(tw, th, 8, step, 8);
    clearGroups(t.groups);
    for (int p = 0; p < np; ++p) t.image[p].reset(new GIMG<float>(tw, th));
  }
  std::vector<KvOwned<ImBMAnn>> ann(threads);
  std::vector<KvOwned<BMParams>> matcher(threads);
  std::vector<KvOwned<PatchGroupFilter>> filter(threads);
  for (int i = 0; i < threads; ++i) {
    if (plan.ann)
      ann[i].reset(new ImBMAnn(dn.treesPerLevel[3], dn.checksPerLevel[3], 0.5f));
    else
      matcher[i].reset(new BMParams());
    filter[i].reset(new PatchGroupFilter());
    filter[i]->setup(set[0].groups, dn.levelTable[plan.level], dn.gainStrength);
  }

  // Saves one progress step's tiles: 0, −1 stopped, 1 a failed strict match.
  auto save = [&](int first, int firstSlot, int count) {
    for (int j = 0; j < count; ++j)
      if (set[(size_t)(firstSlot + j)].failed) return 1;
    for (int j = 0; j < count; ++j) {
      const auto& o = origins[(size_t)(first + j)];
      for (int p = 0; p < np; ++p) bp.saveOutBlock(o.first, o.second, p, set[(size_t)(firstSlot + j)].image[p].get());
    }
    return Denoise3DCT::progressStep(dn.progress, inc) ? 0 : -1;
  };
  auto work = [&](int tile, int slot, int me) {
    Tile& t = set[(size_t)slot];
    const auto& o = origins[(size_t)tile];
    GIMG<float>& m = *t.image[0];
    bp.getABlock(o.first, o.second, matchPlane, &m);
    const bool ok = plan.ann ? ann[me]->proc(m, t.groups) != 0 : matcher[me]->matchGroups(m, t.groups) != 0;
    t.failed = !ok && plan.strictMatch;
    if (!ok) clearGroups(t.groups);
    if (t.failed) return;
    for (int p = 0; p < np; ++p) {
      bp.getABlock(o.first, o.second, p, t.image[p].get());
      filter[me]->filterGroups(*t.image[p], t.groups, sigma[p]);
    }
  };
  const int status = kvRunTilePipeline(n, group, ring, threads, work, save);
  if (status == 1) throw -302;
  return status;
}

int runLayer(Denoise3DCT& dn, const LayerPlan& plan) {
  const int L = plan.level;
  const int np = plan.planes;
  GIMG<short>* lumaLevel = dn.pyramids[0]->level[L];
  const int w = lumaLevel->roiWidth, h = lumaLevel->roiHeight;
  // Every processed pyramid must have the luma pyramid's top and level size.
  for (int p = 0; p < np; ++p) {
    const PyramidLap16s* py = dn.pyramids[p];
    if (!py || py->levelCount != dn.pyramids[0]->levelCount || !py->level[L] || py->level[L]->roiWidth != w ||
        py->level[L]->roiHeight != h)
      throw 7;
  }

  KvOwned<GIMG<short>> in[kMaxLayerPlanes], out[kMaxLayerPlanes], guide;
  GIMG<short>* inputs[kMaxLayerPlanes + 1];
  GIMG<short>* outputs[kMaxLayerPlanes];
  for (int p = 0; p < np; ++p) {
    in[p].reset(wrapLevel(dn.pyramids[p]->level[L], w, h));
    out[p].reset(new GIMG<short>(w, h));
    inputs[p] = in[p].get();
    outputs[p] = out[p].get();
  }
  int nIn = np;
  if (!plan.ann) {
    // The noisy Gaussian image of the level: expanded top plus the band.
    guide.reset(new GIMG<short>(w, h));
    dn.pyramids[0]->expandTopInto(guide.get(), 999);
    guide->status = ippiAdd_16s_C1IRSfs(lumaLevel->data, lumaLevel->pitch, guide->data, guide->pitch, {w, h}, 0);
    inputs[nIn++] = guide.get();
  }
  const int matchPlane = plan.ann ? 0 : nIn - 1;

  CBlockProcPmPnT bp;
  if (!bp.init(nIn, inputs, np, outputs, kTile, kTile, kOverlap, kEdge)) throw 7;
  const int64_t tiles = (int64_t)bp.m_tilesX * bp.m_tilesY;
  const int range = dn.progress ? dn.progress->range : 0;
  const float share = plan.perSlot ? (float)range * plan.pairShare : (float)range;
  const int inc = tiles > 0 ? (int)(share / (float)tiles) : 0;
  float sigma[kMaxLayerPlanes];
  for (int p = 0; p < np; ++p) sigma[p] = dn.planeGain[p] * dn.levelSigma[L];

  if (layerTiles(dn, plan, bp, matchPlane, inc, sigma) == -1) return -1;

  for (int p = 0; p < np; ++p) {
    GIMG<short>* lv = dn.pyramids[p]->level[L];
    lv->status = ippiCopy_16s_C1R(out[p]->data, out[p]->pitch, lv->data, lv->pitch, {w, h});
    out[p].reset();
    in[p].reset();
    if (plan.collapse) dn.pyramids[p]->collapseTop();
  }
  return 0;
}

int lumaTop(const Denoise3DCT& dn) { return dn.pyramids[0] ? dn.pyramids[0]->levelCount : 0; }

}  // namespace

int Denoise3DCT::dnBaseLayer() {
  if (lumaTop(*this) != kLevels) throw 7;
  return runLayer(*this, {kLevels, std::min(planeCount, 3), true, false, false});
}

int Denoise3DCT::dnLayer2() {
  const int n = lumaTop(*this);
  if (n < 1) return 0;
  return runLayer(*this, {n - 1, std::min(planeCount, 3), false, false, true});
}

int Denoise3DCT::dnLayer1G() {
  const int n = lumaTop(*this);
  if (n < 1) return 0;
  return runLayer(*this, {n - 1, 1, false, true, true});
}

int Denoise3DCT::dnLayer0G() {
  if (lumaTop(*this) != 1) throw 7;
  LayerPlan plan{0, 1, false, true, true};
  plan.pairShare = 1.88f;
  plan.strictMatch = true;
  if (runLayer(*this, plan) == -1) return -1;
  if (lumaSmooth > 0.0001f) smoothPlaneBF(pyramids[0]->level[0], lumaSmooth, lumaSmoothStep, true);
  return 0;
}
