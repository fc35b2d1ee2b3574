/*
 * Runs the tile walk over one or three single-channel planes and writes the result either into a
 * four-channel screen image or back into the input planes. Whether the output has data decides
 * between the two, at setup, at each load and at each write-back. The record p carries position,
 * strips and weights from nextBlock through loadBlock to planardoneABlock. Writing in place would
 * spoil the context of the next row of tiles, so there a ring of saved rows supplies the reads.
 */
#include "src/BlockProcWriteInputPlanar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "src/BlockProcPS.h"
#include "src/BlockProcPSCommon.h"
#include "src/BlockProcPSOvp.h"
#include "src/pmdllcvutils.h"

namespace {
// Screen types: planes read and the planes' depth.
int screenPlanes(int psType) { return psType == 16 || psType == 32 ? 1 : psType == 17 || psType == 33 ? 3 : 0; }
int screenDepth(int psType) { return psType == 16 || psType == 17 ? CV_8U : CV_16U; }

bool inPlaceType(int type) { return type == CV_8UC1 || type == CV_16UC1; }

inline int to8(uchar v) { return v; }
// A tile value of 1.0 is stored as 32768 in 16 bits, so the shift by 7 turns it into 256, which
// the limit brings to 255; 16384 becomes 128.
inline int to8(ushort v) { return std::min(v >> 7, 255); }
inline uchar fade(int c, uchar old, float w, float wo) { return (uchar)(int)((float)c * w + (float)old * wo); }

// Band rows into screen rows y0 .. y0 + rows − 1 as (blue, green, red, 255):
// grey bands write their value into all three colours, colour bands channel
// 0 into red and 2 into blue. The first ovy rows are cross-faded with the
// screen's bytes (grey: with its blue byte) and truncated.
template <typename T>
void screenFlush(const cv::Mat& strip, cv::Mat& screen, int y0, int rows, int ovy, const float* w) {
  const int W = strip.cols;
  const bool grey = strip.channels() == 1;
#pragma omp parallel for schedule(static) if ((long)rows * W >= kvps::kParallelMin)
  for (int i = 0; i < rows; ++i) {
    const T* s = strip.ptr<T>(i);
    uchar* d = screen.ptr<uchar>(y0 + i);
    const bool blend = i < ovy;
    const float wi = blend ? w[i] : 1.0f, wo = 1.0f - wi;
    for (int x = 0; x < W; ++x, d += 4) {
      if (grey) {
        int g = to8(s[x]);
        if (blend) g = fade(g, d[0], wi, wo);
        d[0] = d[1] = d[2] = (uchar)g;
      } else {
        const int c0 = to8(s[3 * x]), c1 = to8(s[3 * x + 1]), c2 = to8(s[3 * x + 2]);
        if (blend) {
          d[0] = fade(c2, d[0], wi, wo);
          d[1] = fade(c1, d[1], wi, wo);
          d[2] = fade(c0, d[2], wi, wo);
        } else {
          d[0] = (uchar)c2;
          d[1] = (uchar)c1;
          d[2] = (uchar)c0;
        }
      }
      d[3] = 255;
    }
  }
}

// Releases the images and buffers and zeroes the layout. The zero tile size makes walkNext and
// loadBlock return 0, so the record stays idle until it is set up again.
void resetRecord(CBlockProcPlanar* p) {
  for (auto& m : p->m_savedRows) m.release();
  for (auto& m : p->m_in) m.release();
  for (auto& m : p->m_tile) m.release();
  for (auto& m : p->m_planeStrip) m.release();
  p->m_out.release();
  p->m_strip.release();
  p->m_weights.reset();
  p->m_weightsLen = 0;
  p->m_savedRowCount = p->m_psType = p->m_border = p->m_mode = 0;
  p->m_width = p->m_height = 0;
  p->m_tileW = p->m_tileH = p->m_stepX = p->m_stepY = p->m_nTilesX = p->m_nTilesY = 0;
  p->m_x = p->m_y = p->m_doneX = p->m_doneY = 0;
  p->m_started = p->m_pending = p->m_ringLoaded = false;
}

// Tells whether a request can be laid out, before the record takes any image. With a block of 256
// and a border of 8 the core is 240, so overlaps of 0 to 239 pass.
bool validSetup(const cv::Mat* in, const cv::Mat& out, int n, int blockW, int blockH, int overlapPx, int border,
                int psType) {
  if ((n != 1 && n != 3) || !in) return false;
  for (int k = 0; k < n; ++k)
    if (in[k].empty() || in[k].dims != 2 || in[k].size() != in[0].size() || in[k].type() != in[0].type())
      return false;
  const int64_t iw = (int64_t)blockW - 2 * (int64_t)border, ih = (int64_t)blockH - 2 * (int64_t)border;
  if (border < 0 || blockW > kvps::kMaxBlockSide || blockH > kvps::kMaxBlockSide || iw < 1 || ih < 1 ||
      overlapPx < 0 || overlapPx >= iw || overlapPx >= ih)
    return false;
  if (!out.data) return true;
  if (out.type() != CV_8UC4 || out.size() != in[0].size()) return false;
  // Known screen types need their plane count and depth; others are refused
  // by the read and the write-back.
  const int planes = screenPlanes(psType);
  return planes == 0 || (planes == n && in[0].type() == CV_MAKETYPE(screenDepth(psType), 1));
}

// Keeps the ring on the input rows from `top` on, as they were before any
// band flush: rows the ring already holds move up, the rest come from the
// input, which the flushes have not reached yet.
void refreshRing(CBlockProcPlanar* p, int top) {
  const int count = p->m_savedRowCount, H = p->m_height, n = p->m_nInPlanes;
  int keep = 0;
  if (p->m_ringLoaded) {
    // savedRange[1] is the input row held in ring row 0. Tiles of one row share it, and a second
    // row whose top is still clamped to 0 does too; reloading then would fetch rows already
    // overwritten by the flush.
    const int shift = top - p->m_savedRange[1];
    if (shift == 0) return;
    // With 256 ring rows and tops 0 and then 208, the shift is 208 and 48 rows are kept; the other
    // 208 are read from input row 256 on.
    keep = shift > 0 ? std::max(0, count - shift) : 0;
    for (int k = 0; k < n; ++k) {
      cv::Mat& ring = p->m_savedRows[k];
      const size_t bytes = (size_t)ring.cols * ring.elemSize();
      // Moving up in rising order reads each row before it is overwritten.
      for (int j = 0; j < keep; ++j) std::memcpy(ring.ptr(j), ring.ptr(j + shift), bytes);
    }
    p->m_savedRange[0] = p->m_savedRange[1];
  } else {
    p->m_savedRange[0] = top;
  }
  for (int k = 0; k < n; ++k) {
    cv::Mat& ring = p->m_savedRows[k];
    const size_t bytes = (size_t)ring.cols * ring.elemSize();
    // Near the image end fewer than count rows remain. Ring rows past it keep old content, which a
    // load does not read because its window is clipped to the image.
    for (int j = keep; j < count && top + j < H; ++j) std::memcpy(ring.ptr(j), p->m_in[k].ptr(top + j), bytes);
  }
  p->m_savedRange[1] = top;
  p->m_ringLoaded = true;
}

// Checks shared by both write-backs; returns the core size.
void beginWriteBack(CBlockProcPlanar* p, int& ov, int& wEff, int& hEff) {
  // Strip columns from m_x to m_doneX already hold the left neighbour: m_doneX 240 and m_x 216
  // give an overlap of 24. A negative value means a gap, as when a tile was passed over without a
  // write-back.
  ov = p->m_doneX - p->m_x;
  if (ov < 0) throw 101;
  if (!p->m_pending) throw 0;
  wEff = std::min(p->m_tileW, p->m_width - p->m_x);
  hEff = std::min(p->m_tileH, p->m_height - p->m_y);
}
}  // namespace

CBlockProcPlanar::~CBlockProcPlanar() {
  m_weights.reset();
  for (auto& m : m_savedRows) m.release();
  m_out.release();
  for (auto& m : m_in) m.release();
  for (auto& m : m_tile) m.release();
  for (auto& m : m_planeStrip) m.release();
  m_strip.release();
}

// Settles the layout before filling the record, so a refused request resets it instead of leaving
// it half set. The images are shared, not copied, and in-place results therefore appear in the
// caller's planes.
int kvBlockSetupPS(CBlockProcPlanar* p, const cv::Mat* in, const cv::Mat& out, int numOfInPlanes,
                   int numOfOutPlanes, int blockW, int blockH, bool align16, int overlapPx, int border,
                   int mode, int psType) {
  if (!p) return 0;
  p->m_nInPlanes = numOfInPlanes;
  p->m_nOutPlanes = numOfOutPlanes;
  if (numOfInPlanes != numOfOutPlanes) throw "numOfInPlanes != numOfOutPlanes";
  if (!validSetup(in, out, numOfInPlanes, blockW, blockH, overlapPx, border, psType)) {
    resetRecord(p);
    return 0;
  }
  const int b = border, W = in[0].cols, H = in[0].rows;
  const int iw = blockW - 2 * b, ih = blockH - 2 * b;
  int tw, sx, th, sy;
  const int nx = CBlockProcPS::layoutAxis(align16, W, iw, (float)overlapPx / (float)iw, tw, sx);
  const int ny = CBlockProcPS::layoutAxis(align16, H, ih, (float)overlapPx / (float)ih, th, sy);
  const int R = th + 2 * b, C = tw + 2 * b;
  const int h = ((b / 2) * 2 + 3) / 2 + b;  // rows and columns the mode-1 step takes from each edge
  if (sx < 1 || sy < 1 || (mode == 1 && (R < h || C < h))) {
    resetRecord(p);
    return 0;
  }

  const bool screen = out.data != nullptr;
  p->m_psType = psType;
  for (int k = 0; k < 3; ++k) {
    if (k < numOfInPlanes)
      p->m_in[k] = in[k];
    else
      p->m_in[k].release();
  }
  p->m_out = out;
  p->m_border = b;
  p->m_mode = mode;
  p->m_width = W;
  p->m_height = H;
  p->m_tileW = tw;
  p->m_stepX = sx;
  p->m_nTilesX = nx;
  p->m_tileH = th;
  p->m_stepY = sy;
  p->m_nTilesY = ny;
  // The tallest read window is the tile with both margins, clipped to the image, so this many rows
  // are enough.
  p->m_savedRowCount = std::min(H, R);
  for (int k = 0; k < 3; ++k) {
    if (k < numOfInPlanes) {
      p->m_tile[k].create(R, C, CV_32FC1);
    } else {
      p->m_tile[k].release();
    }
    // In-place work needs a strip and a ring for each plane; the screen path interleaves its
    // planes into one strip and reads the input directly.
    if (!screen && k < numOfInPlanes) {
      p->m_planeStrip[k].create(th, W, in[0].type());
      p->m_savedRows[k].create(p->m_savedRowCount, W, in[0].type());
    } else {
      p->m_planeStrip[k].release();
      p->m_savedRows[k].release();
    }
  }
  if (screen)
    p->m_strip.create(th, W, kvPSTypeToCvType(psType));
  else
    p->m_strip.release();
  p->m_x = p->m_y = p->m_doneX = p->m_doneY = 0;
  p->m_started = p->m_pending = p->m_ringLoaded = false;
  p->m_weightsLen = std::max(R, C);
  p->m_weights.reset(new float[p->m_weightsLen]);
  return 1;
}

int nextBlock(CBlockProcPlanar* p) {
  if (!p) return 0;
  p->m_pending = false;
  return kvps::walkNext(*p);
}

cv::Mat* getABlock(CBlockProcPlanar* p) {
  if (!nextBlock(p) || !loadBlock(p)) return nullptr;
  p->m_pending = true;
  return &p->m_tile[0];
}

int loadBlock(CBlockProcPlanar* p) {
  if (!p || p->m_tileW <= 0) return 0;
  const int b = p->m_border, tw = p->m_tileW, th = p->m_tileH;
  const int x0 = p->m_x - b, y0 = p->m_y - b;
  // Margin pixels that fall outside the image on the left and top. At m_x = 0 with b = 8 and a
  // core of 240, lx is 8 and cw is 256 - 8 = 248 if the image is wide enough.
  const int lx = std::max(0, -x0), ty = std::max(0, -y0);
  const int cw = std::min(tw + 2 * b, p->m_width - p->m_x + b) - lx;
  const int ch = std::min(th + 2 * b, p->m_height - p->m_y + b) - ty;
  if (cw < 1 || ch < 1) throw 102;
  const int sx = std::max(0, x0), sy = std::max(0, y0);

  double scale;
  if (p->m_out.data) {
    const int planes = screenPlanes(p->m_psType);
    if (planes == 0 || planes > p->m_nInPlanes || p->m_in[0].type() != CV_MAKETYPE(screenDepth(p->m_psType), 1))
      return 0;
    for (int k = 0; k < planes; ++k) kvps::readPlane(p->m_in[k], 0, sx, sy, cw, ch, p->m_tile[k], lx, ty);
    scale = screenDepth(p->m_psType) == CV_8U ? 1.0 / 256.0 : 1.0 / 32768.0;
  } else {
    if (p->m_in[0].empty() || !inPlaceType(p->m_in[0].type())) return 0;
    // Must come before the reads: it leaves input row sy in ring row 0, which is why readPlane
    // starts at row 0 here.
    refreshRing(p, sy);
    for (int k = 0; k < p->m_nInPlanes; ++k)
      kvps::readPlane(p->m_savedRows[k], 0, sx, 0, cw, ch, p->m_tile[k], lx, ty);
    scale = p->m_in[0].depth() == CV_8U ? 1.0 / 256.0 : 1.0 / 32768.0;
  }
  for (int k = 0; k < p->m_nInPlanes; ++k) {
    cv::Mat& t = p->m_tile[k];
    // Edge filling comes first, because the wrap-around blur reads the margins and would otherwise
    // pick up values left from the previous tile.
    CBlockProcPS::imageExtendBorder(t, lx, ty, t.cols - (lx + cw), t.rows - (ty + ch));
    kvps::scaleTile(t, scale);
    if (p->m_mode == 1) kvSmoothWrapBorders(t, b);
  }
  return 1;
}

void planardoneABlock(CBlockProcPlanar* p) {
  if (!p) return;
  if (p->m_out.data)
    planardoneABlockQtImage(p);
  else
    planardoneABlockInPlace(p);
}

void planardoneABlockQtImage(CBlockProcPlanar* p) {
  if (!p) return;
  int ov, wEff, hEff;
  beginWriteBack(p, ov, wEff, hEff);
  const int planes = screenPlanes(p->m_psType);
  if (!p->m_out.data || planes == 0 || planes > p->m_nInPlanes) throw 0;
  p->m_pending = false;
  const bool eight = screenDepth(p->m_psType) == CV_8U;
  for (int k = 0; k < p->m_nInPlanes; ++k) kvps::scaleTile(p->m_tile[k], eight ? 256.0 : 32768.0);

  const int b = p->m_border, x = p->m_x;
  float* w = p->m_weights.get();
  if (ov > 0) {
    kvps::rampWeights(ov, w);
    // Blending has to precede writePlane, which overwrites the same strip columns and would
    // destroy the left neighbour's values.
    for (int k = 0; k < planes; ++k) kvps::blendColumns(p->m_tile[k], 0, 1, b, p->m_strip, k, x, hEff, ov, w);
  }
  for (int k = 0; k < planes; ++k) kvps::writePlane(p->m_tile[k], b, b, wEff, hEff, p->m_strip, x, k);

  // The last tile of a row completes the strip. With m_doneY 240 and m_y 216, its first 24 rows
  // fade into what the row above wrote to the screen, and the rest replace the screen's content.
  if (x + p->m_tileW >= p->m_width) {
    const int ovy = p->m_doneY - p->m_y;
    if (ovy < 0) throw 0;
    if (ovy > 0) kvps::rampWeights(ovy, w);
    if (eight)
      screenFlush<uchar>(p->m_strip, p->m_out, p->m_y, hEff, ovy, w);
    else
      screenFlush<ushort>(p->m_strip, p->m_out, p->m_y, hEff, ovy, w);
  }
  // Records how far the strip is filled; the next tile's overlap is measured from it, and walkNext
  // sets it back to 0 for a new row.
  p->m_doneX = std::min(p->m_width, x + wEff);
}

void planardoneABlockInPlace(CBlockProcPlanar* p) {
  if (!p) return;
  int ov, wEff, hEff;
  beginWriteBack(p, ov, wEff, hEff);
  const int n = p->m_nInPlanes;
  if (p->m_in[0].empty() || !inPlaceType(p->m_in[0].type()) || p->m_planeStrip[0].empty()) throw 0;
  p->m_pending = false;
  const bool eight = p->m_in[0].depth() == CV_8U;
  for (int k = 0; k < n; ++k) kvps::scaleTile(p->m_tile[k], eight ? 256.0 : 32768.0);

  const int b = p->m_border, x = p->m_x;
  float* w = p->m_weights.get();
  if (ov > 0) {
    kvps::rampWeights(ov, w);
    for (int k = 0; k < n; ++k) kvps::blendColumns(p->m_tile[k], 0, 1, b, p->m_planeStrip[k], 0, x, hEff, ov, w);
  }
  for (int k = 0; k < n; ++k) kvps::writePlane(p->m_tile[k], b, b, wEff, hEff, p->m_planeStrip[k], x, 0);

  if (x + p->m_tileW >= p->m_width) {
    const int ovy = p->m_doneY - p->m_y;
    if (ovy < 0) throw 0;
    if (ovy > 0) kvps::rampWeights(ovy, w);
    // m_in shares the caller's pixels, so this replaces input rows. The next row of tiles still
    // gets its original context, since the ring took those rows in before this flush.
    for (int k = 0; k < n; ++k) kvps::flushRows(p->m_planeStrip[k], p->m_in[k], p->m_y, hEff, ovy, w);
  }
  p->m_doneX = std::min(p->m_width, x + wEff);
}
