// The finish effect's adapter: copies input image 0 into output image 0
// through kvcFinish, which takes no progress record.

#include "KVAdapterFrame.h"

int KVAmbrelPlugin::doFinish(KVEffectPluginIO* io) {
  KVPImage* in = kvStepInput(io, 0);
  KVPImage* out = kvStepOutput(io, 0);
  FinishParams record{0};
  return runAdapter<kvcFinish_t>(
      "kvcFinish", [] { return KVSTEP_OK; },
      [&](kvcFinish_t fn) { return fn(&m_slots[SLOT_FINISH], in, out, &record); });
}
