#pragma once
// Tiles worked side by side in batches and saved in walk order. The n tiles
// go in batches of `batch`: every thread of the team works the tiles of
// batch b (work(tile, slot, thread), slot = (b % 2) · batch + the tile's
// place in the batch, so a batch's tiles live in one of two sets) while the
// calling thread saves batch b − 1 (save(b − 1, its first slot)). save gives
// 0 to go on; another value stops the walk after the batch being worked and
// is returned. The last batch is saved after the others unless a save
// stopped. A throw from work or save reaches the caller once every thread
// has stopped. Returns 0 or the stopping save's value.
//
//   std::vector<Tile> set(2 * batch);
//   kvRunTileBatches(n, batch, threads,
//                    [&](int tile, int slot, int thread) { ... set[slot] ... },
//                    [&](int b, int firstSlot) { ... return 0; });

#include <omp.h>

#include <algorithm>
#include <vector>

#include "kvutils/OmpRelay.h"

template <typename Work, typename Save>
int kvRunTileBatches(int n, int batch, int threads, Work&& work, Save&& save) {
  if (n <= 0 || batch <= 0) return 0;
  const int batches = (n + batch - 1) / batch;
  const auto firstSlot = [batch](int b) { return (b % 2) * batch; };
  KvOmpRelay relay;
  // halt[b]: what saving batch b − 1 gave. The calling thread sets it in
  // iteration b; the others read it in iteration b + 1, after the barrier
  // that closes batch b.
  std::vector<int> halt(batches, 0);
#pragma omp parallel num_threads(threads)
  {
    const int me = omp_get_thread_num();
    for (int b = 0; b < batches; ++b) {
      if (b > 0 && halt[b - 1] != 0) break;
      const int first = b * batch, count = std::min(batch, n - first);
#pragma omp master
      if (b > 0) relay.run([&] { halt[b] = save(b - 1, firstSlot(b - 1)); });
#pragma omp for schedule(dynamic, 1)
      for (int i = 0; i < count; ++i) relay.run([&, i] { work(first + i, firstSlot(b) + i, me); });
      // Every thread leaves at the same batch: the failure as it stands
      // between two barriers (the next save, which could fail, starts after
      // the second).
      const bool failed = relay.failed();
#pragma omp barrier
      if (failed) break;
    }
  }
  relay.rethrow();
  for (int b = 1; b < batches; ++b)
    if (halt[b] != 0) return halt[b];
  return save(batches - 1, firstSlot(batches - 1));
}
