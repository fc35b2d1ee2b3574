#pragma once
// Exit statuses of the editor program and how its command line picks a run.

// 0: host mode applied its result (record result 0), or file and batch
// mode saved the image. 254: the processing handle could not be made.
// 255: every other failure, a cancelled run, a window error, and a command
// line that is refused.
enum KvExitStatus : int {
  kvExitOk = 0,
  kvExitNoProcHandle = 254,
  kvExitFailure = 255,
};

enum class KvRunKind {
  Host,   // no arguments
  File,   // "-i" <image>
  Batch,  // "-i" <image> <preset>
};

// The runs that no user watches: errors go to the trace and stderr.
inline bool kvRunIsHeadless(KvRunKind kind) { return kind == KvRunKind::Batch; }
