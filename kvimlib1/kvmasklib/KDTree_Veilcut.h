#pragma once
// The k-d cell tree: cuts a large matting region into rectangular cells
// solved one at a time, each inside a window reaching 10 pixels beyond it.
//
// A cell splits at the centroid of its pixels to solve (known-mask byte 0),
// across the axis along which they spread most; the split row or column
// belongs to both halves. Termination codes of a half (checkTermination):
// 4 its smaller side is below 12; 2 no constrained pixel has alpha above 5;
// 1 constrained pixels all have alpha above 5; 0 both kinds (split further).
// A cell whose halves give a 4, or codes adding up to 3 (foreground
// constraints only against background or none), is closed as a leaf of pass
// 1; otherwise a half with a non-zero code stays a leaf of pass 0 and a half
// with code 0 is split again. A cell without a pixel to solve has no
// centroid: it is closed as a pass-1 leaf. Pass-1 leaves are solved first;
// each solved window marks its interior known, so the pass-0 leaves after
// them take that alpha as constraints.
//
// The rasters are the caller's (never owned); the tree owns only its nodes,
// each allocated on its own; releaseTreeNodes frees them all.

#include "kvutils/IMG.h"

struct KDCellNode {
  unsigned char* planes[3];  // each colour plane at (x0, y0)
  unsigned char* bgra;       // the four-byte image at (x0, y0)
  unsigned char* knownMask;  // at (x0, y0)
  unsigned char* alpha;      // at (x0, y0)
  int cx, cy;                // split point; −1 before the split
  int axis;                  // 0 split at column cx, 1 at row cy; −1 before
  int x0, x1, y0, y1;        // bounds in region pixels, both inclusive
  KDCellNode* childA;
  KDCellNode* childB;
  int pass;  // 1 a leaf construction closed itself, else 0
};

struct KDCellTree {
  unsigned char* knownMask;
  int knownPitch;
  unsigned char* alpha;
  int alphaPitch;
  unsigned char* planes[3];
  int planePitch;
  unsigned char* bgra;
  int bgraPitch;
  int width, height;
  KDCellNode* root;
  void* context;  // kept for the caller, read by no operation here
  int leafCount;
};

// Stores the rasters (no copy), leafCount 0, and a root over the whole
// W × H region without children.
void initKDCellTree(KDCellTree* tree, unsigned char* knownMask, int knownPitch, unsigned char* const planes[3],
                    int planePitch, unsigned char* alpha, int alphaPitch, unsigned char* bgra, int bgraPitch, int width,
                    int height, void* context);

// Splits the node recursively (it always splits the node given, unless the
// node has no pixel to solve), assigning passes and counting leaves in
// leafCount. Returns the root. Node allocation failure throws
// std::bad_alloc; nodes already made hang in the tree for releaseTreeNodes.
KDCellNode* constructTree(KDCellTree* tree, KDCellNode* node);

// The termination code of a cell: 4, 2, 1 or 0 (see above).
int checkTermination(const KDCellTree* tree, const KDCellNode* node);

// Throws the integer −1 at the first leaf (child A's subtree before child
// B's) holding more than 500,000 even known-mask bytes.
void checkMemoryUsage(const KDCellTree* tree, const KDCellNode* node);

// Solves every leaf of the given pass under the node (see forEachSolvableLeaf)
// in its window (the leaf grown by 10 pixels, clipped to the region): the
// closed-form matte of the window goes into the alpha map, then the window
// less 9 pixels on every side is filled with 255 in the known mask (OpenCV's
// filled rectangle), with a progress kick after each step. 102/103 of the
// views and whatever the solve throws pass to the caller; windows before
// the failing one are solved and marked, none after it. The windows'
// systems are built and factorised on a helper thread a few windows ahead of
// their solves (the matrices do not depend on the alpha), so the result is
// the window-by-window one, on any thread count.
void solveLeafCells(KDCellTree* tree, KDCellNode* node, int pass);
// solveLeafCells of pass 1, then of pass 0, the windows of both prepared in
// one run.
void solveAllLeafCells(KDCellTree* tree, KDCellNode* node);

// The closed-form matte of one window in place: views = the three colour
// planes then the alpha map, all of one size. −5 when the mask view has
// fewer than 3 even bytes or an image is missing (nothing solved), else 1.
// With skipUpsampling 0 a pyramid's levels would be carried up; the window
// solve builds none.
int computeAlphaCell(GIMG<unsigned char>* const views[4], GIMG<unsigned char>* mask, GIMG<unsigned char>* alpha,
                     int skipUpsampling);

// Recovers the foreground colours of every leaf of the given pass under the
// node (see forEachSolvableLeaf) in its window (the leaf widened by half its
// width and height on each side, clipped to the maps): a four-byte copy of
// the window's blue, green, red planes and alpha goes through the foreground
// recovery of a cell region, which writes the tree's four-byte buffer; a
// progress kick follows each leaf. Nothing without that buffer.
void recoverForegroundLeafCells(KDCellTree* tree, KDCellNode* node, int pass);
// The recovery each leaf window gets (replaceable, so tests can see the
// windows); the foreground recovery of a cell region.
extern int (*recoverForegroundLeafCell)(struct MaskBuffers* record, unsigned char flag);

// Frees every node of the subtree, each after its children, the node itself
// included (the tree's root pointer is cleared with it).
void releaseTreeNodes(KDCellTree* tree, KDCellNode* node);

// Calls f(leaf) for every leaf under node, child A's subtree before child
// B's, whose pass is the one asked and whose bounds lie inside the region:
// the walk of the leaf solves, shared by the per-leaf colour recovery.
template <typename F>
void forEachSolvableLeaf(const KDCellTree* tree, KDCellNode* node, int pass, F&& f) {
  if (!tree || !node) return;
  if (node->childA || node->childB) {
    forEachSolvableLeaf(tree, node->childA, pass, f);
    forEachSolvableLeaf(tree, node->childB, pass, f);
    return;
  }
  if (node->x0 < 0 || node->x1 < 0 || node->y0 < 0 || node->y1 < 0 || node->x0 >= tree->width ||
      node->x1 >= tree->width || node->y0 >= tree->height || node->y1 >= tree->height || node->pass != pass)
    return;
  f(node);
}

// A tree whose nodes are released on every path.
struct KDCellTreeHold {
  KDCellTree tree{};
  KDCellTreeHold() = default;
  ~KDCellTreeHold() { releaseTreeNodes(&tree, tree.root); }
  KDCellTreeHold(const KDCellTreeHold&) = delete;
  KDCellTreeHold& operator=(const KDCellTreeHold&) = delete;
};
