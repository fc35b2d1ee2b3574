/*
 * Converts three 16-bit colour planes to one luma and two colour-difference planes and back, with
 * a lookup table per colour channel on either side. Both directions compute their common area the
 * same way, so a round trip with equal sizes returns to the same pixels. The inverse reads that
 * area alone and ignores the margins filled by the forward pass.
 */
#include "src/portutil.h"

#include <algorithm>

#include "kvutils/kvbaseBorder.h"

namespace {

const int kTableMax = 32767;

// Area of a conversion and its place on the padded side.
struct Area {
  int w, h, offX, offY;
};

// With 103 padded and 100 other columns, w is 100, offX is 1 and 2 columns remain on the right.
Area areaOf(const cv::Mat& padded, const cv::Mat& other) {
  Area a;
  a.w = std::min(padded.cols, other.cols);
  a.h = std::min(padded.rows, other.rows);
  a.offX = (padded.cols - a.w) / 2;
  a.offY = (padded.rows - a.h) / 2;
  return a;
}

inline int tableIndex(short v) { return v < 0 ? 0 : v; }
// The limits are tested before the cast because converting an out-of-range float to int is
// undefined. The short overload needs no upper test, as a short cannot exceed 32767.
inline int tableIndex(float v) { return v <= 0.0f ? 0 : (v >= (float)kTableMax ? kTableMax : (int)v); }

}  // namespace

int rgbToYUVN(const std::vector<cv::Mat>& rgb, std::vector<cv::Mat>& yuv, NoiseNormalizer* const nn[3]) {
  const Area a = areaOf(yuv[0], rgb[0]);
  const short* FR = nn[0]->fwdTable;
  const short* FG = nn[1]->fwdTable;
  const short* FB = nn[2]->fwdTable;
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < a.h; ++y) {
    const short* R = rgb[0].ptr<short>(y);
    const short* G = rgb[1].ptr<short>(y);
    const short* B = rgb[2].ptr<short>(y);
    short* Y = yuv[0].ptr<short>(a.offY + y) + a.offX;
    short* U = yuv[1].ptr<short>(a.offY + y) + a.offX;
    short* V = yuv[2].ptr<short>(a.offY + y) + a.offX;
    for (int x = 0; x < a.w; ++x) {
      const float r = FR[tableIndex(R[x])];
      const float g = FG[tableIndex(G[x])];
      const float b = FB[tableIndex(B[x])];
      const float l = 0.299f * r + 0.587f * g + 0.114f * b;
      Y[x] = (short)(int)l;
      U[x] = (short)(int)(0.492f * (b - l));
      // Table outputs of 1000, 0, 0 give Y 299, U -147 and V 614; yuvnToRGB then looks up 998, 0,
      // 0.
      V[x] = (short)(int)(0.877f * (r - l));
    }
  }
  // Runs after the parallel loop, since margins copy finished edge samples.
  for (int k = 0; k < 3; ++k)
    replicateBorder16s(yuv[k], a.offX, a.offY, yuv[k].cols - a.w - a.offX, yuv[k].rows - a.h - a.offY);
  return 1;
}

int yuvnToRGB(const std::vector<cv::Mat>& yuv, std::vector<cv::Mat>& rgb, NoiseNormalizer* const nn[3]) {
  const Area a = areaOf(yuv[0], rgb[0]);
  const short* GR = nn[0]->invTable;
  const short* GG = nn[1]->invTable;
  const short* GB = nn[2]->invTable;
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < a.h; ++y) {
    const short* Y = yuv[0].ptr<short>(a.offY + y) + a.offX;
    const short* U = yuv[1].ptr<short>(a.offY + y) + a.offX;
    const short* V = yuv[2].ptr<short>(a.offY + y) + a.offX;
    short* R = rgb[0].ptr<short>(y);
    short* G = rgb[1].ptr<short>(y);
    short* B = rgb[2].ptr<short>(y);
    for (int x = 0; x < a.w; ++x) {
      const float l = Y[x], u = U[x], v = V[x];
      R[x] = GR[tableIndex(l + 1.14f * v)];
      G[x] = GG[tableIndex(l - 0.581f * v - 0.394f * u)];
      B[x] = GB[tableIndex(l + 2.032f * u)];
    }
  }
  return 1;
}

void replicateBorder16s(cv::Mat& plane, int left, int top, int right, int bottom) {
  // An empty plane has no memory to wrap.
  if (plane.empty()) return;
  GIMG<short> view(plane.cols, plane.rows, plane.ptr<short>(), (int)plane.step);
  kvReplicateBorder16s(&view, left, top, right, bottom);
}
