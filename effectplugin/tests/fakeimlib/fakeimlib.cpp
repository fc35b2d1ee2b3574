// A stand-in imaging library: the exports the plug-in resolves, each
// recording its arguments and returning a scripted result.

#include "fakeimlib.h"

#include <cstring>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "kvimlibScreen.h"

#ifndef KV_FAKE_DEFAULT_RESULT
#define KV_FAKE_DEFAULT_RESULT 1
#endif

namespace {
constexpr int kDefault = KV_FAKE_DEFAULT_RESULT;
FakeCall g_calls[FAKE_EXPORTS];
int g_results[FAKE_EXPORTS] = {kDefault, kDefault, kDefault, kDefault, kDefault};
// What the library would keep in a context slot.
int g_state;

FakeCall& record(int which, void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const void* rec,
                 int size) {
  FakeCall& c = g_calls[which];
  ++c.count;
  c.slot = slot;
  c.progress = progress;
  c.in = in;
  c.out = out;
  c.recordSize = size;
  if (rec && size > 0) std::memcpy(c.record, rec, (size_t)size);
  if (slot && !*slot) *slot = &g_state;
  return c;
}
}  // namespace

KV_EXPORT void fakeReset(void) {
  std::memset(g_calls, 0, sizeof g_calls);
  for (int& r : g_results) r = kDefault;
}

KV_EXPORT void fakeSetResult(int which, int result) { g_results[which] = result; }

KV_EXPORT const FakeCall* fakeCall(int which) { return &g_calls[which]; }

#ifndef KV_FAKE_WITHOUT_AMB50
KV_EXPORT int kvAmbrelAmb50(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const Amb50Params* params) {
  record(FAKE_AMB50, slot, progress, in, out, params, (int)sizeof(Amb50Params));
  return g_results[FAKE_AMB50];
}
#endif

KV_EXPORT int kvcFinish(void** slot, KVPImage* in, KVPImage* out, const FinishParams* params) {
  record(FAKE_FINISH, slot, nullptr, in, out, params, (int)sizeof(FinishParams));
  return g_results[FAKE_FINISH];
}

KV_EXPORT int kvKVPImageReAlloc(KVPImage* img, int type, int width, int height, int numPlane) {
  FakeCall& c = record(FAKE_REALLOC, nullptr, nullptr, img, nullptr, nullptr, 0);
  c.reAllocType = type;
  c.reAllocWidth = width;
  c.reAllocHeight = height;
  c.reAllocPlanes = numPlane;
  return g_results[FAKE_REALLOC];
}

KV_EXPORT int kvKVPImage2QImage(const KVICCInfo* icc, const KVPImage* in, KVQtImage* out) {
  FakeCall& c = record(FAKE_TOSCREEN, nullptr, nullptr, const_cast<KVPImage*>(in), nullptr, nullptr, 0);
  c.icc = icc;
  (void)out;
  return g_results[FAKE_TOSCREEN];
}

KV_EXPORT char* getErrMsg(void) {
  record(FAKE_GETERR, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  static char text[] = "fake ring \xe9";
  return text;
}
