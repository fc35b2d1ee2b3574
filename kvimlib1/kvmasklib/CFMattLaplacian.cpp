// The matting Laplacian: per 3×3 window the colour-line affinity
// G = (1 + Xᵀ·(Σ + eps/9·I)⁻¹·X) / 9 of its nine pixels, X the window's
// colours less their mean and Σ their covariance.

#include <algorithm>
#include <cstring>
#include <vector>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvmasklib/CFMattWindows.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_matrix.h"

namespace cfmatt {

IppStatus windowAffinity(const double win[27], double eps, double G[81]) {
  double mu[3];
  for (int c = 0; c < 3; ++c) {
    double s = 0;
    for (int i = 0; i < 9; ++i) s += win[9 * c + i];
    mu[c] = s / 9.0;
  }
  double sigma[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double d = 0;
      for (int k = 0; k < 9; ++k) d += win[9 * i + k] * win[9 * j + k];
      sigma[3 * i + j] = d / 9.0 - mu[i] * mu[j] + (i == j ? eps / 9.0 : 0.0);
    }
  // A singular covariance (possible only without regularisation) leaves the
  // inverse 0: the window then weighs its pixels alike.
  double inv[9] = {};
  const IppStatus st = ippmInvert_m_64f_3x3(sigma, 3 * sizeof(double), inv, 3 * sizeof(double));
  double X[27];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 9; ++i) X[9 * c + i] = win[9 * c + i] - mu[c];
  double XtInv[27];  // 9 × 3
  for (int i = 0; i < 9; ++i)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int d = 0; d < 3; ++d) s += X[9 * d + i] * inv[3 * d + c];
      XtInv[3 * i + c] = s;
    }
  for (int k = 0; k < 9; ++k)
    for (int l = 0; l < 9; ++l) {
      double s = 0;
      for (int c = 0; c < 3; ++c) s += XtInv[3 * k + c] * X[9 * c + l];
      G[9 * k + l] = (s + 1.0) * (1.0 / 9.0);
    }
  return st;
}

int buildLaplacian(MattParams* p, GIMG<unsigned char>* e1, int budgetPerWindow, const WindowReader& read,
                   int* tripletCount) {
  const int w = e1->roiWidth, h = e1->roiHeight;
  if (w < 3 || h < 3) return 4;

  // Windows centred on interior pixels where E1 is 0, counted exactly; the
  // first window of each row of centres fixes where its triplets go.
  std::vector<int64_t> firstOfRow(h, 0);
#pragma omp parallel for schedule(static)
  for (int y = 1; y <= h - 2; ++y) {
    const unsigned char* e = e1->data + (intptr_t)y * e1->pitch;
    firstOfRow[y] = std::count(e + 1, e + w - 1, (unsigned char)0);
  }
  int64_t windows = 0;
  for (int y = 1; y <= h - 2; ++y) {
    const int64_t inRow = firstOfRow[y];
    firstOfRow[y] = windows;
    windows += inRow;
  }
  const int64_t budget = (int64_t)budgetPerWindow * windows;
  if (budget <= 0) return 4;
  if (budget > kMaxTriplets) throw -1;

  renewArray(p->tripletValues, budget);
  renewArray(p->tripletRows, budget);
  renewArray(p->tripletCols, budget);
  renewArray(p->degrees, (int64_t)w * h);
  std::memset(p->degrees, 0, sizeof(float) * (size_t)w * h);

  float* values = p->tripletValues;
  int32_t* rows = p->tripletRows;
  int32_t* cols = p->tripletCols;
  float* degrees = p->degrees;
  const double eps = p->eps;
  const unsigned char* e1Data = e1->data;
  const int e1Pitch = e1->pitch;

  // Rows of centres three apart touch disjoint pixel rows, so each of the
  // three passes adds to the degrees without races; every window writes its
  // 45 triplets at 45·(its index), so the result does not depend on the
  // thread count.
  KvOmpRelay relay;
  int worst = 0;
  for (int pass = 0; pass < 3; ++pass) {
    const int rowsInPass = (h - pass) / 3;  // centre rows 1 + pass + 3·i <= h - 2
#pragma omp parallel for schedule(static) reduction(min : worst)
    for (int i = 0; i < rowsInPass; ++i) {
      relay.run([&] {
        const int y = 1 + pass + 3 * i;
        const unsigned char* e = e1Data + (intptr_t)y * e1Pitch;
        int64_t t = 45 * firstOfRow[y];
        double win[27], G[81];
        for (int x = 1; x <= w - 2; ++x) {
          if (e[x] != 0) continue;
          read(x, y, win);
          worst = std::min(worst, (int)windowAffinity(win, eps, G));
          int q[9];
          for (int j = 0; j < 9; ++j) q[j] = (y - 1 + j / 3) * w + (x - 1 + j % 3);
          for (int k = 0; k < 9; ++k)
            for (int l = 0; l < 9; ++l) {
              const float g = (float)G[9 * k + l];
              degrees[q[k]] += g;
              if (k <= l) {
                values[t] = g;
                rows[t] = q[k];
                cols[t] = q[l];
                ++t;
              }
            }
        }
      });
    }
    relay.rethrow();
  }
  p->status = worst;
  *tripletCount = (int)(45 * windows);
  return 0;
}

}  // namespace cfmatt

int buildMattingLaplacian(MattParams* params, GIMG<unsigned char>* e1, const unsigned char* const planes[3],
                          int planePitch, int* tripletCount) {
  return cfmatt::buildLaplacian(params, e1, 50, cfmatt::grayPlanesReader(planes, planePitch), tripletCount);
}
