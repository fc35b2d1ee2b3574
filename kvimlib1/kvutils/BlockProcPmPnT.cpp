#include "kvutils/BlockProcPmPnT.h"

#include <cstdint>

#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {

// Smallest multiple of 16 (of 2) not below v, for v ≥ 0.
inline int upTo16(int v) {
  const int m = v / 16 * 16;
  return m != v ? m + 16 : m;
}
inline int upToEven(int v) {
  const int m = v / 2 * 2;
  return m != v ? m + 2 : m;
}

template <typename T>
inline T* at(T* base, int pitch, int x, int y) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + (intptr_t)y * pitch) + x;
}
template <typename T>
inline const T* at(const T* base, int pitch, int x, int y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + (intptr_t)y * pitch) + x;
}

// One band sample: a marked output takes the new value, anything else is
// cross-faded; both truncate toward zero.
inline void blend(short& out, float v, float w, float w1) {
  out = out == -32768 ? (short)(int)v : (short)(int)(v * w + (float)out * w1);
}

// The inner part of a tile: the float form rounds to nearest, the 16-bit form
// copies.
inline void writeInner(const float* t, int tp, short* o, int op, IppiSize size) {
  ippiConvert_32f16s_C1R(t, tp, o, op, size, ippRndNear);
}
inline void writeInner(const short* t, int tp, short* o, int op, IppiSize size) {
  ippiCopy_16s_C1R(t, tp, o, op, size);
}

}  // namespace

int kvTileLayoutFrac(int length, int block, float overlapFraction, int* tileLen, int* step) {
  const int L = length;
  if (L < (int)((float)block * 1.5f)) {
    *tileLen = *step = upTo16(L);
    return 1;
  }
  const float r = 1.0f - overlapFraction;
  const float twoBlocks = (float)(2 * block) * r;
  if (L < (int)((double)twoBlocks * 1.5)) {
    *tileLen = upTo16((int)((double)L * 0.5 / (double)r));
    *step = upTo16(L / 2);
    return 2;
  }
  const int T = upTo16(block);
  const int rest = L - T;
  int n = (int)((double)((float)rest / ((float)T * r)) + 0.85) + 1;
  if (n < 2) n = 2;
  int s = rest / (n - 1) + 1;
  if (s >= T) s = (int)((float)T * r);
  *tileLen = T;
  *step = s;
  return n;
}

int kvTileLayoutPx(int length, int block, int overlap, int* tileLen, int* step) {
  const int L = length, v = overlap;
  if (L < (int)((float)block * 1.25f)) {
    *tileLen = *step = L;
    return 1;
  }
  if (L < (int)((float)(2 * block) * 1.25f)) {
    const int h = L / 2;
    *tileLen = upToEven(h + v);
    *step = upToEven(h);
    return 2;
  }
  const double t = (double)L / (double)(block - v) + 0.5;
  // An overlap of the whole block or more leaves no step; one tile then
  // avoids dividing by a zero count.
  const int n = t >= 1.0 && t < 2147483647.0 ? (int)t : 1;
  const int q = L / n;
  int e = (L + v - n * q) / n;
  if (e < 0) e = 0;
  const int s = q + e;
  *tileLen = upToEven(s + v);
  *step = s;
  return n;
}

CBlockProcPmPnT::CBlockProcPmPnT()
    : m_nIn(0), m_in{}, m_nOut(0), m_out{}, m_tileW(0), m_tileH(0), m_stepX(0), m_stepY(0), m_tilesX(0),
      m_tilesY(0), m_overlap(8), m_discard(0), m_curX(0), m_curY(0), m_inScale(1.0f / 32768.0f),
      m_outScale(32768.0f) {}

int CBlockProcPmPnT::init(int nIn, GIMG<short>** in, int nOut, GIMG<short>** out, int blockW, int blockH,
                          int overlap, int discard) {
  if (nIn < 0 || nIn > kMaxPlanes || nOut < 1 || nOut > kMaxPlanes) return 0;
  m_overlap = overlap;
  m_discard = discard;
  m_nIn = nIn;
  m_nOut = nOut;
  for (int k = 0; k < kMaxPlanes; ++k) {
    m_in[k] = k < nIn ? in[k] : nullptr;
    m_out[k] = k < nOut ? out[k] : nullptr;
  }
  for (int k = 0; k < nOut; ++k)
    ippiSet_16s_C1R(-32768, m_out[k]->data, m_out[k]->pitch, IppiSize{m_out[k]->roiWidth, m_out[k]->roiHeight});
  m_tilesX = kvTileLayoutPx(m_out[0]->roiWidth, blockW, overlap, &m_tileW, &m_stepX);
  m_tilesY = kvTileLayoutPx(m_out[0]->roiHeight, blockH, overlap, &m_tileH, &m_stepY);
  m_curX = m_curY = 0;
  return 1;
}

int CBlockProcPmPnT::getABlockLoc(int* x, int* y) {
  int got = 0;
#pragma omp critical
  {
    if (m_out[0] && m_curY < m_out[0]->roiHeight) {
      const int W = m_out[0]->roiWidth, H = m_out[0]->roiHeight;
      const int cx = m_curX, cy = m_curY;
      *x = cx;
      *y = cy;
      got = 1;
      int nx = cx + m_stepX;
      if (nx + m_tileW > W) nx = W - m_tileW;
      if (nx < 0) nx = 0;
      // A step that does not move on (only with a step of 0 or less) ends
      // the row instead of handing out the same origin forever.
      if (cx + m_tileW < W && nx > cx) {
        m_curX = nx;
      } else if (cy + m_tileH >= H) {
        m_curX = W;
        m_curY = H;
      } else {
        int ny = cy + m_stepY;
        if (ny + m_tileH > H) ny = H - m_tileH;
        if (ny < 0) ny = 0;
        if (ny > cy) {
          m_curX = 0;
          m_curY = ny;
        } else {
          m_curX = W;
          m_curY = H;
        }
      }
    }
  }
  return got;
}

int CBlockProcPmPnT::getABlock(int x, int y, int plane, GIMG<float>* tile) {
  const GIMG<short>* src = m_in[plane];
  const IppiSize size{tile->roiWidth, tile->roiHeight};
  ippiConvert_16s32f_C1R(at<const short>(src->data, src->pitch, x, y), m_in[0]->pitch, tile->data, tile->pitch,
                         size);
  ippiMulC_32f_C1IR(m_inScale, tile->data, tile->pitch, size);
  return 1;
}

int CBlockProcPmPnT::getABlock(int x, int y, int plane, GIMG<short>* tile) {
  const GIMG<short>* src = m_in[plane];
  ippiCopy_16s_C1R(at<const short>(src->data, src->pitch, x, y), m_in[0]->pitch, tile->data, tile->pitch,
                   IppiSize{tile->roiWidth, tile->roiHeight});
  return 1;
}

int CBlockProcPmPnT::saveOutBlock(int x, int y, int plane, GIMG<float>* tile) {
  const IppiSize size{tile->roiWidth, tile->roiHeight};
  ippiMulC_32f_C1IR(m_outScale, tile->data, tile->pitch, size);
  ippiThreshold_GT_32f_C1IR(tile->data, tile->pitch, size, 32767.0f);
  ippiThreshold_LT_32f_C1IR(tile->data, tile->pitch, size, -32767.0f);
#pragma omp critical
  mergeLocked(x, y, plane, tile);
  return 1;
}

int CBlockProcPmPnT::saveOutBlock(int x, int y, int plane, GIMG<short>* tile) {
  ippiThreshold_LT_16s_C1IR(tile->data, tile->pitch, IppiSize{tile->roiWidth, tile->roiHeight}, -32767);
#pragma omp critical
  mergeLocked(x, y, plane, tile);
  return 1;
}

// Runs inside the lock. The view on the output has the tile's size and the
// row pitch of m_out[0].
template <typename T>
void CBlockProcPmPnT::mergeLocked(int x, int y, int plane, IMG<T, 1>* tile) {
  const int P = m_out[0]->pitch;
  short* o = at<short>(m_out[plane]->data, m_out[plane]->pitch, x, y);
  const T* t = tile->data;
  const int tp = tile->pitch;
  const int tw = m_tileW, th = m_tileH;
  const int v = m_overlap, d = m_discard, m = v - d;

  writeInner(at<const T>(t, tp, m, m), tp, at<short>(o, P, m, m), P, IppiSize{tw - 2 * m, th - 2 * m});

  // Bands i = 0 … m − d − 1, new-tile weight i / (v − 2d); rows first, so a
  // corner sample is blended with its row weight and then its column weight.
  // The outer d rows and columns stay untouched.
  const int bands = m - d;
  const float span = (float)(v - 2 * d);
  auto weight = [&](int i) {
    float w = (float)i / span;
    return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
  };
  for (int i = 0; i < bands; ++i) {
    const float w = weight(i), w1 = 1.0f - w;
    const int rows[2] = {d + i, th - 1 - d - i};
    for (int r : rows) {
      short* orow = at<short>(o, P, 0, r);
      const T* trow = at<const T>(t, tp, 0, r);
      for (int c = d; c < tw - d; ++c) blend(orow[c], (float)trow[c], w, w1);
    }
  }
  for (int i = 0; i < bands; ++i) {
    const float w = weight(i), w1 = 1.0f - w;
    const int cols[2] = {d + i, tw - 1 - d - i};
    for (int c : cols)
      for (int r = d; r < th - d; ++r) blend(at<short>(o, P, 0, r)[c], (float)at<const T>(t, tp, 0, r)[c], w, w1);
  }
}
