/*
 * Runs a multirate FIR filter over consecutive blocks of a stream, beside stateless loops for
 * magnitudes, polar and Cartesian forms, complex interleaving and a window. The init call builds a
 * state; each filter call starts from the history in it and leaves the history for the next, so
 * results depend on the earlier calls on that state. The arguments are checked before an output
 * sample is written.
 */
#include "platform/ipp_signal.h"

#include "platform/ipp_core.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

struct IppsFIRState_32f {
  std::vector<Ipp32f> taps;
  int up = 1, upPhase = 0, down = 1, downPhase = 0;
  std::vector<Ipp32f> history;  // last tapsLen − 1 samples of the upsampled stream, oldest first
  std::vector<Ipp32f> work;     // history followed by one call's upsampled input
};

IppStatus ippsFIRMRInitAlloc_32f(IppsFIRState_32f** state, const Ipp32f* taps, int tapsLen, int upFactor,
                                 int upPhase, int downFactor, int downPhase, const Ipp32f* delayLine) {
  if (!state || !taps) return ippStsNullPtrErr;
  *state = nullptr;
  if (tapsLen < 1) return ippStsSizeErr;
  if (upFactor < 1 || downFactor < 1 || upPhase < 0 || upPhase >= upFactor || downPhase < 0 ||
      downPhase >= downFactor)
    return ippStsBadArgErr;
  // An injected failure looks to the caller like real exhaustion: same status, with *state already
  // null.
  if (kvPlatformTakeInjectedFailure()) return ippStsMemAllocErr;
  try {
    IppsFIRState_32f* s = new IppsFIRState_32f;
    s->taps.assign(taps, taps + tapsLen);
    s->up = upFactor, s->upPhase = upPhase, s->down = downFactor, s->downPhase = downPhase;
    const int h = tapsLen - 1;
    s->history.assign(h, 0.f);
    if (delayLine && h > 0) {
      // The given inputs, upsampled; keep the last h samples.
      const int n = (tapsLen + upFactor - 1) / upFactor;
      // Rounding n up makes u at least tapsLen long, so the last h samples exist. With 5 taps and
      // upFactor 2, n = 3 and u has 6 slots, of which the last 4 are kept.
      std::vector<Ipp32f> u((size_t)n * upFactor, 0.f);
      for (int i = 0; i < n; ++i) u[(size_t)i * upFactor + upPhase] = delayLine[i];
      for (int k = 0; k < h; ++k) s->history[k] = u[u.size() - h + k];
    }
    *state = s;
    return ippStsNoErr;
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
}

IppStatus ippsFIR_32f(const Ipp32f* src, Ipp32f* dst, int numIters, IppsFIRState_32f* state) {
  if (!src || !dst || !state) return ippStsNullPtrErr;
  if (numIters < 1) return ippStsSizeErr;
  IppsFIRState_32f& s = *state;
  // One iteration spans up·down upsampled samples: for up 2 and down 3, 3 inputs fill 6 slots and
  // give 2 outputs.
  const size_t h = s.history.size(), block = (size_t)s.up * s.down, nIn = (size_t)numIters * s.down;
  try {
    // Zeroing everything clears the previous call's samples from the gaps between inputs. If this
    // throws, the history is still intact.
    s.work.assign(h + (size_t)numIters * block, 0.f);
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
  std::copy(s.history.begin(), s.history.end(), s.work.begin());
  for (size_t i = 0; i < nIn; ++i) s.work[h + i * s.up + s.upPhase] = src[i];  // all inputs read before any write
  const Ipp32f* taps = s.taps.data();
  const size_t nOut = (size_t)numIters * s.up, len = s.taps.size();
  for (size_t m = 0; m < nOut; ++m) {
    // The last output reads up to index h + numIters·block − 1 at most, the end of work; the first
    // reaches back to index 0 at the lowest.
    const Ipp32f* at = s.work.data() + h + m * s.down + s.downPhase;  // f[n] = Σ taps[k]·u[n − k]
    float acc = 0.f;
    for (size_t k = 0; k < len; ++k) acc += taps[k] * at[-(std::ptrdiff_t)k];
    dst[m] = acc;
  }
  // Work begins with the old history, so this is right even when a call brings fewer than h new
  // samples.
  std::copy(s.work.end() - h, s.work.end(), s.history.begin());
  return ippStsNoErr;
}

IppStatus ippsFIRFree_32f(IppsFIRState_32f* state) {
  delete state;
  return ippStsNoErr;
}

IppStatus ippsMagnitude_32f(const Ipp32f* re, const Ipp32f* im, Ipp32f* mag, int len) {
  if (!re || !im || !mag) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  // Squaring in double keeps large floats, such as 1e30, from overflowing before the root.
  for (int i = 0; i < len; ++i) mag[i] = (Ipp32f)std::sqrt((double)re[i] * re[i] + (double)im[i] * im[i]);
  return ippStsNoErr;
}

IppStatus ippsCartToPolar_32f(const Ipp32f* re, const Ipp32f* im, Ipp32f* mag, Ipp32f* phase, int len) {
  if (!re || !im || !mag || !phase) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) {
    const double r = re[i], m = im[i];  // read both before writing (outputs may alias inputs)
    mag[i] = (Ipp32f)std::sqrt(r * r + m * m);
    phase[i] = (Ipp32f)std::atan2(m, r);
  }
  return ippStsNoErr;
}

IppStatus ippsPolarToCart_32f(const Ipp32f* mag, const Ipp32f* phase, Ipp32f* re, Ipp32f* im, int len) {
  if (!mag || !phase || !re || !im) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) {
    // Both inputs are read first, so the conversion can run in place.
    const double m = mag[i], p = phase[i];
    re[i] = (Ipp32f)(m * std::cos(p));
    im[i] = (Ipp32f)(m * std::sin(p));
  }
  return ippStsNoErr;
}

IppStatus ippsRealToCplx_32f(const Ipp32f* re, const Ipp32f* im, Ipp32fc* dst, int len) {
  if (!dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) dst[i] = {re ? re[i] : 0.f, im ? im[i] : 0.f};
  return ippStsNoErr;
}

IppStatus ippsWinBlackman_32f_I(Ipp32f* srcDst, int len, Ipp32f alpha) {
  if (!srcDst) return ippStsNullPtrErr;
  if (len < 3) return ippStsSizeErr;
  // For any alpha the weight is 0 at both ends and 1 at the middle of an odd length, up to
  // rounding.
  const double a = alpha, step = 2.0 * M_PI / (len - 1);
  for (int k = 0; k < len; ++k)
    srcDst[k] *= (Ipp32f)((a + 1) / 2 - 0.5 * std::cos(step * k) - (a / 2) * std::cos(2 * step * k));
  return ippStsNoErr;
}
