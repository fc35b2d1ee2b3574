// Progress spans, the progress registry, the memory budget, the OpenMP
// exception relay and the tile pipeline.

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kvutils/OmpRelay.h"
#include "kvutils/TilePipeline.h"
#include "kvutils/kvlibutils.h"

namespace {
// Drives the progress, memory and tile-walk helpers with small scripted callbacks and checks the
// numbers they hand back. A Recorder travels as the callback's user pointer: record logs the
// reported value in it and returns the answer planted there, so a test steers a stop or a throw by
// changing a field between calls. CProgMsg works on a KVProgress that the test owns, while the
// registry functions take no object and keep state between calls, so those tests run init, kicks,
// then reset. The OpenMP and pipeline tests count in atomics because their callbacks may run on
// several threads.
struct Recorder {
  std::vector<int> values;
  int answer = 1;
  bool throwIt = false;
  std::thread::id thread;
  std::atomic<int> otherThreadCalls{0};
};

// The throw comes first, so a failing call logs nothing. The vector has no lock and relies on
// calls coming from one thread.
int record(int current, int, void* user) {
  auto* r = static_cast<Recorder*>(user);
  if (r->throwIt) throw std::runtime_error("callback failed");
  if (std::this_thread::get_id() != r->thread) r->otherThreadCalls++;
  r->values.push_back(current);
  return r->answer;
}
}  // namespace

TEST(ProgMsg, SpanStepsAndClamp) {
  Recorder rec;
  rec.thread = std::this_thread::get_id();
  KVProgress p{1000, 100000, record, &rec, 200};
  CProgMsg pm(&p);
  // The span is 0.25 of 1000, so 250, cut into 10 steps of 25; it starts at the current 200 and
  // ends at 450.
  EXPECT_EQ(pm.set(0.25f, 10), 25);
  EXPECT_EQ(pm.end, 450);
  ASSERT_EQ(rec.values.size(), 1u);
  // set reports one past the current value, 201, but leaves current itself at 200.
  EXPECT_EQ(rec.values[0], 201);
  EXPECT_EQ(p.current, 200);
  // Twelve steps of 25 would reach 500; progress holds current at the span's end.
  for (int i = 0; i < 12; ++i) pm.progress();
  EXPECT_EQ(p.current, 450);
}

TEST(ProgMsg, StepEdgeCasesAndNoCallback) {
  Recorder rec;
  KVProgress p{1000, 100000, record, &rec, 0};
  CProgMsg pm(&p);
  // Neither a step count of zero nor an empty span may give a step of zero: both come back as 1.
  EXPECT_EQ(pm.set(0.5f, 0), 1);
  EXPECT_EQ(pm.set(0.0f, 10), 1);

  KVProgress nearEnd{1000, 100000, record, &rec, 99900};
  CProgMsg pe(&nearEnd);
  // 99900 plus the span of 1000 would pass the limit of 100000, so end is cut to the limit.
  pe.set(1.0f, 4);
  EXPECT_EQ(pe.end, 100000);

  KVProgress silent{1000, 100000, nullptr, nullptr, 5};
  CProgMsg ps(&silent);
  // With no callback set returns 0, while progress and done return 1, the go-on answer, and
  // current does not move.
  EXPECT_EQ(ps.set(0.5f, 10), 0);
  EXPECT_EQ(ps.progress(), 1);
  EXPECT_EQ(ps.done(), 1);
  EXPECT_EQ(silent.current, 5);
  CProgMsg none;
  EXPECT_EQ(none.set(1.0f, 1), 0);
}

TEST(ProgMsg, SubStepsAndDone) {
  Recorder rec;
  KVProgress p{1000, 100000, record, &rec, 0};
  CProgMsg pm(&p);
  pm.set(1.0f, 10);  // step 100
  // The step of 100 becomes four of 25. Only two are taken, reaching 50, yet endSubSteps brings
  // current to 100, where the whole step ends, and restores the step size.
  pm.beginSubSteps(4);
  EXPECT_EQ(pm.step, 25);
  pm.progress();
  pm.progress();
  pm.endSubSteps();
  EXPECT_EQ(p.current, 100);
  EXPECT_EQ(pm.step, 100);
  rec.answer = 0;
  EXPECT_EQ(pm.done(), 0);
  EXPECT_EQ(p.current, 1000);
}

// A stop answered to progress or done is remembered; set's answer is not
// read, and without a callback nothing stops.
TEST(ProgMsg, RemembersAStop) {
  for (int op : {1, 2}) {
    SCOPED_TRACE(op);
    Recorder rec;
    KVProgress p{1000, 100000, record, &rec, 0};
    CProgMsg pm(&p);
    rec.answer = 0;
    pm.set(1.0f, 4);
    EXPECT_FALSE(pm.stopped());
    rec.answer = 1;
    pm.progress();
    EXPECT_FALSE(pm.stopped());
    rec.answer = 0;
    EXPECT_EQ(op == 1 ? pm.progress() : pm.done(), 0);
    EXPECT_TRUE(pm.stopped());
    rec.answer = 1;
    pm.progress();
    EXPECT_TRUE(pm.stopped()) << "a later go-on does not undo the stop";
  }
  KVProgress silent{1000, 100000, nullptr, nullptr, 0};
  CProgMsg ps(&silent);
  ps.progress();
  ps.done();
  EXPECT_FALSE(ps.stopped());
}

TEST(ProgMsg, ThrowingCallbackBecomesText) {
  Recorder rec;
  rec.throwIt = true;
  KVProgress p{1000, 100000, record, &rec, 0};
  CProgMsg pm(&p);
  const struct {
    int op;
    const char* text;
  } cases[] = {{0, "CProgMsg - set "}, {1, "CProgMsg - proggress "}, {2, "CProgMsg - done "}};
  for (auto c : cases) {
    // The callback throws a std::runtime_error, but what arrives here is a plain const char*
    // naming the operation, so a handler for std::exception would not catch it. The text is
    // compared to the letter, trailing space included.
    try {
      if (c.op == 0) pm.set(0.5f, 2);
      if (c.op == 1) pm.progress();
      if (c.op == 2) pm.done();
      FAIL();
    } catch (const char* t) {
      EXPECT_STREQ(t, c.text);
    }
  }
}

TEST(ProgressRegistry, KicksClimbThenFallBackToHalf) {
  Recorder rec;
  rec.thread = std::this_thread::get_id();
  progressInit(record, &rec, 100, 10);
  for (int i = 0; i < 11; ++i) progressKick();
  // The kick after 90 would reach the total of 100, so the value drops to 50 and climbs again from
  // there.
  const std::vector<int> expect{10, 20, 30, 40, 50, 60, 70, 80, 90, 50, 60};
  EXPECT_EQ(rec.values, expect);
  // Changing the total and step keeps the position: the call returns 60, the last value reported.
  EXPECT_EQ(progressSetTotal(200, 5), 60);
  // The registry was given the address of rec, a local, so its use ends before rec goes away.
  progressReset();
}

TEST(ProgressRegistry, NullUserReportsNothing) {
  Recorder rec;
  progressInit(record, nullptr, 100, 10);
  EXPECT_EQ(progressKick(), 1);
  EXPECT_EQ(progressCurrent(), 0);
  EXPECT_TRUE(rec.values.empty());
  progressReset();
}

TEST(ProgressRegistry, CallbackRunsOnlyOnTheOpeningThreadAndStopReachesWorkers) {
  Recorder rec;
  rec.thread = std::this_thread::get_id();
  rec.answer = 0;
  // A step of 1 under a large total keeps the count far from the fall-back to half, so it equals
  // the number of kicks.
  progressInit(record, &rec, 1000000, 1);
  std::atomic<int> zeros{0};
  std::atomic<int> workerKicks{0};
#pragma omp parallel num_threads(8)
  {
    // The opening thread kicks first so its answer is published.
    if (omp_get_thread_num() == 0) {
      if (progressKick() == 0) zeros++;
    }
#pragma omp barrier
    for (int i = 0; i < 50; ++i) {
      const int a = progressKick();
      if (omp_get_thread_num() != 0) {
        workerKicks++;
        if (a == 0) zeros++;
      }
    }
  }
  EXPECT_EQ(rec.otherThreadCalls.load(), 0);
  EXPECT_EQ(rec.values.size(), 51u);
  EXPECT_EQ(zeros.load(), 1 + workerKicks.load());
  // Kicks from workers advance the count although only the opening thread reports: 8 × 50 + 1 =
  // 401, for a full team of eight.
  EXPECT_EQ(progressCurrent(), 8 * 50 + 1);
  progressReset();
}

TEST(MemoryBudget, TableOfMachines) {
  const struct {
    uint64_t bytes;
    double budget;
    int pixels;
  } cases[] = {
      {512ull << 20, 5e8, 400000},
      {2ull << 30, 1847483648.0, 1477986},
      {4ull << 30, 2.9e9, 2000000},
      {0, 5e8, 400000},
  };
  // The figures fit a budget of the bytes less 3e8, held between 5e8 and 2.9e9, and one pixel per
  // 1250 bytes, at most 2000000. For 2 GiB, 2147483648 − 300000000 = 1847483648, and a 1250th of
  // that truncates to 1477986.
  for (auto c : cases) {
    EXPECT_DOUBLE_EQ(kvMemoryBudgetFor(c.bytes), c.budget);
    EXPECT_EQ(kvMaxPixelsForMemoryFor(c.bytes), c.pixels);
  }
  double a = 0, b = 0;
  EXPECT_EQ(kvMemoryBudget(&a, &b), 1);
  EXPECT_EQ(a, b);
  EXPECT_GE(a, 5e8);
  EXPECT_GE(kvMaxPixelsForMemory(), 400000);
}

TEST(OmpRelay, FirstExceptionIsRethrownAfterTheRegion) {
  // An exception must not leave an OpenMP region, so run holds the one from iteration 10 until the
  // calling thread asks for it.
  KvOmpRelay relay;
  std::atomic<int> ran{0};
#pragma omp parallel for num_threads(4)
  for (int i = 0; i < 1000; ++i)
    relay.run([&] {
      ran++;
      if (i == 10) throw 102;
    });
  EXPECT_TRUE(relay.failed());
  EXPECT_LT(ran.load(), 1000 + 1);
  EXPECT_THROW(relay.rethrow(), int);
  // The first rethrow used the exception up; a second finds nothing to throw.
  EXPECT_NO_THROW(relay.rethrow());
}

// 23 tiles on 4 threads, saved in groups of 2 through a ring of 6 slots:
// the saves see every tile of their group, in walk order, in the slots the
// work wrote, on the calling thread; no tile starts before the tile a ring
// before it was saved; a save's stop value ends the walk, the tiles in
// flight unsaved.
TEST(TilePipeline, SavesInWalkOrderAndStopsAtASavesValue) {
  const int n = 23, group = 2, ring = 6;
  for (const int stopAt : {-1, 4}) {
    SCOPED_TRACE(stopAt);
    std::vector<int> slotTile(ring, -1), saved, savedAtStart(n, -1);
    std::atomic<int> worked{0}, savedCount{0}, offThread{0};
    const std::thread::id caller = std::this_thread::get_id();
    const int rc = kvRunTilePipeline(
        n, group, ring, 4,
        [&](int tile, int slot, int) {
          // Workers write distinct elements here; −1 left in place means the tile never started.
          savedAtStart[tile] = savedCount.load();
          EXPECT_EQ(slot, tile % ring);
          slotTile[slot] = tile;
          ++worked;
        },
        [&](int first, int slot, int count) {
          if (std::this_thread::get_id() != caller) ++offThread;
          EXPECT_EQ(slot, first % ring);
          EXPECT_EQ(count, std::min(group, n - first));
          for (int i = 0; i < count; ++i) saved.push_back(slotTile[slot + i]);
          // Raised only after the slots were read, so a tile that sees the new count may reuse
          // them.
          savedCount += count;
          return first / group == stopAt ? 7 : 0;
        });
    std::vector<int> want;
    // Stopping at group 4 still counts that group: 5 × 2 = 10 tiles saved.
    const int savedTiles = stopAt < 0 ? n : (stopAt + 1) * group;
    for (int t = 0; t < savedTiles; ++t) want.push_back(t);
    EXPECT_EQ(saved, want);
    EXPECT_EQ(rc, stopAt < 0 ? 0 : 7);
    EXPECT_EQ(offThread.load(), 0);
    EXPECT_GE(worked.load(), savedTiles);
    // Tile 16 needs the slot of tile 10, which is never saved after the stop, so at most 10 + 6
    // tiles are worked.
    EXPECT_LE(worked.load(), std::min(n, savedTiles + ring));
    for (int t = ring; t < n; ++t) {
      if (savedAtStart[t] >= 0) {
        EXPECT_GT(savedAtStart[t], t - ring) << t;
      }
    }
  }
}

// One thread (or a call inside a parallel region) walks the same way; the
// ring is raised to two groups and to a multiple of the group.
TEST(TilePipeline, OneThreadAndSmallRings) {
  for (const int ring : {1, 3, 4}) {
    SCOPED_TRACE(ring);
    std::vector<int> saved;
    int usedSlots = 0;
    const int rc = kvRunTilePipeline(
        9, 2, ring, 1, [&](int, int slot, int) { usedSlots = std::max(usedSlots, slot + 1); },
        [&](int first, int, int count) {
          for (int i = 0; i < count; ++i) saved.push_back(first + i);
          return 0;
        });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(saved, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(usedSlots, std::max(4, (ring + 1) / 2 * 2));
  }
  // The values fit four slots per unit of the first argument, at least two groups, rounded up to
  // whole groups: 3 × 4 = 12 becomes 15 for groups of 5.
  EXPECT_EQ(kvTilePipelineRing(4, 2), 16);
  EXPECT_EQ(kvTilePipelineRing(1, 3), 6);
  EXPECT_EQ(kvTilePipelineRing(3, 5), 15);
}

// A throw from one tile's work or from a save reaches the caller, whichever
// tile or group fails, with every thread leaving the walk; no save follows
// a save that threw.
TEST(TilePipeline, AThrowFromWorkOrSaveReachesTheCaller) {
  for (int run = 0; run < 40; ++run) {
    // Runs 0 to 19 fail in each tile's work once; runs 20 to 39 fail in a save, where bad % 7
    // picks one of the 7 groups that 20 tiles make.
    const int bad = run % 20;  // the tile, or the group, that fails
    SCOPED_TRACE(run);
    std::atomic<int> saves{0}, savesAfter{0};
    std::atomic<bool> failed{false};
    const bool inSave = run >= 20;
    EXPECT_THROW(kvRunTilePipeline(
                     20, 3, 6, 4,
                     [&](int tile, int, int) {
                       if (!inSave && tile == bad) throw 41;
                     },
                     [&](int first, int, int) {
                       if (failed) ++savesAfter;
                       ++saves;
                       if (inSave && first / 3 == bad % 7) {
                         failed = true;
                         throw 42;
                       }
                       return 0;
                     }),
                 int);
    EXPECT_LE(saves.load(), 7);
    EXPECT_EQ(savesAfter.load(), 0);
  }
}
