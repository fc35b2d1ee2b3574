// Geometric warps of planes: per-plane scaling about the centre, fish-eye,
// radial and decentering distortions, ripples and waves, and the bisection
// search of the cubic radius rule.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "effecta/bokeh.h"

namespace {

constexpr double kPi = 3.141592653589793;

void checkPair(const cv::Mat& src, cv::Mat& dst, const char* text) {
  if (src.empty() || dst.size() != src.size() || dst.type() != src.type()) throw text;
}

// The source as a matrix that does not share the destination's memory.
cv::Mat unaliased(const cv::Mat& src, const cv::Mat& dst) {
  // The test compares the whole allocations behind the two headers, so two regions of one buffer
  // count as overlapping even when their pixels are disjoint. That costs at most a needless clone.
  // Without overlap the result still shares src's pixels, so it must be treated as read-only.
  const uchar* s0 = src.datastart;
  const uchar* d0 = dst.datastart;
  const bool overlap = s0 < dst.dataend && d0 < src.dataend;
  return overlap ? src.clone() : src;
}

// Fills the two maps row by row: f(x, y, mapX, mapY).
template <typename F>
void fillMaps(cv::Size size, cv::Mat& mapX, cv::Mat& mapY, F f) {
  mapX.create(size, CV_32FC1);
  mapY.create(size, CV_32FC1);
#pragma omp parallel for schedule(static)
  // f is called from several threads at once, so it may write only to the two references it is
  // given.
  for (int y = 0; y < size.height; ++y) {
    float* mx = mapX.ptr<float>(y);
    float* my = mapY.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) f(x, y, mx[x], my[x]);
  }
}

// Remaps into the existing destination (its buffer is kept).
void remapInto(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mapX, const cv::Mat& mapY, int interpolation,
               int border) {
  // cv::remap reallocates a destination whose size or type does not fit, and a caller holding a
  // view into a larger image would then see no change. The assertion stops that from going
  // unnoticed.
  uchar* const before = dst.data;
  cv::remap(unaliased(src, dst), dst, mapX, mapY, interpolation, border, cv::Scalar(0));
  CV_Assert(dst.data == before);
}

}  // namespace

// Plane p is scaled by 0.8 + (p − 1) · 0.2 · strength, so a strength of 0.5 gives planes 0, 1 and
// 2 the factors 0.7, 0.8 and 0.9. The plane size stays the same: a smaller image gets a zero
// border, a larger one is cropped.
void scalePlanesAboutCentre(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, float strength) {
  if (dst.size() != src.size()) throw "scalePlanesAboutCentre - destination planes differ from the source planes";
  for (size_t p = 0; p < src.size(); ++p) {
    checkPair(src[p], dst[p], "scalePlanesAboutCentre - destination planes differ from the source planes");
    // p is unsigned, so it is converted before the subtraction; plane 0 then gives −1 instead of
    // wrapping.
    const float s = (float)(0.8 + ((double)p - 1.0) * (strength * 0.2));
    const int W = src[p].cols, H = src[p].rows;
    const int w = (int)((float)W * s), h = (int)((float)H * s);
    if (!(w > 0 && h > 0)) throw "scalePlanesAboutCentre - the scale leaves no pixel";
    cv::Mat scaled;
    cv::resize(src[p], scaled, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    const int dx = W - w, dy = H - h;
    // An odd remainder is split differently on the two axes: 5 spare columns put 2 on the left, 5
    // spare rows put 3 on top.
    const int left = dx / 2, top = dy - dy / 2;
    // The part of the scaled plane that lands inside the destination.
    const cv::Rect placed = cv::Rect(left, top, w, h) & cv::Rect(0, 0, W, H);
    // The resize has already finished here, so src[p] and dst[p] may be the same plane.
    dst[p].setTo(0);
    if (placed.empty()) continue;
    // Subtracting the offset turns the rectangle into the scaled plane's coordinates. With W = 100
    // and w = 120, left is −10 and copying starts at scaled column 10.
    scaled(placed - cv::Point(left, top)).copyTo(dst[p](placed));
  }
}

// Mode 0 leaves dst untouched; other modes share one path. The map is built for a centre in the
// top-left quarter, so for other centres the source is mirrored first and the result mirrored
// back.
void fishEyeRemap(const cv::Mat& src, cv::Mat& dst, int mode, cv::Point2d centre, float strength, int, bool, int) {
  if (mode == 0) return;
  checkPair(src, dst, "fishEyeRemap - destination differs from the source");
  const int W = src.cols, H = src.rows;
  const int cx = (int)centre.x, cy = (int)centre.y;
  const float s = strength, a = 1.0f - s;
  // These are distances to the nearest edges, which become the centre's position after mirroring:
  // with W = 100 and cx = 70, Rx is 29, the column where 70 lands.
  const float Rx = (float)std::min(cx, W - cx - 1), Ry = (float)std::min(cy, H - cy - 1);
  const float Rxp = std::max(Rx, 1.0f), Ryp = std::max(Ry, 1.0f);
  auto f = [&](float d, float Rp) { return (s * d / Rp + a) * Rp * (d / Rp); };
  // The far side's warped reach plus the near side is fitted to the plane. With s = 0, f returns d
  // unchanged, so W = 101 and cx = 30 give 101 / (70 + 30) = 1.01.
  const float sx = cx < W - cx ? (float)W / (f((float)(W - cx - 1), Rxp) + (float)cx)
                               : (float)W / (f((float)cx, Rxp) + (float)(W - cx));
  const float sy = cy < H - cy ? (float)H / (f((float)(H - cy - 1), Ryp) + (float)cy)
                               : (float)H / (f((float)cy, Ryp) + (float)(H - cy - 1));
  // Mirror so that the centre falls into the top-left quarter.
  const bool right = W / 2 < cx, below = H / 2 < cy;
  // The code 0 also results when no flip is needed, so `mirrored` must be consulted before using
  // it.
  const int flipCode = right && below ? -1 : right ? 1 : 0;
  const bool mirrored = right || below;
  cv::Mat work;
  if (mirrored)
    cv::flip(src, work, flipCode);
  else
    work = unaliased(src, dst);
  cv::Mat mapX, mapY;
  fillMaps(dst.size(), mapX, mapY, [&](int x, int y, float& mx, float& my) {
    const float nx = ((float)x - Rx) / Rxp, ny = ((float)y - Ry) / Ryp;
    // g is 1 at normalised radius 1 for any strength and falls to 1 − s at the centre. With s =
    // 0.5 the source is sampled there at half the distance, which enlarges the middle.
    const float g = s * std::sqrt(nx * nx + ny * ny) + a;
    // The first bracket comes to sx · Rx, so the source column is sx · (Rx + (x − Rx) · g).
    mx = (Rx - (1.0f - sx) * Rx) + (sx * Rxp) * nx * g;
    my = (Ry - (1.0f - sy) * Ry) + (sy * Ryp) * ny * g;
  });
  if (!mirrored) {
    remapInto(work, dst, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    return;
  }
  cv::Mat warped;
  cv::remap(work, warped, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::flip(warped, dst, flipCode);
}

int geomDistortionMap(const cv::Mat& src, cv::Mat& dst, cv::Point2d centre, float kx, float ky, float sx, float sy) {
  checkPair(src, dst, "geomDistortionMap - destination differs from the source");
  const cv::Mat source = unaliased(src, dst);
  // Pixels whose source position falls outside the plane are skipped by the transparent border
  // below and keep this copy.
  source.copyTo(dst);
  const int W = src.cols, H = src.rows;
  const float cx = (float)(int)centre.x, cy = (float)(int)centre.y;
  float R;
  // A negative coefficient on either axis takes the farthest edges, which keeps rho at or below 1
  // throughout the plane. Otherwise R reaches only the nearest edge, and rho exceeds 1 beyond it.
  if (kx < 0.0f || ky < 0.0f) {
    const float ey = std::max(cy, (float)H - cy), ex = std::max(cx, (float)W - cx);
    R = std::sqrt(ey * ey + ex * ex);
  } else {
    R = std::min(std::min(cy, (float)H - cy), std::min(cx, (float)W - cx));
  }
  // A centre on or outside an edge would otherwise give a zero or negative divisor.
  R = std::max(R, 1.0f);
  cv::Mat mapX, mapY;
  fillMaps(dst.size(), mapX, mapY, [&](int x, int y, float& mx, float& my) {
    const float dx = (float)x - cx, dy = (float)y - cy;
    const float rho = std::sqrt(dx * dx + dy * dy) / R;
    // The factor is 1 at rho = 1 whatever kx is. With kx = 0.4 it is 0.6 at the centre and 0.8
    // halfway out.
    mx = cx + sx * dx * (kx * rho + 1.0f - kx);
    my = cy + sy * dy * (ky * rho + 1.0f - ky);
  });
  remapInto(source, dst, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
  return 0;
}

int geomDistortionMapDecentering(const cv::Mat& src, cv::Mat& dst, cv::Point2d centre, float p1, float p2, float sx,
                                 float sy) {
  checkPair(src, dst, "geomDistortionMapDecentering - destination differs from the source");
  const cv::Mat source = unaliased(src, dst);
  source.copyTo(dst);
  // Squaring loses the sign, so it is put back: 0.5 becomes 0.075 and −0.5 becomes −0.075.
  const float P1 = (float)(p1 > 0.0f ? 0.3 * p1 * p1 : -0.3 * p1 * p1);
  const float P2 = (float)(p2 > 0.0f ? 0.3 * p2 * p2 : -0.3 * p2 * p2);
  const int W = src.cols, H = src.rows;
  const float cx = (float)(int)centre.x, cy = (float)(int)centre.y;
  const float ey = std::max(cy, (float)H - cy), ex = std::max(cx, (float)W - cx);
  const float R = std::sqrt(ey * ey + ex * ex);
  cv::Mat mapX, mapY;
  fillMaps(dst.size(), mapX, mapY, [&](int x, int y, float& mx, float& my) {
    const float dx = (float)x - cx, dy = (float)y - cy;
    const float u = dx / R, v = dy / R;
    const float r = std::sqrt(u * u + v * v), r2 = r * r;
    // The shift is computed in units of R and scaled back to pixels before sx applies. With P1 =
    // 0.075, P2 = 0 and R = 100, a pixel 50 to the right of the centre moves its source by 0.075 ·
    // 0.75 · 100, about 5.6 pixels.
    mx = ((P1 * (r2 + 2.0f * u * u) + 2.0f * P2 * u * v) * R + dx) * sx + cx;
    my = ((P2 * (r2 + 2.0f * v * v) + 2.0f * P1 * u * v) * R + dy) * sy + cy;
  });
  remapInto(source, dst, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT);
  return 0;
}

int waveDistortionMap(const cv::Mat& src, cv::Mat& dst, int mode, int, float radius, float wavelength,
                      float amplitude, float phase) {
  checkPair(src, dst, "waveDistortionMap - destination differs from the source");
  const cv::Mat source = unaliased(src, dst);
  source.copyTo(dst);
  const int W = src.cols, H = src.rows;
  // Without a radius or a wavelength nothing is displaced (the formulas would divide by 0).
  const bool still = wavelength == 0.0f || (mode == 0 && radius <= 0.0f);
  const float ox = (float)(W / 2), oy = (float)(H / 2);
  const float k = (float)(2.0 * kPi);
  cv::Mat mapX, mapY;
  fillMaps(dst.size(), mapX, mapY, [&](int x, int y, float& mx, float& my) {
    mx = (float)x;
    my = (float)y;
    if (still) return;
    if (mode == 0) {
      const float dx = (float)x - ox, dy = (float)y - oy;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r > radius) return;
      // The ripple fades linearly to nothing at the radius, so it meets the unmoved surroundings
      // without a seam. With radius 100, amplitude 0.2 and a sine of 1, offset (30, 40) has r = 50
      // and f = 0.1, and reads from (33, 44).
      const float f = ((radius - r) / radius) * amplitude * std::sin(k * r / wavelength - phase);
      mx += dx * f;
      my += dy * f;
    } else {
      const float d = amplitude * std::sin(k * (float)y / wavelength - phase);
      // The weight y · (H − y) / H is 0 at the top row and largest at mid-height, where it is H /
      // 4.
      my += d * (float)y * (float)(H - y) / (float)H;
    }
  });
  remapInto(source, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return 0;
}

// Solves t + k · (t − r)³ = 0 by halving. The bracket must have a negative value at lower and a
// non-negative one at upper; upper itself is not checked.
float bisectCubicRoot(float lower, float upper, float r, float k) {
  // Enough halvings to shrink any float bracket to one value.
  constexpr int kMaxHalvings = 300;
  auto g = [&](float t) {
    const float d = t - r;
    return t + k * d * d * d;
  };
  for (int i = 0; i < kMaxHalvings; ++i) {
    const float gl = g(lower);
    // The tolerance applies to the function value, not to t. With r = 10, k = 1 and the bracket 0
    // to 10, lower moves through 5, 7.5 and 7.8125 to 7.96875, where the value is about −0.41.
    if (gl > -1.0f && gl < 1.0f) return lower;
    const float mid = lower + (upper - lower) * 0.5f;
    if (g(mid) < 0.0f)
      lower = mid;
    else
      upper = mid;
  }
  return lower;
}
