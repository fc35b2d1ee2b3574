#pragma once
// Progress reporting (the CProgMsg span helper over a caller's KVProgress
// record, and the process-wide progress registry used from parallel loops)
// and the working-memory budget.

#include <cstdint>

#include "KVPImage.h"

// ---- CProgMsg ---------------------------------------------------------------
// Divides the share of the caller's bar that a call owns into steps. Without
// a record, callback or user pointer every operation reports nothing.
class CProgMsg {
 public:
  KVProgress* rec = nullptr;
  int32_t start = 0;
  int32_t end = 0;
  int32_t step = 0;
  int32_t subStart = 0;
  int32_t savedStep = 0;

  CProgMsg() = default;
  explicit CProgMsg(KVProgress* r) : rec(r) {}

  // Takes the record's whole range as the span: start = current, end =
  // current + range, the record's max raised to the end. Nothing without a
  // record.
  void openRange();

  // Opens a span of fraction × range positions in `steps` steps; returns the
  // step size, or 0 when there is nothing to report to.
  int set(float fraction, int steps);
  // Advances one step; the callback's answer (0 = stop), or 1.
  int progress();
  // Jumps to the end of the span; the callback's answer, or 1.
  int done();
  void beginSubSteps(int n);
  void endSubSteps();
  // Whether a progress or done call was answered with 0 (stop), so a caller
  // learns of a stop that a helper met and returned from without a result.
  bool stopped() const { return stopped_; }

 private:
  bool active() const { return rec && rec->callback && rec->user; }
  bool stopped_ = false;
};

// ---- progress registry ---------------------------------------------------------
// One per process. Worker threads only advance the count; the thread that
// called progressInit runs the callback (outside any lock) and publishes its
// answer, which every later kick returns.
void progressReset();
int progressInit(KVProgressCallback callback, void* user, int total, int step);
int progressSetTotal(int total, int step);
int progressKick();
// Current registry value (for tests and callers that display it).
int progressCurrent();

// Empties the registry when the entry that holds it returns, however it
// returns. An entry that hands its caller's callback to progressInit opens
// one, so the callback, its user data and a stop answer go with the call: a
// later call that only kicks reaches neither a callback whose data is gone
// nor an old stop.
class KvProgressRegistryScope {
 public:
  KvProgressRegistryScope() = default;
  ~KvProgressRegistryScope() { progressReset(); }
  KvProgressRegistryScope(const KvProgressRegistryScope&) = delete;
  KvProgressRegistryScope& operator=(const KvProgressRegistryScope&) = delete;
};

// ---- memory budget -------------------------------------------------------------
int kvMemoryBudget(double* budget, double* budgetCopy);
int kvMaxPixelsForMemory();
// The same rules as pure functions of the physical memory size in bytes.
double kvMemoryBudgetFor(uint64_t physicalBytes);
int kvMaxPixelsForMemoryFor(uint64_t physicalBytes);
