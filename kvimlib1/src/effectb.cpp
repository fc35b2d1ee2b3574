// Effect state, result cache, the main adaptive-exposure effect and the
// finish effect.

#include "src/effectb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "KVEffectParams.h"
#include "src/KVPImageRecord.h"

// ---- state and cache ---------------------------------------------------------------

// Not inlined, so leak reports can name it: states live in the caller's
// slots for the life of the process.
__attribute__((noinline)) EffectState* effectStateAlloc(int recordSize, size_t dataSize,
                                                        void (*destroy)(EffectState*)) {
  // A negative size counts as 0. The rounding must match EffectState::data, which finds the
  // effect's data by the same sum: a 20-byte record takes 24 bytes.
  const size_t recordBytes = ((size_t)(recordSize > 0 ? recordSize : 0) + 7) / 8 * 8;
  const size_t bytes = sizeof(EffectState) + recordBytes + dataSize;
  // The zeroed header has width 0 and so matches no real image, which makes the first cache test
  // ask for computing. No constructors run, so effect data must be plain bytes or be set up by the
  // effect.
  EffectState* s = static_cast<EffectState*>(std::calloc(1, bytes));
  if (!s) throw 102;
  s->destroy = destroy;
  return s;
}

void effectStateFree(EffectState* state) {
  if (!state) return;
  // The callback runs while the record and data are still readable; it must not free the state
  // itself, which the next line does.
  if (state->destroy) state->destroy(state);
  std::free(state);
}

// Here f points at the state's decimation field, and the five writes run on into the fields after
// it, so their order in EffectState must stay decimation, left, top, width, height.
void effectStoreGeometry(int32_t* f, const KVPImage* in) {
  f[0] = in->origImInfo.dec;
  f[1] = in->origImInfo.x;
  f[2] = in->origImInfo.y;
  f[3] = in->width;
  f[4] = in->height;
}

int effectNeedsUpdate(void** slot, const KVPImage* in, const KVPImage* out, const void* record, int recordSize,
                      int expectedPlanes, bool testInputChanged) {
  const EffectState* s = slot ? static_cast<EffectState*>(*slot) : nullptr;
  if (!s) return 1;
  if (testInputChanged && (in->memFlags & KV_MEM_CHANGED)) return 1;
  if (out->width != in->width) return 1;
  if (out->height != in->height) return 1;
  if (!(out->memFlags & (KV_MEM_IPP | KV_MEM_MALLOC))) return 1;
  if (out->numPlane != expectedPlanes) return 1;
  // A crop of equal size taken elsewhere in the picture is different content, so position counts
  // as well as size.
  if (s->decimation != in->origImInfo.dec || s->left != in->origImInfo.x || s->top != in->origImInfo.y) return 1;
  if (s->width != in->width || s->height != in->height) return 1;
  // The comparison is bytewise: 0.0 against -0.0, or differing padding, counts as a change and
  // costs only a recomputation. A record size of 0 skips it.
  if (recordSize > 0 && std::memcmp(const_cast<EffectState*>(s)->record(), record, (size_t)recordSize) != 0)
    return 1;
  return 0;
}

void kvClampTile01(cv::Mat& tile) {
  cv::max(tile, 0.0, tile);
  cv::min(tile, 1.0, tile);
}

void kvFloorPlaneAtZero(cv::Mat& plane) { cv::max(plane, 0, plane); }

// ---- kvAmbrelAmb50 --------------------------------------------------------------------

KvAmbrelStages& kvAmbrelStages() {
  // One table serves the whole process and is returned by reference, so a replaced stage stays in
  // force until it is put back.
  static KvAmbrelStages stages{&ambrelCore, &dn4EstNoise};
  return stages;
}

KV_EXPORT int kvAmbrelAmb50(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const Amb50Params* params) {
  static constexpr KvEffectSpec spec{"kvAmbrelAmb50", "!in_p || !out_p ", (int)sizeof(Amb50Params), 3,
                                     6 * sizeof(float), nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S || i->numPlane != 3) throw "in_p->type != IMTYPE_16S || in_p->numPlane != 3";
      },
      [&](KvEffectRun& run) -> int {
        // The levels are measured once per slot; a measurement that failed
        // leaves them unmeasured (NaN), so the next call measures again.
        float* levels = static_cast<float*>(run.state->data(spec.recordSize));
        // A new state is zero-filled, and 0 would pass for a measured level, hence the NaN. Only
        // levels[0] is tested as the mark.
        if (run.firstCall) std::fill(levels, levels + 6, NAN);
        if (std::isnan(levels[0])) {
          // The linked original is preferred, so the levels do not depend on which crop or
          // reduction the first call happened to pass.
          const KVPImage* source = in->origImage ? in->origImage : in;
          std::vector<cv::Mat> sourcePlanes;
          wrapPlanesAsMats(source, sourcePlanes);
          // Measured into a local array, so a throw halfway leaves the slot's levels untouched.
          float measured[6];
          kvAmbrelStages().estimateNoise(sourcePlanes, measured);
          std::memcpy(levels, measured, sizeof measured);
        }
        float noise[6];
        // The core gets a copy, which keeps the slot's levels as measured whatever it does with
        // the array.
        std::memcpy(noise, levels, sizeof noise);
        // An in-place call keeps the unprocessed planes for the stages that
        // blend the result with the input.
        std::vector<cv::Mat> inPlanes, outPlanes;
        if (in != out) {
          KVPImClone(in, out, 1);
          wrapPlanesAsMats(in, inPlanes);
        } else {
          std::vector<cv::Mat> shared;
          wrapPlanesAsMats(in, shared);
          // The wrapped planes share the record's memory; without a deep copy the input would
          // change as the output is written.
          for (auto& m : shared) inPlanes.push_back(m.clone());
        }
        // Wrapped only after KVPImClone has set up the output, so the headers refer to its final
        // planes.
        wrapPlanesAsMats(out, outPlanes);
        const Amb50Params& p = *params;
        const int rc = kvAmbrelStages().core(progress, inPlanes, outPlanes, p.mode, p.adaptExp, p.regions, p.contrast,
                                  p.brightness, p.highlight, p.shadow, p.threshold, p.radius, p.boost, p.strength,
                                  p.sharpen, p.adaptSat, p.satRegions, p.saturation, p.satBoost, p.hue, noise,
                                  p.suppression, p.amount, p.useDenoise, in->origImInfo.dec);
        // A caught failure of the core comes back as a negative code; the
        // integer clause logs it as "kvAmbrelAmb50 TERR -(int): %d".
        if (rc < 0) throw rc;
        // 0 from the core is passed on as a stop, and any positive code becomes 1.
        return rc == 0 ? 0 : 1;
      });
}

// ---- kvcFinish ---------------------------------------------------------------------------

KV_EXPORT int kvcFinish(void** slot, KVPImage* in, KVPImage* out, const FinishParams* params) {
  static constexpr KvEffectSpec spec{"kvcFinish", "!in_p || !out_p ", (int)sizeof(FinishParams), 3, 0, nullptr};
  return kvRunEffect(
      spec, slot, nullptr, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "kvcFinish - in_p->type != 16S";
      },
      [&](KvEffectRun&) -> int {
        // The copy is the whole work; params is not read here and matters only to the cache
        // comparison.
        KVPImClone(in, out, 0);
        return 1;
      });
}
