/*
 * Cuts an image into overlapping tiles and blends the processed tiles into an output of the same
 * size and type. init derives tile length, step and count separately for each axis and stores them
 * only if both are usable. After that, getABlock moves on and loads a tile, the caller edits it,
 * and doneABlock blends it with weights computed on demand.
 */
#include "src/BlockProcPS.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/BlockProcPSCommon.h"

namespace {
// n tiles of B starting `step` apart: n = max(trunc(q + 0.85) + 1, 2) with
// q = (length − B) / (B·r) in single precision, the step capped below B.
int fractionalRule(int length, int B, float r, int& tileLen, int& step) {
  const float q = (float)(length - B) / ((float)B * r);
  const int n = std::max((int)((double)q + 0.85) + 1, 2);
  tileLen = B;
  // The added 1 makes the last tile reach the end despite integer division. Length 1000, B 400 and
  // r 0.75 give q = 2, n = 3 and step 301, so the last tile covers 602 to 1002.
  step = (length - B) / (n - 1) + 1;
  if (step >= B) step = (int)((float)B * r);
  return n;
}
}  // namespace

CBlockProcPS::CBlockProcPS(bool planar) : m_planar(planar) {}

CBlockProcPS::~CBlockProcPS() {
  m_strip.release();
  for (int k = 2; k >= 0; --k) m_tile[k].release();
  m_out.release();
  m_in.release();
}

int CBlockProcPS::layoutAxis(bool align16, int length, int block, float overlap, int& tileLen, int& step) {
  const float r = 1.0f - overlap;
  if (!align16) {
    tileLen = block;
    if (length <= block) {
      step = block;
      return 1;
    }
    return fractionalRule(length, block, r, tileLen, step);
  }
  if (length < (int)((float)block * 1.5f)) {
    tileLen = step = kvps::up16(length);
    return 1;
  }
  // With block 512 and overlap 0.25, t is 768: lengths below 768 took the single tile above, 768
  // to 1151 get two tiles here, and longer ones go to the fractional rule.
  const float t = (float)(2 * block) * r;
  if (length < (int)((double)t * 1.5)) {
    tileLen = kvps::up16((int)((double)length * 0.5 / (double)r));
    step = kvps::up16(length / 2);
    return 2;
  }
  return fractionalRule(length, kvps::up16(block), r, tileLen, step);
}

int CBlockProcPS::imageExtendBorder(cv::Mat& m, int left, int top, int right, int bottom) {
  if (m.type() != CV_32FC1 && m.type() != CV_32FC3) return 0;
  const int R = m.rows, C = m.cols;
  // At least one interior row and column must remain as the source of the copies; otherwise the
  // image is left untouched.
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + right >= C || top + bottom >= R) return 0;
  const size_t px = m.elemSize(), rowBytes = (size_t)C * px;
  for (int i = 0; i < top; ++i) std::memcpy(m.ptr(i), m.ptr(top), rowBytes);
  for (int i = R - bottom; i < R; ++i) std::memcpy(m.ptr(i), m.ptr(R - bottom - 1), rowBytes);
  if (left == 0 && right == 0) return 1;
  // Runs over every row, including those just copied, so the corners are filled too. With left 1
  // and right 2, a row a b c d e becomes b b c c c.
  for (int i = 0; i < R; ++i) {
    uchar* row = m.ptr(i);
    for (int j = 0; j < left; ++j) std::memcpy(row + j * px, row + left * px, px);
    for (int j = C - right; j < C; ++j) std::memcpy(row + j * px, row + (C - right - 1) * px, px);
  }
  return 1;
}

void CBlockProcPS::reset() {
  m_in.release();
  m_out.release();
  m_strip.release();
  for (auto& t : m_tile) t.release();
  m_width = m_height = 0;
  m_tileW = m_tileH = m_stepX = m_stepY = m_nTilesX = m_nTilesY = 0;
  m_x = m_y = m_doneX = m_doneY = 0;
  m_started = m_pending = false;
}

int CBlockProcPS::init(const cv::Mat& in, const cv::Mat& out, bool align16, int blockW, int blockH,
                       float overlap) {
  // An overlap in [0, 1) keeps 1 − overlap above 0, which the layout divides by; NaN fails these
  // comparisons as well.
  const bool ok = blockW >= 1 && blockH >= 1 && blockW <= kvps::kMaxBlockSide && blockH <= kvps::kMaxBlockSide &&
                  overlap >= 0.0f && overlap < 1.0f && !in.empty() && in.dims == 2 && out.size() == in.size() &&
                  out.type() == in.type();
  if (!ok) {
    reset();
    return 0;
  }
  int tw, sx, th, sy;
  const int nx = layoutAxis(align16, in.cols, blockW, overlap, tw, sx);
  const int ny = layoutAxis(align16, in.rows, blockH, overlap, th, sy);
  // A block of 1 with overlap 0.5 can truncate to step 0, which would never advance, so it is
  // refused.
  if (sx < 1 || sy < 1) {
    reset();
    return 0;
  }
  kvps::adoptLayout(*this, in, out, 0, tw, sx, nx, th, sy, ny);
  return 1;
}

bool CBlockProcPS::loadBlock() { return kvps::loadInterleaved(*this, 0); }

cv::Mat* CBlockProcPS::getABlock() {
  // Cleared first, so m_pending stays false when the walk ends or the load fails.
  m_pending = false;
  if (!kvps::walkNext(*this) || !loadBlock()) return nullptr;
  m_pending = true;
  return &m_tile[0];
}

int CBlockProcPS::nextBlock() {
  m_pending = false;
  return kvps::walkNext(*this);
}

void CBlockProcPS::doneABlock() {
  // One buffer serves every weight request, so a returned pointer is good only until the next
  // request overwrites it.
  std::vector<float> w;
  kvps::doneInterleaved(*this, 0, 0, [&](int n) {
    w.resize(n);
    kvps::blendWeights(n, m_blendShape, w.data());
    return w.data();
  });
}
