// Foreground and background colours from a known alpha: per channel the
// least-squares solution of M·x = b in x = (F, B), M stacking data rows (F
// pulled to the colour where opaque, B where transparent), the compositing
// rows αF + (1 − α)B = I and alpha-weighted smoothness rows of F and of B.
// M does not depend on the channel, so MᵀM is formed and factorised once
// and each channel only solves against it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvutils/OmpRelay.h"
#include "kvutils/kvlibutils.h"
#include "kvutils/sparseMatrixUtilities.h"
#include "platform/ipp_filter.h"
#include "platform/mkl_sparse.h"
#include "src/veltocom.h"

namespace cfmatt {

namespace {
bool partial(float a) { return a >= 0.01f && a <= 0.99f; }

// Neighbour offsets of the four directions: right, down, down-right, up-right.
constexpr int kDx[4] = {1, 0, 1, 1};
constexpr int kDy[4] = {0, 1, 1, -1};

// C = A·B within `capacity` entries; SparseProductFailed when they run out.
Csr product(const Csr& a, const Csr& b, int64_t capacity) {
  Csr c;
  c.rows = a.rows;
  c.cols = b.cols;
  c.rowStart.resize((size_t)a.rows + 1);
  c.columns.resize((size_t)capacity);
  c.values.resize((size_t)capacity);
  const char n = 'N';
  const int request = 0, sort = 0, nnzmax = (int)capacity;
  int info = 0;
  MKL_SCSRMULTCSR(&n, &request, &sort, &a.rows, &a.cols, &b.cols, a.values.data(), a.columns.data(),
                  a.rowStart.data(), b.values.data(), b.columns.data(), b.rowStart.data(), c.values.data(),
                  c.columns.data(), c.rowStart.data(), &nnzmax, &info);
  if (info != 0) throw SparseProductFailed();
  c.columns.resize(c.nnz());
  c.values.resize(c.nnz());
  return c;
}

// diag(w) as a matrix.
Csr diagonal(const std::vector<float>& w) {
  Csr d;
  d.rows = d.cols = (int)w.size();
  d.rowStart.resize(w.size() + 1);
  d.columns.resize(w.size());
  d.values = w;
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < d.rows; ++i)
    relay.run([&] {
      d.rowStart[i] = i + 1;
      d.columns[i] = i + 1;
    });
  relay.rethrow();
  d.rowStart[d.rows] = d.rows + 1;
  return d;
}

// Appends the rows of `block` to `m`, its columns shifted by colShift.
void appendRows(Csr& m, const Csr& block, int colShift) {
  const int base = m.nnz();
  const size_t r0 = (size_t)m.rows;
  m.rowStart.resize(r0 + block.rows + 1);
  m.columns.resize((size_t)base + block.nnz());
  m.values.resize((size_t)base + block.nnz());
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < block.rows; ++i) relay.run([&] { m.rowStart[r0 + 1 + i] = block.rowStart[i + 1] + base; });
  relay.rethrow();
#pragma omp parallel for schedule(static)
  for (int q = 0; q < block.nnz(); ++q)
    relay.run([&] {
      m.columns[(size_t)base + q] = block.columns[q] + colShift;
      m.values[(size_t)base + q] = block.values[q];
    });
  relay.rethrow();
  m.rows += block.rows;
}

// The upper triangle of a symmetric matrix; a row whose only entry is a 0,
// or that keeps nothing, holds a 0 on the diagonal.
Csr upperTriangle(const Csr& c) {
  Csr u;
  u.rows = u.cols = c.rows;
  u.rowStart.assign(1, 1);
  u.rowStart.reserve((size_t)c.rows + 1);
  u.columns.reserve((size_t)c.nnz() / 2 + c.rows);
  u.values.reserve((size_t)c.nnz() / 2 + c.rows);
  for (int r = 0; r < c.rows; ++r) {
    const int b = c.rowStart[r] - 1, e = c.rowStart[r + 1] - 1;
    const size_t before = u.values.size();
    if (!(e - b == 1 && c.values[b] == 0.0f))
      for (int q = b; q < e; ++q)
        if (c.columns[q] >= r + 1) {
          u.columns.push_back(c.columns[q]);
          u.values.push_back(c.values[q]);
        }
    if (u.values.size() == before) {
      u.columns.push_back(r + 1);
      u.values.push_back(0.0f);
    }
    u.rowStart.push_back((int)u.values.size() + 1);
  }
  return u;
}

// The direct solver over one factorisation: analysis and factorisation
// once, a solve per right-hand side, release when it goes. A failing phase
// leaves its line in the error ring and throws 121, 122 or 123.
class FactorisedSystem {
 public:
  explicit FactorisedSystem(const Csr& u) : u_(u), solver_(u.rows, -2) {
    iparm_[0] = 1;   // the values here are used
    iparm_[1] = 0;   // minimum-degree ordering
    iparm_[6] = 16;
    iparm_[7] = 2;   // refinement steps
    iparm_[9] = 8;   // pivot perturbation 1e-8
    iparm_[27] = 1;  // single precision
    run(11, nullptr, nullptr);
    run(22, nullptr, nullptr);
  }
  void solve(float* rhs, float* x) { run(33, rhs, x); }

 private:
  const Csr& u_;
  PardisoHandle solver_;
  int iparm_[64] = {};

  void run(int phase, float* b, float* x) {
    const int error = solver_.call(phase, u_.values.data(), u_.rowStart.data(), u_.columns.data(), 1, iparm_, b, x);
    if (error == 0) return;
    switch (phase) {
      case 11:
        kvAppendErrMsgf("\nERROR during symbolic factorization: %d", error);
        throw 121;
      case 22:
        kvAppendErrMsgf("\nERROR during numerical factorization: %d", error);
        throw 122;
      default:
        kvAppendErrMsgf("\nERROR during solution: %d", error);
        throw 123;
    }
  }
};
}  // namespace

Csr Csr::transposed() const {
  Csr t;
  t.rows = cols;
  t.cols = rows;
  // An empty column becomes a row holding one 0.0: room for nnz + cols.
  t.values.resize((size_t)nnz() + cols);
  t.columns.resize((size_t)nnz() + cols);
  t.rowStart.resize((size_t)cols + 1);
  if (scsrMTranspose(values.data(), columns.data(), rowStart.data(), rows, cols, t.values.data(),
                     t.columns.data(), t.rowStart.data()) != 0)
    throw 11;
  t.values.resize(t.nnz());
  t.columns.resize(t.nnz());
  return t;
}

IppStatus alphaDifferences(const GIMG<float>& alpha, float* g) {
  const int W = alpha.roiWidth, H = alpha.roiHeight;
  const int64_t N = (int64_t)W * H;
  std::fill(g, g + 4 * N, 0.0f);
  // α_p − α_{p+d} over the interior, as convolutions (element m − 1 − i
  // weighs the source at x − anchor + i).
  static const float rowDiff[3] = {-1.0f, 1.0f, 0.0f};
  static const float downRight[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 0};
  static const float upRight[9] = {0, 0, 0, 0, 1, 0, -1, 0, 0};
  const IppiSize inner{W - 2, H - 2};
  const int srcStep = alpha.pitch, dstStep = W * (int)sizeof(float);
  const float* src = alpha.data + (intptr_t)(alpha.pitch / sizeof(float)) + 1;
  auto dst = [&](int d) { return g + d * N + W + 1; };
  IppStatus st = ippiFilterRow_32f_C1R(src, srcStep, dst(0), dstStep, inner, rowDiff, 3, 1);
  if (st == 0) st = ippiFilterColumn_32f_C1R(src, srcStep, dst(1), dstStep, inner, rowDiff, 3, 1);
  if (st == 0) st = ippiFilter_32f_C1R(src, srcStep, dst(2), dstStep, inner, downRight, {3, 3}, {1, 1});
  if (st == 0) st = ippiFilter_32f_C1R(src, srcStep, dst(3), dstStep, inner, upRight, {3, 3}, {1, 1});
  return st;
}

namespace {
// Per-entry terms used only to build M.
struct Scratch {
  std::vector<unsigned char> mask;  // 4N: edge masks of the four directions
  std::vector<float> wF, wB;        // 4N: smoothness weights
};

// Alpha, edge masks, masked alpha differences and the weights (a progress
// kick after the masks, the differences and the weights).
void computeTerms(const GIMG<unsigned char>& alphaImage, ColourSystem& t, Scratch& k) {
  const int W = t.W, H = t.H, N = t.N;
  GIMG<float> alpha(W, H);
  t.alpha.resize(N);
  for (int y = 0; y < H; ++y) {
    const unsigned char* s = alphaImage.data + (intptr_t)y * alphaImage.pitch;
    float* a = alpha.roiRow(y);
    for (int x = 0; x < W; ++x) t.alpha[(size_t)y * W + x] = a[x] = (float)s[x] / 255.0f;
  }

  k.mask.assign((size_t)4 * N, 0);
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int y = 1; y < H - 1; ++y)
    relay.run([&] {
      const float* a = &t.alpha[(size_t)y * W];
      for (int d = 0; d < 4; ++d) {
        const float* an = &t.alpha[(size_t)(y + kDy[d]) * W];
        for (int x = 1; x < W - 1; ++x)
          k.mask[(size_t)d * N + (size_t)y * W + x] = partial(a[x]) || partial(an[x + kDx[d]]);
      }
    });
  relay.rethrow();
  progressKick();

  std::vector<float> g((size_t)4 * N);
  if (alphaDifferences(alpha, g.data()) != 0) throw 6;
  for (size_t i = 0; i < g.size(); ++i) g[i] *= k.mask[i];
  progressKick();

  k.wF.resize(g.size());
  k.wB.resize(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    const float a = t.alpha[i % N], root = std::sqrt(std::fabs(g[i]));
    k.wF[i] = root + 0.003f * (1.0f - a);
    k.wB[i] = root + 0.003f * a;
  }
  t.DF.resize(N);
  t.DB.resize(N);
  for (int p = 0; p < N; ++p) {
    const float a = t.alpha[p];
    t.DF[p] = 100.0f * (a > 0.99f) + 0.03f * a * (a > 0.7f) + 0.01f * (a < 0.01f);
    t.DB[p] = 100.0f * (a < 0.01f) + 0.03f * (1.0f - a) * (a < 0.3f) + 0.01f * (a > 0.99f);
  }
  progressKick();
}

// The difference operator (4N × N): +1 at p and −1 at p + d where the
// edge mask is set (the smaller column first), else one 0 in column 1.
Csr differenceOperator(const ColourSystem& t, const Scratch& k) {
  const int N = t.N, W = t.W;
  Csr G;
  G.rows = 4 * N;
  G.cols = N;
  G.rowStart.resize((size_t)4 * N + 1);
  for (size_t i = 0; i < k.mask.size(); ++i) G.rowStart[i + 1] = G.rowStart[i] + (k.mask[i] ? 2 : 1);
  G.columns.resize(G.nnz());
  G.values.resize(G.nnz());
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 4 * N; ++i)
    relay.run([&] {
      const int d = i / N, p = i % N, q = G.rowStart[i] - 1;
      if (!k.mask[i]) {
        G.columns[q] = 1;
        G.values[q] = 0.0f;
        return;
      }
      const int other = p + kDy[d] * W + kDx[d];
      const int first = std::min(p, other), second = std::max(p, other);
      G.columns[q] = first + 1;
      G.values[q] = first == p ? 1.0f : -1.0f;
      G.columns[q + 1] = second + 1;
      G.values[q + 1] = -G.values[q];
    });
  relay.rethrow();
  progressKick();
  return G;
}

// M (11N × 2N) = [D; A; diag(wF)·G; diag(wB)·G shifted by N].
Csr systemMatrix(const ColourSystem& t, const Scratch& k, const Csr& G) {
  const int N = t.N;
  const Csr Sf = product(diagonal(k.wF), G, (int64_t)8 * N);
  const Csr Sb = product(diagonal(k.wB), G, (int64_t)8 * N);
  progressKick();

  // Data rows of F and of B, then the compositing rows.
  Csr DA;
  DA.rows = 3 * N;
  DA.cols = 2 * N;
  DA.rowStart.resize((size_t)3 * N + 1);
  DA.columns.resize((size_t)4 * N);
  DA.values.resize((size_t)4 * N);
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int p = 0; p < N; ++p)
    relay.run([&] {
      const float a = t.alpha[p];
      DA.rowStart[p] = p + 1;
      DA.columns[p] = p + 1;
      DA.values[p] = t.DF[p];
      DA.rowStart[N + p] = N + p + 1;
      DA.columns[N + p] = N + p + 1;
      DA.values[N + p] = t.DB[p];
      DA.rowStart[2 * N + p] = 2 * N + 2 * p + 1;
      DA.columns[2 * N + 2 * p] = p + 1;
      DA.values[2 * N + 2 * p] = a;
      DA.columns[2 * N + 2 * p + 1] = N + p + 1;
      DA.values[2 * N + 2 * p + 1] = 1.0f - a;
    });
  relay.rethrow();
  DA.rowStart[3 * N] = 4 * N + 1;

  Csr M;
  M.cols = 2 * N;
  appendRows(M, DA, 0);
  appendRows(M, Sf, 0);
  appendRows(M, Sb, N);
  return M;
}

int extractColours(GIMG<unsigned char>* planes[3], bool background, GIMG<unsigned char>* alphaImage) {
  // The window is the first plane's region; the others must match it.
  for (const GIMG<unsigned char>* img : {planes[1], planes[2], alphaImage})
    if (img->roiWidth != planes[0]->roiWidth || img->roiHeight != planes[0]->roiHeight) throw 1;
  const ColourSystem t = colourSystem(*alphaImage);
  const int W = t.W, H = t.H, N = t.N;
  const Csr& M = t.M;

  std::vector<float> b, r((size_t)2 * N), x((size_t)2 * N);
  Csr Mt, U;
  std::unique_ptr<FactorisedSystem> system;
  for (int c = 0; c < 3; ++c) {
    colourRightHandSide(t, *planes[c], b);
    progressKick();

    // Mᵀ, MᵀM and its upper triangle are the same for every channel.
    if (c == 0) Mt = M.transposed();
    if (c == 0) U = upperTriangle(product(Mt, M, 2 * (int64_t)M.nnz() + 2));
    const char n = 'N';
    const int rows = 2 * N;
    MKL_SCSRGEMV(&n, &rows, Mt.values.data(), Mt.rowStart.data(), Mt.columns.data(), b.data(), r.data());
    progressKick();
    progressKick();  // the upper triangle's place

    if (!system) system.reset(new FactorisedSystem(U));
    system->solve(r.data(), x.data());

    // Interior pixels only: clamped, NaN as 0, truncated.
    const float* layer = x.data() + (background ? N : 0);
    for (int y = 1; y < H - 1; ++y) {
      unsigned char* out = planes[c]->roiRow(y);
      for (int xx = 1; xx < W - 1; ++xx) {
        const float v = layer[(size_t)y * W + xx];
        out[xx] = std::isnan(v) ? 0 : (unsigned char)std::min(255.0f, std::max(0.0f, v));
      }
    }
  }
  progressKick();
  return 0;
}
}  // namespace

ColourSystem colourSystem(const GIMG<unsigned char>& alpha) {
  ColourSystem t;
  t.W = alpha.roiWidth;
  t.H = alpha.roiHeight;
  const int64_t pixels = (int64_t)t.W * t.H;
  // The system's entries are indexed by int: M has at most 20·N entries and
  // MᵀM is given room for twice as many.
  if (t.W < 1 || t.H < 1 || 40 * pixels + 2 > INT32_MAX) throw 1;
  t.N = (int)pixels;
  Scratch k;
  computeTerms(alpha, t, k);
  const Csr G = differenceOperator(t, k);
  t.M = systemMatrix(t, k, G);
  return t;
}

void colourRightHandSide(const ColourSystem& t, const GIMG<unsigned char>& channel, std::vector<float>& b) {
  const int W = t.W, H = t.H, N = t.N;
  b.assign((size_t)11 * N, 0.0f);
  for (int y = 0; y < H; ++y) {
    const unsigned char* I = channel.data + (intptr_t)y * channel.pitch;
    for (int x = 0; x < W; ++x) {
      const int p = y * W + x;
      const float a = t.alpha[p], v = (float)I[x];
      b[p] = t.DF[p] * v * (a > 0.1f);
      b[(size_t)N + p] = t.DB[p] * v * (a < 0.9f);
      b[(size_t)2 * N + p] = v;
    }
  }
}

}  // namespace cfmatt

int CompFBExtract(MattParams*, GIMG<unsigned char>* planes[3], bool background, GIMG<unsigned char>* alpha) {
  try {
    return cfmatt::extractColours(planes, background, alpha);
  } catch (const cfmatt::SparseProductFailed&) {
    return 10;
  }
}
