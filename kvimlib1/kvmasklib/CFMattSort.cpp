// The Laplacian's triplets sorted by row, then by column, and merged, on
// the OpenMP threads: row ranges are sorted independently after one stable
// scatter into them, so the result is the one a sequential stable sort gives.

#include <algorithm>
#include <memory>
#include <omp.h>
#include <vector>

#include "kvmasklib/CFMattDetail.h"
#include "kvutils/OmpRelay.h"

namespace cfmatt {

namespace {

// A row range's triplets (rows r0 … r1 − 1, in their original order) sorted
// stably by row with a counting sort, then by column within each row with an
// insertion sort (a row holds at most 81 entries), and merged by adding equal
// positions in that order, compacted at the range's start; returns the merged
// count. cols2 and vals2 are scratch of the range's length.
int sortRange(int r0, int r1, int* rows, int* cols, float* vals, int length, std::vector<int>& start,
              std::vector<int>& cols2, std::vector<float>& vals2) {
  const int span = r1 - r0;
  start.assign((size_t)span + 1, 0);
  for (int t = 0; t < length; ++t) ++start[(size_t)(rows[t] - r0) + 1];
  for (int r = 0; r < span; ++r) start[r + 1] += start[r];
  cols2.resize(length);
  vals2.resize(length);
  {
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int t = 0; t < length; ++t) {
      const int k = next[rows[t] - r0]++;
      cols2[k] = cols[t];
      vals2[k] = vals[t];
    }
  }
  int kept = 0;
  for (int r = 0; r < span; ++r) {
    for (int k = start[r] + 1; k < start[r + 1]; ++k) {
      const int c = cols2[k];
      const float v = vals2[k];
      int j = k;
      for (; j > start[r] && cols2[j - 1] > c; --j) {
        cols2[j] = cols2[j - 1];
        vals2[j] = vals2[j - 1];
      }
      cols2[j] = c;
      vals2[j] = v;
    }
    const int rowStart = kept;
    for (int k = start[r]; k < start[r + 1]; ++k) {
      if (kept > rowStart && cols[kept - 1] == cols2[k]) {
        vals[kept - 1] += vals2[k];
      } else {
        rows[kept] = r0 + r;
        cols[kept] = cols2[k];
        vals[kept] = vals2[k];
        ++kept;
      }
    }
  }
  return kept;
}

}  // namespace

int sortAndMergeTriplets(int32_t* rows, int32_t* cols, float* values, int64_t pixels, int count) {
  if (count <= 0) return 0;
  const int threads = std::max(1, omp_get_max_threads());
  // Row ranges: several per thread so uneven ones even out.
  const int ranges = (int)std::max<int64_t>(1, std::min<int64_t>(pixels, 8 * (int64_t)threads));
  const auto rangeOf = [&](int row) { return (int)((int64_t)row * ranges / pixels); };
  const auto rangeStart = [&](int b) { return (int)(((int64_t)b * pixels + ranges - 1) / ranges); };
  // Chunks of triplets: several per thread, so a thread held up does not
  // hold up the rest.
  const int chunks = (int)std::max<int64_t>(1, std::min<int64_t>(count, 4 * (int64_t)threads));
  const auto chunkStart = [&](int c) { return (int)((int64_t)count * c / chunks); };

  // One stable scatter into the ranges: every chunk of triplets (in order)
  // counts per range, and writes behind the earlier chunks.
  std::vector<int> counts((size_t)chunks * ranges, 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int c = 0; c < chunks; ++c) {
    int* n = &counts[(size_t)c * ranges];
    for (int t = chunkStart(c); t < chunkStart(c + 1); ++t) ++n[rangeOf(rows[t])];
  }
  std::vector<int> begin((size_t)ranges + 1, 0);
  for (int b = 0; b < ranges; ++b) {
    int at = begin[b];
    for (int c = 0; c < chunks; ++c) {
      const int n = counts[(size_t)c * ranges + b];
      counts[(size_t)c * ranges + b] = at;
      at += n;
    }
    begin[b + 1] = at;
  }
  // Filled before read: left uninitialised, their pages are first touched by
  // the threads that fill them.
  const std::unique_ptr<int[]> rows2(new int[count]), cols2(new int[count]);
  const std::unique_ptr<float[]> vals2(new float[count]);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int c = 0; c < chunks; ++c) {
    int* next = &counts[(size_t)c * ranges];
    for (int t = chunkStart(c); t < chunkStart(c + 1); ++t) {
      const int k = next[rangeOf(rows[t])]++;
      rows2[k] = rows[t];
      cols2[k] = cols[t];
      vals2[k] = values[t];
    }
  }

  // Each range sorted and merged in place, then the ranges packed together.
  std::vector<int> merged(ranges, 0);
  KvOmpRelay relay;
#pragma omp parallel num_threads(threads)
  {
    std::vector<int> start, colScratch;
    std::vector<float> valScratch;
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < ranges; ++b)
      relay.run([&] {
        merged[b] = sortRange(rangeStart(b), rangeStart(b + 1), &rows2[begin[b]], &cols2[begin[b]], &vals2[begin[b]],
                              begin[b + 1] - begin[b], start, colScratch, valScratch);
      });
  }
  relay.rethrow();
  std::vector<int> out((size_t)ranges + 1, 0);
  for (int b = 0; b < ranges; ++b) out[b + 1] = out[b] + merged[b];
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int b = 0; b < ranges; ++b) {
    std::copy_n(&rows2[begin[b]], merged[b], rows + out[b]);
    std::copy_n(&cols2[begin[b]], merged[b], cols + out[b]);
    std::copy_n(&vals2[begin[b]], merged[b], values + out[b]);
  }
  return out[ranges];
}

}  // namespace cfmatt
