#pragma once
// The frame every exported effect runs in, on top of the library's entry
// frame: null-record check, the effect's own checks, the per-slot result
// cache (EffectState), the progress span over the caller's record, the work,
// and the changed bit of the output.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KVPImage.h"
#include "kvutils/kvlibutils.h"
#include "src/ambrelCore.h"
#include "src/denoise4_if.h"
#include "src/veltocom.h"

// Per-slot state of an effect: a fixed header, then a byte copy of the last
// computing call's parameter record, then the effect's own data.
struct EffectState {
  void (*destroy)(EffectState*);
  int32_t decimation;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;

  unsigned char* record() { return reinterpret_cast<unsigned char*>(this + 1); }
  // Effect data begins after a record of recordSize bytes, 8-byte aligned.
  void* data(int recordSize) { return record() + ((size_t)recordSize + 7) / 8 * 8; }
};

// Allocates a state (destroy callback set, geometry invalid, record and data
// zeroed). A failed allocation throws the integer 102.
EffectState* effectStateAlloc(int recordSize, size_t dataSize, void (*destroy)(EffectState*));
void effectStateFree(EffectState* state);
void effectStoreGeometry(int32_t* decimationField, const KVPImage* in);

// 0 when the output of the last computing call can stand, 1 to compute.
int effectNeedsUpdate(void** slot, const KVPImage* in, const KVPImage* out, const void* record, int recordSize,
                      int expectedPlanes);

// The stages the main effect calls. Tests replace them with doubles through
// kvAmbrelStages(); the library itself never changes them.
struct KvAmbrelStages {
  decltype(&ambrelCore) core;
  decltype(&dn4EstNoise) estimateNoise;
};
KvAmbrelStages& kvAmbrelStages();

struct KvEffectSpec {
  const char* name;      // log name
  const char* nullText;  // text thrown for a null input or output
  int recordSize;        // bytes of the parameter record the cache compares
  int expectedPlanes;    // output plane count the cache expects
  size_t dataSize;       // bytes of effect data kept in the state
  void (*destroy)(EffectState*);
  const char* entryText = nullptr;  // the entry line when it differs from the log name
};

// What one call adds to its effect's cache test.
struct KvEffectCall {
  int expectedPlanes = -1;         // output plane count the cache expects; -1: the spec's
  bool otherInputChanged = false;  // another input (a layer, a mask, a second image) carries the changed bit
};

// What an effect's checks may answer: go on to the cache and the work, or
// the call is complete already (result 1; the state is not touched).
enum class KvChecked { Compute, Done };

// Context handed to an effect's work.
struct KvEffectRun {
  EffectState* state;
  bool firstCall;  // the state was allocated by this call
  CProgMsg& progress;
};

// Runs an effect: checks(in, out) throws its texts (and may answer
// KvChecked::Done when it completed the call itself); work(run) returns 1
// done or 0 when the progress callback asked to stop. Results: 1 done (also
// a cache hit and a call turned away while another effect runs), 0
// cancelled, -6 caught failure. After a cancel or a failure in the
// computing part the state's geometry is invalidated, so a cached partial
// output is never handed back.
template <typename Checks, typename Work>
int kvRunEffect(const KvEffectSpec& spec, void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                const void* params, Checks&& checks, Work&& work) noexcept;
// The same with the call's own additions to the cache test.
template <typename Checks, typename Work>
int kvRunEffect(const KvEffectSpec& spec, const KvEffectCall& call, void** slot, KVProgress* progress, KVPImage* in,
                KVPImage* out, const void* params, Checks&& checks, Work&& work) noexcept;

// The block merges (compiled in, not exported): a processed block written
// back at its place into a copy of the image (or into the image itself),
// its border feathered over up to `margin` pixels. 1 done, -6 refused.
int kvbMergeBlock(KVPImage* blk, KVPImage* in, KVPImage* out, int margin);
int kvbMergeBlockInplace(KVPImage* blk, KVPImage* io, int margin);

#include "src/effectb_frame.inl"
