#pragma once
// Tile processor from a host-layout image (type 1: 3 × 8-bit, type 3:
// 3 × 16-bit) to n planes of 16-bit signed samples (3 ≤ n ≤ 6, one row
// pitch for all). Tiles 0..2 arrive holding channels 0..2 scaled by 1/256 or
// 1/32768 with the readers' offset of 0.49 sample; tiles 3..n − 1 hold what
// the caller left in them. setBlock writes tile k to plane k (× 32768),
// cross-faded with its neighbours through one band per plane.
//
//   CBlockProcC3Pn bp;
//   bp.init(3, in, inRowBytes, 4, planes, pitch, W, H, 240, 240, 0.25f);
//   while (GIMG<float>** t = bp.getABlock()) {
//     filter(t);   // t[0..3]
//     bp.setBlock();
//   }

#include "kvutils/BlockBand.h"
#include "kvutils/IMG.h"

class CBlockProcC3Pn {
 public:
  int m_type = 0;
  int m_width = 0, m_height = 0;
  int m_tileW = 0, m_tileH = 0;
  const unsigned char* m_inData = nullptr;
  int m_nOut = 0;
  short* m_out[6] = {};
  int m_inRowBytes = 0;
  int m_outPitch = 0;
  int m_stepX = 0, m_stepY = 0;
  int m_tilesX = 0, m_tilesY = 0;
  int m_curX = 0, m_curY = 0;
  int m_doneX = 0;
  int m_bandEnd = 0;
  GIMG<float>* m_tiles[6] = {};
  BandBuffer* m_bands[6] = {};
  int m_bandRowBytes = 0;
  float m_alpha;

  explicit CBlockProcC3Pn(float alpha = -0.05f) : m_alpha(alpha) {}
  // Releases tile k, then band k, for k = 0..5; a damaged guard throws 103
  // or 104 after everything else was released.
  ~CBlockProcC3Pn() noexcept(false);
  CBlockProcC3Pn(const CBlockProcC3Pn&) = delete;
  CBlockProcC3Pn& operator=(const CBlockProcC3Pn&) = delete;

  // 1; 0 for n outside 3..6 (nothing changed) or when a record cannot be
  // allocated; throws 102 (tile pixels) or 100 (band storage).
  int init(int type, const void* inData, int inRowBytes, int n, short* const* out, int outPitch, int width, int height,
           int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn = nullptr,
           KvBandFreeFn freeFn = nullptr, void* userData = nullptr);
  // The n work tiles, or null at the end of the walk or for a type other
  // than 1 and 3.
  GIMG<float>** getABlock();
  // 1, or 0 when the tile lies right of what was written (nothing changed)
  // or the tile row starts below the previous one (planes untouched).
  int setBlock();

 private:
  void release();
};
