/*
 * Converts three colour planes in place between RGB and YCbCr with a matrix of three rows and four
 * columns from kvYCbCrTwist. The float pair hands it to an IPP primitive and returns that status.
 * The 16-bit pair checks its planes first, throwing on a mismatch, then runs its own loop over the
 * rows.
 */
#include "kvbasecv/kvenhcvColor.h"

#include <algorithm>

#include "kvutils/kvbaseColor.h"
#include "platform/ipp_color.h"

namespace {

int twistMats(cv::Mat planes[3], const KvColorTwist& t) {
  Ipp32f* const p[3] = {planes[0].ptr<Ipp32f>(), planes[1].ptr<Ipp32f>(), planes[2].ptr<Ipp32f>()};
  // Only the first plane's size and step are passed, so the other two must share them.
  return ippiColorTwist32f_32f_IP3R(p, (int)planes[0].step, IppiSize{planes[0].cols, planes[0].rows}, t);
}

// The checks of the 16-bit twists, all before anything is written.
void checkPlanes16s(const std::vector<cv::Mat>& m, const char* tooFew, const char* firstType,
                    const char* others) {
  // The count is tested first because the next checks index the vector.
  if (m.size() < 3) throw tooFew;
  if (m[0].type() != CV_16SC1) throw firstType;
  for (int k = 1; k < 3; ++k)
    if (m[k].type() != CV_16SC1 || m[k].size() != m[0].size()) throw others;
}

// Clamp: false stores the truncated value as it is (forward), true limits it
// to 0..32767 first (inverse).
template <bool Clamp>
void twist16s(std::vector<cv::Mat>& m, const KvColorTwist& t) {
  // The table's offsets are for samples in 0..1; an offset of 0.5 becomes 16383.5 here.
  const float o0 = t[0][3] * 32767.0f, o1 = t[1][3] * 32767.0f, o2 = t[2][3] * 32767.0f;
  const int rows = m[0].rows, cols = m[0].cols;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < rows; ++y) {
    short* p0 = m[0].ptr<short>(y);
    short* p1 = m[1].ptr<short>(y);
    short* p2 = m[2].ptr<short>(y);
    for (int x = 0; x < cols; ++x) {
      // All three inputs are read before any result is stored, since the outputs overwrite them.
      const float a = p0[x], b = p1[x], c = p2[x];
      float r0 = ((t[0][0] * a + t[0][1] * b) + t[0][2] * c) + o0;
      float r1 = ((t[1][0] * a + t[1][1] * b) + t[1][2] * c) + o1;
      float r2 = ((t[2][0] * a + t[2][1] * b) + t[2][2] * c) + o2;
      if (Clamp) {
        // Limiting before the cast keeps the value within short: 40000 becomes 32767 and -12.5
        // becomes 0.
        r0 = std::min(std::max(r0, 0.0f), 32767.0f);
        r1 = std::min(std::max(r1, 0.0f), 32767.0f);
        r2 = std::min(std::max(r2, 0.0f), 32767.0f);
      }
      p0[x] = (short)(int)r0;
      p1[x] = (short)(int)r1;
      p2[x] = (short)(int)r2;
    }
  }
}

}  // namespace

int kvMatRGBToYCbCr32f(cv::Mat planes[3], bool plain) { return twistMats(planes, kvYCbCrTwist(true, plain)); }

int kvMatYCbCrToRGB32f(cv::Mat planes[3], bool plain) { return twistMats(planes, kvYCbCrTwist(false, plain)); }

void RGB2YCbCr16S(std::vector<cv::Mat>& rgb, bool plain) {
  checkPlanes16s(rgb, "RGB2YCbCr16S - rgb.size() < 3", "RGB2YCbCr16S - rgb[0].type() != CV_16SC1",
                 "RGB2YCbCr16S - rgb[1..2] type or size != rgb[0]");
  twist16s<false>(rgb, kvYCbCrTwist(true, plain));
}

void YCbCr2RGB16S(std::vector<cv::Mat>& yuv, bool plain) {
  checkPlanes16s(yuv, "YCbCr2RGB16S - yuv.size() < 3", "YCbCr2RGB16S - yuv[0].type() != CV_16SC1",
                 "YCbCr2RGB16S - yuv[1..2] type or size != yuv[0]");
  twist16s<true>(yuv, kvYCbCrTwist(false, plain));
}
