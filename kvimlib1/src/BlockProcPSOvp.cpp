/*
 * Walks an image in overlapping tiles that carry a margin of surrounding pixels, and optionally
 * smooths that margin so that opposite tile edges join up. A successful init settles the layout
 * and allocates; getABlock then moves and reads, and doneABlock fades the core into the strip and,
 * at the end of a row, the strip into the output. These steps are shared templates working on this
 * object's fields, with the margin width and the linear weights supplied here. nextBlock moves
 * without reading and leaves no tile to write back.
 */
#include "src/BlockProcPSOvp.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "src/BlockProcPS.h"
#include "src/BlockProcPSCommon.h"

// ---- wrap-around smoothing ----------------------------------------------------

float kvWrapBorderKeep(int b, int i) {
  // For b = 8, q is 2 and inc is 1/6: rows 0 to 3 keep 0 and take the blur alone, row 4 keeps 1/6
  // and row 7 keeps 4/6.
  const int q = b / 4;
  const float inc = 1.0f / (float)(b - q);
  return inc * (float)std::max(0, i - q - 1);
}

void kvSmoothWrapBorders(cv::Mat& tile, int b) {
  if (b <= 0 || (tile.type() != CV_32FC1 && tile.type() != CV_32FC3)) return;
  const int k = (b / 2) * 2 + 3;
  const double sigma = 0.2 * k;
  // The b rewritten rows plus the kernel radius: the blur of the innermost one reaches exactly to
  // the buffer's end, so no reflected row enters the result. b = 8 gives k = 11 and h = 13.
  const int h = k / 2 + b;
  const int R = tile.rows, C = tile.cols, cn = tile.channels();
  if (R < h || C < h) return;

  // Rows: the last h rows placed above the first h, blurred across the seam.
  cv::Mat rows(2 * h, C, tile.type());
  tile.rowRange(R - h, R).copyTo(rows.rowRange(0, h));
  tile.rowRange(0, h).copyTo(rows.rowRange(h, 2 * h));
  cv::GaussianBlur(rows, rows, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
  const int n = C * cn;
  for (int i = 0; i < b; ++i) {
    const float g = kvWrapBorderKeep(b, i), gb = 1.0f - g;
    float* top = tile.ptr<float>(i);
    // Buffer row h + i is tile row i, and buffer row h - 1 - i is tile row R - 1 - i, so both
    // sides move away from the seam together.
    const float* bt = rows.ptr<float>(h + i);
    for (int x = 0; x < n; ++x) top[x] = gb * bt[x] + g * top[x];
    float* bot = tile.ptr<float>(R - 1 - i);
    const float* bb = rows.ptr<float>(h - 1 - i);
    for (int x = 0; x < n; ++x) bot[x] = gb * bb[x] + g * bot[x];
  }

  // Columns, on the tile as the rows left it.
  cv::Mat cols(R, 2 * h, tile.type());
  tile.colRange(C - h, C).copyTo(cols.colRange(0, h));
  tile.colRange(0, h).copyTo(cols.colRange(h, 2 * h));
  cv::GaussianBlur(cols, cols, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
  for (int y = 0; y < R; ++y) {
    float* row = tile.ptr<float>(y);
    const float* bc = cols.ptr<float>(y);
    for (int j = 0; j < b; ++j) {
      const float g = kvWrapBorderKeep(b, j), gb = 1.0f - g;
      for (int c = 0; c < cn; ++c) {
        float& l = row[j * cn + c];
        l = gb * bc[(h + j) * cn + c] + g * l;
        float& r = row[(C - 1 - j) * cn + c];
        r = gb * bc[(h - 1 - j) * cn + c] + g * r;
      }
    }
  }
}

// ---- processor ------------------------------------------------------------------

CBlockProcPSOvp::CBlockProcPSOvp(bool planar) : m_planar(planar) {}

CBlockProcPSOvp::~CBlockProcPSOvp() {
  m_weights.reset();
  m_strip.release();
  for (int k = 2; k >= 0; --k) m_tile[k].release();
  m_out.release();
  m_in.release();
}

void CBlockProcPSOvp::reset() {
  m_in.release();
  m_out.release();
  m_strip.release();
  for (auto& t : m_tile) t.release();
  m_weights.reset();
  m_weightsLen = 0;
  m_border = m_mode = 0;
  m_width = m_height = 0;
  m_tileW = m_tileH = m_stepX = m_stepY = m_nTilesX = m_nTilesY = 0;
  m_x = m_y = m_doneX = m_doneY = 0;
  m_started = m_pending = false;
}

int CBlockProcPSOvp::init(const cv::Mat& in, const cv::Mat& out, int blockW, int blockH, bool align16,
                          int overlapPx, int border, int mode) {
  // 64-bit arithmetic keeps a large border from overflowing when it is doubled.
  const int64_t iw = (int64_t)blockW - 2 * (int64_t)border, ih = (int64_t)blockH - 2 * (int64_t)border;
  bool ok = border >= 0 && blockW <= kvps::kMaxBlockSide && blockH <= kvps::kMaxBlockSide && iw >= 1 &&
            ih >= 1 && overlapPx >= 0 && overlapPx < iw && overlapPx < ih && !in.empty() && in.dims == 2 &&
            out.size() == in.size() && out.type() == in.type();
  int tw = 0, sx = 0, th = 0, sy = 0, nx = 0, ny = 0;
  if (ok) {
    nx = CBlockProcPS::layoutAxis(align16, in.cols, (int)iw, (float)overlapPx / (float)iw, tw, sx);
    ny = CBlockProcPS::layoutAxis(align16, in.rows, (int)ih, (float)overlapPx / (float)ih, th, sy);
    // Mode 1 takes h = k / 2 + b rows and columns from each tile edge.
    const int h = ((border / 2) * 2 + 3) / 2 + border;
    // Tested on the tile size that the layout returned, since that is what gets allocated, not the
    // requested block.
    ok = sx >= 1 && sy >= 1 && (mode != 1 || (th + 2 * border >= h && tw + 2 * border >= h));
  }
  if (!ok) {
    reset();
    return 0;
  }
  kvps::adoptLayout(*this, in, out, border, tw, sx, nx, th, sy, ny);
  m_border = border;
  m_mode = mode;
  const int R = th + 2 * border, C = tw + 2 * border;
  m_weightsLen = std::max(R, C);
  m_weights.reset(new float[m_weightsLen]);
  return 1;
}

bool CBlockProcPSOvp::loadBlock() {
  if (!kvps::loadInterleaved(*this, m_border)) return false;
  if (m_mode == 1) smoothWrapBorders();
  return true;
}

void CBlockProcPSOvp::smoothWrapBorders() {
  for (int k = 0; k < (m_planar ? 3 : 1); ++k) kvSmoothWrapBorders(m_tile[k], m_border);
}

cv::Mat* CBlockProcPSOvp::getABlock() {
  // Cleared first, so that after a finished walk or a failed read a write-back throws instead of
  // storing an old tile.
  m_pending = false;
  if (!kvps::walkNext(*this) || !loadBlock()) return nullptr;
  m_pending = true;
  return &m_tile[0];
}

int CBlockProcPSOvp::nextBlock() {
  m_pending = false;
  return kvps::walkNext(*this);
}

void CBlockProcPSOvp::doneABlock() {
  kvps::doneInterleaved(*this, m_border, 101, [this](int n) {
    // One buffer serves both fades: the column blend has finished with its weights before the row
    // flush asks for new ones.
    kvps::rampWeights(n, m_weights.get());
    return m_weights.get();
  });
}
