#pragma once
// Tiles worked side by side without a barrier between them and saved in
// walk order. The n tiles are handed out in order to every thread of the
// team, the calling thread included (work(tile, slot, thread), slot = tile
// % ring, so a tile's results live in one of `ring` slots until saved). The
// calling thread saves them in groups of `group` consecutive tiles as soon
// as a whole group is worked (save(first tile, its slot, count), the last
// group possibly shorter), and works a tile itself while none is ready. A
// tile starts only once the tile `ring` before it is saved, so a slot is
// never worked while it waits for its save; ring must be a multiple of
// group (it is rounded up to one, and to at least two groups).
//
// save gives 0 to go on; another value stops the walk: no tile starts after
// it, the tiles being worked finish unsaved, and the value is returned. A
// throw from work or save stops the walk the same way and reaches the
// caller once every thread has left. Returns 0 or the stopping save's value.
//
// Threads waiting for a slot or a group block on a condition variable, so
// an idle thread costs nothing while a long tile is worked elsewhere.
//
//   std::vector<Tile> slots(ring);
//   kvRunTilePipeline(n, 2, ring, threads,
//                     [&](int tile, int slot, int thread) { ... slots[slot] ... },
//                     [&](int first, int slot, int count) { ... return 0; });

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kvutils/OmpRelay.h"

// The slot count for `threads` threads: enough that a thread rarely waits
// for a slot while the calling thread works a tile of its own.
inline int kvTilePipelineRing(int threads, int group) {
  const int g = std::max(1, group);
  const int want = std::max(4 * std::max(1, threads), 2 * g);
  return (want + g - 1) / g * g;
}

template <typename Work, typename Save>
int kvRunTilePipeline(int n, int group, int ring, int threads, Work&& work, Save&& save) {
  if (n <= 0) return 0;
  group = std::max(1, group);
  ring = std::max(2 * group, (ring + group - 1) / group * group);
  threads = std::max(1, threads);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done((size_t)n, 0);
  int next = 0;     // next tile to hand out
  int saved = 0;    // tiles saved (whole groups)
  bool stop = false;
  int status = 0;
  KvOmpRelay relay;

#pragma omp parallel num_threads(threads)
  {
    const int me = omp_get_thread_num();
    const bool caller = me == 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (caller && !stop && saved < n) {
        const int count = std::min(group, n - saved);
        bool ready = true;
        for (int i = 0; i < count && ready; ++i) ready = done[(size_t)(saved + i)] != 0;
        if (ready) {
          const int first = saved;
          int r = 0;
          lock.unlock();
          relay.run([&] { r = save(first, first % ring, count); });
          lock.lock();
          saved += count;
          if (r != 0 || relay.failed()) {
            stop = true;
            status = r;
          }
          changed.notify_all();
          continue;
        }
      }
      if (caller && (stop || saved >= n)) break;
      if (!stop && next < n && next < saved + ring) {
        const int tile = next++;
        lock.unlock();
        relay.run([&] { work(tile, tile % ring, me); });
        lock.lock();
        done[(size_t)tile] = 1;
        if (relay.failed()) stop = true;
        changed.notify_all();
        continue;
      }
      if (!caller && (stop || next >= n)) break;
      changed.wait(lock);
    }
  }
  relay.rethrow();
  return status;
}
