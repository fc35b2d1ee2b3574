#pragma once
// Window readers of the matting Laplacian: each fills the 27 values of the
// 3×3 window centred on (x, y), channel c at 9·c + i, window pixels i in
// raster order.

#include <functional>

#include "kvmasklib/CFMatt.h"
#include "platform/ipp_types.h"

namespace cfmatt {

using WindowReader = std::function<void(int x, int y, double win[27])>;

// Three 8-bit planes sharing one pitch, scaled by 1/255.
WindowReader grayPlanesReader(const unsigned char* const planes[3], int planePitch);
// One interleaved three-channel 8-bit image, scaled by 1/255.
WindowReader rgbReader(const unsigned char* rgb, int pitch);
// Three float planes as they are; the first plane's pitch serves all three.
WindowReader floatPlanesReader(GIMG<float>* const planes[3]);

// G (9 × 9, row-major) of one window; returns the status of the covariance
// inverse (a singular covariance gives G = 1/9 everywhere).
IppStatus windowAffinity(const double win[27], double eps, double G[81]);

// The Laplacian of buildMattingLaplacian with the windows of `read` and a
// budget of budgetPerWindow triplets per window (45 are used).
int buildLaplacian(MattParams* params, GIMG<unsigned char>* e1, int budgetPerWindow, const WindowReader& read,
                   int* tripletCount);

}  // namespace cfmatt
