// The trimap-driven solve, the alpha detail refinement, and the solve entry
// that joins them.

#include <algorithm>
#include <cstdint>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvmasklib/CFMattWindows.h"
#include "kvutils/kvbaseBorder.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"

namespace {
// Checked before the solve allocates anything; it also keeps the 32-bit pixel indices y·w + x used
// by the triplets far from overflow.
constexpr int64_t kMaxTrimapPixels = 25000000;

IppiSize sizeOf(const GIMG<unsigned char>& img) { return {img.roiWidth, img.roiHeight}; }

void copyImage(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst) {
  ippiCopy_8u_C1R(src.data, src.pitch, dst.data, dst.pitch, sizeOf(src));
}

// The work shared by the 8-bit and float trimap solves once the Laplacian's
// windows are known: masks, erosion, Laplacian, system, write-back.
int solveTrimap(MattParams* p, GIMG<unsigned char>* alpha, const cfmatt::WindowReader& read, int budgetPerWindow) {
  // The size comes from alpha alone, so the planes behind the reader must cover at least that
  // area.
  const int w = alpha->roiWidth, h = alpha->roiHeight;
  GIMG<unsigned char> known(w, h), e(w, h);
  // The stretch rewrites alpha in place. Known becomes 255 where alpha is then 0 or 255 and 0
  // where it is undecided; e only serves as the second mask here and is overwritten by the copy
  // below.
  if (makeTrimapMasks(p, 1, alpha, &known, &e) != 0) return 2;
  progressKick();
  copyImage(known, e);
  // Erosion widens the zeros by one pixel, so e marks the centre of each window that holds an
  // undecided pixel.
  erodeMask3x3(p, &e);
  int triplets = 0;
  // Code 4 comes back when no window qualifies, for instance when every pixel is already known;
  // alpha then keeps its stretched values.
  if (const int rc = cfmatt::buildLaplacian(p, &e, budgetPerWindow, read, &triplets)) return rc;
  progressKick();
  // This erodes e a second time, so afterwards its zeros are the system's variables, in the raster
  // order of p->solution. The write-back below relies on that. Failures arrive as exceptions,
  // since the return value is 0 in every case.
  solveMattingSystem(p, w, h, triplets, &known, &e, alpha);
  progressKick();
  cfmatt::writeBackSolution(p->solution, e, known, *alpha);
  cfmatt::freeArray(p->solution);
  return 0;
}
}  // namespace

// Leaves in m1 the known pixels of either kind and in m2 those at the high end alone, as 255
// against 0. With stretch the trimap itself is rescaled and its exact ends are tested; without it
// the trimap is left alone and compared with the thresholds directly.
int makeTrimapMasks(MattParams* p, unsigned char stretch, GIMG<unsigned char>* trimap, GIMG<unsigned char>* m1,
                    GIMG<unsigned char>* m2) {
  const IppiSize size = sizeOf(*trimap);
  const int lo = p->lowThreshold, hi = p->highThreshold;
  if (stretch) {
    if (hi - lo < 255) {
      // A threshold range of 0 or less has no scale factor.
      if (lo >= hi) return 2;
      // With lo = 5 and hi = 245, m is 16320 / 240 = 68, and a pixel at 245 becomes 240·68 / 64 =
      // 255. The cap at 255 keeps m within the 8-bit constant the multiply takes.
      const int m = std::min(16320 / (hi - lo), 255);  // maps lo..hi onto 0..255 (16320 = 255·64)
      // The subtraction saturates, so values below lo end at 0 and count as known.
      ippiSubC_8u_C1IRSfs((Ipp8u)lo, trimap->data, trimap->pitch, size, 0);
      ippiMulC_8u_C1IRSfs((Ipp8u)m, trimap->data, trimap->pitch, size, 6);
    }
    ippiCompareC_8u_C1R(trimap->data, trimap->pitch, 0, m1->data, m1->pitch, size, ippCmpLessEq);
    ippiCompareC_8u_C1R(trimap->data, trimap->pitch, 255, m2->data, m2->pitch, size, ippCmpGreaterEq);
  } else {
    ippiCompareC_8u_C1R(trimap->data, trimap->pitch, (Ipp8u)lo, m1->data, m1->pitch, size, ippCmpLessEq);
    ippiCompareC_8u_C1R(trimap->data, trimap->pitch, (Ipp8u)hi, m2->data, m2->pitch, size, ippCmpGreaterEq);
  }
  ippiOr_8u_C1IR(m2->data, m2->pitch, m1->data, m1->pitch, size);
  return 0;
}

// Width and height only gate the call: alpha must have the same size, because the solve takes its
// dimensions from there. The product is formed in 64 bits so that large sizes cannot wrap past the
// check.
int cfMattSolveTrimap(MattParams* params, const unsigned char* const planes[3], int planePitch, int width, int height,
                      GIMG<unsigned char>* alpha) {
  const int64_t pixels = (int64_t)width * height;
  if (width < 1 || height < 1 || pixels < 10 || pixels > kMaxTrimapPixels) return 2;
  return solveTrimap(params, alpha, cfmatt::grayPlanesReader(planes, planePitch), 50);
}

int cfMattSolveTrimapFloat(MattParams* params, GIMG<float>* planes[3], GIMG<unsigned char>* alpha) {
  const int64_t pixels = (int64_t)planes[0]->roiWidth * planes[0]->roiHeight;
  if (pixels > kMaxTrimapPixels) return 2;
  return solveTrimap(params, alpha, cfmatt::floatPlanesReader(planes), 81);
}

// Computes A = G + (A − G)·β/64, with G the local mean: detail is amplified most where the 3×3
// range is small and kept as it is where the range is full. In the two-pixel frame G equals A, so
// those pixels do not change.
void refineAlphaDetail(MattParams* params, GIMG<unsigned char>* A) {
  const int w = A->roiWidth, h = A->roiHeight;
  const IppiSize size{w, h};
  GIMG<unsigned char> G(w, h), Mn(w, h), R(w, h), P(w, h), N(w, h);
  auto at = [](GIMG<unsigned char>& img, int x, int y) { return img.roiRow(y) + x; };

  // Local mean, minimum and maximum over the interiors; frames from A.
  ippiFilterGauss_8u_C1R(at(*A, 2, 2), A->pitch, at(G, 2, 2), G.pitch, {w - 4, h - 4}, ippMskSize5x5);
  kvCopyBorder8u(A, &G, 2, 2);
  ippiFilterMin_8u_C1R(at(*A, 1, 1), A->pitch, at(Mn, 1, 1), Mn.pitch, {w - 2, h - 2}, {3, 3}, {1, 1});
  ippiFilterMax_8u_C1R(at(*A, 1, 1), A->pitch, at(R, 1, 1), R.pitch, {w - 2, h - 2}, {3, 3}, {1, 1});
  kvCopyBorder8u(A, &Mn, 1, 1);
  kvCopyBorder8u(A, &R, 1, 1);

  // β = (255 − range)·k/256 + 64.
  const int k = std::min((int)(64.0 * params->refineWeight), 255);
  // R holds the local maximum until here, then the range, then β. With refineWeight 1, k is 64: a
  // range of 0 gives β of about 128, doubling the detail, and a range of 255 gives 64, a factor of
  // 1.
  ippiSub_8u_C1IRSfs(Mn.data, Mn.pitch, R.data, R.pitch, size, 0);
  GIMG<unsigned char>& beta = R;
  ippiSubCRev_8u_C1IRSfs(255, beta.data, beta.pitch, size, 0);
  ippiMulC_8u_C1IRSfs((Ipp8u)k, beta.data, beta.pitch, size, 8);
  ippiAddC_8u_C1IRSfs(64, beta.data, beta.pitch, size, 0);

  // The parts of A above and below its local mean, scaled by β/64.
  copyImage(G, P);
  // Unsigned pixels cannot hold a signed difference, so it is split in two: saturation leaves P =
  // G − A only where A lies below the mean, and N = A − G only where it lies above.
  ippiSub_8u_C1IRSfs(A->data, A->pitch, P.data, P.pitch, size, 0);
  ippiMul_8u_C1IRSfs(beta.data, beta.pitch, P.data, P.pitch, size, 6);
  copyImage(*A, N);
  ippiSub_8u_C1IRSfs(G.data, G.pitch, N.data, N.pitch, size, 0);
  ippiMul_8u_C1IRSfs(beta.data, beta.pitch, N.data, N.pitch, size, 6);

  // A = G + N − P.
  ippiAdd_8u_C1IRSfs(N.data, N.pitch, G.data, G.pitch, size, 0);
  // At each pixel at most one of N and P is non-zero, so saturation in the addition cannot spoil
  // this subtraction. With G = 100, A = 120 and β = 128, N is 40 and the result 140.
  ippiSub_8u_C1IRSfs(P.data, P.pitch, G.data, G.pitch, size, 0);
  copyImage(G, *A);
}

// Works on a copy, so an exception from the solve leaves the caller's alpha as it was. A non-zero
// code does not stop the later steps: refinement and copy-back still run, and the code is returned
// at the end.
int cfMattSolveRefine(MattParams* params, const unsigned char* const planes[3], int planePitch, int width, int height,
                      unsigned char* alpha, int alphaPitch) {
  GIMG<unsigned char> map(width, height, alpha, alphaPitch), T(width, height);
  copyImage(map, T);
  const int rc = cfMattSolveTrimap(params, planes, planePitch, width, height, &T);
  progressKick();
  if (params->refineWeight > 0.2f) refineAlphaDetail(params, &T);
  copyImage(T, map);
  return rc;
}
