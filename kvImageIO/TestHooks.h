#pragma once
// Points of a load or a save at which a test may stop or end the process,
// to put another process's work exactly there. No hook is set outside the
// tests.

namespace kvio {

enum class Stage {
  TemporaryCreated,   // a save's temporary exists, before it is locked
  PhotoChunkRead,     // a load read a chunk of the photo under its lock
  PhotoChunkWritten,  // a save wrote a chunk of the new picture into the photo
};

using StageHook = void (*)(Stage);

// Sets the hook (null: none) and returns the one it replaces.
StageHook setStageHook(StageHook hook);
void reachStage(Stage stage);

}  // namespace kvio
