// The border adapter: type, seed and colour truncated to int32, size,
// spread and cleanness as read, then kvbAddBorder.

#include "KVAdapterFrame.h"

namespace {

// Fills a BorderParams record from the parameter map, integers first and then this table's floats;
// runImageAdapter calls the filler on a zeroed record once the export has resolved.
const KVMapField<BorderParams> kBorderFloats[] = {
    {"borderSize", &BorderParams::borderSize},
    {"borderSpread", &BorderParams::borderSpread},
    {"borderClean", &BorderParams::borderClean},
};

int buildBorderParams(const QMap<QString, float>& params, BorderParams* record) {
  // An absent name reads as 0 and passes, and 2.9 becomes 2; NaN or a value outside int32 ends the
  // chain, so the library is not called.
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
  return runImageAdapter<kvbAddBorder_t, BorderParams>(
      io, "kvbAddBorder", SLOT_BORDER, [&](BorderParams* record) { return buildBorderParams(m_params, record); });
}
