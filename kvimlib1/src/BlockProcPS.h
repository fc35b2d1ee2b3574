#pragma once
// Host-layout tile processor: cuts an interleaved three-channel image of 8 or
// 16 bits per channel (CV_8UC3 or CV_16UC3) into overlapping tiles, hands
// each out as float data in 0..1 (value / 256 or value / 32768), and writes
// the processed tiles into an output of the same size and type, cross-fading
// each tile with its left neighbour and each row of tiles with the one above.
//
//   CBlockProcPS bp(false);
//   bp.init(in, out, true, 240, 240, 0.1f);
//   while (cv::Mat* t = bp.getABlock()) {   // planar: t[0], t[1], t[2]
//     filter(*t);
//     bp.doneABlock();
//   }
//
// Misuse of the walk (a write-back that no longer touches what is written, a
// write-back without a tile handed out, an unsupported input type) throws
// the int 0.

#include <opencv2/core.hpp>

class CBlockProcPS {
 public:
  float m_blendShape = -0.05f;  // < 0: Blackman S-curve with this alpha; >= 0: straight line
  cv::Mat m_in;                 // shares the input's pixels; read only
  cv::Mat m_out;                // shares the output's pixels
  int m_width = 0;
  int m_height = 0;
  bool m_planar;
  cv::Mat m_tile[3];  // planar: three CV_32FC1; else m_tile[0] CV_32FC3; th × tw
  cv::Mat m_strip;    // th × W, input type: the current row of tiles
  int m_tileW = 0, m_tileH = 0;
  int m_stepX = 0, m_stepY = 0;
  int m_nTilesX = 0, m_nTilesY = 0;  // from the layout; informational
  int m_x = 0, m_y = 0;              // origin of the current tile
  int m_doneX = 0;                   // end column of what the strip holds for this band
  int m_doneY = 0;                   // end row of the previous band (already in the output)
  bool m_started = false;            // the walk has handed out its first tile
  bool m_pending = false;            // a tile has been handed out and not written back

  explicit CBlockProcPS(bool planar);
  ~CBlockProcPS();
  CBlockProcPS(const CBlockProcPS&) = delete;
  CBlockProcPS& operator=(const CBlockProcPS&) = delete;

  // Shares in and out and lays the tiles out; 1, or 0 (the processor left
  // idle, holding nothing) for blocks outside 1 .. 2^24, an overlap outside
  // [0, 1), an empty input or an output of another size or type.
  int init(const cv::Mat& in, const cv::Mat& out, bool align16, int blockW, int blockH, float overlap);
  // Next tile read into m_tile, or null when the walk is finished or the
  // input is neither CV_8UC3 nor CV_16UC3.
  cv::Mat* getABlock();
  // The same move without reading: 1 at a tile, 0 when finished.
  int nextBlock();
  // Writes the current tile back (see the class comment for what throws).
  void doneABlock();

  // Cuts one axis of `length` into tiles of a block with the fractional
  // overlap; returns the tile count.
  static int layoutAxis(bool align16, int length, int block, float overlap, int& tileLen, int& step);
  // Replicates the edge of the inner region of a CV_32FC1 or CV_32FC3 Mat
  // into the given margins; 1, or 0 for other types or margins that leave
  // no inner pixel (nothing done).
  static int imageExtendBorder(cv::Mat& m, int left, int top, int right, int bottom);

 private:
  bool loadBlock();
  void reset();
};
