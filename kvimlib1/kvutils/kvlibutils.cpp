/*
 * Reports progress to a caller's callback and derives memory limits from the physical memory.
 * CProgMsg moves one caller's record through a span: set opens it, progress advances it and done
 * closes it. The registry is a single global record that several threads may advance, while only
 * the thread that called progressInit runs the callback. The budget functions clamp the memory
 * size, then turn it into a pixel limit.
 */
#include "kvutils/kvlibutils.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

// ---- CProgMsg ---------------------------------------------------------------

void CProgMsg::openRange() {
  if (!rec) return;
  start = rec->current;
  end = rec->current + rec->range;
  if (rec->max < end) rec->max = end;
}

int CProgMsg::set(float fraction, int steps) {
  if (!active()) return 0;
  start = rec->current;
  end = start + (int32_t)((float)rec->range * fraction);
  end = std::min(end, rec->max);
  // Adding 0.3 before truncation rounds a step up once its fraction reaches about 0.7: 11
  // positions in 4 steps give 3.05, so 3, while 100 in 3 steps give 33.
  const float s = steps != 0 ? (float)(end - start) / (float)steps + 0.3f : 0.0f;
  step = (int32_t)s;
  if (step < 1) step = 1;
  try {
    // The answer to this opening call is dropped, so a stop is noticed at the next progress or
    // done.
    rec->callback(rec->current + 1, rec->max, rec->user);
  } catch (...) {
    throw "CProgMsg - set ";
  }
  return step;
}

int CProgMsg::progress() {
  if (!active()) return 1;
  // The cap at end absorbs steps that were rounded up; done makes up for those rounded down.
  rec->current = std::min(rec->current + step, end);
  int answer;
  try {
    answer = rec->callback(rec->current, rec->max, rec->user);
  } catch (...) {
    throw "CProgMsg - proggress ";
  }
  if (answer == 0) stopped_ = true;
  return answer;
}

int CProgMsg::done() {
  if (!active()) return 1;
  rec->current = end;
  int answer;
  try {
    answer = rec->callback(rec->current, rec->max, rec->user);
  } catch (...) {
    throw "CProgMsg - done ";
  }
  if (answer == 0) stopped_ = true;
  return answer;
}

void CProgMsg::beginSubSteps(int n) {
  if (!rec || n < 1) return;
  subStart = rec->current;
  savedStep = step;
  // A step of 10 split by 4 moves 2 at a time. endSubSteps then sets the position to subStart +
  // 10, however many sub-steps were reported. Just one level is saved, so pairs cannot nest.
  step = std::max(step / n, 1);
}

void CProgMsg::endSubSteps() {
  if (!rec) return;
  rec->current = subStart + savedStep;
  step = savedStep;
}

// ---- progress registry ---------------------------------------------------------

namespace {
struct Registry {
  KVProgressCallback callback = nullptr;
  void* user = nullptr;
  int total = 0;
  int current = 0;
  int step = 0;
  std::thread::id owner;
  std::atomic<int> answer{1};
};
Registry g_reg;
}  // namespace

void progressReset() {
  g_reg.callback = nullptr;
  g_reg.user = nullptr;
  g_reg.total = 0;
  g_reg.current = 0;
  g_reg.step = 0;
  g_reg.owner = std::thread::id();
  g_reg.answer = 1;
}

int progressInit(KVProgressCallback callback, void* user, int total, int step) {
  g_reg.callback = callback;
  g_reg.user = user;
  g_reg.total = total;
  g_reg.step = step;
  g_reg.current = 0;
  g_reg.owner = std::this_thread::get_id();
  g_reg.answer = 1;
  return 1;
}

int progressSetTotal(int total, int step) {
  g_reg.total = total;
  g_reg.step = step;
  return g_reg.current;
}

int progressCurrent() { return g_reg.current; }

int progressKick() {
  if (!g_reg.callback || !g_reg.user) return 1;
  int current;
#pragma omp critical
  {
    const int next = g_reg.current + g_reg.step;
    // On reaching the total the count falls back to half: with total 100 and step 10, 90 is
    // followed by 50.
    g_reg.current = next < g_reg.total ? next : g_reg.total / 2;
    current = g_reg.current;
  }
  // The callback runs outside the critical section on the local copy of the count; other threads
  // get the last published answer.
  if (std::this_thread::get_id() == g_reg.owner) {
    const int answer = g_reg.callback(current, g_reg.total, g_reg.user);
    g_reg.answer.store(answer);
    return answer;
  }
  return g_reg.answer.load();
}

// ---- memory budget -------------------------------------------------------------

double kvMemoryBudgetFor(uint64_t m) {
  // 2e9 bytes leave 1.7e9; small or unknown sizes get 5e8, large ones 2.9e9.
  return std::min(std::max((double)m - 3e8, 5e8), 2.9e9);
}

int kvMaxPixelsForMemoryFor(uint64_t m) {
  // At 1250 bytes per pixel the result lies between 400,000 and 2,000,000.
  return (int)(std::min(kvMemoryBudgetFor(m), 2.5e9) / 1250.0);
}

namespace {
uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 on failure; the 0 returned then leads to the smallest budget.
  if (pages <= 0 || size <= 0) return 0;
  return (uint64_t)pages * (uint64_t)size;
}
}  // namespace

int kvMemoryBudget(double* budget, double* budgetCopy) {
  const double b = kvMemoryBudgetFor(physicalMemory());
  if (budget) *budget = b;
  if (budgetCopy) *budgetCopy = b;
  return 1;
}

int kvMaxPixelsForMemory() { return kvMaxPixelsForMemoryFor(physicalMemory()); }
