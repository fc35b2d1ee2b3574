/*
 * Estimates one offset per image line and channel, and subtracts such offsets from planes.
 * BandingEst copies a channel into a plane, turned for columns so that each band is a plane row,
 * and passes it to estBandingHor. There a row median and then a column high-pass run in a second
 * plane, and lineMedian reduces each row to one number. The first plane stays unmodified, because
 * its values decide which samples count.
 */
#include "kvenhlib/Debanding.h"

#include <algorithm>
#include <memory>
#include <new>

#include <omp.h>

#include "KVPImage.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_core.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_sort.h"
#include "src/denoise4_if.h"
#include "src/pmdllcvutils.h"

namespace {
template <typename T>
T* rowOf(IMG<T, 1>& img, int y) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(img.data) + (intptr_t)y * img.pitch);
}

struct IppsBuffer {
  short* p;
  explicit IppsBuffer(int64_t len) : p(len > 0 && len <= INT32_MAX ? ippsMalloc_16s((int)len) : nullptr) {
    if (!p) throw 102;
  }
  ~IppsBuffer() { ippsFree(p); }
  IppsBuffer(const IppsBuffer&) = delete;
  IppsBuffer& operator=(const IppsBuffer&) = delete;
};

void progressTo(KVProgress* pr, int inc, bool* stop) {
  pr->current = std::min(pr->max, pr->current + inc);
  if (pr->callback && pr->user) {
    const int r = pr->callback(pr->current, pr->max, pr->user);
    if (stop) *stop = r == 0;
  }
}
}  // namespace

BandingParams bandingParamsFor(int s) {
  s = std::max(s, 0);
  BandingParams p;
  // At s = 0 both windows are one sample wide, so the high-pass subtracts each sample from itself
  // and all offsets come out 0.
  p.hHalf = 2 * std::min(s, 80);
  p.vHalf = std::min(s, 80);
  // The branches meet at 127 · 5 + 635 = 1270, ten steps of 8-bit data. Unlike the windows, this
  // limit keeps growing above s = 80.
  p.maxOffset = s <= 5 ? 1270 : 127 * s + 635;
  p.reserved = 8.0f;
  p.validHigh = 31877;
  p.validLow = 508;
  return p;
}

void horLPF(const BandingParams& p, GIMG<short>& src, GIMG<short>& dst) {
  const int w = src.roiWidth, h = src.roiHeight, mask = 2 * p.hHalf + 1;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) ippsFilterMedian_16s(rowOf(src, y), rowOf(dst, y), w, mask);
}

void vertMedHPF(const BandingParams& p, GIMG<short>& plane) {
  const int w = plane.roiWidth, h = plane.roiHeight, mask = 2 * p.vHalf + 1;
  const int threads = omp_get_max_threads();
  IppsBuffer a((int64_t)h * threads), b((int64_t)h * threads);
#pragma omp parallel num_threads(threads)
  {
    // Each thread works in its own h samples of the shared buffers, so columns processed at the
    // same time never overlap.
    short* colA = a.p + (int64_t)h * omp_get_thread_num();
    short* colB = b.p + (int64_t)h * omp_get_thread_num();
#pragma omp for schedule(static)
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) colA[y] = rowOf(plane, y)[x];
      ippsFilterMedian_16s(colA, colB, h, mask);
      ippsSub_16s_I(colB, colA, h);
      for (int y = 0; y < h; ++y) rowOf(plane, y)[x] = colA[y];
    }
  }
}

short lineMedian(const BandingParams& p, short* buf, const short* src, int len) {
  if (len < 1) return 0;
  for (int i = 0; i < len; ++i)
    if (src[i] > p.validHigh || src[i] < p.validLow) buf[i] = 32767;  // too dark or too bright
  // Excluded samples, now 32767, sort to the end and are stripped there, leaving L as the index of
  // the last usable one.
  ippsSortAscend_16s_I(buf, len);
  int L = len - 1;
  while (buf[L] >= 32767 && L > 1) --L;
  if (L <= 1) return 0;
  // L is an index, so passing takes need + 1 usable samples: 401 for len = 900, 2001 for len =
  // 6000.
  const int need = std::max(len / 3, std::min(len, 400));
  if (L < need || L < 30) return 0;
  return buf[L / 2];
}

int estBandingHor(const BandingParams& p, GIMG<short>& plane, int* out) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  GIMG<short> t(w, h);
  horLPF(p, plane, t);
  vertMedHPF(p, t);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) out[y] = lineMedian(p, rowOf(t, y), rowOf(plane, y), w);
  for (int y = 0; y < h; ++y)
    if (out[y] > p.maxOffset || out[y] < -p.maxOffset) out[y] = 0;
  return 0;
}

int BandingEst(KVProgress* progress, const KVPSImage* image, int direction, int strength, int* out) {
  if (direction != 1 && direction != 2) return 1;
  // Sample size and channel count come from the type table; a one-channel
  // layout has no second and third channel to read.
  if (!image || !image->data || !out || kvPSChannels(image->type) != 3 || image->width < 1 || image->height < 1)
    return 1;
  Dn4BusyGuard busy;
  if (!busy.acquired()) return 1;
  if (progress) {
    progress->max = 100000;
    progress->current = 2;
    if (progress->callback && progress->user) progress->callback(2, 100000, progress->user);
  }
  const bool is8 = kvPSBytesPerChannel(image->type) == 1;
  const int iw = image->width, ih = image->height;
  const int pw = direction == 1 ? iw : ih, ph = direction == 1 ? ih : iw;
  GIMG<short> plane(pw, ph);
  std::unique_ptr<int[]> offsets(new (std::nothrow) int[(size_t)ph + 32]);
  if (!offsets) throw 102;
  const BandingParams params = bandingParamsFor(strength);
  const char* base = static_cast<const char*>(image->data);
  for (int c = 0; c < 3; ++c) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < ih; ++y) {
      const char* r = base + (intptr_t)y * image->rowBytes;
      for (int x = 0; x < iw; ++x) {
        // 255 · 127 = 32385 still fits a short; 16-bit values are capped first, as larger ones
        // would turn negative in the cast.
        const short v = is8 ? (short)(reinterpret_cast<const uint8_t*>(r)[3 * x + c] * 127)
                            : (short)std::min<unsigned>(reinterpret_cast<const uint16_t*>(r)[3 * x + c], 32767u);
        if (direction == 1)
          rowOf(plane, y)[x] = v;
        else
          rowOf(plane, x)[y] = v;
      }
    }
    estBandingHor(params, plane, offsets.get());
    if (progress) {
      bool stop = false;
      // Three steps of 33332 on top of the initial 2 reach 99998. A stop returns before the copy
      // below, so this channel's entries in out stay unwritten.
      progressTo(progress, 33332, &stop);
      if (stop) return 0;
    }
    for (int i = 0; i < ph; ++i) out[3 * i + c] = is8 ? bandingOffset8u(offsets[i]) : offsets[i];
  }
  if (progress) progressTo(progress, 100000, nullptr);
  return 1;
}

int bandingOffset8u(int offset15) { return offset15 / 127; }

void BandingSub(std::vector<cv::Mat>& planes, int perRow, const int* offsets) {
  for (int c = 0; c < 3; ++c) {
    cv::Mat& m = planes[c];
#pragma omp parallel for schedule(static)
    for (int r = 0; r < m.rows; ++r) {
      const int o = perRow ? offsets[3 * r + c] : offsets[c];
      int16_t* p = m.ptr<int16_t>(r);
      // The difference is limited as an int before narrowing, so 100 - 150 gives 0 instead of a
      // negative sample.
      for (int x = 0; x < m.cols; ++x) p[x] = (int16_t)std::min(std::max((int)p[x] - o, 0), 32767);
    }
  }
}
