// Stand-in for the noise-level estimate until the denoiser's estimate is
// built. It is a weak definition: the real estimate replaces it at link time.

#include "src/denoise4_if.h"

__attribute__((weak)) int dn4EstNoise(std::vector<cv::Mat>&, float noise[6]) {
  for (int i = 0; i < 6; ++i) noise[i] = 0.0f;
  return 1;
}
