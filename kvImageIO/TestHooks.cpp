/*
 * Keeps one process-wide hook in an atomic pointer, which reachStage calls with the stage reached.
 */
#include "TestHooks.h"

#include <atomic>

namespace kvio {

namespace {
std::atomic<StageHook> currentHook{nullptr};
}  // namespace

StageHook setStageHook(StageHook hook) { return currentHook.exchange(hook); }

void reachStage(Stage stage) {
  if (const StageHook hook = currentHook.load()) hook(stage);
}

}  // namespace kvio
