/*
 * Looks up sample layouts by host type code and converts host pixels to luminance or between 8-bit
 * and 15-bit depth. The luminance entry points share one weighted row loop and differ in the
 * weights and ceiling they pass, so the depth change is folded into the weights. Interleaved input
 * steps three samples per pixel, planar input one. The two exported depth conversions work on a
 * single channel and use the image primitives instead. No state is kept between calls.
 */
#include "src/pmdllcvutils.h"

#include <algorithm>

#include "kvimlibScreen.h"
#include "kvutils/IMG.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {
struct PSType {
  int code, channels, bytes, cvType;
};
// The matrix type cannot be derived from the other columns: codes 8 and 32 both have one two-byte
// channel but map to CV_8UC1 and CV_16UC1.
constexpr PSType kTypes[] = {
    {1, 3, 1, CV_8UC1},  {3, 3, 2, CV_8UC1},  {5, 3, 1, CV_8UC1},  {6, 3, 2, CV_8UC1},
    {7, 1, 1, CV_8UC1},  {8, 1, 2, CV_8UC1},  {16, 1, 1, CV_8UC1}, {17, 3, 1, CV_8UC3},
    {18, 3, 1, CV_8UC1}, {32, 1, 2, CV_16UC1}, {33, 3, 2, CV_16UC3}, {34, 3, 2, CV_8UC1},
};

const PSType* find(int type) {
  for (const auto& t : kTypes)
    if (t.code == type) return &t;
  return nullptr;
}

// Codes 1 and 17 select byte samples; other codes, unknown ones included, take the 16-bit branch.
bool eightBitPath(int type) { return type == 1 || type == 17; }

// (c0·w0 + c1·w1) + c2·w2 in single precision, clamped and truncated.
template <typename S, typename D>
void lumaRow(const S* c0, const S* c1, const S* c2, int stride, int width, float w0, float w1, float w2, float clamp,
             D* out) {
  for (int x = 0; x < width; ++x) {
    float s = ((float)c0[x * stride] * w0 + (float)c1[x * stride] * w1) + (float)c2[x * stride] * w2;
    // The upper limit is enough because samples are unsigned and the weights positive. A 16-bit
    // white of 32768 would overflow int16_t without it.
    out[x] = (D)std::min(s, clamp);
  }
}

template <typename D>
void interleavedLuma(int type, const void* data, int rowBytes, int width, int height, cv::Mat& out, int cvType,
                     const float w8[3], const float w16[3], float clamp) {
  out.create(height, width, cvType);
  const bool eight = eightBitPath(type);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    const char* row = static_cast<const char*>(data) + (size_t)y * rowBytes;
    D* o = out.ptr<D>(y);
    if (eight) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(row);
      lumaRow(p, p + 1, p + 2, 3, width, w8[0], w8[1], w8[2], clamp, o);
    } else {
      const uint16_t* p = reinterpret_cast<const uint16_t*>(row);
      lumaRow(p, p + 1, p + 2, 3, width, w16[0], w16[1], w16[2], clamp, o);
    }
  }
}

constexpr float kW[3] = {0.299f, 0.587f, 0.114f};
// kW times 128 and kW divided by 128. Byte white becomes 255 * 128 = 32640 in 15-bit terms, and
// 32768 becomes 256, which the 255 ceiling then catches.
constexpr float kW128[3] = {38.272f, 75.136f, 14.592f};
constexpr float kWDiv128[3] = {0.002335937f, 0.004585938f, 0.000890625f};
}  // namespace

int kvPSChannels(int type) {
  const PSType* t = find(type);
  // Zero channels marks an unknown code; the two lookups below fall back to ordinary values
  // instead.
  return t ? t->channels : 0;
}

int kvPSBytesPerChannel(int type) {
  const PSType* t = find(type);
  return t ? t->bytes : 1;
}

int kvPSTypeToCvType(int type) {
  const PSType* t = find(type);
  return t ? t->cvType : CV_8UC1;
}

void PSRGB2Y16S(int type, const void* data, int rowBytes, int width, int height, cv::Mat& out) {
  interleavedLuma<int16_t>(type, data, rowBytes, width, height, out, CV_16SC1, kW128, kW, 32767.0f);
}

void PSRGB2Y8U(int type, const void* data, int rowBytes, int width, int height, cv::Mat& out) {
  interleavedLuma<uint8_t>(type, data, rowBytes, width, height, out, CV_8UC1, kW, kWDiv128, 255.0f);
}

void planarPSRGB2Y8U(int type, void* const* planes, int rowBytes, int width, int height, int x0, int y0,
                     cv::Mat& out) {
  out.create(height, width, CV_8UC1);
  const bool eight = eightBitPath(type);
  const int bytes = eight ? 1 : 2;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    // x0 and y0 shift the reading position in the source planes, while the output is filled from
    // its own origin.
    const size_t off = (size_t)(y0 + r) * rowBytes + (size_t)x0 * bytes;
    const char* p0 = static_cast<const char*>(planes[0]) + off;
    const char* p1 = static_cast<const char*>(planes[1]) + off;
    const char* p2 = static_cast<const char*>(planes[2]) + off;
    uint8_t* o = out.ptr<uint8_t>(r);
    if (eight)
      lumaRow((const uint8_t*)p0, (const uint8_t*)p1, (const uint8_t*)p2, 1, width, kW[0], kW[1], kW[2], 255.0f, o);
    else
      lumaRow((const uint16_t*)p0, (const uint16_t*)p1, (const uint16_t*)p2, 1, width, kWDiv128[0], kWDiv128[1],
              kWDiv128[2], 255.0f, o);
  }
}

KV_EXPORT int psC1U8toU15(const uint8_t* src, int srcStep, int width, int height, uint16_t* dst, int dstStep) {
  const IppiSize size{width, height};
  ippiConvert_8u16u_C1R(src, srcStep, dst, dstStep, size);
  // A scale factor of -7 multiplies by 2^7, so 255 becomes 32640.
  ippiMulC_16u_C1IRSfs(1, dst, dstStep, size, -7);
  return 1;
}

KV_EXPORT int psC1U15toU8(const uint16_t* src, int srcStep, int width, int height, uint8_t* dst, int dstStep) {
  try {
    GIMG<unsigned short> work(width, height);
    const IppiSize size{width, height};
    // Subtracts 128, then divides by 2^7: 32768 gives 255, and samples below 128 saturate to 0.
    ippiSubC_16u_C1RSfs(src, srcStep, 128, work.data, work.pitch, size, 7);
    ippiConvert_16u8u_C1R(work.data, work.pitch, dst, dstStep, size);
  } catch (...) {
    // No work image: nothing was converted.
    return 0;
  }
  return 1;
}
