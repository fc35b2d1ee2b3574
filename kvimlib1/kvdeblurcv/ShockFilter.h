#pragma once
// Shock filter: a small Gaussian smoothing, then explicit time steps of the
// Osher–Rudin scheme, I ← I − dt·sign(Inn)·|∇I|_minmod, which turns smooth
// ramps into steps and leaves flat areas alone. Inn is the second
// derivative along the gradient. Borders mirror without repeating the edge
// sample (reflect-101).

#include <opencv2/core.hpp>

class CShockFilter {
 public:
  CShockFilter() = default;

  // Stores the time step, the iteration count and the smoothing sigma; 1.
  int setup(float dt, int iterations, float sigma);
  // out = the filtered in (CV_32FC1, at least 1 × 1; reallocated as needed);
  // in is not changed. An empty in throws "CShockFilter::proc Shock filter
  // Height and Width are zeros", another type "CShockFilter::proc -
  // in.type() != CV_32FC1". Returns 1.
  int proc(const cv::Mat& in, cv::Mat& out);

  // One-sided differences, dst like src: I(x + 1) − I(x), I(y + 1) − I(y),
  // I(x) − I(x − 1), I(y) − I(y − 1), by filter2D with reflect-101. Return 1.
  int diffForwardX(const cv::Mat& src, cv::Mat& dst);
  int diffForwardY(const cv::Mat& src, cv::Mat& dst);
  int diffBackwardX(const cv::Mat& src, cv::Mat& dst);
  int diffBackwardY(const cv::Mat& src, cv::Mat& dst);

  // The sign of a step at one pixel: of Inn = (2·Ixy·Ix·Iy + Ix²·Ixx +
  // Iy²·Iyy) / (Ix² + Iy² + 1e−8), or of Ixx where |Ix| + |Iy| is 0; 0 for 0.
  static float stepSign(float ix, float iy, float ixx, float iyy, float ixy);

 private:
  float m_dt = 0.f;
  int m_iterations = 0;
  float m_sigma = 0.f;
  cv::Size m_kSize = cv::Size(0, 0);  // (0, 0): the smoothing derives it from the sigma
};
