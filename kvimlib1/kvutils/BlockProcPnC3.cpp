/*
 * Walks the image in overlapping tiles and cross-fades the first three of each set into a band of
 * rows, which is joined to the host image when a tile row ends. getABlock advances the cursor
 * (m_curX, m_curY) and fills the tiles; setBlock stores at that same cursor, so it belongs
 * directly after the getABlock whose tiles it writes. The right edge written so far and the band's
 * end carry over between calls, and init resets them.
 */
#include "kvutils/BlockProcPnC3.h"

#include <algorithm>
#include <memory>
#include <new>

#include "kvutils/BlockProcPmPnT.h"
#include "src/pmdllcvutils.h"

CBlockProcPnC3::~CBlockProcPnC3() noexcept(false) { release(); }

void CBlockProcPnC3::release() {
  // The failure code is collected and raised last, so one damaged guard does not keep the
  // remaining tiles from being released.
  int failure = 0;
  kvReleaseBand(m_band, failure);
  for (GIMG<float>*& t : m_tiles) kvDeleteTile(t, failure);
  kvRaiseReleaseFailure(failure);
}

int CBlockProcPnC3::init(int n, const short* const* in, int inPitch, int type, void* outData, int outRowBytes,
                         int width, int height, int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn,
                         KvBandFreeFn freeFn, void* userData) {
  // Tiles 0..2 are written back as channels 0..2, and the member arrays hold six.
  if (n < 3 || n > 6) return 0;
  m_nIn = n;
  for (int k = 0; k < 6; ++k) m_in[k] = k < n ? in[k] : nullptr;
  m_inPitch = inPitch;
  m_type = type;
  m_outData = static_cast<unsigned char*>(outData);
  m_outRowBytes = outRowBytes;
  m_width = width;
  m_height = height;
  m_tilesX = kvTileLayoutFrac(width, blockW, overlapFraction, &m_tileW, &m_stepX);
  m_tilesY = kvTileLayoutFrac(height, blockH, overlapFraction, &m_tileH, &m_stepY);
  release();

  for (int k = 0; k < n; ++k)
    if (!(m_tiles[k] = new (std::nothrow) GIMG<float>(m_tileW, m_tileH))) return 0;
  const int64_t rowBytes = (int64_t)kvPSBytesPerChannel(type) * 3 * width;
  // Rounded up to a multiple of 16: at one byte per channel, a width of 101 needs 303 bytes and
  // gets 304.
  m_bandRowBytes = (int)std::min<int64_t>((rowBytes + 15) / 16 * 16, INT32_MAX);
  if (!(m_band = kvBandCreate(m_bandRowBytes, m_tileH + 1, allocFn, freeFn, userData))) return 0;
  m_curX = m_curY = m_doneX = m_bandEnd = 0;
  return 1;
}

GIMG<float>** CBlockProcPnC3::getABlock() {
  for (int k = 0; k < m_nIn; ++k)
    if (!m_tiles[k]) return nullptr;
  if (m_nIn < 3) return nullptr;
  if (!kvBandWalkNext(m_width, m_height, m_tileW, m_tileH, m_stepX, m_stepY, m_curX, m_curY, m_doneX, m_bandEnd))
    return nullptr;
  for (int k = 0; k < m_nIn; ++k) kvReadPlaneTile(m_in[k], m_inPitch, m_width, m_height, m_curX, m_curY, m_tiles[k]);
  return m_tiles;
}

int CBlockProcPnC3::setBlock() {
  const int x = m_curX, y = m_curY;
  // Columns shared with what is already written: with 240-wide tiles 180 apart, the second tile
  // starts at 180 while m_doneX is 240, so dx is 60. A negative value would mean a gap.
  const int dx = m_doneX - x;
  if (dx < 0) return 0;
  const int W = m_width, H = m_height;
  const int w = std::min(m_tileW, W - x), h = std::min(m_tileH, H - y);
  const float s = kvTileScaleOf(m_type);
  if (s == 0.0f) return 0;
  if (!m_band || !m_tiles[0] || !m_tiles[1] || !m_tiles[2]) return 0;
  const int b = kvPSBytesPerChannel(m_type);

  for (int c = 0; c < 3; ++c) kvScaleTile(m_tiles[c], s);
  // The seam needs the band's earlier samples, so it is blended before the quantising step stores
  // the tile's w columns from x, overlap included.
  if (dx > 0) {
    std::unique_ptr<float[]> v(kvOverlapWeights(dx, m_alpha));
    for (int c = 0; c < 3; ++c) {
      GIMG<float>* t = m_tiles[c];
      if (b == 1)
        kvBlendSeamColumns<Ipp8u>(t->data, t->pitch, 1, m_band->data, m_bandRowBytes, 3, c, x, dx, h, v.get());
      else
        kvBlendSeamColumns<Ipp16u>(t->data, t->pitch, 1, m_band->data, m_bandRowBytes, 3, c, x, dx, h, v.get());
    }
  }
  kvQuantisePlanesToBand(m_tiles, b, x, w, h, m_band, m_bandRowBytes);

  if (x + m_tileW >= W &&
      !kvJoinBandAtRowEnd(b, m_band->data, m_bandRowBytes, m_outData, m_outRowBytes, y, h, W, H, m_bandEnd, m_alpha))
    return 0;
  m_doneX = x + w;
  return 1;
}
