#pragma once
// Foreground colour recovery: where the matte is partly transparent, the
// object's own colour is estimated cell by cell (CompFBExtract) on a reduced
// copy of the region, carried back to full size with the fine detail of the
// green channel restored, the source colours kept where the matte is
// practically opaque or transparent, and feathered into what `foreground`
// already holds. Only the last step writes `foreground`, so a failure leaves
// it as it was.

#include <cstdint>
#include <vector>

#include "MaskBuffers.h"
#include "kvutils/IMG.h"

struct MattParams;

// The cells over a sw × sh working image: cap bounds the cell side (the
// memory budget's side, trunc(√(budget·1000/1940)), is the other bound),
// grow and overlap are the cell growth and overlap factors.
struct ForegroundCells {
  int nx, ny, cellW, cellH, stepX, stepY, marginX, marginY;
  std::vector<int> xs, ys;  // cell origins in visiting order along each axis
};
ForegroundCells foregroundCells(int sw, int sh, int cap, double grow, double overlap, int64_t budget);

// The solve of one cell; replaceable so that tests can count and fail it.
extern int (*foregroundCellSolver)(MattParams* params, GIMG<unsigned char>* planes[3], bool background,
                                   GIMG<unsigned char>* alpha);

// The recovery of the record's region at a working scale of 0.18 (border 0)
// or, with a border, 1.0, 0.33 or 0.2 by image size; cells of up to 100
// pixels; feathered by centreWeightTable; a frame of 1 (3 with a border) of
// `foreground` kept. 1; −1 out of memory; a thrown integer unchanged; −1000
// for anything else. The flag is not read. A working size of 0 returns 1
// without writing.
int _kvRecoverForegroundCell(MaskBuffers* record, uint8_t flag);

// The whole-region variant: scale 0.25, cells of up to 384 pixels, solved
// where some alpha lies in 11 … 249, feathered by a 64-pixel ramp only with
// feather, a frame of 3 kept. 0; −1 out of memory; an integer the cell solve
// threw; −1000 for anything else. A working size of 0 returns 0.
int _kvRecoverForeground(MaskBuffers* record, uint8_t feather);

// The recovery at full size on a k-d cell tree over the region (one
// recovery per leaf window). With border 0 and too few constraints (fewer
// than 3 unconstrained pixels, or no keep or no cut) the alpha is left as it
// came and nothing is recovered. With a border the region's frame,
// 2·border + 4 thick, counts as constrained except where the stroke map
// holds 126. The alpha region comes back bit for bit. Returns 1; failures of
// the walk pass to the caller.
int kvRecoverForegroundKDTree(MaskBuffers* record);
