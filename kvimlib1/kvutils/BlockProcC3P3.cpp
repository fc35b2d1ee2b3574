/*
 * Cuts a three-channel image into overlapping float tiles and puts the processed tiles back with
 * cross-faded seams. After init, a fetch (getABlock or getABlockPlanes) and one setBlock
 * alternate. They share the walk state: setBlock moves m_doneX, and the next fetch relies on that
 * to step on. The image buffers are borrowed, so they must stay valid until the walk ends.
 */
#include "kvutils/BlockProcC3P3.h"

#include <algorithm>
#include <memory>
#include <new>

#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/PSBlockIO.h"
#include "platform/ipp_copy.h"
#include "src/pmdllcvutils.h"

CBlockProcC3P3::~CBlockProcC3P3() noexcept(false) { release(); }

// Keeps the first failure and throws it last, so one damaged guard does not stop the remaining
// items from being released.
void CBlockProcC3P3::release() {
  int failure = 0;
  kvDeleteTile(m_tile3, failure);
  kvReleaseBand(m_band, failure);
  for (GIMG<float>*& t : m_tiles) kvDeleteTile(t, failure);
  kvRaiseReleaseFailure(failure);
}

int CBlockProcC3P3::init(int type, const void* inData, int inRowBytes, void* outData, int outRowBytes, int width,
                         int height, int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn,
                         KvBandFreeFn freeFn, void* userData) {
  m_type = type;
  m_inData = static_cast<const unsigned char*>(inData);
  m_inRowBytes = inRowBytes;
  m_outData = static_cast<unsigned char*>(outData);
  m_outRowBytes = outRowBytes;
  m_width = width;
  m_height = height;
  m_tilesX = kvTileLayoutFrac(width, blockW, overlapFraction, &m_tileW, &m_stepX);
  m_tilesY = kvTileLayoutFrac(height, blockH, overlapFraction, &m_tileH, &m_stepY);
  // Has to run before the allocations below, which overwrite the pointers to the earlier tiles and
  // band.
  release();

  if (m_planar) {
    for (GIMG<float>*& t : m_tiles)
      if (!(t = new (std::nothrow) GIMG<float>(m_tileW, m_tileH))) return 0;
  } else if (!(m_tile3 = new (std::nothrow) IMG3<float>(m_tileW, m_tileH))) {
    return 0;
  }
  const int64_t rowBytes = (int64_t)kvPSBytesPerChannel(type) * 3 * width;
  // Rounding down to 8 and adding 8 leaves 1 to 8 spare bytes per row unless the clamp applies:
  // 300 bytes become 37 × 8 + 8 = 304.
  m_bandRowBytes = (int)std::min<int64_t>(rowBytes / 8 * 8 + 8, INT32_MAX);
  if (!(m_band = kvBandCreate(m_bandRowBytes, m_tileH + 1, allocFn, freeFn, userData))) return 0;
  m_curX = m_curY = m_doneX = m_bandEnd = 0;
  return 1;
}

IMG3<float>* CBlockProcC3P3::getABlock() {
  if (m_planar || !m_tile3) return nullptr;
  if (!kvBandWalkNext(m_width, m_height, m_tileW, m_tileH, m_stepX, m_stepY, m_curX, m_curY, m_doneX, m_bandEnd))
    return nullptr;
  if (!kvPSReadBlockC3(m_type, m_inData, m_inRowBytes, m_width, m_height, m_curX, m_curY, *m_tile3)) return nullptr;
  return m_tile3;
}

GIMG<float>** CBlockProcC3P3::getABlockPlanes() {
  // The planes are allocated in index order, so a non-null last one means that all three exist.
  if (!m_planar || !m_tiles[2]) return nullptr;
  if (!kvBandWalkNext(m_width, m_height, m_tileW, m_tileH, m_stepX, m_stepY, m_curX, m_curY, m_doneX, m_bandEnd))
    return nullptr;
  if (!kvPSReadBlockP3(m_type, m_inData, m_inRowBytes, m_width, m_height, m_curX, m_curY, m_tiles)) return nullptr;
  return m_tiles;
}

namespace {
template <typename T>
void blendColumns(CBlockProcC3P3& p, int dx, int h, const float* v) {
  if (p.m_planar) {
    for (int c = 0; c < 3; ++c)
      kvBlendSeamColumns<T>(p.m_tiles[c]->data, p.m_tiles[c]->pitch, 1, p.m_band->data, p.m_bandRowBytes, 3, c,
                            p.m_curX, dx, h, v);
  } else {
    kvBlendSeamColumns<T>(p.m_tile3->data, p.m_tile3->pitch, 3, p.m_band->data, p.m_bandRowBytes, 3, 0, p.m_curX, dx, h,
                          v);
  }
}
}  // namespace

int CBlockProcC3P3::setBlock() {
  const int x = m_curX, y = m_curY;
  // Columns shared with the tile to the left. Width 600, block 240 and overlap 0.25 put tiles at
  // 0, 181 and 360, so dx is 0, then 240 − 181 = 59, then 421 − 360 = 61.
  const int dx = m_doneX - x;
  if (dx < 0) return 0;
  const int W = m_width, H = m_height;
  // A tile can be larger than the image: width 100 with block 240 gives a tile of 112 columns, of
  // which w = 100 are written.
  const int w = std::min(m_tileW, W - x), h = std::min(m_tileH, H - y);
  const float s = kvTileScaleOf(m_type);
  if (s == 0.0f) return 0;
  if (!m_band || (m_planar ? !m_tiles[2] : !m_tile3)) return 0;
  const int b = kvPSBytesPerChannel(m_type);

  // The band holds integer sample values, so the tile must reach the same scale before the two are
  // blended.
  if (m_planar)
    for (GIMG<float>* t : m_tiles) kvScaleTile(t, s);
  else
    kvScaleTile(m_tile3, s);

  // Must come before the quantising, which overwrites these same band columns with the blended
  // result.
  if (dx > 0) {
    std::unique_ptr<float[]> v(kvOverlapWeights(dx, m_alpha));
    if (b == 1)
      blendColumns<Ipp8u>(*this, dx, h, v.get());
    else
      blendColumns<Ipp16u>(*this, dx, h, v.get());
  }

  unsigned char* bandAt = m_band->data + (intptr_t)x * 3 * b;
  if (m_planar) {
    kvQuantisePlanesToBand(m_tiles, b, x, w, h, m_band, m_bandRowBytes);
  } else if (b == 1) {
    ippiConvert_32f8u_C3R(m_tile3->data, m_tile3->pitch, bandAt, m_bandRowBytes, {w, h}, ippRndNear);
  } else {
    ippiConvert_32f16u_C3R(m_tile3->data, m_tile3->pitch, reinterpret_cast<Ipp16u*>(bandAt), m_bandRowBytes, {w, h},
                           ippRndNear);
  }

  // The band is complete only after the row's last tile, so the output is not touched before that.
  if (x + m_tileW >= W &&
      !kvJoinBandAtRowEnd(b, m_band->data, m_bandRowBytes, m_outData, m_outRowBytes, y, h, W, H, m_bandEnd, m_alpha))
    return 0;
  m_doneX = x + w;
  return 1;
}
