#pragma once
// Single-plane tile processor: cuts an 8-bit or 16-bit plane into overlapping
// tiles, hands each one out as a float block with a border of context pixels,
// and writes the processed tiles back into an output plane of the same size,
// cross-fading the seams between neighbours.
//
//   CBlockProcP1 bp;
//   bp.init(in, out, 2048, 2048, true, 819, 0, 0);
//   pm.set(1.0f, bp.m_tilesX * bp.m_tilesY);
//   while (cv::Mat* blk = bp.getABlock()) {
//     filter(*blk);            // tile pixels: rows/cols e .. e + tile - 1
//     bp.doneABlock();
//     if (!pm.progress()) break;
//   }
//
// Block values are samples × 1/255 (8-bit) or × 1/32767 (16-bit). Failures
// are thrown as constant texts.

#include <memory>

#include <opencv2/core.hpp>

class CBlockProcP1 {
 public:
  // Result of the layout rule for one direction.
  struct Layout {
    int tile;
    int step;
    int count;
  };

  int m_border = 0;    // e: context pixels added on each side of a tile
  int m_seamMode = 0;  // 0 plain, 1 tapered tile borders, 3 dithered seams
  cv::Mat m_in;        // shares the input plane's pixels
  cv::Mat m_out;       // shares the output plane's pixels; may be empty
  int m_width = 0;
  int m_height = 0;
  cv::Mat m_block;  // CV_32FC1, (m_tileH + 2e) × (m_tileW + 2e)
  cv::Mat m_band;   // m_tileH × m_width, input type: one row of tiles
  int m_tileW = 0, m_tileH = 0;
  int m_stepX = 0, m_stepY = 0;
  int m_tilesX = 0, m_tilesY = 0;
  int m_curX = 0, m_curY = 0;
  int m_doneX = 0;    // right end of what the band holds for this row of tiles
  int m_bandEnd = 0;  // bottom end of the previous row of tiles
  std::unique_ptr<float[]> m_weights;  // blend weights, owned

  CBlockProcP1() = default;
  // A copy owns its own block, band and weight buffer (nothing is shared but
  // the headers of the caller's planes); a copy of a fresh processor is fresh.
  CBlockProcP1(const CBlockProcP1& other);
  CBlockProcP1& operator=(const CBlockProcP1& other);
  CBlockProcP1(CBlockProcP1&&) = default;
  CBlockProcP1& operator=(CBlockProcP1&&) = default;
  ~CBlockProcP1() = default;  // weights, band, block, out, in

  int init(const cv::Mat& in, cv::Mat& out, int blockW, int blockH, bool alignedLayout, int overlap,
           int border, int seamMode);
  cv::Mat* getABlock();
  // The walk of getABlock without the load: moves to the next tile (the
  // first one at the start) and returns false after the last. getABlock is
  // nextTile followed by convertBlkDupBorder.
  bool nextTile();
  void doneABlock();
  int convertBlkDupBorder();
  int imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom);
  void taperBorder();

  // Layout of one direction of length L for a block of blockSize with the
  // given border and overlap (both rules; see init).
  static Layout alignedRule(int L, int blockSize, int border, int overlap);
  static Layout exactRule(int L, int blockSize, int border, int overlap);

 private:
  int m_weightsLen = 0;

  void invalidateLayout();
  void fillRamp(int n);
  template <typename T>
  void loadScaled(int x0, int y0, int lx, int ly, int rw, int rh, float scale);
  template <typename T>
  void storeRows(int ovlpX, int wX, int hY, float scale);
  template <typename T>
  void blendHorizontal(int ovlpY, int hY);
};
