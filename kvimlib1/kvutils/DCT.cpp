#include "kvutils/DCT.h"

#include <omp.h>

#include "platform/ipp_dct.h"
#include "platform/ipp_dct_lanes.h"

namespace {

// A transform of one block is far too small to fork a team from inside a
// parallel region; there the passes run serially.
inline bool forkTeam() { return omp_get_level() == 0 && omp_get_max_threads() > 1; }

// The 64 slice-axis lines (stride 64): at once, or split over the team in
// eight groups of eight neighbouring positions, so each group still fills
// the SIMD lanes.
template <typename Whole, typename Group>
void sliceAxis(float* b, bool parallel, Whole whole, Group group) {
  if (!parallel) {
    whole(b);
    return;
  }
#pragma omp parallel for schedule(static)
  for (int g = 0; g < 8; ++g) group(b + 8 * g);
}

}  // namespace

void nDCT8x8x8(float* b) {
  const bool par = forkTeam();
  if (par) {
#pragma omp parallel for schedule(static)
    for (int s = 0; s < 8; ++s) ippiDCT8x8Fwd_32f_C1I(b + 64 * s);
  } else {
    for (int s = 0; s < 8; ++s) ippiDCT8x8Fwd_32f_C1I(b + 64 * s);
  }
  sliceAxis(b, par, kvdct::forward8<64, 64>, kvdct::forward8<64, 8>);
}

void nIDCT8x8x8(float* b) {
  const bool par = forkTeam();
  if (par) {
#pragma omp parallel for schedule(static)
    for (int s = 0; s < 8; ++s) ippiDCT8x8Inv_32f_C1I(b + 64 * s);
  } else {
    for (int s = 0; s < 8; ++s) ippiDCT8x8Inv_32f_C1I(b + 64 * s);
  }
  sliceAxis(b, par, kvdct::inverse8<kvdct::OrthoScale, 64, 64>, kvdct::inverse8<kvdct::OrthoScale, 64, 8>);
}

void IDCT8x8x8(float* b) {
  // Rows and columns of every slice on the calling thread, then the slice axis.
  for (int s = 0; s < 8; ++s) kvdct::inverse8x8<kvdct::UnnormScale>(b + 64 * s);
  sliceAxis(b, forkTeam(), kvdct::inverse8<kvdct::UnnormScale, 64, 64>, kvdct::inverse8<kvdct::UnnormScale, 64, 8>);
}

void kvDCT4x4(float* b) {
  const float c1 = 0.65328148f;  // √(1/2) · cos(π/8)
  const float c3 = 0.27059805f;  // √(1/2) · cos(3π/8)
  auto line = [&](float* p, int stride) {
    const float x0 = p[0], x1 = p[stride], x2 = p[2 * stride], x3 = p[3 * stride];
    p[0] = 0.5f * (x0 + x1 + x2 + x3);
    p[2 * stride] = 0.5f * (x0 - x1 - x2 + x3);
    p[stride] = c1 * (x0 - x3) + c3 * (x1 - x2);
    p[3 * stride] = c3 * (x0 - x3) - c1 * (x1 - x2);
  };
  for (int r = 0; r < 4; ++r) line(b + 4 * r, 1);
  for (int c = 0; c < 4; ++c) line(b + c, 4);
}
