// Auto levels of 8-bit three-channel preview buffers.

#include "src/prevAutoLevel.h"

#include <algorithm>
#include <cmath>

#include "kvimlibAutoLevel.h"
#include "kvutils/IMG.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_color.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/ipp_stats.h"

namespace {
// Brightens the buffer so its brightest channel mean approaches strength.
void rgbLevel(uint8_t* buf, int step, int width, int height, double strength) {
  const IppiSize size{width, height};
  double mean[3] = {0, 0, 0};
  ippiMean_8u_C3R(buf, step, size, mean);
  // Levelling on the brightest channel and using one gain for all three keeps the colour balance,
  // apart from saturation and rounding.
  const double m = std::max(mean[0], std::max(mean[1], mean[2]));
  // The small constant keeps an all-black buffer from dividing by zero.
  double gain = strength / (m + 0.0001);
  int add = 0;
  if (gain > 4.0) {
    // Gain beyond 4 becomes a constant lift instead. Strength 128 with a mean of 20 wants about
    // 6.4, so pixels are multiplied by 4 and raised by 25. The cap of 42 is reached at a gain of
    // 8.
    add = std::min((int)((gain - 4.0) * 10.5), 42);
    gain = 4.0;
  }
  // The buffer is brightened or left alone, not darkened.
  if (gain <= 1.0) return;
  // The gain is held in eighths, and the scale factor 3 below divides by 8 again. The limit of 4
  // keeps k at 32 or less; a gain under 1.125 truncates to 8 and changes nothing.
  const uint8_t k = (uint8_t)(int)(gain * 8.0);
  const uint8_t ks[3] = {k, k, k};
  ippiMulC_8u_C3IRSfs(ks, buf, step, size, 3);
  if (add > 0) {
    const uint8_t as[3] = {(uint8_t)add, (uint8_t)add, (uint8_t)add};
    ippiAddC_8u_C3IRSfs(as, buf, step, size, 0);
  }
}

// Three work planes of the primitives allocator, released on scope exit.
struct Planes {
  uint8_t* p[3] = {nullptr, nullptr, nullptr};
  int step = 0;
  Planes(int width, int height) {
    for (auto& q : p) {
      q = ippiMalloc_8u_C1(width, height, &step);
      // The thrown int ends in the catch-all of runView, which returns 0.
      if (!q) throw 102;
    }
  }
  ~Planes() {
    for (auto q : p) ippiFree(q);
  }
  // A copy would free the same three planes a second time.
  Planes(const Planes&) = delete;
  Planes& operator=(const Planes&) = delete;
};

void planeToAllChannels(const uint8_t* plane, int planeStep, uint8_t* buf, int step, IppiSize size) {
  // Starting at buf + c makes each pass write one channel of the interleaved pixels.
  for (int c = 0; c < 3; ++c) ippiCopy_8u_C1C3R(plane, planeStep, buf + c, step, size);
}

// m1, m2 measured by the caller; applies the common stretch to the planes.
void stretchChroma(uint8_t* const* planes, int count, int step, IppiSize size, int strength, double m1, double m2) {
  // Adding 1 keeps the division defined for a neutral plane. Strength 20 with a larger deviation
  // of 9 gives a gain of 2.
  const double gain = std::min(strength / (1.0 + std::max(m1, m2)), 4.0);
  if (gain <= 1.12) return;
  const int k = (int)(8.0 * gain);
  // Subtracting 128 - q before multiplying by k / 8 keeps the neutral value near 128. For gain 2,
  // k is 16 and q is 64, so 128 goes to 64 and back to 128, while 138 goes to 74 and then 148.
  // Integer division can lower the centre slightly: k = 24 gives q = 42 and a centre of 126.
  const int q = 1024 / k;
  for (int i = 0; i < count; ++i) {
    ippiSubC_8u_C1IRSfs((Ipp8u)(128 - q), planes[i], step, size, 0);
    ippiMulC_8u_C1IRSfs((Ipp8u)k, planes[i], step, size, 3);
  }
}

double positiveDeviation(const uint8_t* plane, int step, GIMG<unsigned char>& w, IppiSize size) {
  // The unsigned subtraction saturates, so samples at or below 128 count as 0 in a mean taken over
  // the whole plane. With half the samples at 138 and half at 118, the result is 5.
  ippiSubC_8u_C1RSfs(plane, step, 128, w.data, w.pitch, size, 0);
  double m = 0;
  ippiMean_8u_C1R(w.data, w.pitch, size, &m);
  return m;
}

double negativeDeviation(const uint8_t* plane, int step, GIMG<unsigned char>& w, IppiSize size) {
  // The work image starts at 128 and the plane is subtracted from it, leaving 128 - sample where
  // that is positive. This overwrites the previous measurement, whose mean has already been
  // returned.
  ippiSet_8u_C1R(128, w.data, w.pitch, size);
  ippiSub_8u_C1IRSfs(plane, step, w.data, w.pitch, size, 0);
  double m = 0;
  ippiMean_8u_C1R(w.data, w.pitch, size, &m);
  return m;
}

void toGDbDr(const uint8_t* buf, int step, int width, int height, Planes& pl) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = buf + (size_t)y * step;
    uint8_t* g = pl.p[0] + (size_t)y * pl.step;
    uint8_t* db = pl.p[1] + (size_t)y * pl.step;
    uint8_t* dr = pl.p[2] + (size_t)y * pl.step;
    for (int x = 0; x < width; ++x) {
      const int c0 = s[3 * x], c1 = s[3 * x + 1], c2 = s[3 * x + 2];
      g[x] = (uint8_t)c1;
      // Halving a difference of -255..255 and adding 128 gives 1..255, which fits a byte. Division
      // truncates toward zero, so a difference of 1 either way stays neutral.
      db[x] = (uint8_t)((c2 - c1) / 2 + 128);
      dr[x] = (uint8_t)((c0 - c1) / 2 + 128);
    }
  }
}

// Modes 1..4 of the two component views, on planes already filled.
void componentView(uint8_t* buf, int step, int width, int height, int mode, int strength, Planes& pl) {
  const IppiSize size{width, height};
  switch (mode) {
    case 1:
      planeToAllChannels(pl.p[0], pl.step, buf, step, size);
      if (strength > 1) rgbLevel(buf, step, width, height, strength);
      break;
    case 2: {
      // A constant first plane removes brightness, so the result shows the two colour planes
      // alone. They are levelled before the conversion because the stretch works around their
      // neutral 128.
      ippiSet_8u_C1R(128, pl.p[0], pl.step, size);
      if (strength > 1) chromaPairAutoLevel(pl.p[1], pl.p[2], pl.step, width, height, strength);
      const Ipp8u* src[3] = {pl.p[0], pl.p[1], pl.p[2]};
      ippiYCbCrToRGB_8u_P3C3R(src, pl.step, buf, step, size);
      break;
    }
    default: {
      // Mode 0 is handled in runView, so modes 3 and 4 arrive here and pick the second and third
      // plane.
      uint8_t* plane = pl.p[mode == 3 ? 1 : 2];
      if (strength > 1) chromaPlaneAutoLevel(plane, pl.step, width, height, strength);
      planeToAllChannels(plane, pl.step, buf, step, size);
    }
  }
}

// Runs a component view; an allocation failure leaves the buffer and gives 0.
template <typename Fill>
int runView(uint8_t* buf, int step, int width, int height, int mode, int strength, Fill fill) {
  if (mode < 0 || mode > 4) return 0;
  try {
    if (mode == 0) {
      if (strength > 1) rgbLevel(buf, step, width, height, strength);
      return 1;
    }
    Planes pl(width, height);
    // The planes must be filled before componentView, which overwrites the buffer they are taken
    // from. In modes 2 to 4 levelling also comes before the first write to buf, so an exception
    // there leaves the pixels as they were.
    fill(pl);
    componentView(buf, step, width, height, mode, strength, pl);
  } catch (...) {
    return 0;
  }
  return 1;
}
}  // namespace

void chromaPlaneAutoLevel(uint8_t* plane, int step, int width, int height, int strength) {
  if (strength < 1) return;
  const IppiSize size{width, height};
  double m1, m2;
  {
    GIMG<unsigned char> w(width, height);
    m1 = positiveDeviation(plane, step, w, size);
    // Both sides of 128 are measured and the larger one limits the gain, so a plane shifted one
    // way is not judged by its quiet side.
    m2 = negativeDeviation(plane, step, w, size);
  }
  uint8_t* planes[1] = {plane};
  stretchChroma(planes, 1, step, size, strength, m1, m2);
}

void chromaPairAutoLevel(uint8_t* planeA, uint8_t* planeB, int step, int width, int height, int strength) {
  if (strength < 1) return;
  const IppiSize size{width, height};
  double m1, m2;
  {
    GIMG<unsigned char> w(width, height);
    m1 = positiveDeviation(planeA, step, w, size);
    m2 = positiveDeviation(planeB, step, w, size);
  }
  uint8_t* planes[2] = {planeA, planeB};
  // One gain for both planes keeps their proportion, and with it the hue, apart from saturation
  // and rounding. Unlike the single-plane version, m1 and m2 here are the upward deviations of two
  // planes.
  stretchChroma(planes, 2, step, size, strength, m1, m2);
}

KV_EXPORT int kvPreviewAutoLevel(uint8_t* buf, int step, int width, int height, float strength) {
  // The add term follows the same rule and cap of 42 as the other levellers
  // ((gain - 4) × 42 × 0.25 is the same slope).
  rgbLevel(buf, step, width, height, strength);
  return 1;
}

KV_EXPORT int kvRGBAutoLevel(uint8_t* buf, int step, int width, int height, int mode, int strength) {
  if (mode < 0 || mode > 3) return 0;
  if (mode > 0) {
    const int c = mode - 1;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
      uint8_t* row = buf + (size_t)y * step;
      // The chosen channel is read before the chained assignment writes, so the overlap is
      // harmless.
      for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = row[3 * x + c];
    }
  }
  // After the copy all three means are equal, so the gain follows the displayed channel rather
  // than the brightest original one.
  if (strength > 1) rgbLevel(buf, step, width, height, strength);
  return 1;
}

KV_EXPORT int kvRGB2YCbCrAutoLevel(uint8_t* buf, int step, int width, int height, int mode, int strength) {
  return runView(buf, step, width, height, mode, strength, [&](Planes& pl) {
    Ipp8u* dst[3] = {pl.p[0], pl.p[1], pl.p[2]};
    ippiRGBToYCbCr_8u_C3P3R(buf, step, dst, pl.step, IppiSize{width, height});
  });
}

KV_EXPORT int kvRGB2GDbDrAutoLevel(uint8_t* buf, int step, int width, int height, int mode, int strength) {
  return runView(buf, step, width, height, mode, strength,
                 [&](Planes& pl) { toGDbDr(buf, step, width, height, pl); });
}
