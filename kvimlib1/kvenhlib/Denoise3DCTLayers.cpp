// The block-matching layers of the multi-layer denoiser. They share one
// frame: wrap the level of every processed plane, make the outputs (and the
// guide, the level's Gaussian image of the luma pyramid, from layer 2 on),
// walk 128 × 128 tiles in passes of kSlots, match blocks per tile, filter
// every processed plane with the tile's groups, save the tiles back on the
// calling thread in walk order, and on completion copy the outputs into the
// levels (collapsing the pyramids from layer 2 on). Progress and the strict
// match check go by pairs of tiles.
//
// Every matching index draws on a generator of its own, seeded afresh for
// each tile, so a tile's groups depend on its pixels only: the slots build
// and search side by side in one parallel region, and the output does not
// depend on the thread count or the number of slots.

#include <algorithm>
#include <cstring>

#include "KVPImage.h"
#include "kvenhlib/BlockMatching.h"
#include "kvenhlib/Denoise3DCT.h"
#include "kvenhlib/PatchGroupFilter.h"
#include "kvenhlib/PyramidLap16s.h"
#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/KvOwned.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {

const int kTile = 128;
const int kOverlap = 8;
const int kEdge = 2;
const int kMaxLayerPlanes = 3;
const int kSlots = 4;  // tiles matched side by side: the four threads the denoiser runs on
const int kMaxTiles = kSlots > kMaxLayerPlanes ? kSlots : kMaxLayerPlanes;

// What sets one layer apart from the others.
struct LayerPlan {
  int level;      // pyramid level worked on
  int planes;     // processed planes, luma first
  bool ann;       // base: ImBMAnn over 8 × 8 blocks of luma at stepPerLevel[3]; else BMParams groups on the guide
  bool perSlot;   // layer 1: one filter per slot inside the matching region, progress once per pair
  bool collapse;  // collapse every processed pyramid at the end
  float pairShare = 2.f;       // per-slot layers: progress per pair, in ranges per tile count
  bool strictMatch = false;    // a failed match skips the slot's filter and fails the layer (−302)
};

// One of the tiles of a pass with its matcher and groups.
struct Slot {
  BMResult rec;
  KvOwned<ImBMAnn> ann;
  KvOwned<BMParams> bm;
  KvOwned<PatchGroupFilter> filter;  // per-slot filtering only
  int x = 0, y = 0;
  bool failed = false;  // strict matching only: the match failed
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
  const int tw = bp.m_tileW, th = bp.m_tileH;
  const int64_t tiles = (int64_t)bp.m_tilesX * bp.m_tilesY;

  Slot slot[kSlots];
  const int step = plan.ann ? dn.stepPerLevel[3] : 4;
  for (Slot& s : slot) {
    s.rec.setup(tw, th, 8, step, 8);
    clearGroups(s.rec);
    if (plan.ann)
      s.ann.reset(new ImBMAnn(dn.treesPerLevel[3], dn.checksPerLevel[3], 0.5f));
    else
      s.bm.reset(new BMParams());
  }

  // Filters and float tiles: one per slot (layer 1) or one per plane, the
  // first kSlots tiles also holding the slots' matching tiles.
  const int nFilters = plan.perSlot ? kSlots : np;
  const int nTiles = plan.perSlot ? kSlots : std::max(np, kSlots);
  KvOwned<PatchGroupFilter> planeFilter[kMaxLayerPlanes];
  KvOwned<GIMG<float>> tile[kMaxTiles];
  for (int i = 0; i < nFilters; ++i) {
    KvOwned<PatchGroupFilter>& f = plan.perSlot ? slot[i].filter : planeFilter[i];
    f.reset(new PatchGroupFilter());
    f->setup(slot[plan.perSlot ? i : 0].rec, dn.levelTable[L], dn.gainStrength);
  }
  for (int i = 0; i < nTiles; ++i) tile[i].reset(new GIMG<float>(tw, th));

  const int range = dn.progress ? dn.progress->range : 0;
  const float share = plan.perSlot ? (float)range * plan.pairShare : (float)range;
  const int inc = tiles > 0 ? (int)(share / (float)tiles) : 0;
  float sigma[kMaxLayerPlanes];
  for (int p = 0; p < np; ++p) sigma[p] = dn.planeGain[p] * dn.levelSigma[L];

  KvOmpRelay relay;
  for (;;) {
    int got = 0;
    while (got < kSlots && bp.getABlockLoc(&slot[got].x, &slot[got].y)) ++got;
    if (got == 0) break;
    for (int k = 0; k < got; ++k) slot[k].failed = false;

#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < got; ++k)
      relay.run([&, k] {
        Slot& s = slot[k];
        GIMG<float>& t = *tile[k];
        bp.getABlock(s.x, s.y, matchPlane, &t);
        const bool built = plan.ann ? s.ann->build(t, s.rec) != 0 : s.bm->buildGroups(t, s.rec) != 0;
        const bool ok = built && (plan.ann ? s.ann->search(s.rec) : s.bm->searchGroups(t, s.rec)) != 0;
        if (!ok) clearGroups(s.rec);
        if (!ok && plan.strictMatch) {
          s.failed = true;
          return;
        }
        if (plan.perSlot) {
          bp.getABlock(s.x, s.y, 0, &t);
          s.filter->filterGroups(t, s.rec, sigma[0]);
        }
      });
    relay.rethrow();

    // Pairs in walk order: a failed strict match fails the layer at its
    // pair, after the pairs before it were saved and counted.
    for (int k = 0; k < got; k += 2) {
      const int end = std::min(k + 2, got);
      for (int i = k; i < end; ++i)
        if (slot[i].failed) throw -302;
      if (!plan.perSlot) continue;
      for (int i = k; i < end; ++i) bp.saveOutBlock(slot[i].x, slot[i].y, 0, tile[i].get());
      if (!Denoise3DCT::progressStep(dn.progress, inc)) return -1;
    }
    if (plan.perSlot) continue;

    for (int k = 0; k < got; ++k) {
      Slot& s = slot[k];
#pragma omp parallel for schedule(dynamic, 1)
      for (int p = 0; p < np; ++p)
        relay.run([&, p] {
          bp.getABlock(s.x, s.y, p, tile[p].get());
          planeFilter[p]->filterGroups(*tile[p], s.rec, sigma[p]);
        });
      relay.rethrow();
      for (int p = 0; p < np; ++p) bp.saveOutBlock(s.x, s.y, p, tile[p].get());
      if (!Denoise3DCT::progressStep(dn.progress, inc)) return -1;
    }
  }

  for (int i = 0; i < kMaxTiles; ++i) tile[i].reset();
  for (int i = 0; i < kMaxLayerPlanes; ++i) planeFilter[i].reset();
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
