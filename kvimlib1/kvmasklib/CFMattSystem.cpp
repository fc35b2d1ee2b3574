// The matting system: triplets sorted and merged, the variables (pixels
// within two pixels of an undecided one), A = Λ + L over them as a one-based
// upper CSR, and its solve by the direct solver or by conjugate gradients.

#include <algorithm>
#include <vector>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvutils/SparseSolve.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_arith.h"

namespace {
constexpr int64_t kMaxVariables = 500000;

// Sorts the triplets by row, then by column within each row (both stable, so
// equal positions keep the window order), and merges equal positions by
// adding their values. The merged triplets replace the record's; returns
// their count.
int sortAndMerge(MattParams* p, int64_t pixels, int count) {
  std::vector<int> start((size_t)pixels + 1, 0);
  for (int t = 0; t < count; ++t) ++start[(size_t)p->tripletRows[t] + 1];
  for (int64_t r = 0; r < pixels; ++r) start[r + 1] += start[r];
  std::vector<int> cols(count);
  std::vector<float> vals(count);
  {
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int t = 0; t < count; ++t) {
      const int k = next[p->tripletRows[t]]++;
      cols[k] = p->tripletCols[t];
      vals[k] = p->tripletValues[t];
    }
  }
  for (int64_t r = 0; r < pixels; ++r)
    for (int k = start[r] + 1; k < start[r + 1]; ++k) {  // insertion sort: runs hold at most 81 entries
      const int c = cols[k];
      const float v = vals[k];
      int j = k;
      for (; j > start[r] && cols[j - 1] > c; --j) {
        cols[j] = cols[j - 1];
        vals[j] = vals[j - 1];
      }
      cols[j] = c;
      vals[j] = v;
    }
  progressKick();

  int kept = 0;
  for (int64_t r = 0; r < pixels; ++r)
    for (int k = start[r]; k < start[r + 1]; ++k) {
      if (kept > 0 && p->tripletRows[kept - 1] == r && p->tripletCols[kept - 1] == cols[k]) {
        p->tripletValues[kept - 1] += vals[k];
      } else {
        p->tripletRows[kept] = (int32_t)r;
        p->tripletCols[kept] = cols[k];
        p->tripletValues[kept] = vals[k];
        ++kept;
      }
    }
  progressKick();
  return kept;
}

template <typename T>
struct UpperCsr {
  std::vector<int> rowStart, columns;  // one-based
  std::vector<T> values;
};

// A = Λ + L over the variables, row by row: the merged triplets of the row's
// pixel give the diagonal knownWeight + degree − value and the entries −value
// in the columns of the other window pixels; a row without triplets holds
// its known weight alone.
template <typename T>
UpperCsr<T> assemble(const MattParams* p, const std::vector<int>& variablePixel, int merged) {
  const int V = (int)variablePixel.size();
  UpperCsr<T> a;
  a.rowStart.reserve((size_t)V + 1);
  a.columns.reserve((size_t)merged + V);
  a.values.reserve((size_t)merged + V);
  int t = 0;
  for (int k = 0; k < V; ++k) {
    const int pixel = variablePixel[k];
    a.rowStart.push_back((int)a.values.size() + 1);
    while (t < merged && p->tripletRows[t] < pixel) ++t;  // rows of no variable (none arise)
    if (t >= merged || p->tripletRows[t] != pixel) {
      a.columns.push_back(k + 1);
      a.values.push_back((T)p->knownWeights[k]);
      continue;
    }
    for (; t < merged && p->tripletRows[t] == pixel; ++t) {
      const int col = p->tripletCols[t];
      if (col == pixel) {
        a.columns.push_back(k + 1);
        a.values.push_back((T)((float)p->knownWeights[k] + p->degrees[pixel] - p->tripletValues[t]));
      } else {
        const int j = p->variableIndex[col];
        if (j < 0) continue;  // not reached: every pixel of a window is a variable
        a.columns.push_back(j + 1);
        a.values.push_back((T)-p->tripletValues[t]);
      }
    }
  }
  a.rowStart.push_back((int)a.values.size() + 1);
  return a;
}
}  // namespace

int solveMattingSystem(MattParams* p, int width, int height, int tripletCount, GIMG<unsigned char>* known,
                       GIMG<unsigned char>* e1, GIMG<unsigned char>* alpha) {
  const int64_t pixels = (int64_t)width * height;
  const int merged = sortAndMerge(p, pixels, tripletCount);

  erodeMask3x3(p, e1);  // E1 becomes E2; its zeros are the variables
  const int64_t variables = cfmatt::countZeros(*e1, 0, 0, width, height);
  if (variables > kMaxVariables) throw -1;
  const int V = (int)variables;

  cfmatt::renewArray(p->variableIndex, pixels);
  cfmatt::renewArray(p->knownWeights, V);
  cfmatt::renewArray(p->knownValues, V);
  std::fill(p->variableIndex, p->variableIndex + pixels, -1);
  std::vector<int> variablePixel;
  variablePixel.reserve(V);
  for (int y = 0; y < height; ++y) {
    const unsigned char* e = e1->roiRow(y);
    const unsigned char* kn = known->roiRow(y);
    const unsigned char* al = alpha->roiRow(y);
    for (int x = 0; x < width; ++x) {
      if (e[x] != 0) continue;
      const int k = (int)variablePixel.size();
      p->variableIndex[(int64_t)y * width + x] = k;
      p->knownWeights[k] = kn[x];
      p->knownValues[k] = al[x];
      variablePixel.push_back(y * width + x);
    }
  }

  cfmatt::renewArray(p->solution, (int64_t)V + 8);
  float* solution = p->solution;
  for (int k = 0; k < V; ++k) solution[k] = (float)(p->knownWeights[k] * p->knownValues[k] / 255.0);

  if (p->useDirectSolver) {
    UpperCsr<float> a = assemble<float>(p, variablePixel, merged);
    cfmatt::releaseAssemblyInputs(p);
    progressKick();
    std::vector<float> work((size_t)V + 8);
    const int failed =
        pardisoSolveFailed(V, a.values.data(), a.rowStart.data(), a.columns.data(), solution, work.data(), 1, -2);
    if (failed) {
      releaseMattParams(p);
      throw 125;
    }
  } else {
    UpperCsr<double> a = assemble<double>(p, variablePixel, merged);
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
  }

  ippsMulC_32f_I(255.0f, solution, V);
  ippsThreshold_GT_32f_I(solution, V, 255.0f);
  ippsThreshold_LT_32f_I(solution, V, 0.0f);
  return 0;
}
