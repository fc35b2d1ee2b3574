#pragma once
// Planar tile processor: cuts one grey or three colour planes (CV_8UC1 or
// CV_16UC1) into overlapping tiles with a context margin of b pixels, laid
// out and walked as CBlockProcPSOvp does, and writes each processed core
// back either into a screen image (four bytes per pixel: blue, green, red,
// alpha) or, without one, into the input planes themselves. In the second
// case later tiles read the input rows from a ring of saved rows, so they see
// the values as they were before any row of tiles was written back.
//
//   CBlockProcPlanar bp;
//   cv::Mat planes[3] = {r, g, b};
//   kvBlockSetupPS(&bp, planes, screen, 3, 3, 256, 256, true, 24, 8, 0, 33);
//   while (cv::Mat* t = getABlock(&bp)) {    // t[0 .. planes − 1]
//     filter(t);
//     planardoneABlock(&bp);
//   }
//
// Screen types: 16 grey 8-bit, 17 colour 8-bit, 32 grey 16-bit, 33 colour
// 16-bit. A write-back left of what the band holds throws the int 101, other
// misuse and unsupported types the int 0; an empty read window throws 102.

#include <memory>

#include <opencv2/core.hpp>

class CBlockProcPlanar {
 public:
  float m_blendShape = -0.05f;  // not read by this class
  cv::Mat m_savedRows[3];       // in place: per plane, m_savedRowCount rows × W saved input rows
  int m_savedRange[2] = {0, 0};  // input row held in ring row 0: previous band, current band
  int m_savedRowCount = 0;       // min(H, th + 2b)
  int m_psType = 0;
  int m_border = 0;  // b
  int m_mode = 0;    // 1: wrap-around smoothing of the margin after each read
  int m_nInPlanes = 0;
  int m_nOutPlanes = 0;
  cv::Mat m_out;       // screen image, CV_8UC4 H × W; no data selects in-place mode
  cv::Mat m_in[3];     // the input planes (shared)
  int m_width = 0;
  int m_height = 0;
  cv::Mat m_tile[3];       // CV_32FC1 (th + 2b) × (tw + 2b); core at (b, b)
  cv::Mat m_planeStrip[3];  // in place: th × W band per plane, the planes' type
  cv::Mat m_strip;          // screen: th × W band, kvPSTypeToCvType(m_psType)
  int m_tileW = 0, m_tileH = 0;
  int m_stepX = 0, m_stepY = 0;
  int m_nTilesX = 0, m_nTilesY = 0;
  int m_x = 0, m_y = 0;
  int m_doneX = 0;
  int m_doneY = 0;
  std::unique_ptr<float[]> m_weights;  // max(th + 2b, tw + 2b) floats
  int m_weightsLen = 0;
  bool m_started = false;     // the walk has handed out its first tile
  bool m_pending = false;     // a tile has been handed out and not written back
  bool m_ringLoaded = false;  // the ring holds the rows of the current band

  CBlockProcPlanar() = default;
  ~CBlockProcPlanar();
  CBlockProcPlanar(const CBlockProcPlanar&) = delete;
  CBlockProcPlanar& operator=(const CBlockProcPlanar&) = delete;
};

// Stores both plane counts, then throws the text
// "numOfInPlanes != numOfOutPlanes" when they differ. Otherwise sets the
// record up and returns 1; returns 0 and leaves it idle (no images held) for
// plane counts other than 1 or 3, missing, empty or mismatched planes, a
// negative margin, blocks not above 2b or beyond 2^24, an overlap outside
// 0 .. core − 1, a screen image that is not CV_8UC4 of the planes' size, or
// a screen type whose plane count or depth the planes do not have.
int kvBlockSetupPS(CBlockProcPlanar* p, const cv::Mat* in, const cv::Mat& out, int numOfInPlanes,
                   int numOfOutPlanes, int blockW, int blockH, bool align16, int overlapPx, int border,
                   int mode, int psType);

// Next tile read into m_tile, or null when the walk is finished or the
// screen type or plane type is not handled.
cv::Mat* getABlock(CBlockProcPlanar* p);
// Moves without reading: 1 at a tile, 0 when finished.
int nextBlock(CBlockProcPlanar* p);
// Reads the current tile; 1, or 0 for a type it does not handle.
int loadBlock(CBlockProcPlanar* p);

// Write-back of the current tile: into the screen image when there is one,
// else into the input planes.
void planardoneABlock(CBlockProcPlanar* p);
void planardoneABlockQtImage(CBlockProcPlanar* p);
void planardoneABlockInPlace(CBlockProcPlanar* p);
