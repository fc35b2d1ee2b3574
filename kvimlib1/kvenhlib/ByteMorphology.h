#pragma once
// Morphology toolbox of 8-bit single-channel images: area opening, toggle
// mapping, repeated 3×3 dilation, and soft grey dilation and erosion with a
// Gaussian-shaped structuring element. All return 1; images are used with
// their full width × height.

#include "kvutils/IMG.h"

int areaOpen8u(GIMG<unsigned char>& image, int area);
int toggleMap8u(GIMG<unsigned char>& image, int steps);
int dilateRepeat8u(GIMG<unsigned char>& image, int passes);
int softDilate8u(GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float r);
int softErode8u(GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float r);
