/*
 * Converts between interleaved RGB host rows and three 16-bit YUV planes, or converts the planes
 * in place. Host conversions place the picture in a centred window of the planes and run its rows
 * in parallel, with the forward or inverse formula applied per pixel. The scale passed in decides
 * whether planes carry 8-bit values times 128 or plain 16-bit values, so both directions must use
 * matching scales.
 */
#include "kvutils/kvbaseYUV.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "kvutils/kvbaseBorder.h"
#include "kvutils/kvbaseLayout16.h"

namespace {

// The pitch is in bytes, hence the step through a char pointer.
inline short* planeRow(GIMG<short>* p, int y) {
  return reinterpret_cast<short*>(reinterpret_cast<char*>(p->data) + (intptr_t)y * p->pitch);
}
template <typename T>
inline T* hostRow(T* base, int rowBytes, int y) {
  using B = typename std::conditional<std::is_const<T>::value, const char, char>::type;
  return reinterpret_cast<T*>(reinterpret_cast<B*>(base) + (intptr_t)y * rowBytes);
}

inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
inline float clampTo(float v, float hi) { return std::min(std::max(v, 0.0f), hi); }

// Forward per pixel: Y = trunc(Y' × ys), U = trunc((B − Y') × us),
// V = trunc((R − Y') × vs).
struct Forward {
  float ys, us, vs;
  // Inputs are taken by value, so the outputs may be the same variables. With the 8-bit factors,
  // pure blue 255 has luma 29.07 and gives Y = 3720, U = 14228 and V = -3263, cut toward zero.
  void operator()(float r, float g, float b, short& y, short& u, short& v) const {
    const float l = luma(r, g, b);
    y = (short)(int)(l * ys);
    u = (short)(int)((b - l) * us);
    v = (short)(int)((r - l) * vs);
  }
};
// Scaled by 128 for 8-bit hosts, in the planes' units for 16-bit ones.
constexpr Forward kForward8 = {128.0f, 62.976f, 112.256f};

// Inverse per pixel from unscaled y, u, v, clamped to 0..hi and truncated.
template <typename S>
inline void inverse(float y, float u, float v, float hi, S& r, S& g, S& b) {
  // Clamping comes before the cast, so a value outside the range saturates instead of wrapping in
  // a narrow S.
  r = (S)(int)clampTo(y + 1.14f * v, hi);
  g = (S)(int)clampTo((y - 0.394f * u) - 0.581f * v, hi);
  b = (S)(int)clampTo(y + 2.032f * u, hi);
}

// Rows are converted in chunks: the interleaved samples are first spread
// into three contiguous buffers, so the arithmetic runs over plain arrays
// (which the compiler vectorises) and only the spreading is strided.
constexpr int kChunk = 256;

template <typename S>
void hostToYUV(const S* rgb, int rowBytes, const KvCentredWindow& win, GIMG<short>* yuv[3], const Forward f) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < win.h; ++y) {
    // The __restrict pointers promise that the host row and the three plane rows do not overlap;
    // callers must keep to that.
    const S* __restrict s = hostRow(rgb, rowBytes, y);
    short* __restrict p0 = planeRow(yuv[0], win.dy + y) + win.dx;
    short* __restrict p1 = planeRow(yuv[1], win.dy + y) + win.dx;
    short* __restrict p2 = planeRow(yuv[2], win.dy + y) + win.dx;
    float r[kChunk], g[kChunk], b[kChunk];
    for (int x0 = 0; x0 < win.w; x0 += kChunk) {
      // The last chunk takes what is left: a width of 600 runs as 256, 256 and 88.
      const int n = std::min(kChunk, win.w - x0);
      const S* __restrict q = s + 3 * (intptr_t)x0;
      for (int i = 0; i < n; ++i) {
        r[i] = q[3 * i];
        g[i] = q[3 * i + 1];
        b[i] = q[3 * i + 2];
      }
      for (int i = 0; i < n; ++i) f(r[i], g[i], b[i], p0[x0 + i], p1[x0 + i], p2[x0 + i]);
    }
  }
}

template <typename S>
void yuvToHost(GIMG<short>* yuv[3], S* rgb, int rowBytes, const KvCentredWindow& win, float scale, float hi) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < win.h; ++y) {
    const short* __restrict p0 = planeRow(yuv[0], win.dy + y) + win.dx;
    const short* __restrict p1 = planeRow(yuv[1], win.dy + y) + win.dx;
    const short* __restrict p2 = planeRow(yuv[2], win.dy + y) + win.dx;
    S* __restrict d = hostRow(rgb, rowBytes, y);
    // Results wait in int buffers so the arithmetic loop stays separate from the strided writes;
    // hi has already bounded them to what S can hold.
    int r[kChunk], g[kChunk], b[kChunk];
    for (int x0 = 0; x0 < win.w; x0 += kChunk) {
      const int n = std::min(kChunk, win.w - x0);
      for (int i = 0; i < n; ++i)
        inverse(p0[x0 + i] * scale, p1[x0 + i] * scale, p2[x0 + i] * scale, hi, r[i], g[i], b[i]);
      S* __restrict q = d + 3 * (intptr_t)x0;
      for (int i = 0; i < n; ++i) {
        q[3 * i] = (S)r[i];
        q[3 * i + 1] = (S)g[i];
        q[3 * i + 2] = (S)b[i];
      }
    }
  }
}

// Applies f(p0, p1, p2) to every pixel of plane 0's region, in place.
template <typename F>
void planesInPlace(GIMG<short>* planes[3], F f) {
  // Plane 0 alone gives the size, so the other two planes must be at least as large.
  const int W = planes[0]->roiWidth, H = planes[0]->roiHeight;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < H; ++y) {
    short* p0 = planeRow(planes[0], y);
    short* p1 = planeRow(planes[1], y);
    short* p2 = planeRow(planes[2], y);
    for (int x = 0; x < W; ++x) f(p0[x], p1[x], p2[x]);
  }
}

}  // namespace

int kvRGBToYUV(const unsigned char* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3]) {
  // The window is written before the margins, because the replication below copies its edge pixels
  // outward. With a region 101 wide and a window of 96 at dx = 2, the right margin is 101 − 96 − 2
  // = 3.
  const KvCentredWindow win = kvCentredWindow(yuv[0], width, height);
  hostToYUV(rgb, rowBytes, win, yuv, kForward8);
  // Leftovers measured on plane 0; each plane fills its own region.
  const int right = yuv[0]->roiWidth - win.w - win.dx, bottom = yuv[0]->roiHeight - win.h - win.dy;
  for (int p = 0; p < 3; ++p) kvReplicateBorder16s(yuv[p], win.dx, win.dy, right, bottom);
  return 1;
}

int kvRGBToYUV(const short* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3]) {
  hostToYUV(rgb, rowBytes, kvCentredWindow(yuv[0], width, height), yuv, Forward{1.0f, 0.492f, 0.877f});
  return 1;
}

int kvYUVToRGB(GIMG<short>* yuv[3], unsigned char* rgb, int rowBytes, int width, int height) {
  // 0.0078125 is 1/128 and undoes the scaling of the 8-bit forward conversion.
  yuvToHost(yuv, rgb, rowBytes, kvCentredWindow(yuv[0], width, height), 0.0078125f, 255.0f);
  return 1;
}

int kvYUVToRGB(GIMG<short>* yuv[3], short* rgb, int rowBytes, int width, int height) {
  yuvToHost(yuv, rgb, rowBytes, kvCentredWindow(yuv[0], width, height), 1.0f, 32767.0f);
  return 1;
}

int kvP3RGB2YUV(GIMG<short>* planes[3]) {
  const Forward f = {1.0f, 0.492f, 0.877f};
  // The same three samples are input and output; this works because the operator copies them to
  // float parameters before it writes.
  planesInPlace(planes, [&](short& a, short& b, short& c) { f(a, b, c, a, b, c); });
  return 1;
}

int kvP3YUV2RGB(GIMG<short>* planes[3]) {
  planesInPlace(planes, [](short& a, short& b, short& c) { inverse<short>(a, b, c, 32767.0f, a, b, c); });
  return 1;
}
