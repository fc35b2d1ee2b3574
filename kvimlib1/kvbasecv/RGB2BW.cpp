/*
 * Returns 4 for a null record or an image without pixels.
 */
#include "kvbasecv/RGB2BW.h"

int proc(void*, RGB2BWArgs*& args) {
  if (!args) return 4;
  for (const cv::Mat& m : args->images)
    if (!m.data || m.total() == 0) return 4;
  return 0;
}
