// Foreground colour extraction on windows of 64², 128² and 256² pixels of a
// photograph with a soft alpha edge across the middle, beside a dense
// least-squares reference (normal equations of the same system, factorised
// densely) on the 64² window.

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"

namespace {
// Prepares a square colour window with a soft alpha edge for both benchmarks. The first runs the
// extraction on fresh copies of the three planes. The second builds the sparse system for one
// plane up front, then times the dense normal equations and their solution.
struct Window {
  cv::Mat planes[3], alpha;
  explicit Window(int side) {
    cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg");
    if (photo.empty()) photo = cv::Mat(side, side, CV_8UC3, cv::Scalar(60, 120, 200));
    cv::resize(photo, photo, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    cv::split(photo, planes);
    alpha = cv::Mat(side, side, CV_8UC1);
    // Alpha falls linearly over 16 columns around the middle and saturates outside them. For side
    // 64 it is 255 up to x = 24, 128 at x = 32 and 0 from x = 40.
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        alpha.at<uchar>(y, x) = cv::saturate_cast<uchar>(255.0 * (side / 2.0 + 8 - x) / 16.0);
  }
};

void BM_CompFBExtract(benchmark::State& state) {
  const int side = (int)state.range(0);
  const Window w(side);
  for (auto _ : state) {
    // The extraction receives writable planes, so each iteration starts from new clones, made with
    // the clock stopped.
    state.PauseTiming();
    cv::Mat copies[3] = {w.planes[0].clone(), w.planes[1].clone(), w.planes[2].clone()};
    // The views only wrap the pixels in copies, and planes holds raw pointers to the views, so
    // both must live until the call returns.
    std::unique_ptr<GIMG<unsigned char>> views[3];
    GIMG<unsigned char>* planes[3];
    for (int c = 0; c < 3; ++c) {
      views[c].reset(new GIMG<unsigned char>(side, side, copies[c].data, (int)copies[c].step));
      planes[c] = views[c].get();
    }
    GIMG<unsigned char> alpha(side, side, w.alpha.data, (int)w.alpha.step);
    state.ResumeTiming();
    benchmark::DoNotOptimize(CompFBExtract(nullptr, planes, false, &alpha));
  }
}

// The same least-squares solution for one channel by dense normal equations.
void BM_DenseLeastSquaresReference(benchmark::State& state) {
  const int side = 64;
  const Window w(side);
  GIMG<unsigned char> alpha(side, side, w.alpha.data, (int)w.alpha.step);
  GIMG<unsigned char> channel(side, side, w.planes[0].data, (int)w.planes[0].step);
  const cfmatt::ColourSystem s = cfmatt::colourSystem(alpha);
  // The system's indices are one-based while Eigen expects zero-based ones, so both index arrays
  // are copied and decremented.
  std::vector<int> outer(s.M.rowStart), inner(s.M.columns);
  for (int& v : outer) --v;
  for (int& v : inner) --v;
  // The map copies nothing: outer, inner and s must stay alive and unresized while M is in use.
  Eigen::Map<const Eigen::SparseMatrix<float, Eigen::RowMajor>> M(s.M.rows, s.M.cols, s.M.nnz(), outer.data(),
                                                                   inner.data(), s.M.values.data());
  std::vector<float> b;
  // b must be filled before bv maps it, since the map keeps the vector's pointer and size.
  cfmatt::colourRightHandSide(s, channel, b);
  const Eigen::Map<const Eigen::VectorXf> bv(b.data(), (Eigen::Index)b.size());
  for (auto _ : state) {
    // This converts the row-major map to Eigen's default column-major storage, and the cost is
    // timed.
    const Eigen::SparseMatrix<float> Mc = M;
    // The product is stored as a full square matrix with one row and column per unknown, so memory
    // grows with the square of the unknowns and factorisation time with the cube.
    const Eigen::MatrixXf C = Eigen::MatrixXf(Mc.transpose() * Mc);
    const Eigen::VectorXf r = Mc.transpose() * bv;
    Eigen::VectorXf x = C.ldlt().solve(r);
    benchmark::DoNotOptimize(x.data());
  }
}
}  // namespace

BENCHMARK(BM_CompFBExtract)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DenseLeastSquaresReference)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
