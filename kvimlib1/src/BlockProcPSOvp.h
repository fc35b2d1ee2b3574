#pragma once
// Host-layout tile processor with a context margin: as CBlockProcPS, but each
// tile carries b pixels of the surrounding image (or its replicated edge) on
// every side, only the core is written back, the overlap is given in pixels
// and the cross-fade is a plain linear ramp. Mode 1 blends each tile's margin
// towards a blurred wrap-around of the opposite edge, for filters that treat
// the tile as periodic.
//
//   CBlockProcPSOvp bp(true);
//   bp.init(in, out, 256, 256, true, 24, 8, 0);   // core 240, overlap 24
//   while (cv::Mat* t = bp.getABlock()) {         // (th + 2b) × (tw + 2b)
//     filter(t[0], t[1], t[2]);
//     bp.doneABlock();
//   }
//
// A write-back left of what the strip holds throws the int 101, other misuse
// and an unsupported input type the int 0; an empty read window throws 102.

#include <memory>

#include <opencv2/core.hpp>

class CBlockProcPSOvp {
 public:
  float m_blendShape = -0.05f;  // not used by this variant
  int m_border = 0;             // b
  int m_mode = 0;               // 1: wrap-around smoothing of the margin after each read
  cv::Mat m_in;
  cv::Mat m_out;
  int m_width = 0;
  int m_height = 0;
  bool m_planar;
  cv::Mat m_tile[3];  // (th + 2b) × (tw + 2b); core at (b, b)
  cv::Mat m_strip;    // th × W, input type
  int m_tileW = 0, m_tileH = 0;  // core size
  int m_stepX = 0, m_stepY = 0;
  int m_nTilesX = 0, m_nTilesY = 0;
  int m_x = 0, m_y = 0;  // origin of the current core
  int m_doneX = 0;
  int m_doneY = 0;
  std::unique_ptr<float[]> m_weights;  // max(th + 2b, tw + 2b) floats
  int m_weightsLen = 0;
  bool m_started = false;
  bool m_pending = false;

  explicit CBlockProcPSOvp(bool planar);
  ~CBlockProcPSOvp();
  CBlockProcPSOvp(const CBlockProcPSOvp&) = delete;
  CBlockProcPSOvp& operator=(const CBlockProcPSOvp&) = delete;

  // 1, or 0 (the processor left idle, holding nothing) for a negative
  // margin, blocks not above 2b or beyond 2^24, an overlap outside 0 .. core
  // − 1, an empty input or an output of another size or type.
  int init(const cv::Mat& in, const cv::Mat& out, int blockW, int blockH, bool align16, int overlapPx,
           int border, int mode);
  cv::Mat* getABlock();
  int nextBlock();
  void doneABlock();
  // The mode-1 step on every tile Mat.
  void smoothWrapBorders();

 private:
  bool loadBlock();
  void reset();
};

// Blends the outer b rows and columns of a CV_32FC1 or CV_32FC3 tile towards
// a Gaussian blur of the strip where the opposite edges meet (the tile
// wrapped around): kernel k = 2·(b / 2) + 3, sigma 0.2·k; the outermost
// b / 4 + 2 rows take the blur alone, the rest move linearly back towards
// the values as read. Nothing happens for b <= 0 or a tile smaller than
// b + k / 2 in either direction.
void kvSmoothWrapBorders(cv::Mat& tile, int b);
// Share of the value as read that margin row (column) i keeps, i < b.
float kvWrapBorderKeep(int b, int i);
