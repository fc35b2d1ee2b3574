#pragma once
// A photograph composite for the mask engine's region solves: fruits on the
// left of a wavy edge (the truth keeps them, 255) and the baboon's fur on the
// right (cut, 0), in a four-byte image with an alpha map and a stroke map of
// its size, and a MaskBuffers record over them. Strokes are painted into the
// alpha map as hard keep (255) and cut (1) columns; every other alpha byte is
// 126 (undecided).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "MaskBuffers.h"
#include "mask_blocks_fixture.h"
#include "src/mask_common.h"

namespace mask_test {

// A region (x, y, width, height fields) equals the expected one.
template <typename Region>
void expectRegion(const Region& got, const Region& want, const char* name) {
  EXPECT_EQ(got.x, want.x) << name;
  EXPECT_EQ(got.y, want.y) << name;
  EXPECT_EQ(got.width, want.width) << name;
  EXPECT_EQ(got.height, want.height) << name;
}

// Puts the library's shared reduction factor back as it was: the mask
// entries write it, and a later test expects the value it set or found.
struct FactorGuard {
  int saved = maskReductionFactor;
  ~FactorGuard() { maskReductionFactor = saved; }
};

// Whole-image maps of one size (a uniform four-byte image, alpha, stroke
// and foreground maps) with a record over them: the region and the grab
// region are the whole image, every other field 0. The factor the entries
// handed these maps write is restored with them.
struct MaskMaps {
  FactorGuard factor;
  int W, H;
  std::vector<unsigned char> image, alpha, stroke, fg;
  MaskBuffers rec{};
  MaskMaps(int w, int h, unsigned char a, unsigned char s = 0, unsigned char imageByte = 0)
      : W(w), H(h), image((size_t)w * h * 4, imageByte), alpha((size_t)w * h, a), stroke((size_t)w * h, s),
        fg((size_t)w * h * 4, 0xA5) {
    rec.image = image.data();
    rec.imageStep = w * 4;
    rec.alpha = alpha.data();
    rec.alphaStep = w;
    rec.stroke = stroke.data();
    rec.strokeStep = w;
    rec.foreground = fg.data();
    rec.foregroundStep = w * 4;
    rec.width = rec.roiWidth = rec.grabWidth = w;
    rec.height = rec.roiHeight = rec.grabHeight = h;
  }
  unsigned char& A(int x, int y) { return alpha[(size_t)y * W + x]; }
  unsigned char& S(int x, int y) { return stroke[(size_t)y * W + x]; }
  unsigned char* P(int x, int y) { return &image[((size_t)y * W + x) * 4]; }
};

struct MaskScene {
  FactorGuard factor;
  int W = 0, H = 0;
  std::vector<unsigned char> image, alpha, stroke, truth;
  MaskBuffers rec{};

  double edge(int y) const { return W / 2.0 + W / 15.0 * std::sin(y * 9.42 / H); }

  // The composite at W × H (the photographs scaled up when needed), strokes
  // `reach` pixels to either side of the edge and `thickness` wide (filled:
  // painted all the way out to the image's sides); false when the
  // photographs are missing.
  bool load(int w, int h, int reach, int thickness, bool filled = false) {
    cv::Mat fg = cv::imread(kPhotoDir + "fruits.jpg"), bg = cv::imread(kPhotoDir + "baboon.jpg");
    if (fg.empty() || bg.empty()) return false;
    const double s = std::max({1.0, (double)w / fg.cols, (double)h / fg.rows, (double)w / bg.cols,
                               (double)h / bg.rows});
    if (s > 1.0) {
      cv::resize(fg, fg, cv::Size(), s, s, cv::INTER_CUBIC);
      cv::resize(bg, bg, cv::Size(), s, s, cv::INTER_CUBIC);
    }
    W = w;
    H = h;
    image.assign((size_t)W * H * 4, 0);
    alpha.assign((size_t)W * H, 126);
    stroke.assign((size_t)W * H, 0);
    truth.assign((size_t)W * H, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool keep = x < edge(y);
        const cv::Vec3b c = keep ? fg.at<cv::Vec3b>(y, x) : bg.at<cv::Vec3b>(y, x);
        unsigned char* p = &image[((size_t)y * W + x) * 4];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
        p[3] = 0x5a;
        truth[(size_t)y * W + x] = keep ? 255 : 0;
        const double d = x - edge(y);
        if (std::fabs(d + reach) < thickness / 2.0 || (filled && d < -reach)) alpha[(size_t)y * W + x] = 255;
        if (std::fabs(d - reach) < thickness / 2.0 || (filled && d > reach)) alpha[(size_t)y * W + x] = 1;
      }
    rec = MaskBuffers{};
    rec.image = image.data();
    rec.imageStep = W * 4;
    rec.alpha = alpha.data();
    rec.alphaStep = W;
    rec.stroke = stroke.data();
    rec.strokeStep = W;
    rec.width = rec.roiWidth = W;
    rec.height = rec.roiHeight = H;
    rec.border = 4;
    return true;
  }

  unsigned char& a(int x, int y) { return alpha[(size_t)y * W + x]; }

  // Mean absolute difference from the truth (bit 0 disregarded) over the
  // pixels at least minDist and less than maxDist from the edge.
  double error(double minDist, double maxDist) const {
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double d = std::fabs(x - edge(y));
        if (d < minDist || d >= maxDist) continue;
        sum += std::abs((int)(alpha[(size_t)y * W + x] & 0xFE) - (int)(truth[(size_t)y * W + x] & 0xFE));
        ++n;
      }
    return n ? sum / n : 0.0;
  }

  // The error of a straight ramp across the strokes' gap, for comparison:
  // what a solve that ignores the colours would give.
  double rampError(double reach, double maxDist) const {
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double d = x - edge(y);
        if (std::fabs(d) >= maxDist) continue;
        const double r = std::min(255.0, std::max(0.0, 255.0 * (reach - d) / (2 * reach)));
        sum += std::fabs(r - truth[(size_t)y * W + x]);
        ++n;
      }
    return n ? sum / n : 0.0;
  }
};

}  // namespace mask_test
