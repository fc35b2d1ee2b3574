#pragma once
// The frame every exported effect runs in, on top of the library's entry
// frame: null-record check, the effect's own checks, the per-slot result
// cache (EffectState), the progress span over the caller's record, the work,
// and the changed bit of the output.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KVEffectParams.h"
#include "KVPImage.h"
#include "kvutils/IMG.h"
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
// Without testInputChanged the input's changed bit is not read (an output
// that depends only on the input's geometry).
int effectNeedsUpdate(void** slot, const KVPImage* in, const KVPImage* out, const void* record, int recordSize,
                      int expectedPlanes, bool testInputChanged = true);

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
  bool inputChangedIgnored = false;  // the output depends only on the input's geometry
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

// A float tile's values held to 0..1, the range of the 16-bit planes it is
// written back into.
void kvClampTile01(cv::Mat& tile);
// A 16-bit plane's samples below 0 (a darkening past black, a bicubic
// overshoot at a sharp edge) set to 0, the bottom of the planes' range, so
// later steps do not misread them.
void kvFloorPlaneAtZero(cv::Mat& plane);

// ---- simplify ------------------------------------------------------------------

// The simplify core on one tile of three float planes (R, G, B in 0..1), in
// place: edge copies and luma taken first; white or black for a brightness
// beyond +-0.99, else the simplify pass (in Y/Cb/Cr when colourSpace is 1)
// and the lightness/saturation step; the luminance layer added; the edge
// lines drawn. The upper and lower second-pass sizes are truncated here.
// Returns 1; failures are thrown.
int simplifyRGBMain(GIMG<float>* planes[3], int colourSpace, float simplifyStrength, float radius, float contrast,
                    float brightness, float saturation, float saturationExponent, float secondPassStrength,
                    float secondPassFactor, float secondPassUpper, float secondPassLower, float secondPassLimit,
                    int edgeMode, float edgeArea, float edgeStrength, float edgeFactor, float edgeLength,
                    float edgeWidth);

// Tiles of kvRGBSimplify: 1280 on the longer side for an aspect between 1:2
// and 2:1 (clamped beyond), the overlap a fraction (1.2 edgeArea + 20) /
// 1280, held to 0.1..0.4, of the shorter tile side, the border overlap / 4
// + 1.
struct KvSimplifyTiles {
  int width, height, overlap, border;
};
KvSimplifyTiles simplifyTiles(int width, int height, float edgeArea);
// The same tiles with the overlap the given fraction of the shorter side.
KvSimplifyTiles simplifyTilesFor(int width, int height, float overlapFraction);
// The simplify size in pixels for a width x height image: 0.1 x the longer
// side x (0.75 s^4 + 0.25 s).
float simplifyRadius(int width, int height, float size);
// The edge mode a preview (decimation above 1) uses: 0, 2, 4 and 6 take the
// small kernel (one more).
int simplifyEdgeMode(int edgeMode, int decimation);

// ---- grey adaptive exposure ----------------------------------------------------

struct KvGrayExposureSettings {
  float strengthA, strengthB;
  int regionCount;  // at least 4
  int size;         // at least 4
};
// The local-contrast settings derived from the record for an original image
// of width x height seen at the decimation.
KvGrayExposureSettings grayExposureSettings(const GrayExposureParams& p, int width, int height, int decimation);
// The two strengths of an exposure amount a: 1 - e^(-a^2 / 0.05) and
// 0.2 (a + 4 a^4), each held to 0..1.
void exposureStrengths(float amount, float* strengthA, float* strengthB);
// ((width + height) / 2 + 1) / decimation / divisor, truncated, at least 4
// (also for a negative or NaN quotient) and below 1e9.
int exposureRegionSize(int width, int height, int decimation, float divisor);

// ---- texture synthesis (compiled in, not exported) ------------------------------

// The input copied into the output, which is then covered with 256-pixel
// patches of the exemplar (overlap 48, 64 candidates, tolerance 0.1) drawn
// with the C rand(). Input and exemplar: 16-bit, three planes; the exemplar
// larger than 256 in both directions. 1 done, -6 refused or failed.
int kvbTextureSynthesis(void** slot, KVProgress* progress, KVPImage* in, KVPImage* exemplar, KVPImage* out,
                        const TextureSynthesisParams* params);

// The block merges (compiled in, not exported): a processed block written
// back at its place into a copy of the image (or into the image itself),
// its border feathered over up to `margin` pixels. 1 done, -6 refused.
int kvbMergeBlock(KVPImage* blk, KVPImage* in, KVPImage* out, int margin);
int kvbMergeBlockInplace(KVPImage* blk, KVPImage* io, int margin);

#include "src/effectb_frame.inl"
