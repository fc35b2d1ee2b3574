/*
 * Processes an image in overlapping tiles and joins them without visible seams, using a buffer
 * that holds one row of tiles at a time. The walk gives the next tile position, the tile is read
 * as float, and its result is blended over the columns already in the band. When the last tile of
 * a row is in, the band is joined to the output across the rows it shares with the band before.
 * doneX (right edge written so far) and bandEnd (bottom of the previous band) carry the state
 * between calls, so each tile must be written back before the walk moves on.
 */
#include "kvutils/BlockBand.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_signal.h"
#include "src/veltocom.h"

// ---- band buffers ---------------------------------------------------------------

BandBuffer* kvBandCreate(int rowBytes, int rows, KvBandAllocFn allocFn, KvBandFreeFn freeFn, void* userData) {
  // Computed in 64 bits. INT32_MAX itself is refused because the guard byte needs one more.
  const int64_t size = (int64_t)rowBytes * rows;
  if (size < 0 || size >= INT32_MAX) throw 100;
  BandBuffer* band = new (std::nothrow) BandBuffer;
  if (!band) return nullptr;
  band->size = (int32_t)size;
  band->allocFn = allocFn;
  band->freeFn = freeFn;
  band->userData = userData;
  const int bytes = band->size + 1;
  // The caller's allocator is used only when its matching free function is given too. If it
  // returns null, the heap is tried, and fromCaller records which way the buffer must be freed.
  if (allocFn && freeFn) {
    band->data = static_cast<unsigned char*>(allocFn(bytes, userData));
    band->fromCaller = band->data != nullptr;
  }
  if (!band->data) band->data = new (std::nothrow) unsigned char[(size_t)bytes];
  if (!band->data) {
    delete band;
    throw 100;
  }
  // Sits just past the usable bytes, so a write running over the end changes it and the release
  // notices.
  band->data[band->size] = kvBandGuardByte;
  return band;
}

void kvBandRelease(BandBuffer*& band) {
  BandBuffer* b = band;
  // The caller's pointer is cleared first, so it does not dangle even when this throws.
  band = nullptr;
  if (!b) return;
  if (b->data && b->data[b->size] != kvBandGuardByte) {
    delete b;
    // A second exception escaping during unwinding could end the program, so the damage is only
    // logged then.
    if (std::uncaught_exceptions() > 0) {
      kvAppendErrMsg("BandBuffer - guard byte damaged (104)\n");
      return;
    }
    throw 104;
  }
  if (b->data) {
    if (b->fromCaller)
      b->freeFn(b->data, b->userData);
    else
      delete[] b->data;
  }
  delete b;
}

// Lets several bands be released in a row: each release runs, the first error code is kept, and
// kvRaiseReleaseFailure throws it afterwards.
void kvReleaseBand(BandBuffer*& band, int& failure) {
  try {
    kvBandRelease(band);
  } catch (int e) {
    if (!failure) failure = e;
  }
}

void kvRaiseReleaseFailure(int failure) {
  if (failure) throw failure;
}

// ---- overlap weights --------------------------------------------------------------

float* kvOverlapWeights(int n, float alpha) {
  // At least one element is allocated, even for n of 0 or less. The caller frees the array with
  // delete[].
  float* w = new float[(size_t)std::max(n, 1)];
  switch (n <= 0 ? 0 : n) {
    // The short ramps follow (k + 1) / (n + 1), so both sides keep some weight at each overlapped
    // sample.
    case 0:
      w[0] = 1.0f;
      return w;
    case 1:
      w[0] = 0.5f;
      return w;
    case 2:
      w[0] = 0.33333f;
      w[1] = 0.66667f;
      return w;
    case 3:
      w[0] = 0.25f;
      w[1] = 0.5f;
      w[2] = 0.75f;
      return w;
    default:
      break;
  }
  // Without the Blackman window the ones add up to a linear ramp: n = 5 gives 0, 0.25, 0.5, 0.75,
  // 1.
  std::fill(w, w + n, 1.0f);
  if (alpha < 0.0f) {
    ippsWinBlackman_32f_I(w, n, alpha);
    const float w0 = w[0];
    ippsSubC_32f_I(w0, w, n);
  }
  // Negative weights would make the running sum fall, and the ramp must never decrease.
  for (int k = 0; k < n; ++k)
    if (w[k] < 0.0f) w[k] = 0.0f;
  float sum = 0.0f;
  for (int k = 0; k < n; ++k) w[k] = sum += w[k];
  const float c0 = w[0], norm = w[n - 1] - c0;
  // A window with no weight past its first sample has no ramp: fall back to
  // the linear one instead of dividing by zero.
  if (!(norm > 0.0f)) {
    for (int k = 0; k < n; ++k) w[k] = (float)k / (float)(n - 1);
    return w;
  }
  for (int k = 0; k < n; ++k) w[k] = (w[k] - c0) / norm;
  return w;
}

// ---- walk -----------------------------------------------------------------------------

bool kvBandWalkNext(int W, int H, int tileW, int tileH, int stepX, int stepY, int& curX, int& curY, int& doneX,
                    int& bandEnd) {
  // Both are 0 only before the first tile is written, so the starting position is handed out
  // unchanged. On later rows doneX is 0 again but bandEnd is not.
  if (doneX == 0 && bandEnd == 0) return true;
  if (curX + tileW < W) {
    int x = curX + stepX;
    // The last tile is pulled back to end at the border. With W = 90, tileW = 40 and stepX = 30
    // the positions are 0, 30 and 50, so the last overlap is 20 columns instead of 10.
    if (x + tileW > W) x = W - tileW;
    curX = x <= 0 ? 0 : x;
    return true;
  }
  if (curY + tileH >= H) return false;
  // Taken before curY moves, as it describes the band just finished.
  bandEnd = std::min(H, curY + tileH);
  curX = 0;
  int y = curY + stepY;
  if (y + tileH > H) y = H - tileH;
  curY = y <= 0 ? 0 : y;
  doneX = 0;
  return true;
}

// ---- plane tiles --------------------------------------------------------------------------

void kvReadPlaneTile(const short* plane, int pitch, int W, int H, int x, int y, GIMG<float>* tile) {
  const int tw = tile->roiWidth, th = tile->roiHeight;
  const int w = std::min(tw, W - x), h = std::min(th, H - y);
  // The pitch counts bytes while x counts samples, hence the step through char.
  const short* src = reinterpret_cast<const short*>(reinterpret_cast<const char*>(plane) + (intptr_t)y * pitch) + x;
  ippiConvert_16s32f_C1R(src, pitch, tile->data, tile->pitch, {w, h});
  ippiMulC_32f_C1IR(1.0f / 32768.0f, tile->data, tile->pitch, {tw, th});
  // Comes after the scaling, so the repeated edge pixels are already in the final range.
  if (w < tw || h < th) kvReplicateBorder32f(tile, 0, 0, tw - w, th - h);
}

// ---- quantisation ---------------------------------------------------------------------------

void kvScaleTile(GIMG<float>* tile, float s) {
  ippiMulC_32f_C1IR(s, tile->data, tile->pitch, {tile->roiWidth, tile->roiHeight});
}

void kvScaleTile(IMG3<float>* tile, float s) {
  const Ipp32f v[3] = {s, s, s};
  ippiMulC_32f_C3IR(v, tile->data, tile->pitch, {tile->roiWidth, tile->roiHeight});
}

namespace {
void toBand(const Ipp32f* s, int ss, Ipp8u* d, int ds, IppiSize r) {
  ippiConvert_32f8u_C1R(s, ss, d, ds, r, ippRndNear);
}
void toBand(const Ipp32f* s, int ss, Ipp16u* d, int ds, IppiSize r) {
  ippiConvert_32f16u_C1R(s, ss, d, ds, r, ippRndNear);
}
void intoChannel(const Ipp8u* s, int ss, Ipp8u* d, int ds, IppiSize r) { ippiCopy_8u_C1C3R(s, ss, d, ds, r); }
void intoChannel(const Ipp16u* s, int ss, Ipp16u* d, int ds, IppiSize r) { ippiCopy_16u_C1C3R(s, ss, d, ds, r); }

template <typename T>
void quantisePlanes(GIMG<float>* const tiles[3], int x, int w, int h, BandBuffer* band, int bandRowBytes) {
  // Each plane is converted whole into this scratch image, then only its w × h part is copied,
  // which keeps padding out of the band.
  GIMG<T> work(tiles[0]->width, tiles[0]->height);
  T* dst = reinterpret_cast<T*>(band->data) + (intptr_t)x * 3;
  for (int c = 0; c < 3; ++c) {
    toBand(tiles[c]->data, tiles[c]->pitch, work.data, work.pitch, {tiles[c]->roiWidth, tiles[c]->roiHeight});
    intoChannel(work.data, work.pitch, dst + c, bandRowBytes, {w, h});
  }
}
}  // namespace

void kvQuantisePlanesToBand(GIMG<float>* const tiles[3], int bytes, int x, int w, int h, BandBuffer* band,
                            int bandRowBytes) {
  if (bytes == 1)
    quantisePlanes<Ipp8u>(tiles, x, w, h, band, bandRowBytes);
  else
    quantisePlanes<Ipp16u>(tiles, x, w, h, band, bandRowBytes);
}

// ---- write-back into planes -----------------------------------------------------------------

int kvPlaneSetBlock(const KvPlaneWriteBack& s, int& doneX) {
  const int dx = doneX - s.x;
  if (dx < 0) return 0;
  // Tested before the scaling below, which changes the tiles in place.
  for (int k = 0; k < s.n; ++k)
    if (!s.tiles[k] || !s.bands[k]) return 0;
  const int w = std::min(s.tileW, s.W - s.x), h = std::min(s.tileH, s.H - s.y);

  for (int k = 0; k < s.n; ++k) kvScaleTile(s.tiles[k], 32768.0f);
  if (dx > 0) {
    // The blend has to come before the conversion, which overwrites these dx columns of the band
    // with the tile.
    std::unique_ptr<float[]> v(kvOverlapWeights(dx, s.alpha));
    for (int k = 0; k < s.n; ++k)
      kvBlendSeamColumns<short>(s.tiles[k]->data, s.tiles[k]->pitch, 1, s.bands[k]->data, s.bandRowBytes, 1, 0, s.x, dx,
                                h, v.get());
  }
  for (int k = 0; k < s.n; ++k)
    ippiConvert_32f16s_C1R(s.tiles[k]->data, s.tiles[k]->pitch, reinterpret_cast<Ipp16s*>(s.bands[k]->data) + s.x,
                           s.bandRowBytes, {w, h}, ippRndNear);

  if (s.x + s.tileW >= s.W) {
    // The first band has bandEnd = 0 and y = 0, so it shares no rows.
    const int dy = s.bandEnd - s.y;
    if (dy < 0) return 0;
    std::unique_ptr<float[]> u(kvOverlapWeights(dy, s.alpha));
    for (int k = 0; k < s.n; ++k)
      kvJoinBandRows<short>(s.bands[k]->data, s.bandRowBytes, reinterpret_cast<unsigned char*>(s.out[k]), s.outPitch,
                            s.y, h, s.H, dy, s.W, u.get());
  }
  doneX = s.x + w;
  return 1;
}

// The interleaved counterpart of the join in kvPlaneSetBlock: three samples per pixel make the row
// W * 3 samples wide. It returns false, with nothing written, when a gap lies between the bands.
bool kvJoinBandAtRowEnd(int sampleBytes, const unsigned char* band, int bandRowBytes, unsigned char* out,
                        int outRowBytes, int y, int h, int W, int H, int bandEnd, float alpha) {
  const int dy = bandEnd - y;
  if (dy < 0) return false;
  std::unique_ptr<float[]> u(kvOverlapWeights(dy, alpha));
  if (sampleBytes == 1)
    kvJoinBandRows<Ipp8u>(band, bandRowBytes, out, outRowBytes, y, h, H, dy, W * 3, u.get());
  else
    kvJoinBandRows<Ipp16u>(band, bandRowBytes, out, outRowBytes, y, h, H, dy, W * 3, u.get());
  return true;
}
