// The edge-burn and vignette adapter: the 23 map values into VignetteParams
// unchanged, then kvbBurnEdgeAndVignette.

#include <cstring>

#include "KVAdapterFrame.h"

namespace {

// The record groups the values by kind; within each group of four the edges
// run left, top, right, bottom.
const KVMapField<VignetteParams> kVignetteFields[] = {
    {"strengthLeft", &VignetteParams::strengthLeft},
    {"strengthTop", &VignetteParams::strengthTop},
    {"strengthRight", &VignetteParams::strengthRight},
    {"strengthBottom", &VignetteParams::strengthBottom},
    {"sizeLeft", &VignetteParams::sizeLeft},
    {"sizeTop", &VignetteParams::sizeTop},
    {"sizeRight", &VignetteParams::sizeRight},
    {"sizeBottom", &VignetteParams::sizeBottom},
    {"transitionLeft", &VignetteParams::transitionLeft},
    {"transitionTop", &VignetteParams::transitionTop},
    {"transitionRight", &VignetteParams::transitionRight},
    {"transitionBottom", &VignetteParams::transitionBottom},
    {"vignettePosX", &VignetteParams::vignettePosX},
    {"vignettePosY", &VignetteParams::vignettePosY},
    {"vignetteStrength", &VignetteParams::vignetteStrength},
    {"vignetteSize", &VignetteParams::vignetteSize},
    {"vignetteRoundness", &VignetteParams::vignetteRoundness},
    {"vignetteFreeParam1", &VignetteParams::vignetteFreeParam1},
    {"vignetteFreeParam2", &VignetteParams::vignetteFreeParam2},
    {"vignetteFreeParam3", &VignetteParams::vignetteFreeParam3},
    {"vignetteFreeParam4", &VignetteParams::vignetteFreeParam4},
    {"vignetteFreeParam5", &VignetteParams::vignetteFreeParam5},
    {"vignetteFreeParam6", &VignetteParams::vignetteFreeParam6},
};

}  // namespace

int KVAmbrelPlugin::doVignette(KVEffectPluginIO* io) {
  KVPImage* in = kvStepInput(io, 0);
  KVPImage* out = kvStepOutput(io, 0);
  VignetteParams record;
  return runAdapter<kvbBurnEdgeAndVignette_t>(
      "kvbBurnEdgeAndVignette",
      [&] {
        std::memset(&record, 0, sizeof record);
        kvReadMapFields(m_params, &record, kVignetteFields);
        return KVSTEP_OK;
      },
      [&](kvbBurnEdgeAndVignette_t fn) {
        return fn(&m_slots[SLOT_VIGNETTE], kvStepProgress(io), in, out, &record);
      });
}
