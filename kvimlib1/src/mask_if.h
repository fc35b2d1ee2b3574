#pragma once
// The region solve of the mask engine: the stroke bounding box, the level
// solve on a mask pyramid with its windowed refinement, the keep/cut solve of
// one region of a MaskBuffers record, and the restore of the painted hard
// pixels after a failed solve.

#include <cstdint>
#include <vector>

#include "MaskBuffers.h"
#include "kvutils/IMG.h"

// Over the record's region, rows in parallel: an odd stroke byte is copied
// into the alpha byte, otherwise the alpha byte loses bit 0. After a failed
// solve this puts back every painted hard pixel from the stroke map's
// working copy.
void recoverBrushInfo(const MaskBuffers* record);

// How kvMapAlphaProc solves a region of `pixels` pixels of which `free` are
// free, for a budget of `budget` pixels: the pyramid level solved, the
// level refined window by window afterwards (−1 none) and the lowest level
// the plain up-sampling reaches before that refinement.
struct MaskSolvePlan {
  int level;        // 0 … 3
  int refineLevel;  // 0, 1 or −1
  int upsampleTo;   // the up-sampling runs from `level` down to this level + 1
};
MaskSolvePlan maskSolvePlan(int64_t freePixels, int64_t pixels, int64_t budget, int refine);

// Solves the alpha of the free pixels of A (T bit 0 clear) on the pyramid
// level the budget allows, smooths it with the guided bilateral filter when
// asked, carries it back to level 0 and refines it there or at level 1 when
// refine is set. 1 when solved or when the level has fewer than 3 free
// pixels, −5 when the level has no fixed pixel (A unchanged in both early
// cases). Fixed pixels are not guaranteed to keep their values.
int kvMapAlphaProc(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, int refine,
                   bool smooth);
int kvMapAlphaProc(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, int refine,
                   bool smooth, int64_t budget);

// One window of the refinement: position, size and the bands (4 or 0 on
// each side) that hold its frame at the current alpha.
struct RefineWindow {
  int x, y, width, height;
  int left, top, right, bottom;
};
// The windows of refineAlphaMW over a W × H level for a pixel budget, in
// visiting order: row by row, the last of a row or column shifted to end at
// the image edge.
std::vector<RefineWindow> refineWindows(int width, int height, int64_t budget);

// Re-solves A window by window (windows with at most 5 free pixels are
// skipped); the pixels that T fixes keep their values. Returns 0.
int refineAlphaMW(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, bool smooth);
int refineAlphaMW(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, bool smooth,
                  int64_t budget);

// Solves the region of the record (hard flags in its alpha map) and writes
// the matte back with every fixed pixel at its entry value. With border 0
// the region first shrinks to the box of its undecided pixels: an empty box,
// no cut or no keep pixel gives −5 and fewer than 3 undecided pixels 1, each
// after recoverBrushInfo. With a nonzero border the region's frame is held,
// except along sides within 10 pixels of the full image's border (geometry:
// full width, full height, region x, y, width, height in full-resolution
// pixels). A region under 3 pixels in either direction is left unchanged.
int kvKeepCutToAlphaOriginal(MaskBuffers* record, int refine, const int32_t geometry[6]);

// Solves the record's region in place from its stroke-map codes (bit 0 the
// hard flag, the rest the level): with border b > 0 a band b pixels wide
// along the region's edge is pinned at its levels (127 stays free); with
// b = 0 the solve is skipped unless the region has 3 free pixels and both a
// keep (255) and a cut (0) level among its fixed ones. Afterwards every pixel
// takes back its input flag: fixed pixels stay odd, computed ones even. A
// failure leaves the input codes as they came.
void kvKeepCutToAlphaPyramid(MaskBuffers* record, int refine);
