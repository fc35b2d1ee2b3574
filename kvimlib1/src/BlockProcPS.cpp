#include "src/BlockProcPS.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/BlockProcPSCommon.h"

namespace {
constexpr double kScaleIn8 = 1.0 / 256.0;
constexpr double kScaleIn16 = 1.0 / 32768.0;

// n tiles of B starting `step` apart: n = max(trunc(q + 0.85) + 1, 2) with
// q = (length − B) / (B·r) in single precision, the step capped below B.
int fractionalRule(int length, int B, float r, int& tileLen, int& step) {
  const float q = (float)(length - B) / ((float)B * r);
  const int n = std::max((int)((double)q + 0.85) + 1, 2);
  tileLen = B;
  step = (length - B) / (n - 1) + 1;
  if (step >= B) step = (int)((float)B * r);
  return n;
}

bool supported(int type) { return type == CV_8UC3 || type == CV_16UC3; }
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
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + right >= C || top + bottom >= R) return 0;
  const size_t px = m.elemSize(), rowBytes = (size_t)C * px;
  for (int i = 0; i < top; ++i) std::memcpy(m.ptr(i), m.ptr(top), rowBytes);
  for (int i = R - bottom; i < R; ++i) std::memcpy(m.ptr(i), m.ptr(R - bottom - 1), rowBytes);
  if (left == 0 && right == 0) return 1;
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
  if (sx < 1 || sy < 1) {
    reset();
    return 0;
  }
  m_in = in;
  m_out = out;
  m_width = in.cols;
  m_height = in.rows;
  m_tileW = tw;
  m_stepX = sx;
  m_nTilesX = nx;
  m_tileH = th;
  m_stepY = sy;
  m_nTilesY = ny;
  if (m_planar) {
    for (auto& t : m_tile) t.create(th, tw, CV_32FC1);
  } else {
    m_tile[0].create(th, tw, CV_32FC3);
    m_tile[1].release();
    m_tile[2].release();
  }
  m_strip.create(th, m_width, in.type());
  m_x = m_y = m_doneX = m_doneY = 0;
  m_started = m_pending = false;
  return 1;
}

bool CBlockProcPS::loadBlock() {
  if (!supported(m_in.type())) return false;
  const int dx = std::max(0, m_x + m_tileW - m_width);
  const int dy = std::max(0, m_y + m_tileH - m_height);
  kvps::readInterleaved(m_in, m_x, m_y, m_tileW - dx, m_tileH - dy, m_tile, m_planar, 0, 0);
  const double s = m_in.depth() == CV_8U ? kScaleIn8 : kScaleIn16;
  for (int k = 0; k < (m_planar ? 3 : 1); ++k) {
    imageExtendBorder(m_tile[k], 0, 0, dx, dy);
    kvps::scaleTile(m_tile[k], s);
  }
  return true;
}

cv::Mat* CBlockProcPS::getABlock() {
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
  const int ov = m_doneX - m_x;
  if (ov < 0) throw 0;
  if (!m_pending || !supported(m_in.type())) throw 0;
  m_pending = false;
  const int wEff = std::min(m_tileW, m_width - m_x);
  const int hEff = std::min(m_tileH, m_height - m_y);
  const int planes = m_planar ? 3 : 1;
  const double s = m_in.depth() == CV_8U ? 256.0 : 32768.0;
  for (int k = 0; k < planes; ++k) kvps::scaleTile(m_tile[k], s);

  std::vector<float> w;
  if (ov > 0) {
    w.resize(ov);
    kvps::blendWeights(ov, m_blendShape, w.data());
    if (m_planar)
      for (int k = 0; k < 3; ++k) kvps::blendColumns(m_tile[k], 0, 1, 0, m_strip, k, m_x, hEff, ov, w.data());
    else
      kvps::blendColumns(m_tile[0], 0, 3, 0, m_strip, 0, m_x, hEff, ov, w.data());
  }
  kvps::writeInterleaved(m_tile, m_planar, 0, 0, wEff, hEff, m_strip, m_x);

  if (m_x + m_tileW >= m_width) {
    const int ovy = m_doneY - m_y;
    if (ovy < 0) throw 0;
    if (ovy > 0) {
      w.resize(ovy);
      kvps::blendWeights(ovy, m_blendShape, w.data());
    }
    kvps::flushRows(m_strip, m_out, m_y, hEff, ovy, w.data());
  }
  m_doneX = std::min(m_width, m_x + wEff);
}
