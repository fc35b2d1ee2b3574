#pragma once
// The frame every adapter runs its library calls in, safe access to the step
// records and the conversions the adapters share.

#include <cstdint>
#include <cstring>

#include "KVAmbrelPlugin.h"

// Element `index` of a list of image records, or null when the list is
// shorter (or the record is missing).
inline KVPImage* kvStepImage(const QVector<KVPImage*>* list, int index) {
  return list && index >= 0 && index < list->size() ? list->at(index) : nullptr;
}
inline KVPImage* kvStepInput(KVEffectPluginIO* io, int index) {
  return kvStepImage(io && io->input ? &io->input->images : nullptr, index);
}
inline KVPImage* kvStepOutput(KVEffectPluginIO* io, int index) {
  return kvStepImage(io && io->output ? &io->output->images : nullptr, index);
}
// Mask element `index` of the step (masks are indexed by kind).
inline KVPImage* kvStepMask(KVEffectPluginIO* io, int index) {
  return kvStepImage(io && io->input ? &io->input->masks : nullptr, index);
}
inline KVProgress* kvStepProgress(KVEffectPluginIO* io) { return io && io->input ? &io->input->progress : nullptr; }
// The step's region; all zero without an input record.
inline KVROI kvStepRoi(KVEffectPluginIO* io) { return io && io->input ? io->input->roi : KVROI{}; }

// A parameter map value; an absent name reads as 0 and adds no entry.
inline float kvMapValue(const QMap<QString, float>& params, const char* key) {
  return params.value(QLatin1String(key), 0.0f);
}

// Truncates toward zero; false when the value has no int32 form (NaN or out
// of range), which the adapters refuse with 6 before the call.
inline bool truncateToInt32(float value, int32_t* out) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return false;  // NaN fails too
  *out = static_cast<int32_t>(value);
  return true;
}

template <typename Fn, typename Build, typename Invoke>
int KVAmbrelPlugin::callExport(QLibrary* library, const char* exportName, Build&& build, Invoke&& invoke) {
  const Fn fn = reinterpret_cast<Fn>(library->resolve(exportName));
  if (!fn) return KVSTEP_FUNC_NOT_FOUND;
  // The record is built only once the call is certain to be possible.
  const int built = build();
  if (built != KVSTEP_OK) return built;
  return handleImProcReturnCode(invoke(fn), library);
}

template <typename Fn, typename Build, typename Invoke>
int KVAmbrelPlugin::runAdapter(const char* exportName, Build&& build, Invoke&& invoke) {
  std::unique_ptr<QLibrary> library = openLibrary();
  if (!library) return KVSTEP_LIB_NOT_LOADED;
  return callExport<Fn>(library.get(), exportName, build, invoke);
}

template <typename Fn, typename Fn2, typename Build, typename Invoke, typename Build2, typename Invoke2>
int KVAmbrelPlugin::runAdapter(const char* exportName, Build&& build, Invoke&& invoke, const char* secondName,
                               Build2&& secondBuild, Invoke2&& secondInvoke) {
  std::unique_ptr<QLibrary> library = openLibrary();
  if (!library) return KVSTEP_LIB_NOT_LOADED;
  const int first = callExport<Fn>(library.get(), exportName, build, invoke);
  if (first != KVSTEP_OK) return first;
  return callExport<Fn2>(library.get(), secondName, secondBuild, secondInvoke);
}

template <typename Fn, typename Record, typename Fill>
int KVAmbrelPlugin::runImageAdapter(KVEffectPluginIO* io, const char* exportName, KVAmbrelSlot slot, Fill&& fill) {
  KVPImage* in = kvStepInput(io, 0);
  KVPImage* out = kvStepOutput(io, 0);
  Record record;
  return runAdapter<Fn>(
      exportName,
      [&] {
        std::memset(&record, 0, sizeof record);
        return fill(&record);
      },
      [&](Fn fn) { return fn(&m_slots[slot], kvStepProgress(io), in, out, &record); });
}

// A float field of a record and the map name it is read from, as read.
template <typename Record>
struct KVMapField {
  const char* key;
  float Record::*field;
};
template <typename Record, size_t N>
void kvReadMapFields(const QMap<QString, float>& params, Record* record, const KVMapField<Record> (&fields)[N]) {
  for (const KVMapField<Record>& f : fields) record->*f.field = kvMapValue(params, f.key);
}

// A record filler for runImageAdapter that reads a field table.
template <typename Record, size_t N>
auto kvFillFromMap(const QMap<QString, float>& params, const KVMapField<Record> (&fields)[N]) {
  return [&params, &fields](Record* record) {
    kvReadMapFields(params, record, fields);
    return KVSTEP_OK;
  };
}

// A map value truncated toward zero into an int32 field; false when it has
// no int32 form.
inline bool kvReadTruncated(const QMap<QString, float>& params, const char* key, int32_t* field) {
  return truncateToInt32(kvMapValue(params, key), field);
}
