#pragma once
// Tile processor from n planes of 16-bit signed samples (3 ≤ n ≤ 6, one row
// pitch for all) to a host-layout image (type 1: 3 × 8-bit, type 3:
// 3 × 16-bit). Tiles 0..n − 1 arrive holding the planes scaled by 1/32768;
// tiles 0..2 are written back as channels 0..2 (× 256 or × 32768),
// cross-faded with their neighbours through one band.
//
//   CBlockProcPnC3 bp;
//   bp.init(3, planes, pitch, 1, out, outRowBytes, W, H, 240, 240, 0.25f);
//   while (GIMG<float>** t = bp.getABlock()) {
//     filter(t);   // t[0..2]
//     bp.setBlock();
//   }

#include "kvutils/BlockBand.h"
#include "kvutils/IMG.h"

class CBlockProcPnC3 {
 public:
  int m_type = 0;
  int m_width = 0, m_height = 0;
  int m_tileW = 0, m_tileH = 0;
  int m_nIn = 0;
  const short* m_in[6] = {};
  unsigned char* m_outData = nullptr;
  int m_inPitch = 0;
  int m_outRowBytes = 0;
  int m_stepX = 0, m_stepY = 0;
  int m_tilesX = 0, m_tilesY = 0;
  int m_curX = 0, m_curY = 0;
  int m_doneX = 0;
  int m_bandEnd = 0;
  GIMG<float>* m_tiles[6] = {};
  BandBuffer* m_band = nullptr;
  int m_bandRowBytes = 0;
  float m_alpha;

  explicit CBlockProcPnC3(float alpha = -0.05f) : m_alpha(alpha) {}
  // Releases the band, then tiles 0..5; a damaged guard throws 104 or 103
  // after everything else was released.
  ~CBlockProcPnC3() noexcept(false);
  CBlockProcPnC3(const CBlockProcPnC3&) = delete;
  CBlockProcPnC3& operator=(const CBlockProcPnC3&) = delete;

  // 1; 0 for n outside 3..6 (nothing changed) or when a record cannot be
  // allocated; throws 102 (tile pixels) or 100 (band storage).
  int init(int n, const short* const* in, int inPitch, int type, void* outData, int outRowBytes, int width, int height,
           int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn = nullptr,
           KvBandFreeFn freeFn = nullptr, void* userData = nullptr);
  // The n work tiles, or null at the end of the walk.
  GIMG<float>** getABlock();
  // 1, or 0 when the tile lies right of what was written (nothing changed),
  // for a type other than 1 and 3, or when the tile row starts below the
  // previous one (output untouched).
  int setBlock();

 private:
  void release();
};
