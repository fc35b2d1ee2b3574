#pragma once
// Pieces shared by the host-layout tile processors (CBlockProcPS,
// CBlockProcPSOvp) and the planar one (CBlockProcPlanar): the tile walk, the
// cross-fade weights, the row loops of the write-back and the transfers
// between 8/16-bit images and float tiles.

#include <algorithm>

#include <opencv2/core.hpp>

#include "src/BlockProcPS.h"

namespace kvps {

// Largest block side the processors accept.
constexpr int kMaxBlockSide = 1 << 24;
// The row loops below run in parallel from this many samples on; smaller
// ones stay on the calling thread, where waking a team would cost more.
constexpr long kParallelMin = 1 << 15;

// v truncated to a multiple of 16, plus 16 (a multiple of 16 also grows).
inline int up16(int v) { return (v / 16) * 16 + 16; }

// Origin v moved back so that a tile of len ends at `end`, never below 0.
inline int alignToEnd(int v, int len, int end) {
  if (v + len > end) v = end - len;
  return v < 0 ? 0 : v;
}

// Moves a processor to its next tile, row by row, the last tile of a row and
// the last row aligned to the image end. The first call after set-up takes
// (0, 0) without moving; `m_started` records that call, so a walk fetched
// twice without a write-back moves on. Returns 1 at a tile, 0 when the walk
// is finished or there is no layout.
template <class P>
int walkNext(P& p) {
  if (p.m_tileW <= 0 || p.m_tileH <= 0) return 0;
  if (!p.m_started) {
    p.m_started = true;
    return 1;
  }
  if (p.m_x + p.m_tileW < p.m_width) {
    p.m_x = alignToEnd(p.m_x + p.m_stepX, p.m_tileW, p.m_width);
    return 1;
  }
  if (p.m_y + p.m_tileH >= p.m_height) return 0;
  p.m_x = 0;
  p.m_doneX = 0;
  p.m_doneY = std::min(p.m_height, p.m_y + p.m_tileH);
  p.m_y = alignToEnd(p.m_y + p.m_stepY, p.m_tileH, p.m_height);
  return 1;
}

// Weights of the new tile across an overlap of n >= 1 pixels, counted from
// the older content: 0.5; 0.33333, 0.66667; 0.25, 0.5, 0.75; from 4 on the
// normalised running sum of a Blackman window (shape < 0, alpha = shape) or
// of ones (shape >= 0, giving j / (n - 1)).
void blendWeights(int n, float shape, float* w);

// Linear ramp: w[j] = (j + 1) / (n + 1) for j < n, and w[n] = 1.
void rampWeights(int n, float* w);

// Cross-fades `channels` samples per pixel of the float tile (from sample
// tileCh of a pixel, core origin (b, b)) with the strip (from sample stripCh
// of its pixel) over columns x .. x + ov - 1 of strip rows 0 .. rows - 1:
// tile = tile·w[j] + strip·(1 − w[j]). Strip depth CV_8U or CV_16U.
void blendColumns(cv::Mat& tile, int tileCh, int channels, int b, const cv::Mat& strip, int stripCh, int x,
                  int rows, int ov, const float* w);

// Band flush: strip rows 0 .. rows - 1 into dst rows y0 .. y0 + rows - 1 of
// the same type. The first ovy rows are cross-faded with what dst holds
// (strip·w[i] + dst·(1 − w[i]), truncated toward zero), the others copied.
void flushRows(const cv::Mat& strip, cv::Mat& dst, int y0, int rows, int ovy, const float* w);

// Converts the w × h region at (sx, sy) of a CV_8UC3 or CV_16UC3 image into
// the float tile(s) at (dx, dy): one CV_32FC3 tile, or channel k into the
// plane tiles[k]. False for any other source type (nothing written).
bool readInterleaved(const cv::Mat& src, int sx, int sy, int w, int h, cv::Mat* tiles, bool planar, int dx,
                     int dy);

// Writes the w × h core at (tx, ty) of the float tile(s) into an interleaved
// strip of the same depth at (x, 0), rounding to nearest and saturating.
bool writeInterleaved(const cv::Mat* tiles, bool planar, int tx, int ty, int w, int h, cv::Mat& strip, int x);

// Converts sample `ch` of the w × h region at (sx, sy) of an 8/16-bit
// unsigned image of one or three channels into the float plane at (dx, dy).
bool readPlane(const cv::Mat& src, int ch, int sx, int sy, int w, int h, cv::Mat& plane, int dx, int dy);

// Writes the w × h core at (tx, ty) of a float plane into sample `ch` of an
// 8/16-bit unsigned image of one or three channels at (x, 0), rounding to
// nearest and saturating.
bool writePlane(const cv::Mat& plane, int tx, int ty, int w, int h, cv::Mat& dst, int x, int ch);

// Scales every sample of a float tile in place.
inline void scaleTile(cv::Mat& tile, double s) { tile.convertTo(tile, -1, s); }

// ---- the interleaved processors (CBlockProcPS has margin b = 0) ------------

inline bool interleavedType(int type) { return type == CV_8UC3 || type == CV_16UC3; }

// Takes the images and the layout, creates the tiles of (th + 2b) × (tw + 2b)
// and the strip of th × W, and puts the walk before its first tile.
template <class P>
void adoptLayout(P& p, const cv::Mat& in, const cv::Mat& out, int b, int tw, int sx, int nx, int th, int sy,
                 int ny) {
  p.m_in = in;
  p.m_out = out;
  p.m_width = in.cols;
  p.m_height = in.rows;
  p.m_tileW = tw;
  p.m_stepX = sx;
  p.m_nTilesX = nx;
  p.m_tileH = th;
  p.m_stepY = sy;
  p.m_nTilesY = ny;
  const int R = th + 2 * b, C = tw + 2 * b;
  if (p.m_planar) {
    for (auto& t : p.m_tile) t.create(R, C, CV_32FC1);
  } else {
    p.m_tile[0].create(R, C, CV_32FC3);
    p.m_tile[1].release();
    p.m_tile[2].release();
  }
  p.m_strip.create(th, p.m_width, in.type());
  p.m_x = p.m_y = p.m_doneX = p.m_doneY = 0;
  p.m_started = p.m_pending = false;
}

// Reads the tile at the current core origin with b pixels of context: the
// window is clipped to the image (empty: throws 102) and everything outside
// repeats the nearest image pixel; values scaled to 1/256 or 1/32768. False
// for input types other than CV_8UC3 and CV_16UC3.
template <class P>
bool loadInterleaved(P& p, int b) {
  const int tw = p.m_tileW, th = p.m_tileH;
  const int x0 = std::max(0, p.m_x - b), padL = std::max(0, b - p.m_x);
  const int y0 = std::max(0, p.m_y - b), padT = std::max(0, b - p.m_y);
  const int wExt = std::min(tw + 2 * b, p.m_width - p.m_x + b);
  const int hExt = std::min(th + 2 * b, p.m_height - p.m_y + b);
  if (wExt - padL <= 0 || hExt - padT <= 0) throw 102;
  if (!interleavedType(p.m_in.type())) return false;
  readInterleaved(p.m_in, x0, y0, wExt - padL, hExt - padT, p.m_tile, p.m_planar, padL, padT);
  const double s = p.m_in.depth() == CV_8U ? 1.0 / 256.0 : 1.0 / 32768.0;
  for (int k = 0; k < (p.m_planar ? 3 : 1); ++k) {
    CBlockProcPS::imageExtendBorder(p.m_tile[k], padL, padT, tw + 2 * b - wExt, th + 2 * b - hExt);
    scaleTile(p.m_tile[k], s);
  }
  return true;
}

// Writes the core of the current tile back: scaled to samples, cross-faded
// over the ov columns the strip already holds, converted into the strip, and
// at the end of a band the strip flushed into the output, its first ovy rows
// cross-faded. weights(n) returns n weights for an overlap of n. Throws
// `negativeOverlap` for ov < 0 and 0 for a write-back without a tile handed
// out, an unsupported type or ovy < 0.
template <class P, class Weights>
void doneInterleaved(P& p, int b, int negativeOverlap, Weights&& weights) {
  const int ov = p.m_doneX - p.m_x;
  if (ov < 0) throw negativeOverlap;
  if (!p.m_pending || !interleavedType(p.m_in.type())) throw 0;
  p.m_pending = false;
  const int wEff = std::min(p.m_tileW, p.m_width - p.m_x);
  const int hEff = std::min(p.m_tileH, p.m_height - p.m_y);
  const double s = p.m_in.depth() == CV_8U ? 256.0 : 32768.0;
  for (int k = 0; k < (p.m_planar ? 3 : 1); ++k) scaleTile(p.m_tile[k], s);

  if (ov > 0) {
    const float* w = weights(ov);
    if (p.m_planar)
      for (int k = 0; k < 3; ++k) blendColumns(p.m_tile[k], 0, 1, b, p.m_strip, k, p.m_x, hEff, ov, w);
    else
      blendColumns(p.m_tile[0], 0, 3, b, p.m_strip, 0, p.m_x, hEff, ov, w);
  }
  writeInterleaved(p.m_tile, p.m_planar, b, b, wEff, hEff, p.m_strip, p.m_x);

  if (p.m_x + p.m_tileW >= p.m_width) {
    const int ovy = p.m_doneY - p.m_y;
    if (ovy < 0) throw 0;
    flushRows(p.m_strip, p.m_out, p.m_y, hEff, ovy, ovy > 0 ? weights(ovy) : nullptr);
  }
  p.m_doneX = std::min(p.m_width, p.m_x + wEff);
}

}  // namespace kvps
