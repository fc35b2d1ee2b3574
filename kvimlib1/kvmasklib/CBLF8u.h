#pragma once
// Guided 8-bit bilateral filter: smooths 8-bit maps (the alpha matte) in
// place while keeping the edges of a colour guide.
//
// Every interior pixel p (columns and rows r … size − r − 1) of each map
// becomes round((c·M(p) + Σ_d W_d(p)·M(p + d)) / (c + Σ_d W_d(p))) over the
// offsets d ≠ (0, 0) of the (2r + 1)² window (dy outer, dx inner), with
// c = 255·centreWeight and W_d(p) = round(R(p)·S(d)/128): R = T[min(255,
// Σ_c |G_c(p + d) − G_c(p)|)] from kvBilateralRangeTable8u over the guide
// channels (channel 0 always), S(d) = kvBilateralSpatialWeight. Neighbours
// are read from the unfiltered maps; the r-pixel frame never changes.
//
// Result: 1 when the maps were filtered (also for no map); 0 with nothing
// touched for a radius outside 1 … 3, an interior under 2 × 2, more than
// four maps, a centre weight not above 0, a null plane or a stride shorter
// than the width. Work-image allocation failure (also inside the parallel
// accumulation) throws 102, a damaged guard row 103.

// T[i] = trunc(255 · exp(−3 · (i / sigmaRange)²)) in double precision.
void kvBilateralRangeTable8u(float sigmaRange, unsigned char table[256]);
// S(d) = trunc(128 · expf(−(dx² + dy²) / (2 · sigmaSpatial²))) in single
// precision (0 … 128).
unsigned char kvBilateralSpatialWeight(int dx, int dy, float sigmaSpatial);

int CBLFRGB(int width, int height, unsigned char* const* mapPlanes, int mapStride, int mapCount,
            const unsigned char* const* guidePlanes, int guideStride, int guideCount, int radius, float sigmaRange,
            float sigmaSpatial, float centreWeight);
