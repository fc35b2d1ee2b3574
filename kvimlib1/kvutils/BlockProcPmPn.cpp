/*
 * Walks a set of input planes in overlapping float tiles and blends the caller's result tiles into
 * the output planes. Input and output tiles share one array, split at m_nIn, and both getABlock
 * and setBlock depend on that split. The two calls alternate after init, as the walk steps on from
 * the m_doneX that setBlock leaves.
 */
#include "kvutils/BlockProcPmPn.h"

#include <algorithm>
#include <new>

#include "kvutils/BlockProcPmPnT.h"

CBlockProcPmPn::~CBlockProcPmPn() noexcept(false) { release(); }

void CBlockProcPmPn::release() {
  int failure = 0;
  for (BandBuffer*& b : m_bands) kvReleaseBand(b, failure);
  for (GIMG<float>*& t : m_tiles) kvDeleteTile(t, failure);
  kvRaiseReleaseFailure(failure);
}

int CBlockProcPmPn::init(int m, const short* const* in, int inPitch, int n, short* const* out, int outPitch, int width,
                         int height, int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn,
                         KvBandFreeFn freeFn, void* userData) {
  // Checked before any member changes, so a rejected call leaves an earlier setup usable.
  if (m < 0 || m > 6 || n < 0 || n > 6) return 0;
  m_nIn = m;
  for (int k = 0; k < 6; ++k) m_in[k] = k < m ? in[k] : nullptr;
  m_inPitch = inPitch;
  m_nOut = n;
  for (int k = 0; k < 6; ++k) m_out[k] = k < n ? out[k] : nullptr;
  m_outPitch = outPitch;
  m_width = width;
  m_height = height;
  m_tilesX = kvTileLayoutFrac(width, blockW, overlapFraction, &m_tileW, &m_stepX);
  m_tilesY = kvTileLayoutFrac(height, blockH, overlapFraction, &m_tileH, &m_stepY);
  release();

  // At most 6 + 6 = 12 tiles, the size of m_tiles.
  for (int k = 0; k < m + n; ++k)
    if (!(m_tiles[k] = new (std::nothrow) GIMG<float>(m_tileW, m_tileH))) return 0;
  m_bandRowBytes = (int)std::min<int64_t>(((int64_t)2 * width + 15) / 16 * 16, INT32_MAX);
  for (int k = 0; k < n; ++k)
    if (!(m_bands[k] = kvBandCreate(m_bandRowBytes, m_tileH + 1, allocFn, freeFn, userData))) return 0;
  m_curX = m_curY = m_doneX = m_bandEnd = 0;
  return 1;
}

GIMG<float>** CBlockProcPmPn::getABlock() {
  for (int k = 0; k < m_nIn + m_nOut; ++k)
    if (!m_tiles[k]) return nullptr;
  if (!kvBandWalkNext(m_width, m_height, m_tileW, m_tileH, m_stepX, m_stepY, m_curX, m_curY, m_doneX, m_bandEnd))
    return nullptr;
  // Only the input tiles are refilled; the output tiles still hold old values, so the caller has
  // to write them in full.
  for (int k = 0; k < m_nIn; ++k) kvReadPlaneTile(m_in[k], m_inPitch, m_width, m_height, m_curX, m_curY, m_tiles[k]);
  return m_tiles;
}

int CBlockProcPmPn::setBlock() {
  // Skips the input tiles: with m = 2 and n = 1, tile 2 goes to output plane 0.
  const KvPlaneWriteBack s{m_tiles + m_nIn, m_bands, m_out,   m_nOut, m_outPitch, m_bandRowBytes, m_width,
                           m_height,        m_tileW, m_tileH, m_curX, m_curY,     m_bandEnd,      m_alpha};
  return kvPlaneSetBlock(s, m_doneX);
}
