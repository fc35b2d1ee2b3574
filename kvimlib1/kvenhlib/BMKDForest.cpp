#include "kvenhlib/BMKDForest.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <flann/general.h>
#include <flann/util/random.h>

namespace {

const int kSampleMean = 100;  // points beyond the first 101 of a node do not enter its mean
const int kRandDim = 5;       // the split dimension is drawn from the 5 of largest variance
const int kFixedDim = 16;     // the block matcher's feature length, summed in registers

flann::IndexParams forestParams(int trees) {
  flann::IndexParams p;
  p["algorithm"] = flann::FLANN_INDEX_KDTREE;
  p["trees"] = trees;
  return p;
}

// Mean and summed squared deviation, per dimension, of the points ind[0, cnt):
// D dimensions fixed at compile time, or dim of them for D = 0.
template <int D>
void meanVariance(float* const* points, const int* ind, int cnt, size_t dim, float* mean, float* var) {
  const size_t n = D > 0 ? (size_t)D : dim;
  std::fill(mean, mean + n, 0.f);
  std::fill(var, var + n, 0.f);
  for (int j = 0; j < cnt; ++j) {
    const float* v = points[ind[j]];
    for (size_t k = 0; k < n; ++k) mean[k] += v[k];
  }
  const float f = 1.f / (float)cnt;
  for (size_t k = 0; k < n; ++k) mean[k] *= f;
  for (int j = 0; j < cnt; ++j) {
    const float* v = points[ind[j]];
    for (size_t k = 0; k < n; ++k) {
      const float d = v[k] - mean[k];
      var[k] += d * d;
    }
  }
}

#if defined(__SSE2__)
// meanVariance<16> in four vectors of four dimensions: every dimension's
// sums in the same order, to the bit.
void meanVariance16(float* const* points, const int* ind, int cnt, float* mean, float* var) {
  __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
  for (int j = 0; j < cnt; ++j) {
    const float* v = points[ind[j]];
    s0 = _mm_add_ps(s0, _mm_loadu_ps(v));
    s1 = _mm_add_ps(s1, _mm_loadu_ps(v + 4));
    s2 = _mm_add_ps(s2, _mm_loadu_ps(v + 8));
    s3 = _mm_add_ps(s3, _mm_loadu_ps(v + 12));
  }
  const __m128 f = _mm_set1_ps(1.f / (float)cnt);
  const __m128 m0 = _mm_mul_ps(s0, f), m1 = _mm_mul_ps(s1, f), m2 = _mm_mul_ps(s2, f), m3 = _mm_mul_ps(s3, f);
  __m128 q0 = _mm_setzero_ps(), q1 = q0, q2 = q0, q3 = q0;
  for (int j = 0; j < cnt; ++j) {
    const float* v = points[ind[j]];
    const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(v), m0), d1 = _mm_sub_ps(_mm_loadu_ps(v + 4), m1);
    const __m128 d2 = _mm_sub_ps(_mm_loadu_ps(v + 8), m2), d3 = _mm_sub_ps(_mm_loadu_ps(v + 12), m3);
    q0 = _mm_add_ps(q0, _mm_mul_ps(d0, d0));
    q1 = _mm_add_ps(q1, _mm_mul_ps(d1, d1));
    q2 = _mm_add_ps(q2, _mm_mul_ps(d2, d2));
    q3 = _mm_add_ps(q3, _mm_mul_ps(d3, d3));
  }
  _mm_storeu_ps(mean, m0);
  _mm_storeu_ps(mean + 4, m1);
  _mm_storeu_ps(mean + 8, m2);
  _mm_storeu_ps(mean + 12, m3);
  _mm_storeu_ps(var, q0);
  _mm_storeu_ps(var + 4, q1);
  _mm_storeu_ps(var + 8, q2);
  _mm_storeu_ps(var + 12, q3);
}
#endif

}  // namespace

namespace {
int leafOf(int point) { return -1 - point; }

// splitAround kept out of line, not specialised for a constant count.
[[gnu::noipa]] void splitAroundCalled(int* ind, float* col, int* pos, int count, float cutval, int& lim1, int& lim2) {
  KvKDForest::splitAround(ind, col, pos, count, cutval, lim1, lim2);
}
}  // namespace

KvKDForest::KvKDForest(const flann::Matrix<float>& dataset, int trees)
    : Base(forestParams(trees), flann::L2<float>()), trees_(std::max(trees, 1)) {
  setDataset(dataset);
}

void KvKDForest::seed(unsigned seed) {
  rng_ = std::make_shared<Rng>();
  initstate_r(seed, rng_->state, sizeof rng_->state, &rng_->data);
}

int KvKDForest::randInt(int high) const {
  if (!rng_) return flann::rand_int(high);
  int32_t r = 0;
  random_r(&rng_->data, &r);
  return (int)(double(high) * (r / (RAND_MAX + 1.0)));
}

int KvKDForest::usedMemory() const {
  return (int)(nodes_.capacity() * sizeof(Node) + roots_.capacity() * sizeof(int));
}

void KvKDForest::saveIndex(FILE*) { throw flann::FLANNException("KvKDForest: an index is never saved"); }
void KvKDForest::loadIndex(FILE*) { throw flann::FLANNException("KvKDForest: an index is never loaded"); }

void KvKDForest::freeIndex() {
  nodes_.clear();
  roots_.clear();
}

void KvKDForest::buildIndexImpl() {
  nodes_.clear();
  roots_.clear();
  const int n = (int)size_;
  if (n < 1) return;
  // n − 1 inner nodes per tree: the vector never moves while the trees grow.
  nodes_.reserve((size_t)trees_ * ((size_t)n - 1));
  std::vector<int> ind(n);
  std::vector<float> mean(veclen_), var(veclen_);
  for (int t = 0; t < trees_; ++t) {
    for (int i = 0; i < n; ++i) ind[i] = i;
    for (int i = n - 1; i > 0; --i) std::swap(ind[i], ind[randInt(i + 1)]);
    roots_.push_back(divideTree(ind, mean, var));
  }
}

// Depth first, first child first, without recursion (a skewed set can make
// the tree as deep as it has points).
int KvKDForest::divideTree(std::vector<int>& ind, std::vector<float>& mean, std::vector<float>& var) {
  struct Task {
    int* slot;  // where the new node's reference goes (in a parent, or the root)
    int begin, count;
  };
  int root = 0;
  std::vector<Task> stack{{&root, 0, (int)ind.size()}};
  std::vector<float> col(ind.size());
  std::vector<int> pos(ind.size());
  while (!stack.empty()) {
    const Task t = stack.back();
    stack.pop_back();
    if (t.count == 1) {
      *t.slot = leafOf(ind[t.begin]);
      continue;
    }
    if (t.count == 2 && veclen_ == (size_t)kFixedDim) {
      *t.slot = (int)nodes_.size();
      nodes_.push_back(splitPair(&ind[t.begin], var));
      continue;
    }
    int index, cutfeat;
    float cutval;
    meanSplit(&ind[t.begin], &col[t.begin], &pos[t.begin], t.count, mean, var, index, cutfeat, cutval);
    const int id = (int)nodes_.size();
    *t.slot = id;
    nodes_.push_back(Node{cutfeat, cutval, {-1, -1}});
    Node& nd = nodes_[id];  // reserved: stays put while the tree grows
    stack.push_back({&nd.child[1], t.begin + index, t.count - index});
    stack.push_back({&nd.child[0], t.begin, index});
  }
  return root;
}

bool KvKDForest::pairSwaps(float c0, float c1, float cutval) {
  if (c0 == c0 && c1 == c1 && cutval == cutval)
    return (c1 < cutval && !(c0 < cutval)) || (c0 > cutval && c1 == cutval);
  int ind[2] = {0, 1}, pos[2], lim1, lim2;
  float col[2] = {c0, c1};
  splitAroundCalled(ind, col, pos, 2, cutval, lim1, lim2);
  return ind[0] == 1;
}

// meanSplit on two points, whose split always halves them (index 1): the
// same mean, variance, draw and cut, without the partition's passes.
KvKDForest::Node KvKDForest::splitPair(int* ind, std::vector<float>& var) const {
  float m[kFixedDim];
#if defined(__SSE2__)
  meanVariance16(points_.data(), ind, 2, m, var.data());
#else
  meanVariance<kFixedDim>(points_.data(), ind, 2, kFixedDim, m, var.data());
#endif
  const int cutfeat = selectDivision(var);
  const float cutval = m[cutfeat];
  if (pairSwaps(points_[ind[0]][cutfeat], points_[ind[1]][cutfeat], cutval)) std::swap(ind[0], ind[1]);
  return Node{cutfeat, cutval, {leafOf(ind[0]), leafOf(ind[1])}};
}

void KvKDForest::meanSplit(int* ind, float* col, int* pos, int count, std::vector<float>& mean,
                           std::vector<float>& var, int& index, int& cutfeat, float& cutval) const {
  const size_t dim = veclen_;
  const int cnt = std::min(kSampleMean + 1, count);
  if (dim == (size_t)kFixedDim) {
    // The block matcher's features: the sums stay in registers.
    float m[kFixedDim], v2[kFixedDim];
#if defined(__SSE2__)
    meanVariance16(points_.data(), ind, cnt, m, v2);
#else
    meanVariance<kFixedDim>(points_.data(), ind, cnt, dim, m, v2);
#endif
    std::copy(m, m + kFixedDim, mean.begin());
    std::copy(v2, v2 + kFixedDim, var.begin());
  } else {
    meanVariance<0>(points_.data(), ind, cnt, dim, mean.data(), var.data());
  }
  cutfeat = selectDivision(var);
  cutval = mean[cutfeat];

  int lim1, lim2;
  planeSplit(ind, col, pos, count, cutfeat, cutval, lim1, lim2);
  if (lim1 > count / 2)
    index = lim1;
  else if (lim2 < count / 2)
    index = lim2;
  else
    index = count / 2;
  // All points equal along the cut (one side empty): halve the list.
  if (lim1 == count || lim2 == 0) index = count / 2;
}

namespace {
#if defined(__SSE2__)
// The block matcher's sixteen variances, none of them NaN or −inf: `count`
// times (at most five) the largest left, of equal ones the earliest, then
// struck out (set to −inf), all sixteen compared at once.
void topOfSixteen(const float* var, int count, int* top) {
  __m128 v0 = _mm_loadu_ps(var), v1 = _mm_loadu_ps(var + 4), v2 = _mm_loadu_ps(var + 8), v3 = _mm_loadu_ps(var + 12);
  const __m128i i0 = _mm_setr_epi32(0, 1, 2, 3), four = _mm_set1_epi32(4);
  const __m128i i1 = _mm_add_epi32(i0, four), i2 = _mm_add_epi32(i1, four), i3 = _mm_add_epi32(i2, four);
  const __m128 gone = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  auto strike = [gone](__m128 v, __m128i i, __m128i at) {
    const __m128 hit = _mm_castsi128_ps(_mm_cmpeq_epi32(i, at));
    return _mm_or_ps(_mm_and_ps(hit, gone), _mm_andnot_ps(hit, v));
  };
  for (int k = 0; k < count; ++k) {
    __m128 m = _mm_max_ps(_mm_max_ps(v0, v1), _mm_max_ps(v2, v3));
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
    const unsigned hits = (unsigned)_mm_movemask_ps(_mm_cmpeq_ps(v0, m)) |
                          ((unsigned)_mm_movemask_ps(_mm_cmpeq_ps(v1, m)) << 4) |
                          ((unsigned)_mm_movemask_ps(_mm_cmpeq_ps(v2, m)) << 8) |
                          ((unsigned)_mm_movemask_ps(_mm_cmpeq_ps(v3, m)) << 12);
    const int at = __builtin_ctz(hits);
    top[k] = at;
    const __m128i a = _mm_set1_epi32(at);
    v0 = strike(v0, i0, a);
    v1 = strike(v1, i1, a);
    v2 = strike(v2, i2, a);
    v3 = strike(v3, i3, a);
  }
}
#endif

// Sixteen variances none of which is NaN or −inf.
bool usableSixteen(const std::vector<float>& var) {
  if (var.size() != (size_t)kFixedDim) return false;
#if defined(__SSE2__)
  const float* v = var.data();
  const __m128 low = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(_mm_loadu_ps(v), low), _mm_cmpgt_ps(_mm_loadu_ps(v + 4), low)),
                               _mm_and_ps(_mm_cmpgt_ps(_mm_loadu_ps(v + 8), low), _mm_cmpgt_ps(_mm_loadu_ps(v + 12), low)));
  return _mm_movemask_ps(ok) == 0xf;
#else
  int usable = 1;
  for (int i = 0; i < kFixedDim; ++i) usable &= var[i] > -std::numeric_limits<float>::infinity();
  return usable != 0;
#endif
}
}  // namespace

int KvKDForest::largestVariances(const std::vector<float>& var, int top[5]) {
  const int n = (int)var.size();
#if defined(__SSE2__)
  if (usableSixteen(var)) {
    topOfSixteen(var.data(), kRandDim, top);
    return kRandDim;
  }
#endif
  // The kRandDim largest variances, descending, a later equal one after the
  // earlier: each variance that enters moves up past the smaller ones.
  int num = 0;
  float val[kRandDim];
  int i = 0;
  for (; i < n && num < kRandDim; ++i) {
    const float v = var[i];
    int j = num++;
    for (; j > 0 && v > val[j - 1]; --j) {
      val[j] = val[j - 1];
      top[j] = top[j - 1];
    }
    val[j] = v;
    top[j] = i;
  }
  bool ordered = true;  // no NaN among the five, so the list is sorted
  for (int j = 0; j < num; ++j) ordered = ordered && val[j] == val[j];
#if defined(__SSE2__)
  if (ordered && num == kRandDim && i < n) {
    // The rest without a jump: slot j takes slot j − 1's entry when v passes
    // it, v when v passes only slot j's, else keeps its own (on a sorted list
    // that is the insertion; a NaN v passes nothing). Slots 0 … 3 and 4 … 7
    // are two vectors; slots 5 … 7 are scratch.
    const float inf = std::numeric_limits<float>::infinity();
    __m128 lo = _mm_loadu_ps(val), hi = _mm_setr_ps(val[4], -inf, -inf, -inf);
    __m128i loTop = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top)), hiTop = _mm_setr_epi32(top[4], 0, 0, 0);
    const __m128 above = _mm_set1_ps(inf);  // slot −1: never passed
    auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
    auto selectI = [](__m128 m, __m128i a, __m128i b) {
      const __m128i mi = _mm_castps_si128(m);
      return _mm_or_si128(_mm_and_si128(mi, a), _mm_andnot_si128(mi, b));
    };
    for (; i < n; ++i) {
      const __m128 v = _mm_set1_ps(var[i]);
      const __m128i vi = _mm_set1_epi32(i);
      // Each slot's upper neighbour (entry and dimension).
      const __m128 loPrev = _mm_move_ss(_mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 1, 0, 0)), above);
      const __m128 hiPrev = _mm_move_ss(_mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 1, 0, 0)),
                                        _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(3, 3, 3, 3)));
      const __m128i loTopPrev = _mm_slli_si128(loTop, 4);
      const __m128i hiTopPrev = _mm_or_si128(_mm_slli_si128(hiTop, 4), _mm_srli_si128(loTop, 12));
      const __m128 loPassPrev = _mm_cmpgt_ps(v, loPrev), loPassOwn = _mm_cmpgt_ps(v, lo);
      const __m128 hiPassPrev = _mm_cmpgt_ps(v, hiPrev), hiPassOwn = _mm_cmpgt_ps(v, hi);
      loTop = selectI(loPassPrev, loTopPrev, selectI(loPassOwn, vi, loTop));
      hiTop = selectI(hiPassPrev, hiTopPrev, selectI(hiPassOwn, vi, hiTop));
      lo = select(loPassPrev, loPrev, select(loPassOwn, v, lo));
      hi = select(hiPassPrev, hiPrev, select(hiPassOwn, v, hi));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top), loTop);
    top[4] = _mm_cvtsi128_si32(hiTop);
  }
#endif
  for (; i < n; ++i) {
    const float v = var[i];
    if (!(v > val[kRandDim - 1])) continue;
    int j = kRandDim - 1;
    for (; j > 0 && v > val[j - 1]; --j) {
      val[j] = val[j - 1];
      top[j] = top[j - 1];
    }
    val[j] = v;
    top[j] = i;
  }
  return num;
}

int KvKDForest::selectDivision(const std::vector<float>& var) const {
#if defined(__SSE2__)
  if (usableSixteen(var)) {
    // Five candidates for sure: the draw comes first, and only the
    // candidates up to the drawn one are picked.
    const int r = randInt(kRandDim);
    int top[kRandDim];
    topOfSixteen(var.data(), r + 1, top);
    return top[r];
  }
#endif
  int top[kRandDim];
  const int num = largestVariances(var, top);
  return top[randInt(num)];
}

// ind[0, lim1) below cutval, [lim1, lim2) equal, [lim2, count) above. The
// cut dimension's values are gathered into col first and permuted with ind,
// so the two partitions read them in order.
void KvKDForest::planeSplit(int* ind, float* col, int* pos, int count, int cutfeat, float cutval, int& lim1,
                            int& lim2) const {
  for (int i = 0; i < count; ++i) col[i] = points_[ind[i]][cutfeat];
  splitAround(ind, col, pos, count, cutval, lim1, lim2);
}

namespace {

// One pass of the two-ended partition of [begin, end) by `left`: scanning
// from both ends, the first misplaced element from the left swaps with the
// first from the right, and so on while they have not crossed. That pairs
// the t-th element of [begin, lim) that does not belong left (lim = begin +
// how many belong left) with the t-th of [lim, end), counted from the end,
// that does; the pairs are listed without jumps and then swapped. n: how
// many belong left. Returns lim. pos: scratch of end − begin entries.
template <typename Left>
int swapPass(int* ind, float* col, int* pos, int begin, int end, int n, Left left) {
  const int lim = begin + n;
  int na = 0, nb = 0;
  for (int i = begin; i < lim; ++i) {
    pos[begin + na] = i;
    na += !left(col[i]);
  }
  for (int j = end - 1; j >= lim; --j) {
    pos[end - 1 - nb] = j;
    nb += left(col[j]);
  }
  for (int t = 0; t < na; ++t) {
    const int a = pos[begin + t], b = pos[end - 1 - t];
    std::swap(ind[a], ind[b]);
    std::swap(col[a], col[b]);
  }
  return lim;
}

}  // namespace

void KvKDForest::splitAround(int* ind, float* col, int* pos, int count, float cutval, int& lim1, int& lim2) {
  // With a NaN the scans' two tests are no longer each other's negation:
  // the loops themselves run. Without a value equal to the cut the second
  // scan finds nothing to move.
  int below = 0, notBelow = 0, equal = 0;
  for (int i = 0; i < count; ++i) {
    below += col[i] < cutval;
    notBelow += col[i] >= cutval;
    equal += col[i] == cutval;
  }
  if (below + notBelow == count) {
    lim1 = swapPass(ind, col, pos, 0, count, below, [cutval](float v) { return (int)(v < cutval); });
    lim2 = equal == 0 ? lim1
                      : swapPass(ind, col, pos, lim1, count, equal, [cutval](float v) { return (int)(v <= cutval); });
    return;
  }
  auto swapAt = [&](int a, int b) {
    std::swap(ind[a], ind[b]);
    std::swap(col[a], col[b]);
  };
  int left = 0, right = count - 1;
  for (;;) {
    while (left <= right && col[left] < cutval) ++left;
    while (left <= right && col[right] >= cutval) --right;
    if (left > right) break;
    swapAt(left, right);
    ++left;
    --right;
  }
  lim1 = left;
  right = count - 1;
  for (;;) {
    while (left <= right && col[left] <= cutval) ++left;
    while (left <= right && col[right] > cutval) --right;
    if (left > right) break;
    swapAt(left, right);
    ++left;
    --right;
  }
  lim2 = left;
}

void KvKDForest::findNeighbors(flann::ResultSet<float>& result, const float* vec,
                               const flann::SearchParams& params) const {
  Scratch scratch;
  search(result, vec, params.checks, params.eps, scratch);
}

namespace {
// The k-nearest set called by its own functions (no virtual dispatch), so
// the search's many worst-distance tests inline.
struct DirectKnn {
  flann::KNNSimpleResultSet<float>& set;
  float worstDist() const { return set.flann::KNNSimpleResultSet<float>::worstDist(); }
  bool full() const { return set.flann::KNNSimpleResultSet<float>::full(); }
  void addPoint(float dist, size_t index) { set.flann::KNNSimpleResultSet<float>::addPoint(dist, index); }
};
}  // namespace

namespace {
#if defined(__SSE2__)
// FLANN's squared Euclidean distance of 16 floats to the bit: its sum of
// four groups of four, each group summed in order, the groups added in
// order; the four groups side by side in the lanes.
inline float distance16(const float* a, const float* b) {
  __m128 s0 = _mm_sub_ps(_mm_loadu_ps(a), _mm_loadu_ps(b));
  __m128 s1 = _mm_sub_ps(_mm_loadu_ps(a + 4), _mm_loadu_ps(b + 4));
  __m128 s2 = _mm_sub_ps(_mm_loadu_ps(a + 8), _mm_loadu_ps(b + 8));
  __m128 s3 = _mm_sub_ps(_mm_loadu_ps(a + 12), _mm_loadu_ps(b + 12));
  s0 = _mm_mul_ps(s0, s0);
  s1 = _mm_mul_ps(s1, s1);
  s2 = _mm_mul_ps(s2, s2);
  s3 = _mm_mul_ps(s3, s3);
  _MM_TRANSPOSE4_PS(s0, s1, s2, s3);  // lane g: group g's squares, one per vector
  const __m128 g = _mm_add_ps(_mm_add_ps(_mm_add_ps(s0, s1), s2), s3);
  float r = _mm_cvtss_f32(g);
  r += _mm_cvtss_f32(_mm_shuffle_ps(g, g, _MM_SHUFFLE(1, 1, 1, 1)));
  r += _mm_cvtss_f32(_mm_shuffle_ps(g, g, _MM_SHUFFLE(2, 2, 2, 2)));
  r += _mm_cvtss_f32(_mm_shuffle_ps(g, g, _MM_SHUFFLE(3, 3, 3, 3)));
  return r;
}
#endif

// The search's heap (below) as a queue.
struct HeapQueue {
  std::vector<KvKDForest::Branch>& heap;
  bool push(int node, float mindist);
  int pop(KvKDForest::Branch& out);
};
}  // namespace

void KvKDForest::RadixQueue::clear() {
  if (store_.empty()) store_.resize((size_t)33 * kBucket);
  for (uint64_t m = used_; m; m &= m - 1) count_[__builtin_ctzll(m)] = 0;
  used_ = 0;
  last_ = 0;
}

void KvKDForest::search(flann::ResultSet<float>& result, const float* vec, int checks, float eps,
                        Scratch& s) const {
  HeapQueue heap{s.heap};
  searchIn(result, vec, checks, eps, s, heap);
}

void KvKDForest::search(flann::KNNSimpleResultSet<float>& result, const float* vec, int checks, float eps,
                        Scratch& s) const {
  DirectKnn direct{result};
  if (result.size() == 0) {
    s.radix.clear();
    if (searchIn(direct, vec, checks, eps, s, s.radix)) return;
    result.clear();
  }
  HeapQueue heap{s.heap};
  searchIn(direct, vec, checks, eps, s, heap);
}

namespace {
using Branch = KvKDForest::Branch;

// The queue's steps, inlined into the search. rise: the entry (node,
// mindist) moves up from the hole past every farther parent; its fields are
// stored one by one, as they come, not through a composed copy.
[[gnu::always_inline]] inline void rise(Branch* h, size_t hole, int node, float mindist) {
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!(h[parent].mindist > mindist)) break;
    h[hole] = h[parent];
    hole = parent;
  }
  h[hole].node = node;
  h[hole].mindist = mindist;
}

[[gnu::always_inline]] inline void pushBranch(std::vector<Branch>& heap, int node, float mindist) {
  heap.emplace_back();
  rise(heap.data(), heap.size() - 1, node, mindist);
}

[[gnu::always_inline]] inline Branch popBranch(std::vector<Branch>& heap) {
  Branch* h = heap.data();
  const Branch top = h[0];
  const size_t len = heap.size() - 1;  // the heap without its last entry, which is placed again
  const Branch value = h[len];
  if (len > 0) {
    // The hole at the root sinks to a leaf, always to the closer child
    // (the right one on a tie), then the former last entry rises from there.
    size_t hole = 0, child = 0;
    while (child < (len - 1) / 2) {
      child = 2 * (child + 1);
      child -= (size_t)(h[child].mindist > h[child - 1].mindist);
      h[hole] = h[child];
      hole = child;
    }
    if ((len & 1) == 0 && child == (len - 2) / 2) {
      child = 2 * (child + 1);
      h[hole] = h[child - 1];
      hole = child - 1;
    }
    rise(h, hole, value.node, value.mindist);
  }
  heap.pop_back();
  return top;
}
}  // namespace

void KvKDForest::heapPush(std::vector<Branch>& heap, Branch b) { pushBranch(heap, b.node, b.mindist); }
KvKDForest::Branch KvKDForest::heapPop(std::vector<Branch>& heap) { return popBranch(heap); }

namespace {
bool HeapQueue::push(int node, float mindist) {
  pushBranch(heap, node, mindist);
  return true;
}
int HeapQueue::pop(KvKDForest::Branch& out) {
  if (heap.empty()) return 0;
  out = popBranch(heap);
  return 1;
}
}  // namespace

template <typename Set, typename Queue>
bool KvKDForest::searchIn(Set& result, const float* vec, int checks, float epsIn, Scratch& s,
                          Queue& queue) const {
  if (roots_.empty()) return true;
  const int maxChecks = checks == flann::FLANN_CHECKS_UNLIMITED ? (int)size_ : checks;
  const float eps = 1.f + epsIn;
  if (s.seen.size() < size_ || ++s.mark == 0) {
    s.seen.assign(std::max(s.seen.size(), size_), 0u);
    s.mark = 1;
  }
  s.heap.clear();
  int checkCount = 0;
  bool sure = true;
  const bool fixed = veclen_ == (size_t)kFixedDim;

  // Down from `node` to a leaf, queueing the branches not taken.
  auto descend = [&](int node, float mindist) {
    if (result.worstDist() < mindist) return;
    while (node >= 0) {
      const Node& n = nodes_[node];
      const float diff = vec[n.divfeat] - n.divval;
      // The children by index, without a jump.
      const int below = diff < 0;
      const int best = n.child[1 - below], other = n.child[below];
      const float d = mindist + diff * diff;
      if ((d * eps < result.worstDist() || !result.full()) && !queue.push(other, d)) {
        sure = false;
        return;
      }
      node = best;
    }
    const int index = -1 - node;
    if (s.seen[index] == s.mark || (checkCount >= maxChecks && result.full())) return;
    s.seen[index] = s.mark;
    ++checkCount;
#if defined(__SSE2__)
    if (fixed) {
      result.addPoint(distance16(points_[index], vec), index);
      return;
    }
#endif
    result.addPoint(distance_(points_[index], vec, veclen_), index);
  };

  for (int root : roots_) {
    descend(root, 0.f);
    if (!sure) return false;
  }
  Branch b;
  while (checkCount < maxChecks || !result.full()) {
    const int got = queue.pop(b);
    if (got < 0) return false;
    if (got == 0) break;
    descend(b.node, b.mindist);
    if (!sure) return false;
  }
  return true;
}
