// Vignette and aperture shapes.

#include "effecta/aperture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/ipp_resize.h"

namespace {

// Fills one-channel matrices in two ways: element by element from a formula (the super-ellipse
// masks), or by tracing a one-pixel outline and flood filling it from the centre (the filled
// vignette and the lens aperture). The outline route depends on order: the matrix must be zero
// around the seed, the contour must be closed before the fill, and blur, erosion or the soft edge
// come last. SuperEllipse carries the geometry shared by the vignette masks. apertureSoftEdge
// turns a filled shape into a brightness profile for both aperture functions. Failed checks throw
// string literals, so a handler has to catch const char*.
const cv::Scalar kInk(255);

// A drawing coordinate: truncated toward zero, kept inside a range OpenCV's
// clipping handles (NaN becomes 0).
int coord(double v) {
  // NaN is the one value that differs from itself. Without this test std::min would return 1e8 for
  // it, and the point would land far outside the image.
  if (!(v == v)) return 0;
  return (int)std::max(-1e8, std::min(1e8, v));
}

// v truncated toward zero and saturated to 16 bits (NaN becomes 0).
short truncSat16(float v) {
  if (!(v == v)) return 0;
  // The clamp happens while v is still a float, because converting an out-of-range float to int is
  // undefined. 40000.7 gives 32767 and -3.9 gives -3.
  return (short)(int)std::max(-32768.0f, std::min(32767.0f, std::trunc(v)));
}

// The super-ellipse of the two vignette masks: semi-axes, the smaller one,
// the axis ratios and the exponent.
struct SuperEllipse {
  // One of sx and sy is exactly 1 for a shape of nonzero size, and rmin times unitRadius is the
  // boundary's distance from the centre.
  float a, b, rmin, sx, sy, n;
  SuperEllipse(int width, int height, float scale, float halfExponent) {
    a = (float)(0.5 * width * scale);
    b = (float)(0.5 * height * scale);
    rmin = std::min(a, b);
    if (b > a) {
      sx = 1.0f;
      sy = b / a;
    } else {
      // With width 200, height 100 and scale 1, a is 100, b is 50 and sx is 2. At angle 0
      // unitRadius gives 2, and 2 times rmin (50) is the semi-axis 100 again.
      sx = a / b;
      sy = 1.0f;
    }
    // A halfExponent of 1 gives exponent 2, the ordinary ellipse; larger values push the outline
    // towards a rectangle.
    n = 2.0f * halfExponent;
  }
  // (|cos θ / sx|^n + |sin θ / sy|^n)^(−1/n): each quotient in double, its
  // magnitude as a float, the powers in single precision.
  float unitRadius(float theta) const {
    const double c = std::cos((double)theta), s = std::sin((double)theta);
    const float fc = (float)std::fabs(c / sx), fs = (float)std::fabs(s / sy);
    return std::pow(std::pow(fc, n) + std::pow(fs, n), -1.0f / n);
  }
};

// Closed contour through the 360 points: each point joined to the one before.
void drawClosed(cv::Mat& mat, const std::vector<float>& x, const std::vector<float>& y) {
  const int n = (int)x.size();
  for (int u = 0; u < n; ++u) {
    // Point 0 is joined to the last point. Without that segment the outline stays open and a flood
    // fill would leak out.
    const int p = u == 0 ? n - 1 : u - 1;
    cv::line(mat, cv::Point(coord(x[u]), coord(y[u])), cv::Point(coord(x[p]), coord(y[p])), kInk, 1, cv::LINE_8);
  }
}

float degreeAngle(int u) { return (float)(u * CV_PI / 180.0); }

// The 4-connected fill cannot slip between the diagonal steps of an 8-connected line, as an
// 8-connected fill would. The seed must lie inside the matrix.
void fillFrom(cv::Mat& mat, cv::Point seed) { cv::floodFill(mat, seed, kInk, nullptr, cv::Scalar(0), cv::Scalar(0), 4); }

}  // namespace

// ---- vignette masks --------------------------------------------------------------

namespace {

// The smooth step of drawSuperEllipse2 at (dx, dy) from the centre: 0 inside
// the shape, 1 beyond its band.
inline float superEllipseStep(const SuperEllipse& e, float dx, float dy, float feather, float k) {
  const float r = e.rmin * e.unitRadius(std::atan2(dy, dx));
  // rho is the distance relative to the boundary in the same direction, so it is 1 exactly on the
  // outline.
  const float rho = std::sqrt(dx * dx + dy * dy) / r;
  // The band's outer end, in units of rho. With feather 0.1, k 1000 and r 400 it is 1 + 0.25 + 0.1
  // = 1.35, so rho 1.175 gives t = 0.5 and a step of 0.5. The added 0.1 keeps the divisor below
  // from being zero at feather 0.
  const float rho1 = (float)((double)(1.0f + feather * k / r) + 0.1);
  if (rho < 1.0f) return 0.0f;
  const float t = (rho - 1.0f) / (rho1 - 1.0f);
  // A shape of no size leaves nothing inside (ρ or t undefined).
  return (rho >= rho1 || !(t == t)) ? 1.0f : t * t * (3.0f - 2.0f * t);
}

}  // namespace

void drawSuperEllipse2(cv::Mat& mask, float cx, float cy, int x0, int y0, int width, int height, int step, float scale,
                       float halfExponent, float, float feather, float strength) {
  if (mask.type() != CV_16SC1) throw "drawSuperEllipse - image type wrong";
  const SuperEllipse e(width, height, scale, halfExponent);
  // Strength is capped at 1 but has no lower bound, so a negative strength gives negative mask
  // values.
  const float full = 32767.0f * std::min(1.0f, strength);
  // This counts the mask's own elements; width, height and step do not enter it.
  const float k = (float)(mask.rows + mask.cols);
#pragma omp parallel for schedule(static)
  for (int j = 0; j < mask.rows; ++j) {
    short* m = mask.ptr<short>(j);
    for (int i = 0; i < mask.cols; ++i)
      m[i] = truncSat16(superEllipseStep(e, (float)(x0 + i * step) - cx, (float)(y0 + j * step) - cy, feather, k) *
                        full);
  }
}

void superEllipseSteps(cv::Mat& steps, float cx, float cy, int x0, int y0, int width, int height, int step,
                       float scale, float halfExponent, float feather) {
  if (steps.type() != CV_32FC1) throw "superEllipseSteps - image type wrong";
  const SuperEllipse e(width, height, scale, halfExponent);
  // Must stay the same expression as in drawSuperEllipse2, or the two-part route stops matching
  // the one-pass mask.
  const float k = (float)(steps.rows + steps.cols);
#pragma omp parallel for schedule(static)
  for (int j = 0; j < steps.rows; ++j) {
    float* v = steps.ptr<float>(j);
    for (int i = 0; i < steps.cols; ++i)
      v[i] = superEllipseStep(e, (float)(x0 + i * step) - cx, (float)(y0 + j * step) - cy, feather, k);
  }
}

void superEllipseMaskFromSteps(const cv::Mat& steps, float strength, cv::Mat& mask) {
  // The mask is not allocated here: the caller supplies it at the size of the steps.
  if (steps.type() != CV_32FC1 || mask.type() != CV_16SC1 || mask.size() != steps.size())
    throw "superEllipseMaskFromSteps - image type or size wrong";
  const float full = 32767.0f * std::min(1.0f, strength);
#pragma omp parallel for schedule(static)
  for (int j = 0; j < mask.rows; ++j) {
    const float* v = steps.ptr<float>(j);
    short* m = mask.ptr<short>(j);
    // Truncation to 16 bits happens only here, so one set of float steps serves any number of
    // strengths without accumulating error.
    for (int i = 0; i < mask.cols; ++i) m[i] = truncSat16(v[i] * full);
  }
}

void drawSuperEllipse(cv::Mat& mask, float cx, float cy, int x0, int y0, int width, int height, int step, float scale,
                      float halfExponent, float, float feather, float strength) {
  const bool bytes = mask.type() == CV_8UC1;
  if (!bytes && mask.type() != CV_16SC1) throw "drawSuperEllipse - image type wrong";
  const SuperEllipse e(width, height, scale, halfExponent);
  const float s = std::min(1.0f, strength);
  // The constant 5 keeps sigma above zero at feather 0. With feather 0.5, a 400 and b 300, sigma
  // is 131.25 + 5 = 136.25.
  const float sigma = 0.375f * feather * (e.a + e.b) + 5.0f;
  const int n = mask.rows + mask.cols;
  std::vector<int> table((size_t)std::max(n, 1));
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    // i is a distance in whole coordinate units; the fall is 0 at i = 0 and approaches 1. The cast
    // to double comes before the multiplication, so i * i cannot overflow an int.
    const double fall = 1.0 - std::exp(-(double)i * i / (2.0 * (double)sigma * sigma));
    // Bytes are offset by 128, which doVignetteBetter subtracts again; strength 0.5 climbs from
    // 128 towards 191. The explicit trunc matters because saturate_cast alone would round.
    table[(size_t)i] = bytes ? cv::saturate_cast<uchar>(std::trunc(fall * 127.0 * s + 128.0))
                             : cv::saturate_cast<short>(std::trunc(fall * 32767.0 * s));
  }
  // The falloff starts inside the nominal outline: feather 0.5 moves its start to 0.75 of the
  // radius.
  const float shrink = e.rmin * (1.0f - 0.5f * feather);
  const int neutral = bytes ? 128 : 0;
  for (int j = 0; j < mask.rows; ++j)
    for (int i = 0; i < mask.cols; ++i) {
      const float dx = (float)(x0 + i * step) - cx, dy = (float)(y0 + j * step) - cy;
      const float r = shrink * e.unitRadius(std::atan2(dy, dx));
      // Truncation sends distances between -1 and 0 to entry 0, which equals the neutral value, so
      // no seam appears at the boundary.
      const float beyond = std::trunc(std::sqrt(dx * dx + dy * dy) - r);
      int v = neutral;
      // A NaN distance, as from a shape of no size, fails this test and keeps the neutral value.
      // The bound is checked before the cast, so a huge distance never becomes an index.
      if (beyond >= 0.0f) v = beyond < (float)n ? table[(size_t)beyond] : table[(size_t)n - 1];
      if (bytes)
        mask.at<uchar>(j, i) = (uchar)v;
      else
        mask.at<short>(j, i) = (short)v;
    }
}

// ---- contours and the filled vignette ---------------------------------------------

void drawSuperShape(cv::Mat& mat, int cx, int cy, int m, int a, int b, float e1, float e2, float e3) {
  std::vector<float> x(360), y(360);
  for (int u = 0; u < 360; ++u) {
    const float phi = degreeAngle(u);
    // m sets the rotational symmetry. With m = 4, t equals phi and the curve is a plain
    // super-ellipse.
    const double t = (double)phi * m / 4.0;
    const float fc = (float)std::fabs(std::cos(t) / a), fs = (float)std::fabs(std::sin(t) / b);
    const float r = std::pow(std::pow(fc, e2) + std::pow(fs, e3), -1.0f / e1);
    // Angle 0 points along +y, so with m = 4 the parameter a is the vertical semi-axis and b the
    // horizontal one.
    x[(size_t)u] = (float)cx - r * std::sin(phi);
    y[(size_t)u] = (float)cy + r * std::cos(phi);
  }
  drawClosed(mat, x, y);
}

void drawRose(cv::Mat& mat, int cx, int cy, int amplitude, int k) {
  std::vector<float> x(360), y(360);
  for (int u = 0; u < 360; ++u) {
    const float phi = degreeAngle(u);
    // A negative sine makes r negative and puts the point on the opposite side of the centre. For
    // k = 1, angles 90 and 270 both give x = cx - amplitude, so the curve is traced twice.
    const float r = std::sin((float)k * phi) * (float)amplitude;
    x[(size_t)u] = (float)cx - r * std::sin(phi);
    y[(size_t)u] = (float)cy + r * std::cos(phi);
  }
  drawClosed(mat, x, y);
}

void drawVignetteMask(cv::Mat& mask, float scale, float blur, float roundness) {
  if (mask.empty() || mask.total() == 0) throw "drawVignetteMask: maskMat.empty()";
  const int hw = mask.cols / 2, hh = mask.rows / 2;
  const int ax = (int)((float)hw * scale), ay = (int)((float)hh * scale);
  if (roundness > 0.05f) {
    // Roundness 1 gives exponent 2, an ellipse, and 0.5 gives 4.
    const float n = (1.0f - roundness) * 4.0f + 2.0f;
    // The vertical semi-axis goes first, since drawSuperShape measures its angle from the y axis.
    drawSuperShape(mask, hw, hh, 4, ay, ax, n, n, n);
  } else {
    const cv::Point tl(hw - ax, hh - ay), tr(hw + ax, hh - ay), bl(hw - ax, hh + ay), br(hw + ax, hh + ay);
    cv::line(mask, tl, bl, kInk, 1, cv::LINE_8);
    cv::line(mask, tr, br, kInk, 1, cv::LINE_8);
    cv::line(mask, tl, tr, kInk, 1, cv::LINE_8);
    cv::line(mask, bl, br, kInk, 1, cv::LINE_8);
  }
  // Where the outline is clipped, the matrix edge bounds the fill instead.
  fillFrom(mask, cv::Point(hw, hh));
  // A 200 x 100 mask with blur 0.1 gets sigmas 6 and 3. If either one is 0.8 or less, neither
  // direction is blurred.
  const double sx = mask.cols * 0.3 * blur, sy = mask.rows * 0.3 * blur;
  if (sx > 0.8 && sy > 0.8) cv::GaussianBlur(mask, mask, cv::Size(0, 0), sx, sy, cv::BORDER_REFLECT_101);
}

// ---- apertures ---------------------------------------------------------------------

void apertureSoftEdge(cv::Mat& shape, float edge) {
  if (shape.type() != CV_8UC1) throw "apertureSoftEdge - shape.type() != CV_8UC1";
  // Taken before shape is overwritten, because the profile below gives pixels at distance 0 the
  // offset, which is usually not zero.
  const cv::Mat inside = shape != 0;
  cv::Mat d;
  cv::distanceTransform(shape, d, cv::DIST_L2, 5, CV_32F);
  cv::normalize(d, d, 0.0, 1.0, cv::NORM_MINMAX);
  const float gain = edge >= 0 ? 255.0f : -255.0f;
  // Edge 0 gives a flat 255 inside, edge 1 a plain ramp from the rim, and edge 0.25 starts at
  // 127.5 and saturates halfway in. Edge -1 starts near 71 at the rim and reaches 0 at D = 0.2775,
  // leaving a bright ring.
  const float offset = edge >= 0 ? (1.0f - std::sqrt(edge)) * 255.0f : (1.0f - 0.7225f * edge * edge) * 255.0f;
  d.convertTo(shape, CV_8U, gain, offset);  // rounded, saturated
  shape.setTo(0, ~inside);
}

void drawLensAperture(cv::Mat& aperture, int blades, float curvature, float rotation, float edge, float scale) {
  aperture.setTo(0);
  const int c = (aperture.rows - 1) / 2;
  const cv::Point centre(c, c);
  const double R = (double)((float)c * scale);
  if (blades == 0) {
    cv::circle(aperture, centre, coord(R), kInk, 1, cv::LINE_8);
    fillFrom(aperture, centre);
    apertureSoftEdge(aperture, edge);
    return;
  }
  std::vector<double> vx, vy;
  for (int i = 0; i < blades; ++i) {
    // With four blades and no rotation, vertex 0 lies left of the centre and vertex 1 above it.
    const double theta = 2.0 * i * CV_PI / blades + rotation * CV_PI / 180.0 + CV_PI / 2.0;
    vx.push_back(c - R * std::sin(theta));
    vy.push_back(c + R * std::cos(theta));
  }
  // Curvature counts in whole hundredths, so 0.005 means straight blades. Handling kappa 0 first
  // also keeps the divisions by curvature away from zero.
  const int kappa = (int)std::max(-1e6f, std::min(1e6f, 100.0f * curvature));
  for (int i = 0; i < blades; ++i) {
    const int p = i == 0 ? blades - 1 : i - 1;
    if (kappa == 0) {
      cv::line(aperture, cv::Point(coord(vx[i]), coord(vy[i])), cv::Point(coord(vx[p]), coord(vy[p])), kInk, 1,
               cv::LINE_8);
      continue;
    }
    if (kappa == 100) {
      cv::circle(aperture, centre, coord(R), kInk, 1, cv::LINE_8);
      continue;
    }
    // The circle through both vertices whose arc bulges out (κ > 0) or in.
    double r = (blades == 3 && curvature < 0) ? R / std::fabs(curvature * std::sin(CV_PI / 6.0))
                                              : R / std::fabs((double)curvature);
    // The arc radius grows as the curvature shrinks: 0.5 gives 2R. Three inward blades get twice
    // the usual radius, since sin 30° is 0.5.
    const double s = kappa > 0 ? 1.0 : -1.0;
    const double mx = 0.5 * (vx[i] + vx[p]), my = 0.5 * (vy[i] + vy[p]);
    const double hx = vx[i] - mx, hy = vy[i] - my, half = std::hypot(hx, hy);
    r = std::max(r, half);  // no circle of a smaller radius passes both vertices
    double ux = mx - c, uy = my - c, ul = std::hypot(ux, uy);
    if (ul == 0.0) {
      // The chord passes the centre: the arc's centre lies across the chord.
      ux = -hy, uy = hx, ul = half;
      // Both vertices sit on the centre here, as with radius 0; a fixed direction avoids 0/0
      // below.
      if (ul == 0.0) ux = 0.0, uy = 1.0, ul = 1.0;
    }
    // d is the signed distance of the arc's centre from c, along the direction to the chord's
    // middle. With four blades, R 100 and curvature 0.5, r is 200, half and ul are 70.7 and d is
    // about -116. The arc then peaks at about 84, between the chord and the full circle.
    const double d = ul - s * std::sqrt(std::max(0.0, r * r - half * half));
    const cv::Point arc(coord(c + d * ux / ul), coord(c + d * uy / ul));
    // Either sign moves the outline two pixels towards the centre: an outward arc shrinks, an
    // inward one grows.
    const int radius = coord(r - 2.0 * s);
    // Whole circles are drawn rather than arcs; the fill from the centre picks out the region they
    // enclose.
    cv::ellipse(aperture, arc, cv::Size(radius, radius), 0.0, 0.0, 360.0, kInk, 1, cv::LINE_8);
  }
  fillFrom(aperture, centre);
  // Besides thinning the shape, the erosion strips the one-pixel lines left outside the filled
  // region. The default border value keeps the image border itself from eroding the shape.
  cv::erode(aperture, aperture, cv::Mat::ones(3, 3, CV_8U), cv::Point(1, 1), 1, cv::BORDER_CONSTANT,
            cv::morphologyDefaultBorderValue());
  apertureSoftEdge(aperture, edge);
}

void drawModifierAperture(cv::Mat& aperture, float rotation, float edge) {
  if (aperture.type() != CV_16SC1) throw "drawModifierAperture - aperture.type() != CV_16SC1";
  cv::Mat a, b;
  // 32767 / 128 rounds to 256 and saturates to 255. Values below 64 become 0 and so count as
  // outside the opening.
  aperture.convertTo(a, CV_8U, 1.0 / 128.0);
  apertureSoftEdge(a, edge);
  cv::normalize(a, a, 0, 255, cv::NORM_MINMAX);
  a.convertTo(b, CV_16S, 128.0);
  // b is a separate copy, so the rotation can write into aperture. Its values run from 0 to 32640,
  // so reading them as unsigned changes nothing.
  ippiRotateCenter_16u_C1R(b.ptr<Ipp16u>(), IppiSize{b.cols, b.rows}, (int)b.step, IppiRect{0, 0, b.cols, b.rows},
                           aperture.ptr<Ipp16u>(), (int)aperture.step, IppiRect{0, 0, aperture.cols, aperture.rows},
                           rotation, aperture.cols / 2, aperture.rows / 2, IPPI_INTER_CUBIC);
}
