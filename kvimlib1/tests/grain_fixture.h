#pragma once
// Film-grain texture files for the tests: a temporary folder holding small
// grey textures of our own under the loader's file names, stored scrambled
// as the loader reads them, and removed with the fixture.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbwlib/bw.h"

// A plain grey grain texture: blurred noise about mid-grey, fixed per seed.
inline cv::Mat plainGrainTexture(int rows, int cols, int seed) {
  cv::Mat noise(rows, cols, CV_32FC1);
  cv::RNG rng((uint64)seed + 1);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 0.8);
  cv::Mat grey;
  noise.convertTo(grey, CV_8U, 60.0, 128.0);
  return grey;
}

class GrainTextures {
 public:
  GrainTextures() {
    char pattern[] = "/tmp/kvgrainXXXXXX";
    const char* made = mkdtemp(pattern);
    folder_ = made ? made : "";
  }
  ~GrainTextures() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  GrainTextures(const GrainTextures&) = delete;
  GrainTextures& operator=(const GrainTextures&) = delete;

  const std::string& folder() const { return folder_; }
  const char* path() const { return folder_.c_str(); }
  std::string file(int grainType) const { return folder_ + grainTextureName(grainType); }

  // Stores `plain` scrambled as the texture of a grain type.
  bool write(int grainType, const cv::Mat& plain) const {
    cv::Mat stored = plain.clone();
    scrambleGrainTexture(stored);
    return cv::imwrite(file(grainType), stored);
  }
  // A 512 x 512 texture for each of the given types.
  bool writeAll(std::initializer_list<int> types) const {
    for (int t : types)
      if (!write(t, plainGrainTexture(512, 512, t))) return false;
    return true;
  }

 private:
  std::string folder_;
};
