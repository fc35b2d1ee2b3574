#pragma once
// Signal primitives on vectors: the multirate FIR filter, magnitudes and
// polar forms, complex interleaving and the Blackman window.

#include "platform/ipp_types.h"

// Multirate FIR state (opaque). One state serves one thread at a time; it
// keeps the delay line between calls, so consecutive calls filter one
// continuous stream.
typedef struct IppsFIRState_32f IppsFIRState_32f;

// Creates a state for taps[0 … tapsLen − 1]. The input x is upsampled by
// upFactor (u[upFactor·i + upPhase] = x[i], zeros elsewhere), filtered
// (f[n] = Σ_k taps[k]·u[n − k]) and downsampled (y[m] = f[downFactor·m +
// downPhase]). delayLine may be null (zeros); otherwise it holds the
// (tapsLen + upFactor − 1) / upFactor inputs that precede the stream, oldest
// first. Refused: null state or taps, tapsLen < 1, a factor below 1, a phase
// outside 0 … factor − 1, no memory.
IppStatus ippsFIRMRInitAlloc_32f(IppsFIRState_32f** state, const Ipp32f* taps, int tapsLen, int upFactor,
                                 int upPhase, int downFactor, int downPhase, const Ipp32f* delayLine);
// Each iteration reads downFactor inputs and writes upFactor outputs; dst
// may equal src.
IppStatus ippsFIR_32f(const Ipp32f* src, Ipp32f* dst, int numIters, IppsFIRState_32f* state);
// Releases a state; null is ignored.
IppStatus ippsFIRFree_32f(IppsFIRState_32f* state);

// mag = √(re² + im²).
IppStatus ippsMagnitude_32f(const Ipp32f* re, const Ipp32f* im, Ipp32f* mag, int len);
// mag as above and phase = atan2(im, re) in −π … π; and back.
IppStatus ippsCartToPolar_32f(const Ipp32f* re, const Ipp32f* im, Ipp32f* mag, Ipp32f* phase, int len);
IppStatus ippsPolarToCart_32f(const Ipp32f* mag, const Ipp32f* phase, Ipp32f* re, Ipp32f* im, int len);
// Interleaves into complex values; a null re or im reads as zeros.
IppStatus ippsRealToCplx_32f(const Ipp32f* re, const Ipp32f* im, Ipp32fc* dst, int len);
// p[k] ×= (α + 1)/2 − ½cos(2πk/(len − 1)) − (α/2)cos(4πk/(len − 1)); len >= 3.
IppStatus ippsWinBlackman_32f_I(Ipp32f* srcDst, int len, Ipp32f alpha);
