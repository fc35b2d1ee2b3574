#pragma once
// Flat, painted look for three float planes in [0, 1] (RGB, or Y/Cb/Cr when
// the caller converts first), worked through 8-bit images:
//   Simplify    scale-space of alternating area openings and closings,
//               optionally after a morphological toggle mapping;
//   secondPass  a luma detail layer of the bright and dark structures whose
//               area lies between two sizes, soft-thresholded and shaped by
//               a signed gamma (the caller adds it to the planes);
//   Edge        an edge map per plane from Sobel gradients or Canny edges,
//               cleaned by area opening and thickened by a Gaussian-shaped
//               grey dilation.
// Work images are created and freed inside each call. Failures are thrown as
// integers: 102 no work image, 103 damaged guard row, 108 no kernel, filter
// buffer or morphology state, 109 an area opening failed. Planes already
// processed when a failure is thrown stay modified.

#include "kvutils/IMG.h"

class SimplifyFilter {
 public:
  SimplifyFilter() = default;
  ~SimplifyFilter() = default;

  double scaleFactor = 2.0;  // ratio between the areas of successive passes
  int passCount = 3;

  // Three planes of equal size, in place: × 255.5 to bytes, toggle mapping
  // when radius > 0.01, then openings and closings at area / scaleFactor^
  // (passCount − 1), … area while the area exceeds 1, and back. Returns 0.
  // The planes run in parallel; a failure is rethrown after the loop.
  int Simplify(GIMG<float>* planes[3], float radius, int area);

  // Pushes every pixel to the nearer of its dilation and erosion by a
  // (2n+1)² square, n = min(trunc(radius), 32), ties to the dilation; a
  // fraction above 0.06 blends in one further step. Returns 1.
  int toggleMapping(GIMG<unsigned char>* image, float radius);

  // Replaces the luminance plane by (bright band − dark band) × gain in
  // float units, each band holding the structures of area smallArea …
  // largeArea; all zero when smallArea >= largeArea. Returns 0.
  int secondPass(GIMG<float>* luminance, int smallArea, float threshold, int largeArea, float gain, float gamma);

  // Replaces each plane by its edge map in [0, 1]; nothing happens when
  // strength < 0.001. Kinds 1 and 3 use 3×3 Sobel masks, others 5×5; kinds
  // above 1 take Canny edges. Returns 0.
  int Edge(GIMG<float>* planes[3], int kind, float preArea, float strength, int edgeThreshold, float postArea,
           float spread);
};
