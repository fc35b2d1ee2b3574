/*
 * Builds a brightness curve that evens out the noise over the range, together with its inverse,
 * and uses the two tables to convert host RGB to luma/chroma or green/difference planes and back.
 * setup has to fill the tables before a conversion; the conversions only read them, which lets
 * their rows run in parallel. The host image sits centred in planes that may be larger:
 * conversions into planes fill the margins from the image's edge, and those back to the host skip
 * them. Both sample depths share the same templates, with the tableIndex and store overloads
 * absorbing the difference in range.
 */
#include "kvutils/NoiseNormalize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kvutils/kvbaseBorder.h"

namespace {

const int kN = 32768;
const int kMax = 32767;
const double kSqrtHalf = 0.7071067811865476;         // √0.5
const double kOneMinusSqrtHalf = 0.2928932188134524;  // 1 − √0.5

// The noise model of setup; the precisions are part of the tables' values.
struct NoiseModel {
  float a, b, k;
  float darkSlope, brightSlope;  // rounded to single

  NoiseModel(float black, float mid, float white, float clip)
      : a(black), b(mid), k(clip), darkSlope((float)((double)(mid - black) / kSqrtHalf)),
        brightSlope((float)((double)(white - mid) / kOneMinusSqrtHalf)) {}

  // Sigma at level i / 32767, linear in √t from a at black through b at t = 0.5 to the white value
  // at 1. With a = 0.01 and b = 0.02 the dark slope is 0.01414, so t = 0.25 (s = 0.5) gives about
  // 0.0171.
  float operator()(int i) const {
    const float t = (float)i / (float)kMax;
    const double s = std::sqrt((double)t);
    float sigma = t < 0.5f ? (float)((double)a + s * (double)darkSlope)
                           : (float)((double)b + (s - kSqrtHalf) * (double)brightSlope);
    // Keeps q, the divisor below, above zero for a positive clip factor.
    sigma = std::max(sigma, 1e-11f);
    // Clipping near black and white lowers the noise that survives there.
    float q = k * sigma;
    // Closer to black than q, sigma becomes q · √(t / q): with k = 1, sigma = 0.04 and t = 0.01, u
    // is 0.25 and sigma drops to 0.02.
    float u = t / q;
    if (u < 1.0f) sigma = (float)((double)q * std::sqrt((double)u));
    // Taken again from the possibly changed sigma, so the white end builds on the result of the
    // black end.
    q = k * sigma;
    u = (1.0f - t) / q;
    if (u < 1.0f) sigma = (float)((double)q * std::sqrt((double)u));
    // The argument order also turns a NaN (from a negative clip factor) into 0.01.
    return std::min(0.1f, std::max(0.01f, sigma));
  }
};

// The host image's window in the planes' region.
struct Window {
  // Region size, size of the part exchanged with the host, and that part's offset inside the
  // region.
  int W, H, w, h, dx, dy;
};

// Plane 0 sets the geometry for all planes and the mask. An image larger than the region loses its
// right and bottom part, and an odd surplus goes to the right or bottom margin: W = 101 and w = 96
// give dx = 2 and 3 columns on the right.
Window windowOf(const GIMG<short>* plane0, int width, int height) {
  Window win;
  win.W = plane0->roiWidth;
  win.H = plane0->roiHeight;
  win.w = std::min(width, win.W);
  win.h = std::min(height, win.H);
  win.dx = (win.W - win.w) / 2;
  win.dy = (win.H - win.h) / 2;
  return win;
}

// Pitches count bytes, hence the step on a char pointer; widening y first keeps the product out of
// 32-bit arithmetic.
template <typename T>
inline T* rowOf(T* base, int pitch, int y) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + (intptr_t)y * pitch);
}
template <typename T>
inline const T* rowOf(const T* base, int pitch, int y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + (intptr_t)y * pitch);
}

// Row y of the window in a plane.
inline short* windowRow(GIMG<short>* p, const Window& win, int y) {
  return rowOf(p->data, p->pitch, win.dy + y) + win.dx;
}

// Reads the window's edge samples, so it may run only after the whole window has been written.
void replicateMargins(GIMG<short>* planes[3], const Window& win) {
  for (int k = 0; k < 3; ++k)
    kvReplicateBorder16s(planes[k], win.dx, win.dy, win.W - win.w - win.dx, win.H - win.h - win.dy);
}

// Table indices of host samples: 8-bit at v × 128; 16-bit read unsigned
// (host white is 32768) and limited to the table's last entry.
inline int tableIndex(unsigned char v) { return (int)v << 7; }
inline int tableIndex(uint16_t v) { return v > kMax ? kMax : v; }
// Host white 32768 is −32768 as a short; the unsigned cast restores it before the limit makes it
// 32767.
inline int tableIndex(short v) { return tableIndex((uint16_t)v); }

// The range is tested before the cast because converting a float beyond the range of int is
// undefined.
inline int clampIndex(float v) { return v <= 0.0f ? 0 : (v >= (float)kMax ? kMax : (int)v); }
inline int clampIndex(int v) { return v < 0 ? 0 : (v > kMax ? kMax : v); }

// Host samples from inverse-table entries.
inline void store(unsigned char& d, short entry) { d = (unsigned char)(entry >> 7); }
// Table entries end at 32767, so a 16-bit host white of 32768 comes back as 32767.
inline void store(short& d, short entry) { d = entry; }
inline void store(uint16_t& d, short entry) { d = (uint16_t)entry; }

// Each channel goes through its own forward table before the mix. Entries lie in 0..32767, which
// bounds U by about ±14283 and V by about ±20144, so the casts to short cannot overflow; they
// truncate toward zero.
template <typename S>
int rgbToYUV(const S* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3], NoiseNormalizer* nn[3]) {
  const Window win = windowOf(yuv[0], width, height);
  const short* FR = nn[0]->fwdTable;
  const short* FG = nn[1]->fwdTable;
  const short* FB = nn[2]->fwdTable;
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < win.h; ++y) {
    const S* src = rowOf(rgb, rowBytes, y);
    short* Y = windowRow(yuv[0], win, y);
    short* U = windowRow(yuv[1], win, y);
    short* V = windowRow(yuv[2], win, y);
    for (int x = 0; x < win.w; ++x) {
      const float r = FR[tableIndex(src[3 * x])];
      const float g = FG[tableIndex(src[3 * x + 1])];
      const float b = FB[tableIndex(src[3 * x + 2])];
      const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
      Y[x] = (short)(int)luma;
      U[x] = (short)(int)((b - luma) * 0.492f);
      V[x] = (short)(int)((r - luma) * 0.877f);
    }
  }
  replicateMargins(yuv, win);
  return 1;
}

// Undoes the mix with rounded inverse factors (1.14 ≈ 1 / 0.877, 2.032 ≈ 1 / 0.492) and then
// applies each channel's inverse table. Filtered planes can give sums outside 0..32767, so every
// index is clamped.
template <typename S>
int yuvToRGB(GIMG<short>* yuv[3], S* rgb, int rowBytes, int width, int height, NoiseNormalizer* nn[3]) {
  const Window win = windowOf(yuv[0], width, height);
  const short* GR = nn[0]->invTable;
  const short* GG = nn[1]->invTable;
  const short* GB = nn[2]->invTable;
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < win.h; ++y) {
    S* dst = rowOf(rgb, rowBytes, y);
    const short* Y = windowRow(yuv[0], win, y);
    const short* U = windowRow(yuv[1], win, y);
    const short* V = windowRow(yuv[2], win, y);
    for (int x = 0; x < win.w; ++x) {
      const float l = Y[x], u = U[x], v = V[x];
      const float r = l + 1.14f * v;
      const float g = (l - 0.581f * v) - 0.394f * u;
      const float b = l + 2.032f * u;
      store(dst[3 * x], GR[clampIndex(r)]);
      store(dst[3 * x + 1], GG[clampIndex(g)]);
      store(dst[3 * x + 2], GB[clampIndex(b)]);
    }
  }
  return 1;
}

// One table serves all three channels. Its entries lie in 0..32767, so the differences fit 16 bits
// without loss: table values r = 800, g = 1000, b = 1500 are stored as 1000, 500, −200.
template <typename S>
void toGDbDr(const S* rgb, int rowBytes, const Window& win, GIMG<short>* p[3], const short* F) {
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < win.h; ++y) {
    const S* src = rowOf(rgb, rowBytes, y);
    short* P0 = windowRow(p[0], win, y);
    short* P1 = windowRow(p[1], win, y);
    short* P2 = windowRow(p[2], win, y);
    for (int x = 0; x < win.w; ++x) {
      const int r = F[tableIndex(src[3 * x])];
      const int g = F[tableIndex(src[3 * x + 1])];
      const int b = F[tableIndex(src[3 * x + 2])];
      P0[x] = (short)g;
      P1[x] = (short)(b - g);
      P2[x] = (short)(r - g);
    }
  }
}

// Adds green back to both differences before the inverse table. The sums are formed as int, so
// they cannot wrap before clampIndex limits them.
template <typename S>
void fromGDbDr(GIMG<short>* p[3], S* rgb, int rowBytes, const Window& win, const short* G) {
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < win.h; ++y) {
    S* dst = rowOf(rgb, rowBytes, y);
    const short* P0 = windowRow(p[0], win, y);
    const short* P1 = windowRow(p[1], win, y);
    const short* P2 = windowRow(p[2], win, y);
    for (int x = 0; x < win.w; ++x) {
      const int g = P0[x];
      store(dst[3 * x], G[clampIndex(P2[x] + g)]);
      store(dst[3 * x + 1], G[clampIndex(g)]);
      store(dst[3 * x + 2], G[clampIndex(P1[x] + g)]);
    }
  }
}

// The blend with the unprocessed image in dst, in single precision; `unit`
// is the inverse-table value of one host step (128 for 8 bits, 1 for 16).
template <typename S>
void fromGDbDrMasked(GIMG<short>* p[3], S* rgb, int rowBytes, const Window& win, const short* G, float chromaKeep,
                     const GIMG<unsigned char>* mask) {
  const float unit = sizeof(S) == 1 ? 128.0f : 1.0f;
  // A 16-bit white of 32768 kept from dst is therefore written as 32767.
  const float top = sizeof(S) == 1 ? 255.0f : (float)kMax;
  auto clampOut = [top](float v) { return v <= 0.0f ? (S)0 : (v >= top ? (S)top : (S)(int)v); };
#pragma omp parallel for schedule(dynamic, 1)
  for (int y = 0; y < win.h; ++y) {
    S* dst = rowOf(rgb, rowBytes, y);
    const short* P0 = windowRow(p[0], win, y);
    const short* P1 = windowRow(p[1], win, y);
    const short* P2 = windowRow(p[2], win, y);
    // The mask is addressed with the planes' window offsets, so it must be laid out like the
    // planes, margins included, and not like the host image.
    const unsigned char* M = rowOf(mask->data, mask->pitch, win.dy + y) + win.dx;
    for (int x = 0; x < win.w; ++x) {
      const float m = (float)M[x] / 255.0f;
      // Mask 255 keeps the old green entirely, while chromaKeep decides how much of the old colour
      // differences stays with it.
      const float k = chromaKeep * m;
      const float p0 = P0[x];
      const float g = (float)G[clampIndex(p0)] / unit;
      const float b = (float)G[clampIndex((float)P1[x] + p0)] / unit;
      const float r = (float)G[clampIndex((float)P2[x] + p0)] / unit;
      // All three old samples are read before the first write, since dst is both input and output.
      const float R0 = dst[3 * x], G0 = dst[3 * x + 1], B0 = dst[3 * x + 2];
      const float gOut = G0 * m + (1.0f - m) * g;
      // Example for red with m = 1 and chromaKeep = 0.5: old G0 = 100, R0 = 140 and filtered g =
      // 90, r = 110 give gOut = 100 and rOut = 100 + 0.5 · 40 + 0.5 · 20 = 130.
      const float rOut = gOut + k * (R0 - G0) + (1.0f - k) * (r - g);
      const float bOut = gOut + k * (B0 - G0) + (1.0f - k) * (b - g);
      dst[3 * x] = clampOut(rOut);
      dst[3 * x + 1] = clampOut(gOut);
      dst[3 * x + 2] = clampOut(bOut);
    }
  }
}

}  // namespace

// Evaluates the model from the parameters setup stored, not from the tables; the result stays
// within 0.01..0.1 even where setup chose identity tables.
float noiseNormalizerSigma(const NoiseNormalizer* nn, int i) {
  return NoiseModel(nn->sigmaBlack, nn->sigmaMid, nn->sigmaWhite, nn->clipFactor)(i);
}

// Fills both tables and returns the mid-range noise level as it is after the forward table.
// Negative sigmas count as 0, while the clip factor is stored as given. It rewrites tables that
// the conversions read, so it must not overlap with one using the same nn.
float setup(NoiseNormalizer* nn, float sigmaBlack, float sigmaMid, float sigmaWhite, float clipFactor) {
  nn->clipFactor = clipFactor;
  const float a = std::max(0.0f, sigmaBlack), b = std::max(0.0f, sigmaMid), c = std::max(0.0f, sigmaWhite);
  nn->sigmaBlack = a;
  nn->sigmaMid = b;
  nn->sigmaWhite = c;
  short* F = nn->fwdTable;
  short* G = nn->invTable;

  // Practically no noise: identity tables leave the levels unchanged.
  if (a < 1e-6f && b < 1e-6f && c < 1e-6f) {
    for (int i = 0; i < kN; ++i) F[i] = G[i] = (short)i;
    nn->sigmaNormalized = b;
    return b;
  }

  const NoiseModel model(a, b, c, clipFactor);
  // Entry 0 stays unused, because step i leads from level i − 1 to level i.
  std::vector<float> sigma(kN);
  double total = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : total)
  for (int i = 1; i < kN; ++i) {
    sigma[i] = model(i);
    total += 1.0 / (double)sigma[i];
  }

  // Forward: the running sum of 1/σ, scaled so that the whole range sums to
  // 32767.
  const double scale = 32767.0 / total;
  double acc = 0.0;
  for (int i = 1; i < kN; ++i) {
    // The limit stops accumulated rounding from carrying the sum past the range of short.
    acc = std::min(32767.0, acc + scale / (double)sigma[i]);
    F[i] = (short)(int)acc;
  }
  // Continues the first step backwards, not below 0: F[1] = 3 and F[2] = 5 give 1.
  F[0] = (short)std::max(0, 2 * F[1] - F[2]);
  // Pinned, since a sum ending just under 32767 would truncate to 32766. The inverse search also
  // relies on it: this entry exceeds each v it looks up.
  F[kMax] = (short)kMax;

  // The slope of F between 40 % and 60 % of the range, times the mid noise.
  nn->sigmaNormalized = (float)(F[19660] - F[13106]) * b / 6553.4f;

  // Inverse: a value v inside the step of entry j (F[j − 1] ≤ v < F[j]) maps
  // linearly across it, so a value equal to an entry lands mid-step.
  G[0] = 0;
  // F never falls as its index grows, so j only moves forward and the whole inverse takes one
  // pass.
  int j = 1;
  for (int v = 1; v < kMax; ++v) {
    if (F[j] <= v) {
      while (j < kMax && F[j] <= v) ++j;
    }
    j = std::min(j, kMax);
    // With F[19] = 10 and F[20] = 14, v = 12 gives j = 20 and x = 19.5 + 2 / 4 = 20; v = 10 gives
    // 19.5, truncated to 19, the entry it came from. A v below F[0] makes the fraction negative,
    // and the next line keeps the result from going below 0.
    const float x = (float)j - 0.5f + (float)(v - F[j - 1]) / ((float)F[j] + 1e-10f - (float)F[j - 1]);
    G[v] = x > 0.0f ? (short)(int)std::min(x, (float)kMax) : (short)0;
  }
  G[kMax] = F[kMax];
  return nn->sigmaNormalized;
}

// The normalizers are taken in the order red, green, blue, matching the interleaved host samples.
int kvRGBToYUV(const unsigned char* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3],
               NoiseNormalizer* nn[3]) {
  return rgbToYUV(rgb, rowBytes, width, height, yuv, nn);
}

int kvRGBToYUV(const short* rgb, int rowBytes, int width, int height, GIMG<short>* yuv[3], NoiseNormalizer* nn[3]) {
  return rgbToYUV(rgb, rowBytes, width, height, yuv, nn);
}

int kvYUVToRGB(GIMG<short>* yuv[3], unsigned char* rgb, int rowBytes, int width, int height,
               NoiseNormalizer* nn[3]) {
  return yuvToRGB(yuv, rgb, rowBytes, width, height, nn);
}

int kvYUVToRGB(GIMG<short>* yuv[3], short* rgb, int rowBytes, int width, int height, NoiseNormalizer* nn[3]) {
  return yuvToRGB(yuv, rgb, rowBytes, width, height, nn);
}

int kvPSRGBToGDbDr(bool is16, const void* src, int rowBytes, int width, int height, GIMG<short>* gdbdr[3],
                   const NoiseNormalizer* nn) {
  const Window win = windowOf(gdbdr[0], width, height);
  if (is16)
    toGDbDr(static_cast<const uint16_t*>(src), rowBytes, win, gdbdr, nn->fwdTable);
  else
    toGDbDr(static_cast<const unsigned char*>(src), rowBytes, win, gdbdr, nn->fwdTable);
  replicateMargins(gdbdr, win);
  return 1;
}

// With a mask, dst must already hold the unprocessed image, which is blended in place. Without
// one, the window in dst is simply overwritten and chromaKeep has no effect.
int kvGDbDrToPSRGB(GIMG<short>* gdbdr[3], bool is16, void* dst, int rowBytes, int width, int height,
                   const NoiseNormalizer* nn, float chromaKeep, const GIMG<unsigned char>* mask) {
  const Window win = windowOf(gdbdr[0], width, height);
  if (!mask) {
    if (is16)
      fromGDbDr(gdbdr, static_cast<uint16_t*>(dst), rowBytes, win, nn->invTable);
    else
      fromGDbDr(gdbdr, static_cast<unsigned char*>(dst), rowBytes, win, nn->invTable);
  } else if (is16) {
    fromGDbDrMasked(gdbdr, static_cast<uint16_t*>(dst), rowBytes, win, nn->invTable, chromaKeep, mask);
  } else {
    fromGDbDrMasked(gdbdr, static_cast<unsigned char*>(dst), rowBytes, win, nn->invTable, chromaKeep, mask);
  }
  return 1;
}
