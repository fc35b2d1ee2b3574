// The main effect's adapter: builds Amb50Params from the parameter map and
// calls kvAmbrelAmb50.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KVAdapterFrame.h"

namespace {

// Region size in full-size pixels from a count of regions along the longer
// side, at least 8 pixels.
float regionSize(float longerSide, float count) {
  const float size = longerSide / count;
  return size < 8.0f ? 8.0f : size;
}

}  // namespace

int kvBuildAmb50Params(const QMap<QString, float>& params, const KVPImage* input, Amb50Params* record) {
  std::memset(record, 0, sizeof *record);
  if (!truncateToInt32(kvMapValue(params, "mode"), &record->mode) ||
      !truncateToInt32(kvMapValue(params, "useDenoise"), &record->useDenoise))
    return KVSTEP_LIB_ERROR;
  record->adaptExp = kvMapValue(params, "adaptExp");
  record->contrast = kvMapValue(params, "contrast");
  record->brightness = kvMapValue(params, "brightness");
  record->highlight = kvMapValue(params, "highlight");
  record->shadow = kvMapValue(params, "shadow");
  record->threshold = kvMapValue(params, "threshold");
  record->radius = kvMapValue(params, "radius");
  record->strength = kvMapValue(params, "strength");
  record->sharpen = kvMapValue(params, "sharpen");
  record->adaptSat = kvMapValue(params, "adaptSat");
  record->saturation = kvMapValue(params, "saturation");
  record->hue = kvMapValue(params, "hue");
  record->suppression = kvMapValue(params, "suppression");

  // The longer side of the input's region in its source image, so a decimated
  // preview and the full-size render of one region get the same record.
  const float longerSide =
      input ? static_cast<float>(std::max(input->origImInfo.width, input->origImInfo.height)) : 0.0f;
  record->regions = regionSize(longerSide, kvMapValue(params, "regions"));
  record->satRegions = regionSize(longerSide, kvMapValue(params, "satRegions"));
  record->boost = 1.0f / kvMapValue(params, "boost");
  record->satBoost = 1.0f / kvMapValue(params, "satBoost");
  record->amount = 1.0f - kvMapValue(params, "amount");

  // A zero divisor (or a value that is not finite) would hand the library an
  // unbounded field: refused before the call.
  const float Amb50Params::*floats[] = {
      &Amb50Params::adaptExp,  &Amb50Params::regions,    &Amb50Params::contrast,   &Amb50Params::brightness,
      &Amb50Params::highlight, &Amb50Params::shadow,     &Amb50Params::threshold,  &Amb50Params::radius,
      &Amb50Params::boost,     &Amb50Params::strength,   &Amb50Params::sharpen,    &Amb50Params::adaptSat,
      &Amb50Params::satRegions, &Amb50Params::saturation, &Amb50Params::satBoost,  &Amb50Params::hue,
      &Amb50Params::suppression, &Amb50Params::amount};
  for (auto field : floats)
    if (!std::isfinite(record->*field)) return KVSTEP_LIB_ERROR;
  return KVSTEP_OK;
}

int KVAmbrelPlugin::doAmbrel(KVEffectPluginIO* io) {
  KVPImage* in = kvStepInput(io, 0);
  KVPImage* out = kvStepOutput(io, 0);
  Amb50Params record;
  return runAdapter<kvAmbrelAmb50_t>(
      "kvAmbrelAmb50", [&] { return kvBuildAmb50Params(m_params, in, &record); },
      [&](kvAmbrelAmb50_t fn) { return fn(&m_slots[SLOT_AMBREL], kvStepProgress(io), in, out, &record); });
}
