#pragma once
// Guided 2x up-sampling of mask maps and 2x down-sampling of 8-bit planes.
//
// Positions are (row, column). Sample (r, q) of a half-size map belongs at
// (2r, 2q) of the full-size map. The up-sampler places the half-size
// samples there and fills every position in between with a normalised mean
// of its four nearest placed neighbours, each weighted by the range weight
// of the summed colour difference between the guide at that neighbour and
// the guide at the position being filled (no spatial weight: the four are
// equally far away). It runs in three phases: the centres of four samples,
// then the positions between two samples of a row and of a column, which
// also use the rounded centre results.
//
// Sizes: W × H is the region of the first high map, w = min(W/2, width of
// the first low map), h likewise; every map of a call uses these sizes, and
// a call whose other maps are smaller than that is refused with 0. The
// phases rewrite the block of rows 0 … 2h − 4 and columns 0 … 2w − 4 (for
// w = W/2, h = H/2, both at least 3) except the in-between positions of row
// 0 and column 0, which take the phase-1 result below or right of them;
// every position outside the block takes the nearest value of the block by
// replication. So no earlier content of the high map survives a call that
// places at least one sample; it is never read either.
//
// Results: 1 when the call ran (also for a map count of 0 or less, then
// nothing is written); 0 with nothing created or written for more than four
// guide channels, more than four maps, no guide channel in the 16-bit and
// float forms, or a null or too small image. Work-image allocation failure
// throws the integer 102, a damaged guard row 103 (the 16-bit weight table:
// std::bad_alloc); nothing is caught here.

#include <vector>

#include "kvutils/IMG.h"

// ---- half-image transfers ----------------------------------------------------
// getHalfImage: half(r, q) = full(offsetY + 2r, offsetX + 2q);
// putHalfImage: full(offsetY + 2r, offsetX + 2q) = half(r, q).
// Over q = 0 … n − 1 and r = 0 … m − 1, with n = min(⌊Wf/2⌋, Wh) (Wf and Wh
// the region widths of the full and half images), lowered by one when
// offsetX + 2n − 2 ≥ ⌊Wf/2⌋ (against half the full width), and m likewise
// from the heights; and never beyond the full image. Negative offsets move
// nothing. Return 1.
int getHalfImage(const GIMG<unsigned char>* full, int offsetX, int offsetY, GIMG<unsigned char>* half);
int getHalfImage(const GIMG<unsigned short>* full, int offsetX, int offsetY, GIMG<unsigned short>* half);
int getHalfImage(const GIMG<float>* full, int offsetX, int offsetY, GIMG<float>* half);
int putHalfImage(const GIMG<unsigned char>* half, GIMG<unsigned char>* full, int offsetX, int offsetY);

// ---- guided 2x up-samplers ---------------------------------------------------
// lowMaps: the half-size maps (read); highMaps: the full-size maps (written);
// guideImages: one full-size image per colour channel (read); sigmaRange:
// scale of the range weight in grey levels of the summed colour difference.
//
// 8-bit: weight T[min(255, Σ|Δ|)] from kvUpsampleWeightTable8u; results
// rounded to nearest (halves to even). Runs with no guide channel too (every
// weight 255).
int CUpSampleKV2X(const GIMG<unsigned char>* const* lowMaps, GIMG<unsigned char>* const* highMaps, int mapCount,
                  const GIMG<unsigned char>* const* guideImages, int guideCount, float sigmaRange);
// 16-bit: weight T[min(65535, Σ|Δ|)] from kvUpsampleWeightTable16u; results
// rounded to nearest (halves to even); the products are rounded in single
// precision, so the neighbour order fixes the result.
int CUpSampleKV2X(const GIMG<unsigned short>* const* lowMaps, GIMG<unsigned short>* const* highMaps, int mapCount,
                  const GIMG<unsigned short>* const* guideImages, int guideCount, float sigmaRange);
// Float: the uncapped difference Σ|Δ| weighted by the piecewise-linear
// e^(−d/(2·sigmaRange)) through kUpsampleWeightKnots nodes (differences of
// 131072 or more pass through as their own weight); results not rounded.
int CUpSampleKV2X(const GIMG<float>* const* lowMaps, GIMG<float>* const* highMaps, int mapCount,
                  const GIMG<float>* const* guideImages, int guideCount, float sigmaRange);

// T[d] = trunc(255 · exp((d / sigmaRange) · (−0.5))) in double precision,
// every value below 1.4 becoming 1, for d = 0 … 255.
void kvUpsampleWeightTable8u(float sigmaRange, unsigned char table[256]);
// The same with 65535 for d = 0 … 65535, then T[65535] = T[65536] = 1
// (65,537 entries).
std::vector<unsigned short> kvUpsampleWeightTable16u(float sigmaRange);

// The float weight's nodes: levels 2 · sigmaRange · ℓ_k (single precision)
// for k = 0 … 11, and 131072 for the last; values e^(−ℓ_k), the last
// 1.7371918e−12.
constexpr int kUpsampleWeightKnots = 13;
void kvUpsampleWeightNodes32f(float sigmaRange, float levels[kUpsampleWeightKnots], float values[kUpsampleWeightKnots]);

// ---- 2x down-samplers ----------------------------------------------------------
// With W × H the source region: destination(r, q) = S(2r, 2q) over
// r < min(H/2, destination height), q < min(W/2, destination width); other
// destination pixels stay. S is the source region itself, or with `smooth`
// a copy of the whole source whose interior is the 3×3 Gaussian (1 2 1)ᵀ(1 2
// 1)/16 (ties to even) and whose one-pixel frame is copied unfiltered (a
// source below 3 pixels wide or high is only copied). With `smooth` the
// source's region is reset to its whole image first, and stays so.
// Return 1. Work images throw 102/103 like every image.
int CDnsampleKV2X(GIMG<unsigned char>* source, GIMG<unsigned char>* destination, bool smooth);
// The same when the destination region is exactly W/2 × H/2. Otherwise the
// decimated half (W/2 × H/2) is resized with cubic interpolation into the
// whole destination region, smaller or larger. A half size of 0 writes
// nothing. Return 1.
int CDnsampleKV2XCombined(GIMG<unsigned char>* source, GIMG<unsigned char>* destination, bool smooth);
