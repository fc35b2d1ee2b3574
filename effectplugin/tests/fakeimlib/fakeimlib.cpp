// A stand-in imaging library: the exports the plug-in resolves, each
// recording its arguments and returning a scripted result.

#include "fakeimlib.h"

#include <cstring>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "kvimlibScreen.h"

#ifndef KV_FAKE_DEFAULT_RESULT
// Lets a test see what the plug-in hands to the library, without any image being processed. Each
// imaging export stores its arguments in its own entry of g_calls and returns the number scripted
// for it in g_results. A test resets the records, scripts results, runs the plug-in and then reads
// the entries back. All of this is unlocked global state of the loaded library, so the test must
// reach the control functions in the same loaded copy that the plug-in calls.
#define KV_FAKE_DEFAULT_RESULT 1
#endif

namespace {
constexpr int kDefault = KV_FAKE_DEFAULT_RESULT;
FakeCall g_calls[FAKE_EXPORTS];
int g_results[FAKE_EXPORTS];
int g_order;
// What the library would keep in a context slot.
int g_state;

// Leaves g_state and the callers' slots alone, so a slot filled before a reset stays filled.
void resetAll() {
  std::memset(g_calls, 0, sizeof g_calls);
  // Results need their own loop: zeroed entries would read as cancelled in the plug-in, not as
  // success.
  for (int& r : g_results) r = kDefault;
  g_order = 0;
}
struct Init {
  // Runs while the library is being loaded, so the default results are in place even if no test
  // calls fakeReset.
  Init() { resetAll(); }
} g_init;

template <typename Record>
FakeCall& record(int which, void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const Record* rec) {
  // Stops the build when a record type outgrows the fixed buffer, which the memcpy below would
  // otherwise overrun.
  static_assert(sizeof(Record) <= FAKE_RECORD_BYTES, "record larger than the copy");
  FakeCall& c = g_calls[which];
  ++c.count;
  // One counter serves all exports that come through here, so calls can be ordered across them:
  // after a reset, one toning run gives kvcQuadTone 1 and kvbMergeBrush 2.
  c.order = ++g_order;
  c.slot = slot;
  c.progress = progress;
  c.in = in;
  c.out = out;
  // Copied now because the entry keeps only a pointer to the image, whose flags may change after
  // the call.
  c.inFlags = in ? in->memFlags : 0u;
  c.recordSize = (int)sizeof(Record);
  // With a null record the bytes of the previous call remain, although recordSize is set.
  if (rec) std::memcpy(c.record, rec, sizeof(Record));
  // Fills an empty slot only, as a library creating its state on first use would; a slot that
  // already holds a pointer keeps it.
  if (slot && !*slot) *slot = &g_state;
  return c;
}

// The common form: (slot, progress, input, output, record).
template <int Which, typename Record>
int simpleExport(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const Record* params) {
  record(Which, slot, progress, in, out, params);
  return g_results[Which];
}

// For exports without slot, progress or effect record. It does not advance g_order, so the order
// field of these entries stays 0 and they leave no gap in the numbering of the others.
FakeCall& plain(int which, KVPImage* in) {
  FakeCall& c = g_calls[which];
  ++c.count;
  c.in = in;
  return c;
}
}  // namespace

KV_EXPORT void fakeReset(void) { resetAll(); }

// The index is not checked: it must be one of the enum values below FAKE_EXPORTS.
KV_EXPORT void fakeSetResult(int which, int result) { g_results[which] = result; }

// Gives the live entry, not a snapshot. Later calls overwrite it and fakeReset zeroes it, so a
// test comparing two calls has to copy it in between.
KV_EXPORT const FakeCall* fakeCall(int which) { return &g_calls[which]; }

#ifndef KV_FAKE_WITHOUT_AMB50
// Left out of builds that define KV_FAKE_WITHOUT_AMB50: the library then still loads, but looking
// up this name fails.
KV_EXPORT int kvAmbrelAmb50(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const Amb50Params* params) {
  return simpleExport<FAKE_AMB50>(slot, progress, in, out, params);
}
#endif

KV_EXPORT int kvcFinish(void** slot, KVPImage* in, KVPImage* out, const FinishParams* params) {
  // This export takes no progress argument, so the entry holds null there.
  record(FAKE_FINISH, slot, nullptr, in, out, params);
  return g_results[FAKE_FINISH];
}

KV_EXPORT int kvbCurving(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const CurveParams* params,
                         int extra) {
  record(FAKE_CURVING, slot, progress, in, out, params).extra = extra;
  return g_results[FAKE_CURVING];
}

KV_EXPORT int kvbBurnEdgeAndVignette(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                                     const VignetteParams* params) {
  return simpleExport<FAKE_VIGNETTE>(slot, progress, in, out, params);
}

KV_EXPORT int kvbAddBorder(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const BorderParams* params) {
  return simpleExport<FAKE_BORDER>(slot, progress, in, out, params);
}

#ifndef KV_FAKE_WITHOUT_MERGE
// For toning, second and out are the same image and extra is null. A build without this export
// lets the first toning step succeed before the lookup of the second fails.
KV_EXPORT int kvbMergeBrush(void** slot, KVProgress* progress, KVPImage* first, KVPImage* second, KVPImage* extra,
                            KVPImage* out, const MergeBrushParams* params) {
  FakeCall& c = record(FAKE_MERGE, slot, progress, first, out, params);
  c.second = second;
  c.mask = extra;
  return g_results[FAKE_MERGE];
}
#endif

KV_EXPORT int kvcQuadTone(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                          const QuadToneParams* params) {
  return simpleExport<FAKE_QUADTONE>(slot, progress, in, out, params);
}

KV_EXPORT int kvcDiffusion(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const DiffusionParams* params) {
  return simpleExport<FAKE_DIFFUSION>(slot, progress, in, out, params);
}

KV_EXPORT int kvRGB2Gray(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const Rgb2GrayParams* params) {
  return simpleExport<FAKE_RGB2GRAY>(slot, progress, in, out, params);
}

KV_EXPORT int kvGray2RGB(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const Gray2RgbParams* params) {
  return simpleExport<FAKE_GRAY2RGB>(slot, progress, in, out, params);
}

KV_EXPORT int kvcAddSimGrain(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                             const SimGrainParams* params) {
  return simpleExport<FAKE_SIMGRAIN>(slot, progress, in, out, params);
}

KV_EXPORT int kvcTemperature(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                             const TemperatureParams* params) {
  return simpleExport<FAKE_TEMPERATURE>(slot, progress, in, out, params);
}

// The base is stored as in and the layer as second, so a test can tell swapped images apart.
KV_EXPORT int kvbLayerBlend(void** slot, KVProgress* progress, KVPImage* base, KVPImage* layer, KVPImage* mask,
                            KVPImage* out, const LayerBlendParams* params) {
  FakeCall& c = record(FAKE_LAYERBLEND, slot, progress, base, out, params);
  c.second = layer;
  c.mask = mask;
  return g_results[FAKE_LAYERBLEND];
}

KV_EXPORT int kvcAdjustment(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const BrightContrastParams* params) {
  return simpleExport<FAKE_ADJUSTMENT>(slot, progress, in, out, params);
}

#ifndef KV_FAKE_WITHOUT_GDETAILS
KV_EXPORT int kvgDetails(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const DetailParams* params) {
  return simpleExport<FAKE_GDETAILS>(slot, progress, in, out, params);
}
#endif

// Takes the same record type as kvgDetails; the separate entries show which of the two was called.
KV_EXPORT int kvcDetails(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const DetailParams* params) {
  return simpleExport<FAKE_CDETAILS>(slot, progress, in, out, params);
}

// Touches neither the image nor its memFlags, so ownership bits set by a test are still set after
// a release request.
KV_EXPORT int kvKVPImageReAlloc(KVPImage* img, int type, int width, int height, int numPlane) {
  FakeCall& c = plain(FAKE_REALLOC, img);
  c.reAllocType = type;
  c.reAllocWidth = width;
  c.reAllocHeight = height;
  c.reAllocPlanes = numPlane;
  return g_results[FAKE_REALLOC];
}

KV_EXPORT int kvKVPImage2QImage(const KVICCInfo* icc, const KVPImage* in, KVQtImage* out) {
  // The cast only fits the pointer to the entry's non-const field; nothing is written through it.
  FakeCall& c = plain(FAKE_TOSCREEN, const_cast<KVPImage*>(in));
  c.icc = icc;
  (void)out;
  return g_results[FAKE_TOSCREEN];
}

KV_EXPORT char* getErrMsg(void) {
  plain(FAKE_GETERR, nullptr);
  // Static, so the pointer stays valid after the return. The last byte, 0xE9, is é in Latin-1 but
  // incomplete as UTF-8, so the text shows which decoding the plug-in applies.
  static char text[] = "fake ring \xe9";
  return text;
}
