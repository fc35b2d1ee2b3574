#pragma once
// Tile processor from a host-layout image (type 1: 3 × 8-bit, type 3:
// 3 × 16-bit) to a host-layout output of the same type and size. Tiles are
// handed out as one three-channel float tile, or in planar mode as three
// float planes (channel c in tile c), scaled by 1/256 or 1/32768 with the
// readers' offset of 0.49 sample; processed tiles go back through a band one
// tile row high, cross-faded with their neighbours.
//
//   CBlockProcC3P3 bp(false);
//   bp.init(1, in, inRowBytes, out, outRowBytes, W, H, 240, 240, 0.25f);
//   while (IMG3<float>* tile = bp.getABlock()) {
//     filter(*tile);
//     bp.setBlock();
//   }
//
// One thread drives an object; setBlock runs parallel loops of its own.

#include "kvutils/BlockBand.h"
#include "kvutils/IMG.h"

class CBlockProcC3P3 {
 public:
  bool m_planar;
  int m_type = 0;
  int m_width = 0, m_height = 0;
  int m_tileW = 0, m_tileH = 0;
  const unsigned char* m_inData = nullptr;
  unsigned char* m_outData = nullptr;
  int m_inRowBytes = 0;
  int m_outRowBytes = 0;
  int m_stepX = 0, m_stepY = 0;
  int m_tilesX = 0, m_tilesY = 0;  // layout counts, for the caller
  int m_curX = 0, m_curY = 0;
  int m_doneX = 0;    // x just past the last tile written back in this tile row
  int m_bandEnd = 0;  // y just past the previous tile row
  IMG3<float>* m_tile3 = nullptr;
  GIMG<float>* m_tiles[3] = {};
  BandBuffer* m_band = nullptr;
  int m_bandRowBytes = 0;
  float m_alpha;  // overlap ramp: below 0 the Blackman shape

  explicit CBlockProcC3P3(bool planar = false, float alpha = -0.05f) : m_planar(planar), m_alpha(alpha) {}
  // Releases m_tile3, the band, then the planes; a damaged guard throws 103
  // (tile) or 104 (band) after everything else was released.
  ~CBlockProcC3P3() noexcept(false);
  CBlockProcC3P3(const CBlockProcC3P3&) = delete;
  CBlockProcC3P3& operator=(const CBlockProcC3P3&) = delete;

  // Lays the tiles out with kvTileLayoutFrac, replaces the tiles and the
  // band of an earlier init and starts the walk. 1; 0 when a record cannot
  // be allocated; throws 102 (tile pixels) or 100 (band storage).
  int init(int type, const void* inData, int inRowBytes, void* outData, int outRowBytes, int width, int height,
           int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn = nullptr,
           KvBandFreeFn freeFn = nullptr, void* userData = nullptr);
  // Next tile: interleaved mode only (getABlock), planar mode only
  // (getABlockPlanes, the array of three planes). Null at the end of the
  // walk, in the other mode or for a type other than 1 and 3.
  IMG3<float>* getABlock();
  GIMG<float>** getABlockPlanes();
  // Writes the current tile back; 1, or 0 when the tile lies right of what
  // was written (nothing changed), for a type other than 1 and 3, or when
  // the tile row starts below the previous one (output untouched).
  int setBlock();

 private:
  void release();
};
