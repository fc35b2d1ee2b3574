#pragma once
// Randomised k-d forest of the block matcher, as a FLANN index over float
// features with the squared Euclidean metric.
//
// Each tree is built over its own shuffle of the points: a node takes the
// mean and variance of up to 101 of its points (in shuffled order), splits
// on one of the five dimensions of largest variance, chosen at random, at
// that dimension's mean, and every leaf holds one point. The search descends
// every tree once and then resumes the closest branches left behind, sharing
// one queue over all trees, until `checks` leaves were compared and the
// result set is full.
//
// The shuffles and the choice of dimension draw only from the C generator
// (flann::rand_int), so after flann::seed_random the same points always give
// the same trees and the same neighbours. FLANN's own k-d tree index shuffles
// from std::random_device and cannot be made to repeat. Build on one thread
// outside parallel regions, right after seeding; a built index may be
// searched from any thread.
//
// seed() gives the index a generator of its own instead: the C library's
// generator run on a private state, drawing the very sequence rand() draws
// after srand(seed). Such indices can be built on several threads at once.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <flann/algorithms/dist.h>
#include <flann/algorithms/nn_index.h>
#include <flann/util/result_set.h>

class KvKDForest : public flann::NNIndex<flann::L2<float>> {
 public:
  typedef flann::NNIndex<flann::L2<float>> Base;

  // Keeps a pointer to the dataset's rows (not copied): they must outlive
  // the index.
  KvKDForest(const flann::Matrix<float>& dataset, int trees);
  KvKDForest(const KvKDForest&) = default;
  ~KvKDForest() override = default;

  Base* clone() const override { return new KvKDForest(*this); }
  flann::flann_algorithm_t getType() const override { return flann::FLANN_INDEX_KDTREE; }
  int usedMemory() const override;
  // Not stored: the index lives only within one matching call.
  void saveIndex(FILE*) override;
  void loadIndex(FILE*) override;

  // Work memory of searches, reused from query to query on one thread.
  struct Branch {
    int node;
    float mindist;
  };
  // A queue of the k-nearest search that gives the heap's order while no
  // two waiting branches are equally far: branches wait in buckets by the
  // highest bit in which their distance (as bits, an order-keeping code of
  // a non-negative float) differs from the last one taken, which every
  // branch queued after it matches or passes (a search queues only branches
  // at least as far as the one it took). Taking one empties the lowest
  // bucket into lower ones, about its closest entry. A tie found there, a
  // NaN or a distance below the last one taken ends the queue's use (the
  // search then starts again with the heap). A bucket holds at most
  // kBucket branches; one more also ends the queue's use.
  class RadixQueue {
   public:
    static const int kBucket = 256;
    void clear();
    // false: the order is not certain, or a bucket is full.
    bool push(int node, float mindist);
    // 1 with the closest branch, 0 when empty, −1 when the closest is tied.
    int pop(Branch& out);

   private:
    // A non-negative float's bits, which keep its order.
    static uint32_t keyOf(float f) {
      uint32_t u;
      std::memcpy(&u, &f, sizeof u);
      return u;
    }
    static int bucketOf(uint32_t key, uint32_t last) {
      const uint32_t x = key ^ last;
      return x ? 32 - __builtin_clz(x) : 0;
    }
    std::vector<Branch> store_;  // 33 buckets of kBucket, made by the first clear
    Branch* bucket(int b) { return store_.data() + (size_t)b * kBucket; }
    int count_[33] = {};
    uint64_t used_ = 0;  // bit b: bucket b holds branches
    uint32_t last_ = 0;
  };
  struct Scratch {
    std::vector<Branch> heap;
    RadixQueue radix;
    std::vector<unsigned> seen;  // seen[p] == mark: point p compared in this query
    unsigned mark = 0;
  };

  // The search's queue, closest branch on top: the steps of std::push_heap
  // and std::pop_heap (libstdc++) under "farther" as the order, so branches
  // of equal distance leave in the same order, with the choice between two
  // children made without a jump.
  static void heapPush(std::vector<Branch>& heap, Branch b);
  static Branch heapPop(std::vector<Branch>& heap);  // the heap must not be empty

  // The k-NN search of one query into `result`, comparing at most `checks`
  // leaves once the result is full (all of them for FLANN's unlimited −1).
  // Allocates only when the scratch must grow.
  void search(flann::ResultSet<float>& result, const float* vec, int checks, float eps, Scratch& scratch) const;
  // The same for the k-nearest set the block matcher uses, calling it
  // directly instead of through its virtual functions; an empty set searches
  // with the radix queue first, the same answer at a smaller cost.
  void search(flann::KNNSimpleResultSet<float>& result, const float* vec, int checks, float eps,
              Scratch& scratch) const;
  // FLANN's per-query entry: search with a scratch of its own.
  void findNeighbors(flann::ResultSet<float>& result, const float* vec,
                     const flann::SearchParams& params) const override;

  // The five largest variances' dimensions (fewer for fewer dimensions),
  // descending, of equal variances the earlier dimension first, into top;
  // returns their count. A build cuts on one of them.
  static int largestVariances(const std::vector<float>& var, int top[5]);
  // A node's points (ind) by their values along the cut (col, permuted with
  // them) around cutval, as the two-ended scans arrange them: [0, lim1)
  // below, [lim1, lim2) equal, [lim2, count) above. pos: scratch of count.
  static void splitAround(int* ind, float* col, int* pos, int count, float cutval, int& lim1, int& lim2);
  // Whether splitAround swaps two points of values c0, c1 (the split of
  // every two-point node, which a build makes without the passes).
  static bool pairSwaps(float c0, float c1, float cutval);

  using Base::buildIndex;
  // Draw the next build from a private generator seeded with `seed`.
  void seed(unsigned seed);

 protected:
  void buildIndexImpl() override;
  void freeIndex() override;

 private:
  // Inner node: split dimension and value, two children. A child (or a
  // root) of 0 or more is an inner node's index; a leaf is −1 − its point's
  // index, so a descent ends without visiting the leaf.
  struct Node {
    int divfeat;
    float divval;
    int child[2];  // below the cut, at or above it
  };
  // Private generator state (random_r), shared by clones.
  struct Rng {
    random_data data{};
    alignas(8) char state[128] = {};
  };
  int trees_;
  std::shared_ptr<Rng> rng_;
  std::vector<Node> nodes_;
  std::vector<int> roots_;

  // flann::rand_int(high) from the private generator, or from rand() without one.
  int randInt(int high) const;
  // The tree over ind: its root (an inner node, or a leaf for one point).
  int divideTree(std::vector<int>& ind, std::vector<float>& mean, std::vector<float>& var);
  // col, pos: scratch of count entries.
  void meanSplit(int* ind, float* col, int* pos, int count, std::vector<float>& mean, std::vector<float>& var,
                 int& index, int& cutfeat, float& cutval) const;
  int selectDivision(const std::vector<float>& var) const;
  // meanSplit's node over two points of sixteen dimensions, both children
  // leaves. var: scratch of 16.
  Node splitPair(int* ind, std::vector<float>& var) const;
  // The search with a queue of push(node, mindist) → bool and
  // pop(Branch&) → 1, 0 (empty) or −1: false when the queue refused.
  template <typename Set, typename Queue>
  bool searchIn(Set& result, const float* vec, int checks, float eps, Scratch& scratch, Queue& queue) const;
  void planeSplit(int* ind, float* col, int* pos, int count, int cutfeat, float cutval, int& lim1,
                  int& lim2) const;
};

inline bool KvKDForest::RadixQueue::push(int node, float mindist) {
  const uint32_t key = keyOf(mindist);
  // A NaN, a negative distance or one below the last taken: no order here.
  if (!(mindist >= 0.f) || key < last_) return false;
  const int b = bucketOf(key, last_);
  int& n = count_[b];
  if (n == kBucket) return false;
  bucket(b)[n++] = Branch{node, mindist};
  used_ |= (uint64_t)1 << b;
  return true;
}

inline int KvKDForest::RadixQueue::pop(Branch& out) {
  if (!used_) return 0;
  if (!(used_ & 1)) {
    // Every bucket below the lowest one in use is empty, so its branches
    // fit wherever they go.
    const int i = __builtin_ctzll(used_);
    const Branch* from = bucket(i);
    const int n = count_[i];
    if (n == 1) {
      // A branch alone in its bucket is the closest: taken without the move.
      out = from[0];
      last_ = keyOf(out.mindist);
      count_[i] = 0;
      used_ &= ~((uint64_t)1 << i);
      return 1;
    }
    uint32_t m = UINT32_MAX;
    for (int e = 0; e < n; ++e) m = std::min(m, keyOf(from[e].mindist));
    last_ = m;
    for (int e = 0; e < n; ++e) {
      const int to = bucketOf(keyOf(from[e].mindist), m);
      bucket(to)[count_[to]++] = from[e];
      used_ |= (uint64_t)1 << to;
    }
    count_[i] = 0;
    used_ &= ~((uint64_t)1 << i);
  }
  if (count_[0] != 1) return -1;
  out = bucket(0)[0];
  count_[0] = 0;
  used_ &= ~(uint64_t)1;
  return 1;
}
