#pragma once
// The first script engine of a process makes QtScript reserve one pool of
// address space for the code it compiles (2 GB on x86-64); when that
// reservation fails, the engine's construction crashes the process. Under
// an address-space limit (ulimit -v, or a data limit) the room is tried
// first, once per process, so that a process that cannot hold the pool ends
// its run with the reason instead.

#include <cstdint>
#include <stdexcept>

// A run that cannot get the memory it needs; what() is the reason in words,
// beginning "not enough memory".
class KVOutOfMemory : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KVScriptEngineRoom {
 public:
  // The pool QtScript reserves, and what its engine needs beside it.
  static constexpr int64_t kPoolBytes = int64_t(2048) << 20;
  static constexpr int64_t kMarginBytes = int64_t(256) << 20;

  // Throws KVOutOfMemory when the process cannot reserve the pool and the
  // margin; nothing happens once an engine has been made, or without a limit.
  KVScriptEngineRoom();
};
