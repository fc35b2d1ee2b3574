// The k-d cell tree: construction, the memory check, the leaf solves and
// the release of the nodes.

#include "kvmasklib/KDTree_Veilcut.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/MaskPyr.h"
#include "kvutils/kvlibutils.h"
#include "src/maskv2_if.h"
#include "src/maskv3_foreground.h"
#include "MaskBuffers.h"

namespace {

constexpr int kMinSide = 12;                 // a half thinner than this closes its parent
constexpr unsigned char kBackgroundMax = 5;  // known alpha at or below: background
constexpr int kMaxLeafPixels = 500000;       // pixels to solve in one leaf
// Cells smaller than this are scanned on the calling thread: a parallel
// region costs more than their scan (the sums are exact either way).
constexpr int64_t kParallelScan = 1 << 18;

// A null base stays null, so a raster the caller left out gives null node pointers rather than
// small bogus addresses. The intptr_t casts keep y * pitch from overflowing int on large rasters.
inline unsigned char* offset(unsigned char* base, int pitch, int x, int y, int bytesPerPixel = 1) {
  return base ? base + (intptr_t)y * pitch + (intptr_t)x * bytesPerPixel : nullptr;
}

// The raster pointers are derived from the tree's pointers and pitches, so those have to be stored
// before the first node is made.
KDCellNode* newNode(const KDCellTree* tree, int x0, int x1, int y0, int y1) {
  KDCellNode* n = new KDCellNode;
  n->cx = n->cy = n->axis = -1;
  n->x0 = x0;
  n->x1 = x1;
  n->y0 = y0;
  n->y1 = y1;
  n->childA = n->childB = nullptr;
  n->pass = 0;
  for (int k = 0; k < 3; ++k) n->planes[k] = offset(tree->planes[k], tree->planePitch, x0, y0);
  n->bgra = offset(tree->bgra, tree->bgraPitch, x0, y0, 4);
  n->knownMask = offset(tree->knownMask, tree->knownPitch, x0, y0);
  n->alpha = offset(tree->alpha, tree->alphaPitch, x0, y0);
  return n;
}

// A view of the known mask over a node's rectangle.
GIMG<unsigned char> maskView(const KDCellTree* tree, const KDCellNode* node) {
  return GIMG<unsigned char>(node->x1 - node->x0 + 1, node->y1 - node->y0 + 1, node->knownMask, tree->knownPitch);
}

// Runs once for each node that ends as a leaf, which keeps leafCount exact. Leaves are told by
// their null children, not by axis: a cell whose split was undone keeps its cx, cy and axis.
void closeAsLeaf(KDCellTree* tree, KDCellNode* node, int pass) {
  node->pass = pass;
  ++tree->leafCount;
}

}  // namespace

void initKDCellTree(KDCellTree* tree, unsigned char* knownMask, int knownPitch, unsigned char* const planes[3],
                    int planePitch, unsigned char* alpha, int alphaPitch, unsigned char* bgra, int bgraPitch, int width,
                    int height, void* context) {
  if (!tree) return;
  tree->knownMask = knownMask;
  tree->knownPitch = knownPitch;
  tree->alpha = alpha;
  tree->alphaPitch = alphaPitch;
  for (int k = 0; k < 3; ++k) tree->planes[k] = planes ? planes[k] : nullptr;
  tree->planePitch = planePitch;
  tree->bgra = bgra;
  tree->bgraPitch = bgraPitch;
  tree->width = width;
  tree->height = height;
  tree->context = context;
  tree->leafCount = 0;
  // Cleared before the allocation, so that a throw in newNode leaves no stale root for
  // releaseTreeNodes to follow. Nodes from an earlier use are not freed here.
  tree->root = nullptr;
  tree->root = newNode(tree, 0, width - 1, 0, height - 1);
}

// Size is tested first, so a thin cell gives 4 whatever its constraints are. Among pixels with a
// non-zero mask byte, alpha 5 counts as background and alpha 6 as foreground. Both rasters are
// read, so neither may be null.
int checkTermination(const KDCellTree* tree, const KDCellNode* node) {
  const int w = node->x1 - node->x0 + 1, h = node->y1 - node->y0 + 1;
  if (std::min(w, h) < kMinSide) return 4;
  // Only whether each kind of constraint occurs matters: stop at the first
  // row that has shown both.
  bool foreground = false, background = false;
  for (int y = 0; y < h && !(foreground && background); ++y) {
    const unsigned char* m = node->knownMask + (intptr_t)y * tree->knownPitch;
    const unsigned char* a = node->alpha + (intptr_t)y * tree->alphaPitch;
    for (int x = 0; x < w; ++x)
      if (m[x] != 0) {
        if (a[x] > kBackgroundMax)
          foreground = true;
        else
          background = true;
      }
  }
  if (!foreground) return 2;
  if (!background) return 1;
  return 0;
}

KDCellNode* constructTree(KDCellTree* tree, KDCellNode* node) {
  if (!tree || !node) return tree ? tree->root : nullptr;
  const int w = node->x1 - node->x0 + 1, h = node->y1 - node->y0 + 1;

  // Centroid and spreads of the pixels to solve, from exact integer moments
  // (in cell coordinates), so the split never depends on the threads.
  int64_t n = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
#pragma omp parallel for schedule(static) reduction(+ : n, sx, sy, sxx, syy) if ((int64_t)w * h >= kParallelScan)
  for (int y = 0; y < h; ++y) {
    const unsigned char* m = node->knownMask + (intptr_t)y * tree->knownPitch;
    int64_t rn = 0, rx = 0, rxx = 0;
    // Jumps from one zero byte to the next. After a hit in the last column the remaining length is
    // 0, memchr returns null and the row ends.
    for (const unsigned char* p = m; (p = (const unsigned char*)std::memchr(p, 0, (size_t)(m + w - p))); ++p) {
      const int64_t x = p - m;
      ++rn;
      rx += x;
      rxx += x * x;
    }
    n += rn;
    sx += rx;
    sxx += rxx;
    sy += rn * y;
    syy += rn * (int64_t)y * y;
  }
  if (n == 0) {
    // Nothing to solve, no centroid: the cell is done as it is.
    closeAsLeaf(tree, node, 1);
    return tree->root;
  }
  // Back to region coordinates, truncated to a whole pixel: with x0 = 100, n = 4 and sx = 70 the
  // result is (70 + 400) / 4 = 117.5, so cx = 117.
  node->cx = (int)((double)(sx + (int64_t)node->x0 * n) / (double)n);
  node->cy = (int)((double)(sy + (int64_t)node->y0 * n) / (double)n);
  const int64_t cx = node->cx - node->x0, cy = node->cy - node->y0;
  // The square is expanded so that the moments suffice without a second scan, and it stays exact
  // for the truncated centre. For x = 0, 1, 5: n = 3, sx = 6, sxx = 26, cx = 2, giving 26 - 24 +
  // 12 = 14 = 4 + 1 + 9.
  const double spreadX = (double)(sxx - 2 * cx * sx + n * cx * cx);  // Σ (x − cx)²
  const double spreadY = (double)(syy - 2 * cy * sy + n * cy * cy);
  // Equal spreads split at a row.
  node->axis = spreadX > spreadY ? 0 : 1;

  if (node->axis == 1) {
    // Row cy goes to both halves, so their heights add up to h + 1. With rows 0 to 23 and cy = 11
    // the halves have 12 and 13 rows; cy = 10 would leave 11 rows above and close the parent.
    node->childA = newNode(tree, node->x0, node->x1, node->y0, node->cy);
    node->childB = newNode(tree, node->x0, node->x1, node->cy, node->y1);
  } else {
    node->childA = newNode(tree, node->x0, node->cx, node->y0, node->y1);
    node->childB = newNode(tree, node->cx, node->x1, node->y0, node->y1);
  }

  const int codeA = checkTermination(tree, node->childA);
  const int codeB = checkTermination(tree, node->childB);

  // With 4 ruled out, a sum of 3 can only be 1 and 2 in either order. Codes 2 and 2 also add up to
  // 4 but keep the split, which is why 4 is compared per half and not through the sum. Past this
  // test both halves are at least 12 wide and high, so each is smaller than its parent and the
  // recursion ends.
  if (codeA == 4 || codeB == 4 || codeA + codeB == 3) {
    // Neither half has children yet, so plain deletes free everything below this node. The
    // pointers must be nulled because the walks take a non-null child as the sign of an inner
    // node.
    delete node->childA;
    delete node->childB;
    node->childA = node->childB = nullptr;
    closeAsLeaf(tree, node, 1);
    return tree->root;
  }
  if (codeA != 0)
    closeAsLeaf(tree, node->childA, 0);
  else
    constructTree(tree, node->childA);
  if (codeB != 0)
    closeAsLeaf(tree, node->childB, 0);
  else
    constructTree(tree, node->childB);
  return tree->root;
}

void checkMemoryUsage(const KDCellTree* tree, const KDCellNode* node) {
  if (!tree || !node) return;
  if (node->childA || node->childB) {
    checkMemoryUsage(tree, node->childA);
    checkMemoryUsage(tree, node->childB);
    return;
  }
  // Exactly 500,000 pixels still pass.
  if (numCompPixels(maskView(tree, node)) > kMaxLeafPixels) throw -1;
}

int computeAlphaCell(GIMG<unsigned char>* const views[4], GIMG<unsigned char>* mask, GIMG<unsigned char>* alpha,
                     int skipUpsampling) {
  if (!views || !mask || !alpha || numCompPixels(*mask) < 3) return -5;
  MaskPyr pyr;
  initMaskPyr(&pyr);
  MattParams params;
  initMattParams(&params);
  try {
    // With 0 levels the pyramid only borrows the caller's images, so the solve below writes
    // straight into the caller's alpha map.
    if (build(&pyr, views, mask, alpha, 0) != 0) return -5;  // an image missing or too small
    const unsigned char* planes[3] = {pyr.colourPlanes[0][0]->data, pyr.colourPlanes[1][0]->data,
                                      pyr.colourPlanes[2][0]->data};
    cfMattSolve(&params, planes, pyr.colourPlanes[0][0]->pitch, alpha->roiWidth, alpha->roiHeight,
                pyr.knownMask[0]->data, pyr.knownMask[0]->pitch, pyr.alpha[0]->data, pyr.alpha[0]->pitch);
    releaseMattParams(&params);
    // Runs from the coarsest level down, since each step reads the alpha that the step before it
    // wrote. With the 0 levels built above the loop has no passes.
    if (skipUpsampling == 0)
      for (int level = pyr.levelCount; level >= 1; --level) upsampleMaskPyrLevel(&pyr, level);
  } catch (...) {
    releaseMattParams(&params);
    // A failure while releasing is swallowed here so that the rethrow below still carries the
    // exception of the solve.
    try {
      releaseMaskPyr(&pyr);
    } catch (...) {
    }
    throw;
  }
  releaseMaskPyr(&pyr);
  return 1;
}

int (*recoverForegroundLeafCell)(MaskBuffers*, unsigned char) = _kvRecoverForegroundCell;

void recoverForegroundLeafCells(KDCellTree* tree, KDCellNode* node, int pass) {
  if (!tree || !tree->bgra) return;
  forEachSolvableLeaf(tree, node, pass, [tree](KDCellNode* leaf) {
    const int lw = leaf->x1 - leaf->x0 + 1, lh = leaf->y1 - leaf->y0 + 1;
    // A leaf over columns 40 to 59 has lw = 20 and gets the window 30 to 69; at the region's
    // border the window is cut, not shifted.
    const int ex0 = std::max(leaf->x0 - lw / 2, 0), ey0 = std::max(leaf->y0 - lh / 2, 0);
    const int ex1 = std::min(leaf->x1 + lw / 2, tree->width - 1), ey1 = std::min(leaf->y1 + lh / 2, tree->height - 1);
    const int w = ex1 - ex0 + 1, h = ey1 - ey0 + 1;
    cv::Mat window(h, w, CV_8UC4);
    for (int y = 0; y < h; ++y) {
      unsigned char* o = window.ptr<unsigned char>(y);
      const unsigned char* p[3];
      for (int k = 0; k < 3; ++k) p[k] = offset(tree->planes[k], tree->planePitch, ex0, ey0 + y);
      const unsigned char* a = offset(tree->alpha, tree->alphaPitch, ex0, ey0 + y);
      for (int x = 0; x < w; ++x) {
        o[4 * x] = p[0][x];
        o[4 * x + 1] = p[1][x];
        o[4 * x + 2] = p[2][x];
        o[4 * x + 3] = a[x];
      }
    }
    MaskBuffers cell{};
    cell.image = window.data;
    cell.imageStep = (int32_t)window.step;
    // Only the image is a private copy. Alpha and foreground point into the tree's own buffers at
    // the window's corner, so what the recovery writes there needs no copying back. The window
    // matrix has to outlive the call because the record just borrows its data.
    cell.alpha = offset(tree->alpha, tree->alphaPitch, ex0, ey0);
    cell.alphaStep = tree->alphaPitch;
    cell.foreground = offset(tree->bgra, tree->bgraPitch, ex0, ey0, 4);
    cell.foregroundStep = tree->bgraPitch;
    cell.width = cell.roiWidth = w;
    cell.height = cell.roiHeight = h;
    recoverForegroundLeafCell(&cell, 1);
    progressKick();
  });
}

// The children are released before the node because their pointers are read from it. A null tree
// is accepted. Only the root pointer is cleared, so after releasing a lower subtree its parent
// still holds the old pointer and must not be walked.
void releaseTreeNodes(KDCellTree* tree, KDCellNode* node) {
  if (!node) return;
  releaseTreeNodes(tree, node->childA);
  releaseTreeNodes(tree, node->childB);
  if (tree && tree->root == node) tree->root = nullptr;
  delete node;
}
