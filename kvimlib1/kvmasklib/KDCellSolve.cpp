// The leaf solves of the k-d cell tree, each window's matting system built
// and factorised ahead of its solve.
//
// A window's system matrix depends on its known mask and colours alone; the
// alpha enters only the right-hand side. The known mask a window meets is
// the tree's mask with the interiors of the windows solved before it marked,
// and the marks depend on the geometry alone. So a helper thread builds and
// factorises the systems in solve order, a few windows ahead, while the
// calling thread solves each window in turn with the alpha its predecessors
// left: every value computed is the one the window-by-window solve computes.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <omp.h>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvmasklib/KDTree_Veilcut.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_copy.h"
#include "src/maskv2_if.h"

namespace {

constexpr int kMargin = 10;    // window margin around a leaf
constexpr int kMarkInset = 9;  // the marked rectangle's inset in the window
// Variables of the windows prepared ahead of the one being solved: their
// factors are what the preparation holds in memory (about a kilobyte a
// variable); the next window is always prepared.
constexpr int64_t kAheadVariables = 400000;

inline unsigned char* offset(unsigned char* base, int pitch, int x, int y) {
  return base ? base + (intptr_t)y * pitch + x : nullptr;
}

// One leaf's window, the known mask as its solve meets it, and its system.
struct CellSolve {
  int x0 = 0, y0 = 0, w = 0, h = 0;  // the window in region pixels
  std::vector<unsigned char> mask;   // w × h, row by row
  bool solvable = false;             // a system was built (else the window is only marked)
  std::unique_ptr<GIMG<unsigned char>> e2;
  cfmatt::MattingSystem system;
  std::exception_ptr error;  // of the preparation, raised at the window's turn
};

// The filled rectangle that marks a solved window's interior known.
void markWindow(unsigned char* knownAtWindow, int pitch, int w, int h) {
  cv::Mat m(h, w, CV_8UC1, knownAtWindow, (size_t)pitch);
  cv::rectangle(m, cv::Point(kMarkInset, kMarkInset), cv::Point(w - 1 - kMarkInset, h - 1 - kMarkInset),
                cv::Scalar(255), cv::FILLED, cv::LINE_8, 0);
}

// The direct solver's analysis of the window's pattern, taken from its
// known mask alone, ahead of the system's values: only where the
// preparation below would reach it (the same early ends, limits left to
// it). Failures are left to the preparation too, which then analyses the
// pattern itself.
void analyse(CellSolve& c) {
  GIMG<unsigned char> mask(c.w, c.h, c.mask.data(), c.w);
  if (numCompPixels(mask) < 3 || c.w < 3 || c.h < 3) return;
  GIMG<unsigned char> e1(c.w, c.h), e2(c.w, c.h);
  ippiCopy_8u_C1R(c.mask.data(), c.w, e1.data, e1.pitch, {c.w, c.h});
  erodeMask3x3(nullptr, &e1);
  const int64_t windows = cfmatt::countZeros(e1, 1, 1, c.w - 1, c.h - 1);
  if (windows == 0 || 50 * windows > cfmatt::kMaxTriplets) return;
  ippiCopy_8u_C1R(e1.data, e1.pitch, e2.data, e2.pitch, {c.w, c.h});
  erodeMask3x3(nullptr, &e2);
  if (cfmatt::countZeros(e2, 0, 0, c.w, c.h) > cfmatt::kMaxVariables) return;
  cfmatt::MattingPattern pattern;
  cfmatt::mattingPattern(e1, e2, pattern);
  cfmatt::analyseMattingPattern(c.system, pattern);
}

// Everything of the window's solve before the alpha is read: what
// computeAlphaCell and cfMattSolve do up to the assembly of the system (then
// factorise), with the same outcomes (no system for fewer than three pixels
// to solve, a window under 3 × 3 or no window touching a pixel to solve; the
// same integers thrown; out of memory as 125).
void prepare(const KDCellTree* tree, CellSolve& c) {
  GIMG<unsigned char> mask(c.w, c.h, c.mask.data(), c.w);
  if (numCompPixels(mask) < 3 || c.w < 3 || c.h < 3) return;
  MattParamsHold matt;
  std::unique_ptr<GIMG<unsigned char>> e(new GIMG<unsigned char>(c.w, c.h));
  ippiCopy_8u_C1R(c.mask.data(), c.w, e->data, e->pitch, {c.w, c.h});
  erodeMask3x3(&matt.params, e.get());
  const unsigned char* planes[3];
  for (int k = 0; k < 3; ++k) planes[k] = offset(tree->planes[k], tree->planePitch, c.x0, c.y0);
  int triplets = 0;
  if (buildMattingLaplacian(&matt.params, e.get(), planes, tree->planePitch, &triplets) != 0) return;
  const int merged = cfmatt::takeMattingVariables(&matt.params, c.w, c.h, triplets, mask, e.get(), nullptr, c.system);
  cfmatt::assembleMattingSystem(&matt.params, merged, c.system);
  c.e2 = std::move(e);
  c.solvable = true;
}

// The factorisation of a prepared system (its pattern analysed ahead or
// now).
void factorise(CellSolve& c) {
  if (c.solvable && !cfmatt::factoriseMattingSystem(c.system, false)) throw 125;
}

// The window's solve with the alpha as it stands, its write-back and its
// mark, with the progress kicks of the window-by-window solve.
void solve(KDCellTree* tree, CellSolve& c) {
  if (c.error) std::rethrow_exception(c.error);
  unsigned char* alphaAt = offset(tree->alpha, tree->alphaPitch, c.x0, c.y0);
  if (c.solvable) {
    for (int k = 0; k < 5; ++k) progressKick();  // sort, merge, assembly, analysis, factorisation
    const int V = c.system.size();
    std::vector<unsigned char> values(V);
    for (int k = 0; k < V; ++k) {
      const int p = c.system.variablePixel[k];
      values[k] = alphaAt[(intptr_t)(p / c.w) * tree->alphaPitch + p % c.w];
    }
    std::vector<float> solution((size_t)V + 8);
    if (!cfmatt::solveFactorisedSystem(c.system, values.data(), solution.data())) throw 125;
    progressKick();
    GIMG<unsigned char> mask(c.w, c.h, c.mask.data(), c.w);
    GIMG<unsigned char> alpha(c.w, c.h, alphaAt, tree->alphaPitch);
    cfmatt::writeBackSolution(solution.data(), *c.e2, mask, alpha);
  }
  progressKick();
  markWindow(offset(tree->knownMask, tree->knownPitch, c.x0, c.y0), tree->knownPitch, c.w, c.h);
  progressKick();
}

// The windows of the leaves, in order, each with the known mask it meets.
std::vector<CellSolve> cellsOf(const KDCellTree* tree, const std::vector<KDCellNode*>& leaves) {
  std::vector<CellSolve> cells(leaves.size());
  const int W = tree->width, H = tree->height;
  std::vector<unsigned char> known((size_t)W * H);
  for (int y = 0; y < H; ++y)
    std::copy_n(tree->knownMask + (intptr_t)y * tree->knownPitch, W, known.data() + (size_t)y * W);
  for (size_t i = 0; i < leaves.size(); ++i) {
    const KDCellNode* leaf = leaves[i];
    CellSolve& c = cells[i];
    c.x0 = std::max(leaf->x0 - kMargin, 0);
    c.y0 = std::max(leaf->y0 - kMargin, 0);
    c.w = std::min(leaf->x1 + kMargin, W - 1) - c.x0 + 1;
    c.h = std::min(leaf->y1 + kMargin, H - 1) - c.y0 + 1;
    c.mask.resize((size_t)c.w * c.h);
    unsigned char* at = known.data() + (size_t)c.y0 * W + c.x0;
    for (int y = 0; y < c.h; ++y) std::copy_n(at + (size_t)y * W, c.w, c.mask.data() + (size_t)y * c.w);
    markWindow(at, W, c.w, c.h);
  }
  return cells;
}

// Helpers prepare the windows ahead of their solves: the analysers take
// the windows' patterns to the direct solver's analysis (sequential work)
// and the builders assemble and factorise each window once its analysis is
// there, on OpenMP teams (parallel work); each helper takes the next window
// not yet taken, so that a large window does not hold back those after it.
// Every window is prepared by one helper of each kind alone, so what it
// holds never depends on which. The helpers take the window after the one
// being solved, and more while the windows they have taken and not yet
// solved hold fewer pixels than kAheadVariables (a window's variables are
// among its pixels); an analyser keeps at most one window ahead of the
// builders.
class Preparer {
 public:
  Preparer(const KDCellTree* tree, std::vector<CellSolve>& cells)
      : tree_(tree), cells_(cells), analysed_(cells.size(), 0), prepared_(cells.size(), 0), pixels_(cells.size(), 0) {
    for (size_t i = 0; i < cells.size(); ++i) pixels_[i] = (int64_t)cells[i].w * cells[i].h;
    end_ = cells.size();
    const int team = omp_get_max_threads();
    try {
      // The first builder's loops leave the analysers a core of the
      // caller's; the second, which mostly meets the smaller windows after
      // a large one, takes half.
      for (int k = 0; k < kBuilders; ++k)
        builders_.emplace_back([this, team, k] {
          omp_set_num_threads(std::max(k == 0 ? team - 1 : team / 2, 1));
          build();
        });
      for (int k = 0; k < kAnalysers; ++k)
        analysers_.emplace_back([this] {
          omp_set_num_threads(1);
          analyse();
        });
    } catch (...) {
      stop();
      join();
      // The windows are prepared at their turns instead: nothing a helper
      // began is kept.
      for (CellSolve& c : cells) {
        c.solvable = false;
        c.e2.reset();
        c.system = cfmatt::MattingSystem();
        c.error = nullptr;
      }
      throw;
    }
  }
  ~Preparer() {
    stop();
    join();
  }
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;

  void waitFor(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return prepared_[i] != 0; });
  }
  void solved(size_t i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      solved_ = i + 1;
      built_ -= pixels_[i];
      analysedHeld_ -= pixels_[i];
    }
    changed_.notify_all();
  }

 private:
  static constexpr int kAnalysers = 2, kBuilders = 2;

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }
  void join() {
    for (std::thread& t : builders_)
      if (t.joinable()) t.join();
    for (std::thread& t : analysers_)
      if (t.joinable()) t.join();
  }

  void analyse() {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || nextAnalysis_ >= end_ || nextAnalysis_ <= nextBuild_ ||
                 analysedHeld_ + pixels_[nextAnalysis_] < kAheadVariables;
        });
        if (stop_ || nextAnalysis_ >= end_) return;
        i = nextAnalysis_++;
        analysedHeld_ += pixels_[i];
      }
      try {
        ::analyse(cells_[i]);
      } catch (...) {
        // The builder analyses the window itself.
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        analysed_[i] = 1;
      }
      changed_.notify_all();
    }
  }

  void build() {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || nextBuild_ >= end_ || nextBuild_ <= solved_ + 1 ||
                 built_ + pixels_[nextBuild_] < kAheadVariables;
        });
        if (stop_ || nextBuild_ >= end_) return;
        i = nextBuild_++;
        built_ += pixels_[i];
      }
      CellSolve& c = cells_[i];
      try {
        prepare(tree_, c);
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || analysed_[i]; });
          if (stop_) return;
        }
        factorise(c);
      } catch (...) {
        c.error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        prepared_[i] = 1;
        // After a failure the solves stop at that window: nothing beyond it
        // is taken.
        if (c.error) end_ = std::min(end_, i + 1);
      }
      changed_.notify_all();
    }
  }

  const KDCellTree* tree_;
  std::vector<CellSolve>& cells_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> analysed_;   // the window's analysis is done (or left to the builder)
  std::vector<char> prepared_;   // the window is ready to solve (or holds its error)
  std::vector<int64_t> pixels_;  // of each window
  size_t nextAnalysis_ = 0, nextBuild_ = 0, solved_ = 0;
  size_t end_ = 0;            // the windows from here on are not taken
  int64_t built_ = 0;         // pixels of the windows taken to build and not yet solved
  int64_t analysedHeld_ = 0;  // pixels of the windows taken to analysis and not yet solved
  bool stop_ = false;
  std::vector<std::thread> builders_, analysers_;
};

void solveInOrder(KDCellTree* tree, const std::vector<KDCellNode*>& leaves) {
  if (leaves.empty()) return;
  std::vector<CellSolve> cells = cellsOf(tree, leaves);
  std::unique_ptr<Preparer> preparer;
  if (cells.size() > 1) {
    try {
      preparer.reset(new Preparer(tree, cells));
    } catch (const std::system_error&) {
      // No thread to be had: each window is prepared at its turn.
    }
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    if (preparer) {
      preparer->waitFor(i);
    } else {
      try {
        prepare(tree, cells[i]);
        factorise(cells[i]);
      } catch (...) {
        cells[i].error = std::current_exception();
      }
    }
    solve(tree, cells[i]);
    cells[i] = CellSolve();  // its factor is no longer needed
    if (preparer) preparer->solved(i);
  }
}

}  // namespace

void solveLeafCells(KDCellTree* tree, KDCellNode* node, int pass) {
  std::vector<KDCellNode*> leaves;
  forEachSolvableLeaf(tree, node, pass, [&](KDCellNode* leaf) { leaves.push_back(leaf); });
  solveInOrder(tree, leaves);
}

void solveAllLeafCells(KDCellTree* tree, KDCellNode* node) {
  std::vector<KDCellNode*> leaves;
  for (const int pass : {1, 0}) forEachSolvableLeaf(tree, node, pass, [&](KDCellNode* leaf) { leaves.push_back(leaf); });
  solveInOrder(tree, leaves);
}
