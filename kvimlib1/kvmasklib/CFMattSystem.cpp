// The matting system: triplets sorted and merged, the variables (pixels
// within two pixels of an undecided one), A = Λ + L over them as a one-based
// upper CSR, and its solve by the direct solver or by conjugate gradients.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvutils/SparseSolve.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_arith.h"

namespace {

template <typename T>
struct UpperCsr {
  std::vector<int> rowStart, columns;  // one-based
  std::vector<T> values;
};

// A = Λ + L over the variables, row by row: the merged triplets of the row's
// pixel give the diagonal knownWeight + degree − value and the entries −value
// in the columns of the other window pixels; a row without triplets holds
// its known weight alone. Rows are counted, then filled, in parallel.
template <typename T>
UpperCsr<T> assemble(const MattParams* p, const std::vector<int>& variablePixel, int merged) {
  const int V = (int)variablePixel.size();
  const int32_t* rows = p->tripletRows;
  std::vector<int> first(V);  // the row's first merged triplet
  UpperCsr<T> a;
  a.rowStart.assign((size_t)V + 1, 0);
  const auto stored = [&](int t) { return p->tripletCols[t] == rows[t] || p->variableIndex[p->tripletCols[t]] >= 0; };
#pragma omp parallel for schedule(static)
  for (int k = 0; k < V; ++k) {
    const int pixel = variablePixel[k];
    int t = first[k] = (int)(std::lower_bound(rows, rows + merged, pixel) - rows);
    int n = 0;
    for (; t < merged && rows[t] == pixel; ++t) n += stored(t);  // every pixel of a window is a variable
    a.rowStart[k + 1] = t == first[k] ? 1 : n;
  }
  a.rowStart[0] = 1;
  for (int k = 0; k < V; ++k) a.rowStart[k + 1] += a.rowStart[k];
  a.columns.resize((size_t)a.rowStart[V] - 1);
  a.values.resize((size_t)a.rowStart[V] - 1);
#pragma omp parallel for schedule(static)
  for (int k = 0; k < V; ++k) {
    const int pixel = variablePixel[k];
    int out = a.rowStart[k] - 1, t = first[k];
    if (t >= merged || rows[t] != pixel) {
      a.columns[out] = k + 1;
      a.values[out] = (T)p->knownWeights[k];
      continue;
    }
    for (; t < merged && rows[t] == pixel; ++t) {
      if (!stored(t)) continue;
      const int col = p->tripletCols[t];
      if (col == pixel) {
        a.columns[out] = k + 1;
        a.values[out++] = (T)((float)p->knownWeights[k] + p->degrees[pixel] - p->tripletValues[t]);
      } else {
        a.columns[out] = p->variableIndex[col] + 1;
        a.values[out++] = (T)-p->tripletValues[t];
      }
    }
  }
  return a;
}

// A solve's values on 0..1 into alpha on 0..255, clamped.
void toAlphaRange(float* solution, int n) {
  ippsMulC_32f_I(255.0f, solution, n);
  ippsThreshold_GT_32f_I(solution, n, 255.0f);
  ippsThreshold_LT_32f_I(solution, n, 0.0f);
}
}  // namespace

namespace cfmatt {

int takeMattingVariables(MattParams* p, int width, int height, int tripletCount, GIMG<unsigned char>& known,
                         GIMG<unsigned char>* e1, GIMG<unsigned char>* alpha, MattingSystem& s) {
  const int64_t pixels = (int64_t)width * height;
  const int merged = sortAndMergeTriplets(p->tripletRows, p->tripletCols, p->tripletValues, pixels, tripletCount);

  erodeMask3x3(p, e1);  // E1 becomes E2; its zeros are the variables
  const int64_t variables = countZeros(*e1, 0, 0, width, height);
  if (variables > kMaxVariables) throw -1;
  const int V = (int)variables;

  renewArray(p->variableIndex, pixels);
  renewArray(p->knownWeights, V);
  if (alpha) renewArray(p->knownValues, V);
  std::fill(p->variableIndex, p->variableIndex + pixels, -1);
  s.variablePixel.clear();
  s.variablePixel.reserve(V);
  s.width = width;
  for (int y = 0; y < height; ++y) {
    const unsigned char* e = e1->roiRow(y);
    const unsigned char* kn = known.roiRow(y);
    for (int x = 0; x < width; ++x) {
      if (e[x] != 0) continue;
      const int k = (int)s.variablePixel.size();
      p->variableIndex[(int64_t)y * width + x] = k;
      p->knownWeights[k] = kn[x];
      if (alpha) p->knownValues[k] = alpha->roiRow(y)[x];
      s.variablePixel.push_back(y * width + x);
    }
  }
  s.knownWeights.assign(p->knownWeights, p->knownWeights + V);
  return merged;
}

void assembleMattingSystem(MattParams* p, int merged, MattingSystem& s) {
  UpperCsr<float> a = assemble<float>(p, s.variablePixel, merged);
  releaseAssemblyInputs(p);
  s.rowStart = std::move(a.rowStart);
  s.columns = std::move(a.columns);
  s.values = std::move(a.values);
}

std::vector<int> gridDissectionOrder(const std::vector<int>& x, const std::vector<int>& y) {
  const int n = (int)x.size();
  std::vector<int> place(n);
  std::vector<int> items(n);
  for (int i = 0; i < n; ++i) items[i] = i;
  // Each part's pixels fill the places [first, first + count) of the order,
  // its halves first and its separator last.
  struct Part {
    int begin, end, first;  // items[begin, end), places from first
  };
  std::vector<Part> parts{{0, n, 0}};
  std::vector<int> scratch;
  while (!parts.empty()) {
    const Part part = parts.back();
    parts.pop_back();
    const int count = part.end - part.begin;
    int* at = items.data() + part.begin;
    if (count <= 64) {
      std::sort(at, at + count);
      for (int k = 0; k < count; ++k) place[at[k]] = part.first + k + 1;
      continue;
    }
    int x0 = x[at[0]], x1 = x0, y0 = y[at[0]], y1 = y0;
    for (int k = 1; k < count; ++k) {
      x0 = std::min(x0, x[at[k]]);
      x1 = std::max(x1, x[at[k]]);
      y0 = std::min(y0, y[at[k]]);
      y1 = std::max(y1, y[at[k]]);
    }
    const std::vector<int>& c = x1 - x0 >= y1 - y0 ? x : y;
    std::nth_element(at, at + count / 2, at + count, [&](int a, int b) { return c[a] < c[b] || (c[a] == c[b] && a < b); });
    const int m = c[at[count / 2]];
    // Pixels at m and m + 1 couple with neither side alone: below m reaches
    // at most m + 1, above m + 1 at least m.
    scratch.clear();
    int low = 0;
    for (int k = 0; k < count; ++k)
      if (c[at[k]] < m) at[low++] = at[k];
      else scratch.push_back(at[k]);
    int high = low;
    for (int v : scratch)
      if (c[v] > m + 1) at[high++] = v;
    int sep = high;
    for (int v : scratch)
      if (c[v] <= m + 1) at[sep++] = v;
    std::sort(at + high, at + count);
    for (int k = high; k < count; ++k) place[at[k]] = part.first + k + 1;
    if (low > 0) parts.push_back({part.begin, part.begin + low, part.first});
    if (high > low) parts.push_back({part.begin + low, part.begin + high, part.first + low});
  }
  return place;
}

void mattingPattern(GIMG<unsigned char>& e1, GIMG<unsigned char>& e2, MattingPattern& pattern) {
  const int w = e1.roiWidth, h = e1.roiHeight;
  std::vector<int> index((size_t)w * h, -1);
  int V = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char* e = e2.roiRow(y);
    for (int x = 0; x < w; ++x)
      if (e[x] == 0) index[(size_t)y * w + x] = V++;
  }
  // Per pixel, bit (dy + 2)·5 + dx + 2 for every pixel it shares a window
  // with; windows[j] holds the bits of window pixel j's partners.
  uint32_t windows[9] = {};
  for (int j = 0; j < 9; ++j)
    for (int l = 0; l < 9; ++l) windows[j] |= 1u << ((l / 3 - j / 3 + 2) * 5 + (l % 3 - j % 3 + 2));
  std::vector<uint32_t> partners((size_t)w * h, 0);
  for (int y = 1; y + 1 < h; ++y) {
    const unsigned char* e = e1.roiRow(y);
    for (int x = 1; x + 1 < w; ++x) {
      if (e[x] != 0) continue;
      for (int j = 0; j < 9; ++j) partners[(size_t)(y - 1 + j / 3) * w + (x - 1 + j % 3)] |= windows[j];
    }
  }
  // Row of each variable: its diagonal, then its partners after it in raster
  // order (bits above the centre's 12, ascending).
  pattern.order.clear();
  pattern.pixels.clear();
  if (V >= kGridOrderVariables) {
    std::vector<int> xs, ys;
    xs.reserve(V);
    ys.reserve(V);
    pattern.pixels.reserve(V);
    for (int y = 0; y < h; ++y) {
      const unsigned char* e = e2.roiRow(y);
      for (int x = 0; x < w; ++x)
        if (e[x] == 0) {
          xs.push_back(x);
          ys.push_back(y);
          pattern.pixels.push_back(y * w + x);
        }
    }
    pattern.order = gridDissectionOrder(xs, ys);
  }
  pattern.rowStart.assign((size_t)V + 1, 1);
  pattern.columns.clear();
  pattern.columns.reserve((size_t)V * 13);
  int k = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t p = (size_t)y * w + x;
      if (index[p] < 0) continue;
      pattern.columns.push_back(k + 1);
      for (uint32_t bits = partners[p] >> 13, b = 13; bits; bits >>= 1, ++b)
        if (bits & 1) pattern.columns.push_back(index[p + (ptrdiff_t)((int)b / 5 - 2) * w + ((int)b % 5 - 2)] + 1);
      pattern.rowStart[++k] = (int)pattern.columns.size() + 1;
    }
}

bool analyseMattingPattern(MattingSystem& s, MattingPattern& pattern) {
  s.solver.reset(new PardisoHandle((int)pattern.rowStart.size() - 1, -2));
  mattingSolverSettings(s.iparm);
  const int refinement = s.iparm[7];
  // The analysis reads the pattern alone; the values pointer only has to be
  // there.
  const float unused = 0.0f;
  s.iparm[4] = pattern.order.empty() ? 0 : 1;  // the order given, else the solver's own
  const int error = s.solver->call(11, &unused, pattern.rowStart.data(), pattern.columns.data(), 1, s.iparm, nullptr,
                                   nullptr, pattern.order.empty() ? nullptr : pattern.order.data());
  s.iparm[4] = 0;
  s.iparm[7] = refinement;
  if (error == -2) return false;
  if (error != 0) throw 121;
  s.analysed = std::move(pattern);
  return true;
}

bool factoriseMattingSystem(MattingSystem& s, bool kicks) {
  // The system's own pattern is analysed unless the analysis was made ahead
  // of the values on this very pattern.
  const bool ordered = s.size() >= kGridOrderVariables;
  if (!s.solver || s.analysed.rowStart != s.rowStart || s.analysed.columns != s.columns ||
      s.analysed.order.empty() == ordered || (ordered && s.analysed.pixels != s.variablePixel)) {
    MattingPattern own{s.rowStart, s.columns, {}, {}};
    if (ordered) {
      std::vector<int> xs(s.size()), ys(s.size());
      for (int k = 0; k < s.size(); ++k) {
        xs[k] = s.variablePixel[k] % s.width;
        ys[k] = s.variablePixel[k] / s.width;
      }
      own.order = gridDissectionOrder(xs, ys);
      own.pixels = s.variablePixel;
    }
    if (!analyseMattingPattern(s, own)) return false;
  }
  if (kicks) progressKick();
  const int refinement = s.iparm[7];
  const int error =
      s.solver->call(22, s.values.data(), s.rowStart.data(), s.columns.data(), 1, s.iparm, nullptr, nullptr);
  s.iparm[7] = refinement;
  if (error == -2) return false;
  if (error != 0) throw 122;
  if (kicks) progressKick();
  return true;
}

bool solveFactorisedSystem(MattingSystem& s, const unsigned char* values, float* solution) {
  const int V = s.size();
  for (int k = 0; k < V; ++k) solution[k] = (float)(s.knownWeights[k] * values[k] / 255.0);
  std::vector<float> work((size_t)V + 8);
  const int error =
      s.solver->call(33, s.values.data(), s.rowStart.data(), s.columns.data(), 1, s.iparm, solution, work.data());
  if (error == -2) return false;
  if (error != 0) throw 123;
  toAlphaRange(solution, V);
  return true;
}

}  // namespace cfmatt

int solveMattingSystem(MattParams* p, int width, int height, int tripletCount, GIMG<unsigned char>* known,
                       GIMG<unsigned char>* e1, GIMG<unsigned char>* alpha) {
  cfmatt::MattingSystem s;
  const int merged = cfmatt::takeMattingVariables(p, width, height, tripletCount, *known, e1, alpha, s);
  progressKick();  // the sort, then the merge
  progressKick();
  const int V = s.size();

  cfmatt::renewArray(p->solution, (int64_t)V + 8);
  float* solution = p->solution;

  if (p->useDirectSolver) {
    cfmatt::assembleMattingSystem(p, merged, s);
    progressKick();
    // Each phase reports progress; out of memory in any of them fails the
    // solve with every array of the record released.
    const bool solved =
        cfmatt::factoriseMattingSystem(s, true) && cfmatt::solveFactorisedSystem(s, p->knownValues, solution);
    if (!solved) {
      releaseMattParams(p);
      throw 125;
    }
    progressKick();
    return 0;
  }
  UpperCsr<double> a = assemble<double>(p, s.variablePixel, merged);
  cfmatt::releaseAssemblyInputs(p);
  std::vector<double> x(V), b(V);
  for (int k = 0; k < V; ++k) {
    x[k] = p->knownValues[k] / 255.0;
    b[k] = x[k] * p->knownWeights[k];
  }
  progressKick();
  std::vector<double> work(4 * ((size_t)V + 2));
  const int iterations = std::min(V, 500);
  kvSparseSolveCGJacobi(V, a.values.data(), a.rowStart.data(), a.columns.data(), b.data(), x.data(), work.data(),
                        iterations, 1e-3);
  const int r = kvSparseSolveCGJacobi(V, a.values.data(), a.rowStart.data(), a.columns.data(), b.data(), x.data(),
                                      work.data(), iterations, 1e-5);
  if (r < 0) {
    releaseMattParams(p);
    throw r + 124;
  }
  for (int k = 0; k < V; ++k) solution[k] = (float)x[k];
  toAlphaRange(solution, V);
  return 0;
}
