// The smaller effects' adapters: simulated grain, colour temperature,
// diffusion, the grey conversions, the two-image merge and the curve, each
// one record from the parameter map (or the stored curve) and one export.

#include <algorithm>
#include <cstring>

#include "KVAdapterFrame.h"

namespace {

const KVMapField<SimGrainParams> kSimGrainFields[] = {
    {"density", &SimGrainParams::density},   {"size", &SimGrainParams::size},
    {"contrast", &SimGrainParams::contrast}, {"softness", &SimGrainParams::softness},
    {"colorful", &SimGrainParams::colorful},
};

// Both as read: the library takes "saturation" as the kelvin value.
const KVMapField<TemperatureParams> kTemperatureFields[] = {
    {"temperature", &TemperatureParams::temperature},
    {"saturation", &TemperatureParams::saturation},
};

const KVMapField<Rgb2GrayParams> kRgb2GrayFloats[] = {
    {"filterHue", &Rgb2GrayParams::filterHue},
    {"filterStrength", &Rgb2GrayParams::filterStrength},
    {"gain", &Rgb2GrayParams::gain},
};

int buildDiffusionParams(const QMap<QString, float>& params, DiffusionParams* record) {
  if (!kvReadTruncated(params, "type", &record->type)) return KVSTEP_LIB_ERROR;
  record->softness = kvMapValue(params, "softness");
  // One map value per level, written for each of the three planes.
  std::fill(std::begin(record->lightLevel), std::end(record->lightLevel), kvMapValue(params, "lightLevel"));
  std::fill(std::begin(record->darkLevel), std::end(record->darkLevel), kvMapValue(params, "darkLevel"));
  record->diffusionLevel = kvMapValue(params, "diffusionLevel");
  return KVSTEP_OK;
}

// The three reserved blocks of the zeroed record stay zero (count 0).
int buildRgb2GrayParams(const QMap<QString, float>& params, Rgb2GrayParams* record) {
  if (!kvReadTruncated(params, "mode", &record->mode)) return KVSTEP_LIB_ERROR;
  kvReadMapFields(params, record, kRgb2GrayFloats);
  return KVSTEP_OK;
}

// The curve control's points (levels 0..255) on the 0..32767 scale, the
// same curve for the three colour planes. A coordinate outside 0..255 is
// clamped first (× 128 would not fit 16 bits); a curve of more points than
// the record holds is refused.
int buildCurveParams(const QPolygon& curve, CurveParams* record) {
  std::memset(record, 0, sizeof *record);
  const int n = curve.size();
  if (n > 256) return KVSTEP_LIB_ERROR;
  for (int c = 0; c < 3; ++c) {
    record->counts[c] = n;
    for (int j = 0; j < n; ++j) {
      record->levels[c][j] = static_cast<int16_t>(std::clamp(curve[j].x(), 0, 255) * 128);
      record->values[c][j] = static_cast<int16_t>(std::clamp(curve[j].y(), 0, 255) * 128);
    }
  }
  record->channelMask = 7;
  return KVSTEP_OK;
}

// kvbCurving's last argument, which the library does not read.
constexpr int kCurvingExtra = 3;

}  // namespace

int KVAmbrelPlugin::doSimGrain(KVEffectPluginIO* io) {
  return runImageAdapter<kvcAddSimGrain_t, SimGrainParams>(io, "kvcAddSimGrain", SLOT_SIMGRAIN,
                                                           kvFillFromMap(m_params, kSimGrainFields));
}

int KVAmbrelPlugin::doTemperature(KVEffectPluginIO* io) {
  return runImageAdapter<kvcTemperature_t, TemperatureParams>(io, "kvcTemperature", SLOT_TEMPERATURE,
                                                              kvFillFromMap(m_params, kTemperatureFields));
}

int KVAmbrelPlugin::doDiffusion(KVEffectPluginIO* io) {
  return runImageAdapter<kvcDiffusion_t, DiffusionParams>(
      io, "kvcDiffusion", SLOT_DIFFUSION,
      [&](DiffusionParams* record) { return buildDiffusionParams(m_params, record); });
}

int KVAmbrelPlugin::doRGB2Gray(KVEffectPluginIO* io) {
  return runImageAdapter<kvRGB2Gray_t, RGB2GrayParams>(
      io, "kvRGB2Gray", SLOT_RGB2GRAY, [&](RGB2GrayParams* record) { return buildRgb2GrayParams(m_params, record); });
}

int KVAmbrelPlugin::doGray2RGB(KVEffectPluginIO* io) {
  return runImageAdapter<kvGray2RGB_t, Gray2RGBParams>(io, "kvGray2RGB", SLOT_GRAY2RGB, [&](Gray2RGBParams* record) {
    record->colorFromOrigImage = kvMapValue(m_params, "colorFromOrigImage");
    return KVSTEP_OK;
  });
}

int KVAmbrelPlugin::doMerge(KVEffectPluginIO* io) {
  KVPImage* first = kvStepInput(io, 0);
  KVPImage* second = kvStepInput(io, 1);
  KVPImage* out = kvStepOutput(io, 0);
  MergeParams record{0.0f};
  return runAdapter<kvbMergeBrush_t>(
      "kvbMergeBrush",
      [&] {
        record.opacity = kvMapValue(m_params, "opacity");
        return KVSTEP_OK;
      },
      [&](kvbMergeBrush_t fn) {
        return fn(&m_slots[SLOT_MERGE], kvStepProgress(io), first, second, nullptr, out, &record);
      });
}

int KVAmbrelPlugin::dokvbCurve(KVEffectPluginIO* io) {
  KVPImage* in = kvStepInput(io, 0);
  KVPImage* out = kvStepOutput(io, 0);
  CurvingParams record;
  return runAdapter<kvbCurving_t>(
      "kvbCurving", [&] { return buildCurveParams(m_curve, &record); },
      [&](kvbCurving_t fn) { return fn(&m_slots[SLOT_CURVE], kvStepProgress(io), in, out, &record, kCurvingExtra); });
}
