#pragma once
// Pieces shared by the tile processors over interleaved and planar layouts
// (CBlockProcC3P3, CBlockProcC3Pn, CBlockProcPmPn, CBlockProcPnC3): the
// guarded band buffer that holds one tile row of output samples, the overlap
// weights of the seams, the tile walk, the reading of a 16-bit plane tile and
// the two seam loops of the write-back.

#include <cstdint>
#include <cstring>

#include "kvutils/IMG.h"

// Caller allocator for bands: a block of at least `bytes` bytes or null.
typedef void* (*KvBandAllocFn)(int bytes, void* userData);
typedef void (*KvBandFreeFn)(void* block, void* userData);

// `size` usable bytes at `data`, followed by the guard byte 0x6d.
struct BandBuffer {
  unsigned char* data = nullptr;
  int32_t size = 0;
  bool fromCaller = false;  // storage from allocFn, released with freeFn
  KvBandAllocFn allocFn = nullptr;
  KvBandFreeFn freeFn = nullptr;
  void* userData = nullptr;
};

constexpr unsigned char kvBandGuardByte = 0x6d;

// A band of rowBytes × rows usable bytes. The storage (size + 1 bytes) comes
// from allocFn when both callbacks are given and allocFn answers, else from
// the array allocator; the contents are not initialised. Returns null when
// the record itself cannot be allocated; throws the integer 100 when no
// storage can be had.
BandBuffer* kvBandCreate(int rowBytes, int rows, KvBandAllocFn allocFn, KvBandFreeFn freeFn, void* userData);

// Releases a band (null does nothing) and sets the pointer to null. A
// damaged guard byte throws the integer 104 (logged instead while another
// exception unwinds); the damaged storage is then kept, the record freed.
void kvBandRelease(BandBuffer*& band);

// Deletes a work tile (null does nothing) and sets the pointer to null; the
// integer a damaged guard row throws is kept in `failure` when it is the
// first, so a release sequence goes on to the end.
template <typename Img>
void kvDeleteTile(Img*& tile, int& failure) {
  Img* p = tile;
  tile = nullptr;
  try {
    delete p;
  } catch (int e) {
    if (!failure) failure = e;
  }
}
void kvReleaseBand(BandBuffer*& band, int& failure);
// Throws the first failure of a release sequence (0: nothing).
void kvRaiseReleaseFailure(int failure);

// Scale of a host sample type into the tiles' 0..1 range: 256 for 8-bit
// samples (type 1), 32768 for 16-bit ones (type 3), 0 for any other type.
inline float kvTileScaleOf(int type) { return type == 1 ? 256.0f : type == 3 ? 32768.0f : 0.0f; }

// Weights of an overlap of n columns or rows: a new array of max(n, 1)
// floats (delete[]), weight i for the new sample and 1 − weight for the old.
// n ≤ 3: fixed values; n ≥ 4: a ramp from 0 to 1, linear for alpha ≥ 0 (or
// not a number), the running sum of a Blackman window of that alpha below 0.
float* kvOverlapWeights(int n, float alpha);

// The walk of the tile processors: leaves the first tile in place while
// nothing was written back (doneX and bandEnd 0), otherwise moves along the
// tile row, then to the next row (setting bandEnd and clearing doneX); the
// last tile of a row and the last row end at the image edge, never before 0.
// False when the walk is over (nothing changed).
bool kvBandWalkNext(int W, int H, int tileW, int tileH, int stepX, int stepY, int& curX, int& curY, int& doneX,
                    int& bandEnd);

// Tile of a plane of 16-bit signed samples at (x, y): the part inside the
// W × H image converted to float into the tile's top-left corner, the whole
// region of interest scaled by 1/32768, the rest completed by repeating the
// last column and row.
void kvReadPlaneTile(const short* plane, int pitch, int W, int H, int x, int y, GIMG<float>* tile);

// Scales a work tile's region of interest in place.
void kvScaleTile(GIMG<float>* tile, float s);
void kvScaleTile(IMG3<float>* tile, float s);

// Quantises three float planes (round to nearest, saturated) into the
// channels of an interleaved band of 8-bit (bytes 1) or 16-bit unsigned
// samples: each plane whole into one temporary plane of tile 0's size, its
// top-left w × h part into channel c of band rows 0 .. h − 1 from column x.
void kvQuantisePlanesToBand(GIMG<float>* const tiles[3], int bytes, int x, int w, int h, BandBuffer* band,
                            int bandRowBytes);

// Write-back of n float tiles into n planes of 16-bit signed samples through
// one band per plane (the plane classes' setBlock): scale by 32768, blend the
// first doneX − x columns with the band, quantise into the band and, after
// the last tile of a tile row, join the band to the planes. 1 with doneX
// moved past the tile; 0 when doneX − x < 0 (nothing changed) or bandEnd − y
// < 0 at the join (planes and doneX untouched).
struct KvPlaneWriteBack {
  GIMG<float>* const* tiles;
  BandBuffer* const* bands;
  short* const* out;
  int n;
  int outPitch, bandRowBytes;
  int W, H, tileW, tileH;
  int x, y, bandEnd;
  float alpha;
};
int kvPlaneSetBlock(const KvPlaneWriteBack& s, int& doneX);

// Seam loops start a team only for at least this many samples: below it a
// team costs more than the blend.
constexpr int64_t kvSeamParallelSamples = 1 << 16;

// Vertical seam: tile columns 0 .. dx − 1 of rows 0 .. h − 1 (tileCh
// interleaved floats per pixel) become S × (1 − v_i) + t × v_i, S the band
// sample of type S at column x + i, channel bandChannel + c, of pixels of
// bandSamples samples. Parallel over rows (large seams).
template <typename S>
void kvBlendSeamColumns(float* tile, int tilePitch, int tileCh, const unsigned char* band, int bandRowBytes,
                        int bandSamples, int bandChannel, int x, int dx, int h, const float* v) {
#pragma omp parallel for schedule(static) if ((int64_t)h * dx * tileCh >= kvSeamParallelSamples)
  for (int r = 0; r < h; ++r) {
    float* t = reinterpret_cast<float*>(reinterpret_cast<char*>(tile) + (intptr_t)r * tilePitch);
    const S* s =
        reinterpret_cast<const S*>(band + (intptr_t)r * bandRowBytes) + (intptr_t)x * bandSamples + bandChannel;
    for (int i = 0; i < dx; ++i) {
      const float vi = v[i], wi = 1.0f - vi;
      for (int c = 0; c < tileCh; ++c) {
        float& f = t[i * tileCh + c];
        f = (float)s[i * bandSamples + c] * wi + f * vi;
      }
    }
  }
}

// Horizontal seam: band rows 0 .. h − 1 into output rows y .. y + h − 1
// (rows at or past H skipped). Rows r < dy take trunc(S × u_r + O × (1 − u_r))
// sample by sample, the others are copies of the band row; `samples`
// samples of type S per row. Parallel over rows (large seams).
template <typename S>
void kvJoinBandRows(const unsigned char* band, int bandRowBytes, unsigned char* out, int outRowBytes, int y, int h,
                    int H, int dy, int samples, const float* u) {
  const size_t rowBytes = (size_t)samples * sizeof(S);
#pragma omp parallel for schedule(static) if ((int64_t)h * samples >= kvSeamParallelSamples)
  for (int r = 0; r < h; ++r) {
    if (y + r >= H) continue;
    const S* s = reinterpret_cast<const S*>(band + (intptr_t)r * bandRowBytes);
    S* o = reinterpret_cast<S*>(out + (intptr_t)(y + r) * outRowBytes);
    if (r < dy) {
      const float ur = u[r], wr = 1.0f - ur;
      for (int j = 0; j < samples; ++j) o[j] = static_cast<S>((float)s[j] * ur + (float)o[j] * wr);
    } else {
      std::memcpy(o, s, rowBytes);
    }
  }
}

// After the last tile of a tile row: the band's h rows join the output of
// three interleaved samples per pixel (W wide, H high) at row y, across the
// dy = bandEnd − y rows that overlap the rows already written. False, and
// nothing written, when bandEnd lies above y.
bool kvJoinBandAtRowEnd(int sampleBytes, const unsigned char* band, int bandRowBytes, unsigned char* out,
                        int outRowBytes, int y, int h, int W, int H, int bandEnd, float alpha);
