// kvgraintextures: writes the film-grain texture files of the imaging
// library into a folder, one per grain type under the type's file name.
//
//   kvgraintextures <folder>
//
// Each texture is a plain grey grain image of our own, 512 x 512: Gaussian
// noise from the primitives' generator (one seed per stock), blurred by the
// stock's grain radius and spread about mid-grey by its contrast; faster
// stocks get larger, harder grain. It is stored scrambled
// (scrambleGrainTexture), the form loadGrainTexture reads. Each file is
// written beside its place and renamed over it, so a file is replaced whole
// or not at all.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"
#include "platform/ipp_random.h"

namespace {

// Film speed of each grain type (the number in its file name).
constexpr int kSpeed[kGrainTypeCount] = {25, 50, 100, 100, 100, 400, 3200, 50, 100, 100, 3200,
                                         25, 400, 125, 400, 400, 400, 400, 125, 400, 400};

cv::Mat plainTexture(int type) {
  const int side = kGrainTextureSide;
  const double stops = std::log2(kSpeed[type] / 25.0);  // 0 .. 7
  const double radius = 0.45 + 0.22 * stops;
  const double contrast = 14.0 + 4.0 * stops;
  cv::Mat noise(side, side, CV_32FC1, cv::Scalar(0));
  unsigned seed = 0x6A7A1000u + (unsigned)type;
  ippiAddRandGauss_Direct_32f_C1IR(noise.ptr<Ipp32f>(), (int)noise.step, IppiSize{side, side}, 0.0f, 1.0f, &seed);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), radius, radius, cv::BORDER_REFLECT);
  cv::Scalar mean, dev;
  cv::meanStdDev(noise, mean, dev);
  cv::Mat grey;
  noise.convertTo(grey, CV_8U, contrast / dev[0], 128.0 - contrast * mean[0] / dev[0]);
  return grey;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvgraintextures <folder>\n");
    return 1;
  }
  const std::string folder = argv[1];
  try {
    for (int type = 0; type < kGrainTypeCount; ++type) {
      cv::Mat texture = plainTexture(type);
      scrambleGrainTexture(texture);
      const std::string path = folder + grainTextureName(type);
      const std::string part = path + ".part.tif";
      if (!cv::imwrite(part, texture, {cv::IMWRITE_TIFF_COMPRESSION, 1}) || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "kvgraintextures: cannot write %s\n", path.c_str());
        return 2;
      }
    }
  } catch (const cv::Exception& e) {
    std::fprintf(stderr, "kvgraintextures: %s\n", e.what());
    return 2;
  } catch (const char* text) {
    std::fprintf(stderr, "kvgraintextures: %s\n", text);
    return 2;
  } catch (int code) {
    std::fprintf(stderr, "kvgraintextures: error %d\n", code);
    return 2;
  }
  return 0;
}
