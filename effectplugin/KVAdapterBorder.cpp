// The border adapter: type, seed and colour truncated to int32, size,
// spread and cleanness as read, then kvbAddBorder.

#include <cstring>

#include "KVAdapterFrame.h"

namespace {

const KVMapField<BorderParams> kBorderFloats[] = {
    {"borderSize", &BorderParams::borderSize},
    {"borderSpread", &BorderParams::borderSpread},
    {"borderClean", &BorderParams::borderClean},
};

int buildBorderParams(const QMap<QString, float>& params, BorderParams* record) {
  std::memset(record, 0, sizeof *record);
  if (!kvReadTruncated(params, "borderType", &record->borderType) ||
      !kvReadTruncated(params, "borderSeed", &record->borderSeed) ||
      !kvReadTruncated(params, "rValue", &record->rValue) || !kvReadTruncated(params, "gValue", &record->gValue) ||
      !kvReadTruncated(params, "bValue", &record->bValue))
    return KVSTEP_LIB_ERROR;
  kvReadMapFields(params, record, kBorderFloats);
  return KVSTEP_OK;
}

}  // namespace

int KVAmbrelPlugin::doBorder(KVEffectPluginIO* io) {
  KVPImage* in = kvStepInput(io, 0);
  KVPImage* out = kvStepOutput(io, 0);
  BorderParams record;
  return runAdapter<kvbAddBorder_t>(
      "kvbAddBorder", [&] { return buildBorderParams(m_params, &record); },
      [&](kvbAddBorder_t fn) { return fn(&m_slots[SLOT_BORDER], kvStepProgress(io), in, out, &record); });
}
