// The edge-burn and vignette adapter: the 23 map values into VignetteParams
// unchanged, then kvbBurnEdgeAndVignette.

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

// Serves the vignette effect with one library call. Control arrives from applyEffect through the
// effect table and passes on to runImageAdapter, which zeroes a VignetteParams, lets the field
// table above fill it from m_params, and calls the export on input 0 and output 0. The result of
// that call, already mapped to a step code, goes back to the caller as it is.
int KVAmbrelPlugin::doVignette(KVEffectPluginIO* io) {
  // The function type and the export name must change together, because a symbol looked up by name
  // carries no signature the compiler could check. Fields are matched by key, so the table's order
  // need not follow that of the defaults.
  return runImageAdapter<kvbBurnEdgeAndVignette_t, VignetteParams>(io, "kvbBurnEdgeAndVignette", SLOT_VIGNETTE,
                                                                   kvFillFromMap(m_params, kVignetteFields));
}
