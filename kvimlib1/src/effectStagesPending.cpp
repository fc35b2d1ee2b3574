// Stand-ins for stages of the main effect that are not built yet. They are
// weak definitions: the real stages replace them at link time. The core
// reports a failure, so the effect never hands back an unprocessed image as
// a result.

#include "src/ambrelCore.h"
#include "src/denoise4_if.h"
#include "src/veltocom.h"

__attribute__((weak)) int ambrelCore(KVProgress*, std::vector<cv::Mat>&, std::vector<cv::Mat>&, int, float, float,
                                     float, float, float, float, float, float, float, float, float, float, float,
                                     float, float, float, const float*, float, float, int, int) {
  kvAppendErrMsg("ambrelCore - not available\n");
  return -1000;
}

__attribute__((weak)) int dn4EstNoise(std::vector<cv::Mat>&, float noise[6]) {
  for (int i = 0; i < 6; ++i) noise[i] = 0.0f;
  return 1;
}
