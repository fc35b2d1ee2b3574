#pragma once
// Patch-based texture synthesis: the destination is walked in overlapping
// square windows, row by row; for each window random candidate patches of
// the source are compared with what the destination holds there, one of the
// best is picked at random, minimum-error seams are cut through the left and
// top overlap strips and the patch is pasted along them.
//
// Planes are one-channel 16-bit signed matrices (values 0..32767); source and
// destination are lists of planes of which the first planeCount are used.
// Candidate positions come from the C library's rand(), drawn on the calling
// thread only (cx, then cy, candidate by candidate; then one draw for the
// choice), so a fixed srand() seed repeats the result with any thread count.
// Failures are thrown as texts.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

class TextureSynthesizer {
 public:
  TextureSynthesizer(int width, int height, int patchSize, int overlap, int candidateCount, float tolerance);
  ~TextureSynthesizer();
  TextureSynthesizer(const TextureSynthesizer&) = delete;
  TextureSynthesizer& operator=(const TextureSynthesizer&) = delete;

  // Fills the destination in place. Windows lie at 0, s, 2s, ... (s = patch
  // size - overlap) while below height - patch size (and width - patch size);
  // what lies beyond the last window keeps its content. Throws for a source
  // not larger than the patch in both directions, for planes of another type
  // and for destination planes smaller than the object's size.
  void synthesize(const std::vector<cv::Mat>& source, std::vector<cv::Mat>& destination, int planeCount);

  // Sum over the planes of the L2 norm of source - destination over the
  // pixels where the mask at the destination position is 0.
  float patchError(const std::vector<cv::Mat>& source, const std::vector<cv::Mat>& destination,
                   const cv::Rect& sourceRect, const cv::Rect& destinationRect, int planeCount) const;

  // Minimum-error seams through the overlap strips: the left seam holds one
  // column (0..strip width - 1) per strip row, the top seam one row per strip
  // column.
  std::vector<int> leftSeam(const std::vector<cv::Mat>& source, const std::vector<cv::Mat>& destination,
                            const cv::Rect& sourceStrip, const cv::Rect& destinationStrip, int planeCount) const;
  std::vector<int> topSeam(const std::vector<cv::Mat>& source, const std::vector<cv::Mat>& destination,
                           const cv::Rect& sourceStrip, const cv::Rect& destinationStrip, int planeCount) const;

  // height x width, 8-bit, zero after construction: pixels set non-zero do
  // not count in the patch error.
  cv::Mat& mask() { return *mask_; }

  int width;
  int height;
  int patchSize;
  int overlap;
  int candidateCount;
  float tolerance;

 private:
  std::unique_ptr<cv::Mat> mask_;
};

// Window origins along one side of `extent` pixels: 0, s, 2s, ... while below
// extent - patchSize (none when extent - patchSize < 1).
std::vector<int> textureWindowOrigins(int extent, int patchSize, int overlap);

// Writes the source window into the destination window along the seams (T =
// topSeam[c], L = leftSeam[r] for window pixel (r, c)):
// - the first window (origin 0, 0) is copied whole;
// - an inner window copies r > T and c > L, averages (truncating) the one
//   pixel r = T, c = L, and keeps the rest;
// - a window of the first row copies r <= T, and below the top seam c > L;
// - a window of the first column copies c <= L, and right of the left seam
//   r > T.
void pastePatchWithSeams(std::vector<cv::Mat>& destination, const std::vector<cv::Mat>& source,
                         const cv::Rect& sourceWindow, const cv::Rect& destinationWindow,
                         const std::vector<int>& topSeam, const std::vector<int>& leftSeam, int planeCount);
