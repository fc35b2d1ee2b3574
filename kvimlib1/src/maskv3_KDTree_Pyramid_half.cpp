// The half-size solve of a region on the k-d cell tree: the region's colour
// planes and constraints halved through a one-level mask pyramid, solved
// cell by cell, up-sampled with the guide of the full-size colours and
// merged with the user's constraints.

#include <algorithm>
#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/KDTree_Veilcut.h"
#include "kvmasklib/MaskPyr.h"
#include "kvutils/kvlibutils.h"
#include "src/maskv3_KDTree_Pyramid.h"

namespace {

using Plane = GIMG<unsigned char>;

inline unsigned char* rowOf(unsigned char* base, int step, int y) { return base + (intptr_t)y * step; }

// The pyramid, the matting parameters and the tree of one solve, released on
// every path.
struct SolveState {
  MaskPyrHold pyramid;
  MattParamsHold matt;
  KDCellTree tree{};
  SolveState() = default;
  ~SolveState() { releaseTreeNodes(&tree, tree.root); }
  SolveState(const SolveState&) = delete;
  SolveState& operator=(const SolveState&) = delete;
};

void checkRecord(const MaskBuffers* r) {
  if (!r || !r->image || !r->alpha) throw "computeAlphaKDTreePyramid - missing buffers";
  if (r->roiWidth < 1 || r->roiHeight < 1 || r->roiX < 0 || r->roiY < 0 || (int64_t)r->roiX + r->roiWidth > r->width ||
      (int64_t)r->roiY + r->roiHeight > r->height)
    throw "computeAlphaKDTreePyramid - region outside the image";
}

// Exact counts of the half-size level: hard keep, hard cut, unconstrained.
void countConstraints(const Plane& D, const Plane& A, int64_t& keep, int64_t& cut, int64_t& free) {
  const int w = D.roiWidth, h = D.roiHeight;
  int64_t k = 0, c = 0, u = 0;
#pragma omp parallel for schedule(static) reduction(+ : k, c, u)
  for (int y = 0; y < h; ++y) {
    const unsigned char* d = D.data + (intptr_t)y * D.pitch;
    const unsigned char* a = A.data + (intptr_t)y * A.pitch;
    for (int x = 0; x < w; ++x) {
      if (d[x] == 0) {
        ++u;
      } else {
        k += a[x] > 254;
        c += a[x] == 0;
      }
    }
  }
  keep = k;
  cut = c;
  free = u;
}

}  // namespace

void computeAlphaKDTreePyramid(MaskBuffers* record) {
  checkRecord(record);
  const int w = record->roiWidth, h = record->roiHeight;
  unsigned char* const image = record->image + (intptr_t)record->roiY * record->imageStep + 4 * (intptr_t)record->roiX;
  unsigned char* const alpha = record->alpha + (intptr_t)record->roiY * record->alphaStep + record->roiX;
  unsigned char* const fg = record->foreground ? record->foreground + (intptr_t)record->roiY * record->foregroundStep +
                                                     4 * (intptr_t)record->roiX
                                               : nullptr;
  const int imageStep = record->imageStep, alphaStep = record->alphaStep, fgStep = record->foregroundStep;

  progressInit(record->progressCallback, record->progressUserData, 20000, 10);

  Plane B(w, h), G(w, h), R(w, h), D(w, h), P(w, h);
  Plane A(w, h, alpha, alphaStep);

  // Colour planes, the entry copy P, the constraint map D (255 where the
  // alpha is hard) and the alpha without its flag (bit 0 repeats bit 1).
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const unsigned char* s = image + (intptr_t)y * imageStep;
    unsigned char *b = B.roiRow(y), *g = G.roiRow(y), *r = R.roiRow(y), *d = D.roiRow(y), *p = P.roiRow(y);
    unsigned char* a = rowOf(alpha, alphaStep, y);
    for (int x = 0; x < w; ++x, s += 4) {
      b[x] = s[0];
      g[x] = s[1];
      r[x] = s[2];
      const unsigned char v = a[x];
      p[x] = v;
      d[x] = (v & 1) ? 255 : 0;
      a[x] = (unsigned char)((v & 0xFE) + ((v >> 1) & 1));
    }
  }
  auto restoreAlpha = [&] {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) std::copy(P.roiRow(y), P.roiRow(y) + w, rowOf(alpha, alphaStep, y));
  };

  try {
    SolveState s;
    Plane* const planes[3] = {&B, &G, &R};
    if (build(&s.pyramid.pyr, planes, &D, &A, 1) != 0) throw "computeAlphaKDTreePyramid - pyramid";
    Plane& B1 = *s.pyramid.pyr.colourPlanes[0][1];
    Plane& G1 = *s.pyramid.pyr.colourPlanes[1][1];
    Plane& R1 = *s.pyramid.pyr.colourPlanes[2][1];
    Plane& D1 = *s.pyramid.pyr.knownMask[1];
    Plane& A1 = *s.pyramid.pyr.alpha[1];
    const int w1 = A1.roiWidth, h1 = A1.roiHeight;

    if (record->border == 0) {
      int64_t keep, cut, free;
      countConstraints(D1, A1, keep, cut, free);
      if (!(free >= 3 && cut > 0 && keep > 0)) throw -5;
    } else {
      // A frame of border + 1 pixels keeps its alpha (a line of thickness
      // 2·border + 1 centred on the outermost rows and columns).
      const int64_t thick =
          std::min<int64_t>(2 * (int64_t)std::max(record->border, 0) + 1, 2 * (int64_t)std::max(w1, h1) + 1);
      cv::Mat d1(h1, w1, CV_8UC1, D1.data, (size_t)D1.pitch);
      cv::rectangle(d1, cv::Point(0, 0), cv::Point(w1 - 1, h1 - 1), cv::Scalar(255), (int)thick, cv::LINE_8);
    }

    // The half-size colours interleaved for the tree (fourth channel unset).
    IMG<unsigned char, 4> colours(w1, h1);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h1; ++y) {
      const unsigned char *b = B1.roiRow(y), *g = G1.roiRow(y), *r = R1.roiRow(y);
      unsigned char* o = colours.roiRow(y);
      for (int x = 0; x < w1; ++x, o += 4) {
        o[0] = b[x];
        o[1] = g[x];
        o[2] = r[x];
      }
    }

    unsigned char* const planes1[3] = {B1.data, G1.data, R1.data};
    initKDCellTree(&s.tree, D1.data, D1.pitch, planes1, B1.pitch, A1.data, A1.pitch, colours.data, colours.pitch, w1,
                   h1, &s.matt.params);
    constructTree(&s.tree, s.tree.root);
    checkMemoryUsage(&s.tree, s.tree.root);
    progressSetTotal(20000, 10000 / (9 * std::max(s.tree.leafCount, 1)));
    solveAllLeafCells(&s.tree, s.tree.root);
    for (int l = s.pyramid.pyr.levelCount; l >= 1; --l) upsampleMaskPyrLevel(&s.pyramid.pyr, l);
  } catch (...) {
    restoreAlpha();
    throw;
  }

  // Hard pixels keep their entry byte (a full keep or cut also gives its
  // image pixel as foreground); the others take the up-sampled alpha
  // without the flag.
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const unsigned char* p = P.roiRow(y);
    const unsigned char* s = image + (intptr_t)y * imageStep;
    unsigned char* a = rowOf(alpha, alphaStep, y);
    unsigned char* f = fg ? fg + (intptr_t)y * fgStep : nullptr;
    for (int x = 0; x < w; ++x) {
      const unsigned char v = p[x];
      if (v & 1) {
        a[x] = v;
        if (f && (v == 1 || v == 255)) std::copy(s + 4 * x, s + 4 * x + 4, f + 4 * x);
      } else {
        a[x] &= 0xFE;
      }
    }
  }
  progressKick();
}
