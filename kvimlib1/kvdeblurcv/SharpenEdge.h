#pragma once
// Edge sharpening of a float plane: the plane is split into a Gaussian base
// and a detail layer, and the detail is added back with a per-pixel gain
//   out = base + detail·(baseGain + min(maxGain, edgeGain·E / (S + floor)))
// E the distance of a pixel to the nearer of its 3 × 3 minimum and maximum,
// S the 7 × 7 Gaussian (σ = 2·radius) of the 3 × 3 range. A pixel half-way
// up a transition gets the strongest boost, plateaus and the top and foot
// of an edge the weakest. The minimum is taken only when maxGain < 99.

#include <opencv2/core.hpp>

class CSharpenEdge {
 public:
  // radius: the Gaussian sigma of the base layer; rangeFloor is raised to
  // at least 0.00001. Edge gain 0, maximum gain 1000, base gain 1.
  CSharpenEdge(float radius, float rangeFloor);
  virtual ~CSharpenEdge() = default;
  CSharpenEdge(const CSharpenEdge&) = delete;
  CSharpenEdge& operator=(const CSharpenEdge&) = delete;

  // in: CV_32FC1 of at least 7 × 7 (else a thrown text, nothing changed).
  // out is (re)allocated to in's size unless it already fits, and serves as
  // scratch; it may be in. Afterwards m_base, m_detail and m_ratio hold the
  // base layer, the detail layer and the edge ratio E / (S + floor).
  // Returns 1.
  int Proc(const cv::Mat& in, cv::Mat& out);
  // out from the planes of the last Proc with the current gains (for a
  // change of gains without filtering again). Throws when no Proc ran.
  // Returns 1.
  int ApplyGains(cv::Mat& out);

  // Settings; owners write the gains between construction and Proc.
  float m_radius;
  float m_rangeFloor;
  float m_edgeGain = 0.f;
  float m_maxGain = 1000.f;
  float m_baseGain = 1.f;
  // The size of the last input and the planes kept from it.
  int m_width = 0;
  int m_height = 0;
  cv::Mat m_base;
  cv::Mat m_detail;
  cv::Mat m_ratio;
};
