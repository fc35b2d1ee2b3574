#pragma once
// The smart-mask entry points' internals: region growth around the latest
// strokes, the hard-flag update from the stroke map, and the two solver paths
// the entry chooses between (replaceable, so tests can count or fail them).

#include <cstdint>

#include "MaskBuffers.h"

struct MaskRegion {
  int x, y, width, height;
};

// The region smart paint solves: a region under 1500 pixels in either
// direction grows by half its reach on each side (reach min(max(1.7·side,
// 1.4·mean side), image side), single precision), slid in at the left and
// top edges and clipped at the right and bottom ones.
MaskRegion growMaskRegion(MaskRegion region, int imageWidth, int imageHeight);

// The flag update over the record's region: where the (2r + 1)² maximum of
// the stroke map (r = trunc(1.2·radius), outside the region 0) is odd, the
// alpha byte loses bit 0; then bit 0 of the stroke byte is or-ed in.
void updateHardFlags(const MaskBuffers* record, int strokeRadius);

// The two solver paths of kvSmartPaintAlphaSmooth, called with (record,
// true, strength).
struct SmartPaintSolvers {
  void (*pyramid)(MaskBuffers*, bool, float);
  void (*kdTree)(MaskBuffers*, bool, float);
};
extern SmartPaintSolvers smartPaintSolvers;
// Regions of this many pixels or more take the k-d tree path.
constexpr int64_t kSmartPaintKdTreeArea = 2250000;

// The region kvKeepCutToAlpha solves: one under 360,000 pixels grows to
// about that area (scale √(360000 / area), single precision, each side at
// most the image's), slid in at the left and top and clipped at the right
// and bottom.
MaskRegion growKeepCutRegion(MaskRegion region, int imageWidth, int imageHeight);

// The solver paths of kvKeepCutToAlpha (replaceable, so tests can count or
// fail them) and the foreground recovery after them.
struct KeepCutSolvers {
  void (*originalPyramid)(MaskBuffers*, bool, float);
  void (*kdTreeHiRes)(MaskBuffers*, bool, float);
  void (*kdTreePyramid)(MaskBuffers*);
  int (*recoverForeground)(MaskBuffers*, uint8_t);
};
extern KeepCutSolvers keepCutSolvers;
