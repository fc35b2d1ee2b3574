#include "kvenhlib/BMKDForest.h"

#include <algorithm>
#include <utility>

#include <flann/general.h>
#include <flann/util/random.h>

namespace {

const int kSampleMean = 100;  // points beyond the first 101 of a node do not enter its mean
const int kRandDim = 5;       // the split dimension is drawn from the 5 of largest variance

flann::IndexParams forestParams(int trees) {
  flann::IndexParams p;
  p["algorithm"] = flann::FLANN_INDEX_KDTREE;
  p["trees"] = trees;
  return p;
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
  // 2n − 1 nodes per tree: the vector never moves while the trees grow.
  nodes_.reserve((size_t)trees_ * (2 * (size_t)n - 1));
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
    int node, begin, count;
  };
  const int root = (int)nodes_.size();
  nodes_.push_back(Node{0, 0.f, -1, -1});
  std::vector<Task> stack{{root, 0, (int)ind.size()}};
  while (!stack.empty()) {
    const Task t = stack.back();
    stack.pop_back();
    if (t.count == 1) {
      nodes_[t.node] = Node{ind[t.begin], 0.f, -1, -1};
      continue;
    }
    int index, cutfeat;
    float cutval;
    meanSplit(&ind[t.begin], t.count, mean, var, index, cutfeat, cutval);
    const int c1 = (int)nodes_.size();
    nodes_.push_back(Node{0, 0.f, -1, -1});
    nodes_.push_back(Node{0, 0.f, -1, -1});
    nodes_[t.node] = Node{cutfeat, cutval, c1, c1 + 1};
    stack.push_back({c1 + 1, t.begin + index, t.count - index});
    stack.push_back({c1, t.begin, index});
  }
  return root;
}

void KvKDForest::meanSplit(int* ind, int count, std::vector<float>& mean, std::vector<float>& var, int& index,
                           int& cutfeat, float& cutval) const {
  const size_t dim = veclen_;
  std::fill(mean.begin(), mean.end(), 0.f);
  std::fill(var.begin(), var.end(), 0.f);
  const int cnt = std::min(kSampleMean + 1, count);
  for (int j = 0; j < cnt; ++j) {
    const float* v = points_[ind[j]];
    for (size_t k = 0; k < dim; ++k) mean[k] += v[k];
  }
  const float f = 1.f / (float)cnt;
  for (size_t k = 0; k < dim; ++k) mean[k] *= f;
  for (int j = 0; j < cnt; ++j) {
    const float* v = points_[ind[j]];
    for (size_t k = 0; k < dim; ++k) {
      const float d = v[k] - mean[k];
      var[k] += d * d;
    }
  }
  cutfeat = selectDivision(var);
  cutval = mean[cutfeat];

  int lim1, lim2;
  planeSplit(ind, count, cutfeat, cutval, lim1, lim2);
  if (lim1 > count / 2)
    index = lim1;
  else if (lim2 < count / 2)
    index = lim2;
  else
    index = count / 2;
  // All points equal along the cut (one side empty): halve the list.
  if (lim1 == count || lim2 == 0) index = count / 2;
}

int KvKDForest::selectDivision(const std::vector<float>& var) const {
  int num = 0;
  int top[kRandDim];
  for (int i = 0; i < (int)var.size(); ++i) {
    if (num < kRandDim || var[i] > var[top[num - 1]]) {
      if (num < kRandDim)
        top[num++] = i;
      else
        top[num - 1] = i;
      for (int j = num - 1; j > 0 && var[top[j]] > var[top[j - 1]]; --j) std::swap(top[j], top[j - 1]);
    }
  }
  return top[randInt(num)];
}

// ind[0, lim1) below cutval, [lim1, lim2) equal, [lim2, count) above.
void KvKDForest::planeSplit(int* ind, int count, int cutfeat, float cutval, int& lim1, int& lim2) const {
  int left = 0, right = count - 1;
  for (;;) {
    while (left <= right && points_[ind[left]][cutfeat] < cutval) ++left;
    while (left <= right && points_[ind[right]][cutfeat] >= cutval) --right;
    if (left > right) break;
    std::swap(ind[left], ind[right]);
    ++left;
    --right;
  }
  lim1 = left;
  right = count - 1;
  for (;;) {
    while (left <= right && points_[ind[left]][cutfeat] <= cutval) ++left;
    while (left <= right && points_[ind[right]][cutfeat] > cutval) --right;
    if (left > right) break;
    std::swap(ind[left], ind[right]);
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

void KvKDForest::search(flann::ResultSet<float>& result, const float* vec, int checks, float eps,
                        Scratch& s) const {
  searchIn(result, vec, checks, eps, s);
}

void KvKDForest::search(flann::KNNSimpleResultSet<float>& result, const float* vec, int checks, float eps,
                        Scratch& s) const {
  DirectKnn direct{result};
  searchIn(direct, vec, checks, eps, s);
}

template <typename Set>
void KvKDForest::searchIn(Set& result, const float* vec, int checks, float epsIn, Scratch& s) const {
  if (roots_.empty()) return;
  const int maxChecks = checks == flann::FLANN_CHECKS_UNLIMITED ? (int)size_ : checks;
  const float eps = 1.f + epsIn;
  if (s.seen.size() < size_ || ++s.mark == 0) {
    s.seen.assign(std::max(s.seen.size(), size_), 0u);
    s.mark = 1;
  }
  s.heap.clear();
  int checkCount = 0;
  auto closer = [](const Branch& a, const Branch& b) { return a.mindist > b.mindist; };

  // Down from `node` to a leaf, queueing the branches not taken.
  auto descend = [&](int node, float mindist) {
    if (result.worstDist() < mindist) return;
    while (nodes_[node].child1 >= 0) {
      const Node& n = nodes_[node];
      const float diff = vec[n.divfeat] - n.divval;
      const int best = diff < 0 ? n.child1 : n.child2;
      const int other = diff < 0 ? n.child2 : n.child1;
      const float d = mindist + diff * diff;
      if (d * eps < result.worstDist() || !result.full()) {
        s.heap.push_back(Branch{other, d});
        std::push_heap(s.heap.begin(), s.heap.end(), closer);
      }
      node = best;
    }
    const int index = nodes_[node].divfeat;
    if (s.seen[index] == s.mark || (checkCount >= maxChecks && result.full())) return;
    s.seen[index] = s.mark;
    ++checkCount;
    result.addPoint(distance_(points_[index], vec, veclen_), index);
  };

  for (int root : roots_) descend(root, 0.f);
  while (!s.heap.empty() && (checkCount < maxChecks || !result.full())) {
    std::pop_heap(s.heap.begin(), s.heap.end(), closer);
    const Branch b = s.heap.back();
    s.heap.pop_back();
    descend(b.node, b.mindist);
  }
}
