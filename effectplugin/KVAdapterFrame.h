#pragma once
// The frame every adapter runs its library call in, and safe access to the
// step records.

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
inline KVProgress* kvStepProgress(KVEffectPluginIO* io) {
  return io && io->input ? &io->input->progress : nullptr;
}

template <typename Fn, typename Build, typename Invoke>
int KVAmbrelPlugin::runAdapter(const char* exportName, Build&& build, Invoke&& invoke) {
  std::unique_ptr<QLibrary> library = openLibrary();
  if (!library) return KVSTEP_LIB_NOT_LOADED;
  const Fn fn = reinterpret_cast<Fn>(library->resolve(exportName));
  if (!fn) return KVSTEP_FUNC_NOT_FOUND;
  // The record is built only once the call is certain to be possible.
  const int built = build();
  if (built != KVSTEP_OK) return built;
  return handleImProcReturnCode(invoke(fn), library.get());
}
