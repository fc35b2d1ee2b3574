#pragma once
// Banding: whole rows (or columns) of an image offset by a small constant,
// as sensor read-out or compression leaves them. estBandingHor estimates one
// offset per row of a 16-bit plane (a horizontal median, then a vertical
// median high-pass, then a robust median per row); BandingEst runs it on
// the three channels of a host image, along rows or, transposed, columns;
// BandingSub subtracts such offsets from three planes.
//
// Values are in the 15-bit scale (0..32767; 8-bit data × 127). Offset tables
// hold three 32-bit entries per line, channel-interleaved: entry 3·i + c is
// line i, channel c.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "KVPSImage.h"
#include "kvutils/IMG.h"

struct KVProgress;

struct BandingParams {
  int32_t hHalf;      // horizontal median of 2·hHalf + 1 samples
  int32_t vHalf;      // vertical median of 2·vHalf + 1 samples
  int32_t maxOffset;  // estimates beyond ±maxOffset are set to 0
  float reserved;     // 8.0, read by nothing
  int32_t validHigh;  // samples above it are left out of the row median
  int32_t validLow;   // samples below it are left out of the row median
};
static_assert(sizeof(BandingParams) == 24, "BandingParams is six 32-bit fields");

// From the strength s (a negative one acts as 0): hHalf 2·min(s, 80), vHalf
// min(s, 80), maxOffset 1270 up to s = 5 and 127·s + 635 above, 31877 / 508.
BandingParams bandingParamsFor(int strength);

// One offset per plane row into out (sign-extended). Throws 102 / 103.
// Returns 0.
int estBandingHor(const BandingParams& p, GIMG<short>& plane, int* out);
// dst row y = 1-D median of src row y (ends repeated), 2·hHalf + 1 samples.
void horLPF(const BandingParams& p, GIMG<short>& src, GIMG<short>& dst);
// Each column minus its median over 2·vHalf + 1 samples, saturated, in
// place; per-thread column buffers sized by the maximum thread count.
// Throws 102 when they cannot be had.
void vertMedHPF(const BandingParams& p, GIMG<short>& plane);
// Robust median of buf (a row of the high-passed plane; sorted in place):
// samples whose source value lies outside validLow..validHigh are left out.
// 0 unless more than max(len/3, min(len, 400)) and more than 30 samples are
// usable (so a row under 400 samples always gives 0); else the median of
// the usable ones, the lower middle for an even count.
short lineMedian(const BandingParams& p, short* buf, const short* src, int len);

// Per-row (direction 1: 3 × height entries) or per-column (direction 2:
// 3 × width entries) offsets of a three-channel host image, 8- or 16-bit by
// its type; 8-bit offsets are divided by 127 (toward zero). Progress: max
// 100000, current 2 at the start, +33332 per channel, +100000 at the end.
// 1 done, or refused (direction not 1 or 2, a type without three channels,
// already busy: nothing written); 0 when the callback asked to stop (the
// channels done so far written). Holds the denoiser's busy byte while it
// runs. Throws 102 / 103 from its work images, the busy byte cleared.
int BandingEst(KVProgress* progress, const KVPSImage* image, int direction, int strength, int* out);

// An offset of 8-bit data (estimated in the 15-bit scale) in 8-bit units:
// divided by 127, toward zero.
int bandingOffset8u(int offset15);

// Subtracts the offsets from three 16-bit planes of one size in place,
// limited to 0..32767: offsets[3·r + c] from row r of plane c (perRow != 0)
// or offsets[c] from all of plane c.
void BandingSub(std::vector<cv::Mat>& planes, int perRow, const int* offsets);
