// The toning adapter: kvcQuadTone into output 0, then kvbMergeBrush of
// input 0 with that output, in place, by "toneStrength"; both on one
// library handle, each with its own context slot.

#include <cstring>

#include "KVAdapterFrame.h"

namespace {

// The colours travel as the map holds them ("c<i>Hue", "c<i>Sat", "c<i>Val"
// and "c<i>Pos" for colour i = 1..4); the number of colours is truncated.
int buildQuadToneParams(const QMap<QString, float>& params, QuadToneParams* record) {
  std::memset(record, 0, sizeof *record);
  if (!kvReadTruncated(params, "numOfColors", &record->numOfColors)) return KVSTEP_LIB_ERROR;
  for (int i = 0; i < 4; ++i) {
    const QString c = QStringLiteral("c%1").arg(i + 1);
    record->cHue[i] = params.value(c + QLatin1String("Hue"), 0.0f);
    record->cSat[i] = params.value(c + QLatin1String("Sat"), 0.0f);
    record->cVal[i] = params.value(c + QLatin1String("Val"), 0.0f);
    record->cPos[i] = params.value(c + QLatin1String("Pos"), 0.0f);
  }
  record->balance = kvMapValue(params, "balance");
  return KVSTEP_OK;
}

}  // namespace

int KVAmbrelPlugin::doTone(KVEffectPluginIO* io) {
  KVPImage* in = kvStepInput(io, 0);
  KVPImage* out = kvStepOutput(io, 0);
  KVProgress* progress = kvStepProgress(io);
  // The input is marked changed before each call, so neither step hands
  // back a cached result.
  auto markChanged = [in] {
    if (in) in->memFlags |= KV_MEM_CHANGED;
  };
  QuadToneParams tone;
  MergeParams merge{0.0f};
  return runAdapter<kvcQuadTone_t, kvbMergeBrush_t>(
      "kvcQuadTone", [&] { return buildQuadToneParams(m_params, &tone); },
      [&](kvcQuadTone_t fn) {
        markChanged();
        return fn(&m_slots[SLOT_TONE], progress, in, out, &tone);
      },
      "kvbMergeBrush",
      [&] {
        merge.opacity = kvMapValue(m_params, "toneStrength");
        return KVSTEP_OK;
      },
      [&](kvbMergeBrush_t fn) {
        markChanged();
        return fn(&m_slots[SLOT_TONE_MERGE], progress, in, out, nullptr, out, &merge);
      });
}
