// The selective tools' adapters. The layer makers change the whole input
// (tone through kvcAdjustment, detail through kvgDetails or kvcDetails);
// the blenders lay input 1 over input 0 through their own mask of the
// step's list with kvbLayerBlend. Each has its own context slot.

#include "KVAdapterFrame.h"

namespace {

const KVMapField<ToneLayerParams> kToneLayerFields[] = {
    {"brightness", &ToneLayerParams::brightness},
    {"contrast", &ToneLayerParams::contrast},
    {"saturation", &ToneLayerParams::saturation},
};

const KVMapField<DetailLayerParams> kDetailLayerFields[] = {
    {"detailL1", &DetailLayerParams::detailL1},
    {"detailL2", &DetailLayerParams::detailL2},
};

// Mask element of each blender (element 3 belongs to a tool this plug-in
// does not serve).
enum : int { MASK_DODGE = 1, MASK_BURN = 2, MASK_DETAIL = 4, MASK_SMOOTH = 5, MASK_BRUSHOUT = 6 };

}  // namespace

int KVAmbrelPlugin::runLayerBlend(KVEffectPluginIO* io, int mask, KVAmbrelSlot slot) {
  KVPImage* base = kvStepInput(io, 0);
  KVPImage* layer = kvStepInput(io, 1);
  // A missing mask goes as null: the library then copies the base.
  KVPImage* maskImage = kvStepMask(io, mask);
  KVPImage* out = kvStepOutput(io, 0);
  LayerBlendParams record;
  return runAdapter<kvbLayerBlend_t>(
      "kvbLayerBlend",
      [&] {
        std::memset(&record, 0, sizeof record);
        record.layerMode = LAYERMODE_NORMAL;  // the map's "layerMode" is not read
        record.opacity = kvMapValue(m_params, "opacity");
        record.invertMask = kvMapValue(m_params, "invertMask") != 0.0f ? 1 : 0;  // NaN counts as not 0
        record.maskROI = kvStepRoi(io);
        return KVSTEP_OK;
      },
      [&](kvbLayerBlend_t fn) { return fn(&m_slots[slot], kvStepProgress(io), base, layer, maskImage, out, &record); });
}

int KVAmbrelPlugin::doSelectiveDodge(KVEffectPluginIO* io) { return runLayerBlend(io, MASK_DODGE, SLOT_SELDODGE); }
int KVAmbrelPlugin::doSelectiveBurn(KVEffectPluginIO* io) { return runLayerBlend(io, MASK_BURN, SLOT_SELBURN); }
int KVAmbrelPlugin::doSelectiveDetail(KVEffectPluginIO* io) { return runLayerBlend(io, MASK_DETAIL, SLOT_SELDETAIL); }
int KVAmbrelPlugin::doSelectiveSmooth(KVEffectPluginIO* io) { return runLayerBlend(io, MASK_SMOOTH, SLOT_SELSMOOTH); }
int KVAmbrelPlugin::doBrushOut(KVEffectPluginIO* io) { return runLayerBlend(io, MASK_BRUSHOUT, SLOT_BRUSHOUT); }

int KVAmbrelPlugin::doSelectiveDodgeAdjust(KVEffectPluginIO* io) {
  return runImageAdapter<kvcAdjustment_t, ToneLayerParams>(io, "kvcAdjustment", SLOT_SELDODGEADJ,
                                                           kvFillFromMap(m_params, kToneLayerFields));
}
int KVAmbrelPlugin::doSelectiveBurnAdjust(KVEffectPluginIO* io) {
  return runImageAdapter<kvcAdjustment_t, ToneLayerParams>(io, "kvcAdjustment", SLOT_SELBURNADJ,
                                                           kvFillFromMap(m_params, kToneLayerFields));
}
int KVAmbrelPlugin::doSelectiveDetailsAdjust(KVEffectPluginIO* io) {
  return runImageAdapter<kvgDetails_t, DetailLayerParams>(io, "kvgDetails", SLOT_SELDETAILADJ,
                                                          kvFillFromMap(m_params, kDetailLayerFields));
}
int KVAmbrelPlugin::doSelectiveSmoothAdjust(KVEffectPluginIO* io) {
  return runImageAdapter<kvcDetails_t, DetailLayerParams>(io, "kvcDetails", SLOT_SELSMOOTHADJ,
                                                          kvFillFromMap(m_params, kDetailLayerFields));
}
