#pragma once
// Pieces shared by the matting solves: the record's arrays, counts over mask
// images, the write-back of solved alpha and the direct-solver run.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "kvmasklib/CFMatt.h"
#include "platform/ipp_types.h"

namespace cfmatt {

// The solve's limits (−1 thrown beyond them): triplets of a Laplacian's
// budget, and variables of a system.
constexpr int64_t kMaxTriplets = 100000000;
constexpr int64_t kMaxVariables = 500000;

// Frees what the field holds, then gives it a fresh array of count elements
// (at least one); std::bad_alloc when the allocator fails.
template <typename T>
T* renewArray(T*& field, int64_t count) {
  std::free(field);
  field = nullptr;
  const size_t n = count > 0 ? (size_t)count : 1;
  if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  field = static_cast<T*>(std::malloc(n * sizeof(T)));
  if (!field) throw std::bad_alloc();
  return field;
}

template <typename T>
void freeArray(T*& field) {
  std::free(field);
  field = nullptr;
}

// Frees the triplets, the degrees and the variable index: the arrays the
// assembly of the system reads.
void releaseAssemblyInputs(MattParams* params);

// Sorts count triplets (rows 0 … pixels − 1) by row, then by column within
// each row (both stable, so equal positions keep their order), and merges
// equal positions by adding their values in that order; the merged triplets
// replace the arrays' first entries. Returns their count.
int sortAndMergeTriplets(int32_t* rows, int32_t* cols, float* values, int64_t pixels, int count);

// Pixels of the rectangle [x0, x1) × [y0, y1) of the image's region whose
// value is 0.
int64_t countZeros(const GIMG<unsigned char>& image, int x0, int y0, int x1, int y1);

// Walks the region in raster order: each pixel where e2 is 0 takes the next
// solved value, which replaces alpha (truncated toward zero; NaN gives 0)
// where the known mask is 0.
void writeBackSolution(const float* solution, const GIMG<unsigned char>& e2, const GIMG<unsigned char>& known,
                       GIMG<unsigned char>& alpha);

// One matrix of the direct solver: phase -1 releases it when the handle
// goes, however the run ends.
struct PardisoHandle {
  void* pt[64] = {};
  int n;
  int mtype;
  PardisoHandle(int n_, int mtype_) : n(n_), mtype(mtype_) {}
  PardisoHandle(const PardisoHandle&) = delete;
  PardisoHandle& operator=(const PardisoHandle&) = delete;
  ~PardisoHandle();
  // One phase with one matrix (maxfct, mnum 1, message level 0); the error.
  // perm: the elimination order with iparm[4] 1 (one-based places).
  int call(int phase, const float* a, const int* ia, const int* ja, int nrhs, int iparm[64], float* b, float* x,
           int* perm = nullptr);
};

// Runs the direct solver's phases 11, 22 and 33 (a progress kick after
// each) with the given control array, and phase -1 on every exit. Returns 1
// solved; 0 when the solver ran out of memory and outOfMemoryIsResult is
// set; any other error throws 121, 122 or 123 by phase.
int runPardiso(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs, int mtype,
               int iparm[64], bool outOfMemoryIsResult);

// The direct solver's control array of the matting solve (pardisoSolve).
void mattingSolverSettings(int iparm[64]);

// A matting system over its variables: A = Λ + L depends on the known mask
// and the colours alone, the alpha enters only the right-hand side
// Λ·alpha/255, so a system can be assembled and factorised before the alpha
// it is solved with is final. Nothing here reports progress: the callers
// kick where the solve would.
// The pattern of a system's upper triangle, one-based CSR, and the
// elimination order the solver is given for it (empty: its own
// minimum-degree ordering).
struct MattingPattern {
  std::vector<int> rowStart, columns;
  std::vector<int> order;   // one-based place of each variable in the elimination
  std::vector<int> pixels;  // with an order: the variables' pixels, y · width + x
};

// Variables from which a system is ordered by the window's geometry rather
// than by minimum degree.
constexpr int kGridOrderVariables = 40000;

// The nested-dissection order of pixels (x[i], y[i]) coupled to those
// within two pixels in each direction, as the matting systems are: the
// pixels' box is halved across its longer side by a separator two pixels
// thick at the median, each half ordered the same way, then the separator;
// parts of 64 or fewer pixels keep their order. Returns the one-based place
// of each pixel.
std::vector<int> gridDissectionOrder(const std::vector<int>& x, const std::vector<int>& y);

struct MattingSystem {
  std::vector<int> variablePixel;           // raster order, y · width + x
  int width = 0;
  std::vector<unsigned char> knownWeights;  // per variable
  std::vector<int> rowStart, columns;       // A's upper triangle, one-based CSR
  std::vector<float> values;
  std::unique_ptr<PardisoHandle> solver;  // holds the analysis, then the factor
  MattingPattern analysed;                // the pattern the solver analysed
  int iparm[64] = {};
  int size() const { return (int)variablePixel.size(); }
};

// A's pattern from E1 and E2 alone (the variables are E2's zeros): each row
// holds its diagonal and the variables after it, in raster order, that share
// a window (centred on an interior zero of E1) with it. It is the pattern
// the assembly gives, known before the Laplacian's values are.
void mattingPattern(GIMG<unsigned char>& e1, GIMG<unsigned char>& e2, MattingPattern& pattern);
// The direct solver's analysis (phase 11) of a pattern, which the system
// keeps: a new solver handle. false when it ran out of memory; other errors
// throw 121.
bool analyseMattingPattern(MattingSystem& s, MattingPattern& pattern);

// Sorts and merges the record's triplets, erodes e1 into E2 and numbers its
// zeros, the variables (−1 thrown above 500,000), into the record's
// variableIndex and knownWeights and into s; returns the merged count. With
// alpha, the record's knownValues take its values at the variables.
int takeMattingVariables(MattParams* p, int width, int height, int tripletCount, GIMG<unsigned char>& known,
                         GIMG<unsigned char>* e1, GIMG<unsigned char>* alpha, MattingSystem& s);
// A over s's variables in single precision from the record's merged
// triplets; the record's assembly inputs are released.
void assembleMattingSystem(MattParams* p, int merged, MattingSystem& s);
// The direct solver's analysis of A's pattern (unless that very pattern was
// analysed ahead) and its factorisation (phases 11 and 22), with a progress
// kick after each when asked. false when it ran out of memory; other errors
// throw 121 or 122.
bool factoriseMattingSystem(MattingSystem& s, bool kicks);
// Solves the factorised system for the alpha values of its variables
// (phase 33 with its refinement) into solution (size + 8 floats): alpha of
// the variables on 0..255, clamped. false when the solver ran out of memory;
// other errors throw 123.
bool solveFactorisedSystem(MattingSystem& s, const unsigned char* values, float* solution);

// A single-precision matrix in one-based three-array CSR form.
struct Csr {
  int rows = 0, cols = 0;
  std::vector<float> values;
  std::vector<int> columns;
  std::vector<int> rowStart{1};
  int nnz() const { return rowStart[rows] - 1; }
  // The transpose; an empty column becomes a row holding one 0.0, so the
  // transposition is given room for nnz + cols entries. Throws 11 when it
  // fails.
  Csr transposed() const;
};

// α_p − α_{p+d} over the interior of the alpha image for the directions
// right, down, down-right and up-right, into four blocks of W·H values (0 on
// the border). Returns the status of the filters (refused for a region under
// 3×3).
IppStatus alphaDifferences(const GIMG<float>& alpha, float* g);

// A sparse product that ran out of capacity (CompFBExtract returns 10).
struct SparseProductFailed {};

// The least-squares system of the colour extraction over a window's alpha
// (N = W·H pixels, x = (F, B)): M (11N × 2N) and the per-pixel terms the
// right-hand sides need.
struct ColourSystem {
  int W = 0, H = 0, N = 0;
  std::vector<float> alpha;   // 0..1
  std::vector<float> DF, DB;  // data weights
  Csr M;
};
// Builds it (five progress kicks). Throws 1 for an empty or oversized
// window, 6 for one under 3×3, SparseProductFailed.
ColourSystem colourSystem(const GIMG<unsigned char>& alpha);
// The right-hand side (11N values) of one channel plane.
void colourRightHandSide(const ColourSystem& system, const GIMG<unsigned char>& channel, std::vector<float>& b);

}  // namespace cfmatt
