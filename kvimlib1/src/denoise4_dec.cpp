// Decimating inputs of the denoiser: reduced copies by point sampling.

#include <algorithm>
#include <cstdint>

#include "src/denoise4_if.h"
#include "src/pmdllcvutils.h"

namespace {
// The last point read, 16 + dec * (w - 1), is at most width - 2 * dec, so sampling stays inside
// the image. Width 2000 with dec 4 gives w = 1984 / 4 - 1 = 495 and a last column of 1992. The
// sizes are written even when the result is false.
bool reducedSize(int width, int height, int dec, int* w, int* h) {
  if (dec < 1) return false;
  *w = (width - 16) / dec - 1;
  *h = (height - 16) / dec - 1;
  return *w >= 32 && *h >= 32;
}
}  // namespace

int dn4DecPSImage(const KVPSImage* image, int dec, unsigned char** output, int* step, int* outWidth,
                  int* outHeight) {
  // Only three-channel host images can fill the three output channels.
  if (!image || !image->data || !output || kvPSChannels(image->type) != 3) return 0;
  int w = 0, h = 0;
  if (!reducedSize(image->width, image->height, dec, &w, &h)) return 0;
  // Six bytes per pixel, taken to the next multiple of 16 and always past it: w = 495 needs 2970
  // bytes and gets 2976, w = 32 needs 192 and gets 208. The padding bytes stay unwritten.
  const int rowStep = 16 * (6 * w / 16) + 16;
  unsigned char* buf = new unsigned char[(size_t)rowStep * h];
  const int bytes = kvPSBytesPerChannel(image->type);
  // Codes 5 and 6 carry a fourth, leading sample per pixel.
  const int samples = (image->type == 5 || image->type == 6) ? 4 : 3;
  // Index of the first sample to copy: 1 for the four-sample codes, which skips the leading one, 0
  // otherwise.
  const int first = samples - 3;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = static_cast<const unsigned char*>(image->data) + (size_t)(16 + dec * y) * image->rowBytes;
    uint16_t* dst = reinterpret_cast<uint16_t*>(buf + (size_t)y * rowStep);
    for (int x = 0; x < w; ++x) {
      const size_t px = (size_t)(16 + dec * x) * samples + first;
      for (int c = 0; c < 3; ++c) {
        // The largest 8-bit value becomes 255 * 128 = 32640, so only the 16-bit branch needs the
        // limit that keeps values within int16_t.
        if (bytes == 1)
          dst[3 * x + c] = (uint16_t)(src[px + c] << 7);
        else
          dst[3 * x + c] = std::min<uint16_t>(reinterpret_cast<const uint16_t*>(src)[px + c], 32767);
      }
    }
  }
  *output = buf;
  if (step) *step = rowStep;
  if (outWidth) *outWidth = w;
  if (outHeight) *outHeight = h;
  return 1;
}

// Only plane 0 is checked for content and size; planes 1 and 2 must be 16-bit and at least as
// large, since all three are read at the same coordinates.
int dn4DecMat(const std::vector<cv::Mat>& source, std::vector<cv::Mat>& destination, int dec) {
  if (source.size() < 3 || source[0].empty()) return 0;
  int w = 0, h = 0;
  if (!reducedSize(source[0].cols, source[0].rows, dec, &w, &h)) return 0;
  destination.resize(3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat out(h, w, CV_16SC1);
    const cv::Mat& s = source[k];
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      const int16_t* src = s.ptr<int16_t>(16 + dec * y);
      int16_t* o = out.ptr<int16_t>(y);
      for (int x = 0; x < w; ++x) o[x] = src[16 + dec * x];
    }
    // Assigned only after the plane has been read in full, so source and destination may be the
    // same vector.
    destination[k] = out;
  }
  return 1;
}
