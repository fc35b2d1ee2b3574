/*
 * Moves pixels between interleaved host rows and three separate 16-bit planes, whole images or one
 * channel at a time, and flips the sign bit of 16-bit data. The public functions work out the area
 * and the sample depth, then hand a small conversion function to a shared template loop.
 * Whole-image conversions use a centred window, single-channel ones start at both origins. Rows
 * are independent of one another, which lets the loops run in parallel.
 */
#include "kvutils/kvbaseLayout16.h"

#include <algorithm>
#include <cstdint>

namespace {

template <typename T>
inline T* hostRow(void* base, int rowBytes, int y) {
  // Strides are in bytes and may include padding, so the step is taken on a char pointer before
  // the cast to the sample type.
  return reinterpret_cast<T*>(static_cast<char*>(base) + (intptr_t)y * rowBytes);
}
template <typename T>
inline const T* hostRow(const void* base, int rowBytes, int y) {
  return reinterpret_cast<const T*>(static_cast<const char*>(base) + (intptr_t)y * rowBytes);
}
// Row y of a plane's region (the plane's pixels are the caller's to write
// even through a const record).
inline short* planeRow(const GIMG<short>* p, int y) {
  return reinterpret_cast<short*>(reinterpret_cast<char*>(p->data) + (intptr_t)y * p->pitch);
}

template <typename T>
void flipRows(T* data, int rowBytes, const IppiSize& size) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < size.height; ++y) {
    // Working on the unsigned pattern makes one XOR serve both directions: −32768 becomes 0, −1
    // becomes 32767 and 0 becomes 32768. A second XOR undoes the first.
    uint16_t* r = hostRow<uint16_t>(data, rowBytes, y);
    for (int x = 0; x < size.width; ++x) r[x] = (uint16_t)(r[x] ^ 0x8000u);
  }
}

// Planes → host rows in the window; Sample(p) turns a non-negative plane value
// into a host sample.
template <typename S, typename F>
void planesToHost(GIMG<short>* planes[3], void* dst, int rowBytes, const KvCentredWindow& win, F sample) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < win.h; ++y) {
    // Plane 0's window is applied to all three planes, so planes 1 and 2 must be at least as large
    // as its region.
    const short* p0 = planeRow(planes[0], win.dy + y) + win.dx;
    const short* p1 = planeRow(planes[1], win.dy + y) + win.dx;
    const short* p2 = planeRow(planes[2], win.dy + y) + win.dx;
    S* d = hostRow<S>(dst, rowBytes, y);
    for (int x = 0; x < win.w; ++x) {
      // Clamping has to come before the conversion: −1 >> 7 is still −1 and would be stored as 255
      // in an 8-bit host.
      d[3 * x] = sample(std::max<int>(0, p0[x]));
      d[3 * x + 1] = sample(std::max<int>(0, p1[x]));
      d[3 * x + 2] = sample(std::max<int>(0, p2[x]));
    }
  }
}

template <typename S, typename F>
void hostToPlanes(const void* src, int rowBytes, const KvCentredWindow& win, GIMG<short>* planes[3], F value) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < win.h; ++y) {
    const S* s = hostRow<S>(src, rowBytes, y);
    short* p0 = planeRow(planes[0], win.dy + y) + win.dx;
    short* p1 = planeRow(planes[1], win.dy + y) + win.dx;
    short* p2 = planeRow(planes[2], win.dy + y) + win.dx;
    for (int x = 0; x < win.w; ++x) {
      // Nothing outside the window is written, so a smaller host image leaves a margin of earlier
      // plane content.
      p0[x] = value(s[3 * x]);
      p1[x] = value(s[3 * x + 1]);
      p2[x] = value(s[3 * x + 2]);
    }
  }
}

template <typename S, typename F>
void channelToPlane(const void* src, int rowBytes, int w, int h, const GIMG<short>* plane, int c, F value) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    // Offsetting the row pointer by c once lets the loop step by whole pixels with s[3 * x].
    const S* s = hostRow<S>(src, rowBytes, y) + c;
    short* p = planeRow(plane, y);
    for (int x = 0; x < w; ++x) p[x] = value(s[3 * x]);
  }
}

template <typename S, typename F>
void planeToChannel(void* dst, int rowBytes, int w, int h, const GIMG<short>* plane, int c, F sample) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    S* d = hostRow<S>(dst, rowBytes, y) + c;
    const short* p = planeRow(plane, y);
    for (int x = 0; x < w; ++x) d[3 * x] = sample(p[x]);
  }
}

// Unsigned samples above 32767 would turn negative in a short; 32768 and 40000 both become 32767.
inline short cap15(uint16_t s) { return (short)std::min<int>(32767, s); }

}  // namespace

KvCentredWindow kvCentredWindow(const GIMG<short>* plane0, int width, int height) {
  const int W = plane0->roiWidth, H = plane0->roiHeight;
  // A 60 × 100 host image and a 100 × 80 region give w = 60, h = 80, dx = 20, dy = 0. A zero or
  // negative size leaves the pixel loops with nothing to do.
  const int w = std::min(width, W), h = std::min(height, H);
  return {w, h, (W - w) / 2, (H - h) / 2};
}

int kvIppi16sTo16u(short* data, int rowBytes, const IppiSize& size) {
  flipRows(data, rowBytes, size);
  return 1;
}

int kvIppi16uTo16s(unsigned short* data, int rowBytes, const IppiSize& size) {
  flipRows(data, rowBytes, size);
  return 1;
}

int kvRGBP3ToPS(GIMG<short>* planes[3], int is16, void* dst, int rowBytes, int width, int height) {
  const KvCentredWindow win = kvCentredWindow(planes[0], width, height);
  if (is16)
    planesToHost<uint16_t>(planes, dst, rowBytes, win, [](int v) { return (uint16_t)v; });
  else
    planesToHost<uint8_t>(planes, dst, rowBytes, win, [](int v) { return (uint8_t)(v >> 7); });
  return 1;
}

int kvRGBPSToP3(int is16, const void* src, int rowBytes, int width, int height, GIMG<short>* planes[3]) {
  const KvCentredWindow win = kvCentredWindow(planes[0], width, height);
  // The × 128 here matches the >> 7 of kvRGBP3ToPS: 200 becomes 25600 and returns as 200. The two
  // must change together.
  if (is16)
    hostToPlanes<uint16_t>(src, rowBytes, win, planes, cap15);
  else
    hostToPlanes<uint8_t>(src, rowBytes, win, planes, [](uint8_t s) { return (short)(s * 128); });
  return 1;
}

int kvPSGet1Ch(int is16, const void* src, int rowBytes, int width, int height, GIMG<short>* plane, int channel) {
  // An out-of-range channel is pulled to the nearest one, −1 to 0 and 7 to 2, so the offset stays
  // within the pixel.
  const int c = std::min(2, std::max(0, channel));
  const int w = std::min(width, plane->roiWidth), h = std::min(height, plane->roiHeight);
  if (is16)
    channelToPlane<uint16_t>(src, rowBytes, w, h, plane, c, cap15);
  else
    channelToPlane<uint8_t>(src, rowBytes, w, h, plane, c, [](uint8_t s) { return (short)(s * 127); });
  return 1;
}

int kvPSSet1Ch(int is16, void* dst, int rowBytes, int width, int height, const GIMG<short>* plane, int channel) {
  const int c = std::min(2, std::max(0, channel));
  const int w = std::min(width, plane->roiWidth), h = std::min(height, plane->roiHeight);
  // The upper limit matters for 8-bit hosts: plane value 32767 / 127 is 258, which would wrap to 2
  // in a byte without it.
  if (is16)
    planeToChannel<uint16_t>(dst, rowBytes, w, h, plane, c,
                             [](short v) { return (uint16_t)std::max<int>(0, v); });
  else
    planeToChannel<uint8_t>(dst, rowBytes, w, h, plane, c,
                            [](short v) { return (uint8_t)std::min(255, std::max<int>(0, v) / 127); });
  return 1;
}
