#pragma once
// Tile processor from m planes to n planes of 16-bit signed samples
// (0 ≤ m, n ≤ 6; one row pitch for all inputs, one for all outputs). Tiles
// 0..m − 1 arrive holding the input planes scaled by 1/32768; tiles
// m..m + n − 1 are the caller's results, written to output planes 0..n − 1
// (× 32768) and cross-faded with their neighbours through one band per
// output plane.
//
//   CBlockProcPmPn bp;
//   bp.init(1, in, inPitch, 1, out, outPitch, W, H, 240, 240, 0.25f);
//   while (GIMG<float>** t = bp.getABlock()) {
//     filter(*t[0], *t[1]);
//     bp.setBlock();
//   }

#include "kvutils/BlockBand.h"
#include "kvutils/IMG.h"

class CBlockProcPmPn {
 public:
  int m_width = 0, m_height = 0;
  int m_tileW = 0, m_tileH = 0;
  int m_nIn = 0;
  const short* m_in[6] = {};
  int m_nOut = 0;
  short* m_out[6] = {};
  int m_inPitch = 0;
  int m_outPitch = 0;
  int m_stepX = 0, m_stepY = 0;
  int m_tilesX = 0, m_tilesY = 0;
  int m_curX = 0, m_curY = 0;
  int m_doneX = 0;
  int m_bandEnd = 0;
  GIMG<float>* m_tiles[12] = {};  // inputs first, then outputs
  BandBuffer* m_bands[6] = {};
  int m_bandRowBytes = 0;
  float m_alpha;

  explicit CBlockProcPmPn(float alpha = -0.05f) : m_alpha(alpha) {}
  // Releases bands 0..5, then tiles 0..11; a damaged guard throws 104 or
  // 103 after everything else was released.
  ~CBlockProcPmPn() noexcept(false);
  CBlockProcPmPn(const CBlockProcPmPn&) = delete;
  CBlockProcPmPn& operator=(const CBlockProcPmPn&) = delete;

  // 1; 0 for m or n outside 0..6 (nothing changed) or when a record cannot
  // be allocated; throws 102 (tile pixels) or 100 (band storage).
  int init(int m, const short* const* in, int inPitch, int n, short* const* out, int outPitch, int width, int height,
           int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn = nullptr,
           KvBandFreeFn freeFn = nullptr, void* userData = nullptr);
  // The m + n work tiles, or null at the end of the walk.
  GIMG<float>** getABlock();
  // 1, or 0 when the tile lies right of what was written (nothing changed)
  // or the tile row starts below the previous one (planes untouched).
  int setBlock();

 private:
  void release();
};
