/*
 * Re-encodes an 8-bit grey image through JPEG-style quantisation on several shifted block grids
 * and sums the results, leaving the caller to divide by the returned count. Each run of Proc first
 * rebuilds the member quantiser tables for its quality, then codes a zero-padded copy once per
 * grid offset and adds the unpadded centre to the output. The block coder reads those tables and
 * never changes them, so its rows of blocks can run in parallel.
 */
#include "kvdeblurcv/CBlockfix.h"

#include <algorithm>
#include <cstring>

#include "platform/ipp_jpeg.h"

const Ipp8u CBlockfix::kLuminance[64] = {16,  11,  12,  14,  12, 10, 16, 14,  13,  14,  18,  17,  16,  19,  24, 40,
                                         26,  24,  22,  22,  24, 49, 35, 37,  29,  40,  58,  51,  61,  60,  57, 51,
                                         56,  55,  64,  72,  92, 78, 64, 68,  87,  69,  55,  56,  80,  109, 81, 87,
                                         95,  98,  103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92,  101, 103, 99};
const Ipp8u CBlockfix::kChrominance[64] = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Gives the tables valid contents, so that reapplyJPEG can be called before any Proc.
CBlockfix::CBlockfix() { prepareTables(50); }

void CBlockfix::prepareTables(int quality) {
  Ipp8u raw[64];
  // Scaling works in place, so it gets a copy and the shared constant table stays as it is.
  std::memcpy(raw, m_chromaTable == 0 ? kLuminance : kChrominance, sizeof(raw));
  jpegScaleQuantTable(raw, quality);
  jpegQuantTablesInit(raw, m_quantFwd, m_quantInv);
}

int CBlockfix::reapplyJPEG(const cv::Mat& in, cv::Mat& out, int offsetX, int offsetY) {
  if (in.type() != CV_8UC1 || out.type() != CV_8UC1) throw "CBlockfix::reapplyJPEG - in or out is not CV_8UC1";
  if (out.rows < in.rows || out.cols < in.cols) throw "CBlockfix::reapplyJPEG - out smaller than in";
  if (offsetX < 0 || offsetY < 0) throw "CBlockfix::reapplyJPEG - negative offset";
  // Blocks at rows oy + 8i <= rows − 9 and columns ox + 8j <= cols − 9.
  const int blockRows = in.rows - 9 - offsetY < 0 ? 0 : (in.rows - 9 - offsetY) / 8 + 1;
  // The test for a negative span is needed because integer division rounds towards zero: 8 columns
  // at offset 0 give -1 / 8 + 1 = 1 block instead of none. With 24 columns and offset 7, (24 - 9 -
  // 7) / 8 + 1 = 2 blocks start at columns 7 and 15.
  const int blockCols = in.cols - 9 - offsetX < 0 ? 0 : (in.cols - 9 - offsetX) / 8 + 1;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < blockRows; ++i) {
    Ipp16s coef[64];
    const int r = offsetY + 8 * i;
    for (int j = 0; j < blockCols; ++j) {
      const int c = offsetX + 8 * j;
      jpegForward8x8(in.ptr<Ipp8u>(r) + c, (int)in.step, coef, m_quantFwd);
      jpegInverse8x8(coef, out.ptr<Ipp8u>(r) + c, (int)out.step, m_quantInv);
    }
  }
  return 1;
}

int CBlockfix::Proc(const cv::Mat& in, cv::Mat& out, int quality) {
  if (in.type() != CV_8UC1 || out.type() != CV_16SC1)
    throw "CBlockfix::Proc - in.type() != CV_8UC1 or out.type() != CV_16SC1";
  if (out.size() != in.size()) throw "CBlockfix::Proc - out.size() != in.size()";
  // A step below 1 would never advance the offsets.
  if (m_gridStep < 1) throw "CBlockfix::Proc - m_gridStep < 1";
  prepareTables(quality);
  // The zero border makes every block whole: each pixel of in lies in a
  // coded block of every grid.
  cv::Mat padded, coded = cv::Mat::zeros(in.rows + 16, in.cols + 16, CV_8UC1);
  cv::copyMakeBorder(in, padded, 8, 8, 8, 8, cv::BORDER_CONSTANT, cv::Scalar(0));
  // A view into coded, not a copy, so it shows the newest re-compression after each reapplyJPEG
  // call.
  const cv::Mat centre = coded(cv::Rect(8, 8, in.cols, in.rows));
  out.setTo(0);
  int n = 0;
  for (int oy = 0; oy < 8; oy += m_gridStep)
    for (int ox = 0; ox < 8; ox += m_gridStep) {
      reapplyJPEG(padded, coded, ox, oy);
      // Widen and add with 16-bit saturation (64·255 fits in any case).
#pragma omp parallel for schedule(static)
      for (int y = 0; y < in.rows; ++y) {
        const Ipp8u* s = centre.ptr<Ipp8u>(y);
        Ipp16s* d = out.ptr<Ipp16s>(y);
        for (int x = 0; x < in.cols; ++x) d[x] = (Ipp16s)std::min(32767, (int)d[x] + (int)s[x]);
      }
      ++n;
    }
  return n;
}
