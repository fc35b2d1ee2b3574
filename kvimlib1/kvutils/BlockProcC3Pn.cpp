/*
 * Hands a three-channel image out as float tiles and writes three to six result planes back
 * through one band each. After init, getABlock and setBlock alternate: the fetch moves m_curX and
 * m_curY, and the write-back moves m_doneX, which the next fetch needs to step on. Image and
 * planes are borrowed and must outlive the walk.
 */
#include "kvutils/BlockProcC3Pn.h"

#include <algorithm>
#include <new>

#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/PSBlockIO.h"

CBlockProcC3Pn::~CBlockProcC3Pn() noexcept(false) { release(); }

void CBlockProcC3Pn::release() {
  int failure = 0;
  // Covers all six slots rather than m_nOut, because init has already stored the new count by now:
  // going from 6 planes to 3 would otherwise leave slots 3 to 5 allocated.
  for (int k = 0; k < 6; ++k) {
    kvDeleteTile(m_tiles[k], failure);
    kvReleaseBand(m_bands[k], failure);
  }
  kvRaiseReleaseFailure(failure);
}

int CBlockProcC3Pn::init(int type, const void* inData, int inRowBytes, int n, short* const* out, int outPitch,
                         int width, int height, int blockW, int blockH, float overlapFraction, KvBandAllocFn allocFn,
                         KvBandFreeFn freeFn, void* userData) {
  // Channels 0..2 are read into tiles 0..2, and the member arrays hold six.
  if (n < 3 || n > 6) return 0;
  m_type = type;
  m_inData = static_cast<const unsigned char*>(inData);
  m_inRowBytes = inRowBytes;
  m_nOut = n;
  for (int k = 0; k < 6; ++k) m_out[k] = k < n ? out[k] : nullptr;
  m_outPitch = outPitch;
  m_width = width;
  m_height = height;
  m_tilesX = kvTileLayoutFrac(width, blockW, overlapFraction, &m_tileW, &m_stepX);
  m_tilesY = kvTileLayoutFrac(height, blockH, overlapFraction, &m_tileH, &m_stepY);
  release();

  for (int k = 0; k < n; ++k)
    if (!(m_tiles[k] = new (std::nothrow) GIMG<float>(m_tileW, m_tileH))) return 0;
  // Two bytes per sample, rounded up to a multiple of 16: width 100 gives 215 / 16 × 16 = 208.
  m_bandRowBytes = (int)std::min<int64_t>(((int64_t)2 * width + 15) / 16 * 16, INT32_MAX);
  for (int k = 0; k < n; ++k)
    if (!(m_bands[k] = kvBandCreate(m_bandRowBytes, m_tileH + 1, allocFn, freeFn, userData))) return 0;
  m_curX = m_curY = m_doneX = m_bandEnd = 0;
  return 1;
}

GIMG<float>** CBlockProcC3Pn::getABlock() {
  if (!m_tiles[2]) return nullptr;
  if (!kvBandWalkNext(m_width, m_height, m_tileW, m_tileH, m_stepX, m_stepY, m_curX, m_curY, m_doneX, m_bandEnd))
    return nullptr;
  if (!kvPSReadBlockP3(m_type, m_inData, m_inRowBytes, m_width, m_height, m_curX, m_curY, m_tiles)) return nullptr;
  return m_tiles;
}

int CBlockProcC3Pn::setBlock() {
  // Filled by position, so the order must match the members of KvPlaneWriteBack.
  const KvPlaneWriteBack s{m_tiles,  m_bands, m_out,   m_nOut, m_outPitch, m_bandRowBytes, m_width,
                           m_height, m_tileW, m_tileH, m_curX, m_curY,     m_bandEnd,      m_alpha};
  return kvPlaneSetBlock(s, m_doneX);
}
