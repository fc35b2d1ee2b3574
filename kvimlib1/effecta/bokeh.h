#pragma once
// Masks and their application to 16-bit planes (CV_16SC1, 0..32767): the
// vignette offset, darkening by an 8-bit mask, a colour-filter blend, linear
// and "natural" mask generators, and grain from a repeated noise tile. Each
// function walks the plane or mask its comment names and reads the other
// matrices at the same row and column; a smaller matrix is refused with a
// text. Conversions to 16 or 8 bits round to nearest (halves to even) and
// saturate.
//
// Lens blur of 16-bit planes (CV_16SC1, 0..32767) by an 8-bit blur map (0
// sharp .. 255 the most), and its two building blocks: hole filling through
// an image pyramid, and depth maps turned into blur maps.
//
// The planes are cut into a few blur layers by map value; each layer is
// convolved with the aperture image scaled to its radius D(v) = 2·v·scale·
// (S/2)/255 (S the aperture's rows), at reduced resolution once the radius
// reaches 12.5 pixels, and the layers are blended back by the map. Bright
// values above a threshold can be boosted first, so highlights become
// bright copies of the aperture. Failures are thrown as texts; the progress
// span is the caller's.

#include <vector>

#include <opencv2/core.hpp>

#include "kvutils/kvlibutils.h"

// out = in + (m − 128)·255 (single precision) for an 8-bit mask, in + m
// (integers) for a CV_16SC1 one, over in's size; out may be in. Another mask
// type throws "doVignetteBetter - wrong mask type" before writing.
void doVignetteBetter(const cv::Mat& in, const cv::Mat& mask, cv::Mat& out);

// out_k = in_k − (m·strength/255)·65535 for planes 0..2 over plane 0's size.
void applyVignetteMask16s(const std::vector<cv::Mat>& in, const cv::Mat& mask, std::vector<cv::Mat>& out,
                          float strength);

// out = in·(1 − (1 − gain)·m) + m·32767·level, m = mask/255. Returns 0.
int colorFilterBlend16s(const cv::Mat& in, cv::Mat& out, const cv::Mat& mask, float gain, float level);

// An 8-bit ramp, 0 on the line through a perpendicular to ab and on the side
// away from b, rising to 255 at the corner farthest along ab. Opens the
// span with one step per row and returns between rows when the callback
// asks to stop (the span completed). The third and sixth arguments are not
// read.
void genLinearGradientMask(CProgMsg& progress, cv::Mat& mask, int unused1, cv::Point2d a, cv::Point2d b,
                           int unused2);

// Soft masks about a centre: mode 0 an ellipse of radii size and size2
// (8-bit), 1 a band along the line through the centre at `angle` degrees
// (8-bit), 2 a one-sided ramp and 3 a two-sided band across that line
// (CV_32FC1). Size 0.001 or less clears the mask; another mode writes
// nothing. Progress as genLinearGradientMask's. A mask of another type than
// the mode writes throws "genNaturalMask - mask type does not suit the mode".
void genNaturalMask(CProgMsg& progress, cv::Mat& mask, int mode, cv::Point2d centre, float feather, float angle,
                    float size, float size2);

// Adds amount·0.1 times one 256 x 256 Gaussian noise tile (seed 0, deviation
// √grainSize + 0.4, blurred by that deviation when grainSize > 0.6) to every
// 256 x 256 tile of planes 0..2 (the same noise in each, so it has no
// colour), into out. The third argument is not read.
void addTiledGrain16s(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int unused, float amount,
                      float grainSize);

// ---- pyramid hole filling ------------------------------------------------------

// The empty-pixel marker of the fill.
constexpr short kBokehEmpty = -32768;

// Fills the pixels of a CV_16SC1 image where the CV_8UC1 mask (same size) is
// non-zero with values spread in from the others: the image is reduced by
// halves while empty pixels remain, then enlarged back, each level keeping
// its own non-empty pixels. Values of -32768 elsewhere are raised to -32767
// first. Without a mask (empty matrix) the image's own -32768 pixels are the
// holes. Pixels nothing can reach (every pixel masked) keep their values.
void pyramidFill(cv::Mat& image, const cv::Mat& mask);
// Pixels equal to -32768.
int countEmptyPixels(const cv::Mat& image);
// The next coarser level: ceil(rows/2) x ceil(cols/2), each element the mean
// (truncated) of the non-empty ones of its 2 x 2 (or 2 x 1, 1 x 2) block,
// -32768 when there are none; when both sides are odd the last element is
// the mean of the non-empty reduced elements above, left and above-left of
// it (of the one last pixel when the level has one row or one column).
// `coarser` is reused when it already has that size and type.
void pyramidFillDown(const cv::Mat& finer, cv::Mat& coarser);
// Writes the coarser level enlarged twice (bilinear) into the empty pixels
// of the finer one. A work buffer that cannot be had throws
// "pyramidFillUp - NULL == buf_p".
void pyramidFillUp(const cv::Mat& coarser, cv::Mat& finer);

// ---- depth maps --------------------------------------------------------------------

// Blur map (CV_8UC1, at least the depth map's size; the depth map's region
// is written) from a CV_8UC1 depth map through a table: with lo =
// trunc(focus - width/2) and hi = trunc(focus + width/2), depths above hi
// ramp up to 255 at 255 (mode 1, the far side), depths below lo ramp up to
// 255 at 0 (mode 0, the near side; none when lo <= 0), any other mode both;
// everything else 0.
void depthMapToBlurMap(const cv::Mat& depth, cv::Mat& blur, float focus, float width, int mode);

// ---- lens blur -----------------------------------------------------------------------

// The layers' map values, strictly decreasing, followed by an extra entry
// that repeats the last one; empty when there is nothing to blur (S·scale
// below 0.8, or an all-zero map). The levels step down from 0.841 of the
// maximum by 1.414 while the radius stays above 1 pixel (background) or 2
// pixels (foreground, whose levels are then reversed; the extra entry stays
// last).
std::vector<unsigned char> bokehLevels(const cv::Mat& map, int apertureRows, double scale, bool foreground);

// Background pass on three planes in place (apertures: three square
// CV_16SC1 images, one per plane): every layer has the sharper pixels filled
// from around them before it is blurred, so sharp objects do not bleed into
// the blur. Opens the span with 3 steps per layer. 1 done (also when there
// is nothing to blur), 0 when the callback asked to stop (the plane being
// worked on keeps its content).
int runBokeh(std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& apertures, const cv::Mat& map, double scale,
             float boost, float threshold, CProgMsg& progress);
// Foreground pass: the layers in ascending order, each blurred and blended
// over the plane through its feathered alpha (map above the previous
// level). 1 done, 0 stopped (the current plane keeps the layers so far).
int runBokehForeground(std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& apertures, const cv::Mat& map,
                       float scale, float boost, float threshold, CProgMsg& progress);

// One background layer at level L (next level Ln), in place: true when more
// layers follow (L != Ln); false when L == Ln or the radius is below 1 pixel
// (layer unchanged).
bool doALayerBlur(cv::Mat& layer, const cv::Mat& map, const cv::Mat& aperture, unsigned char level,
                  unsigned char nextLevel, float scale, float threshold, float boost, int targetRadius);
// One foreground layer at level L above the previous level Lp: the layer is
// blurred and the map copy becomes its alpha. False (nothing changed) for a
// radius below 1 pixel.
bool doALayerBlurFront(cv::Mat& layer, cv::Mat& mapCopy, const cv::Mat& aperture, unsigned char level,
                       unsigned char previousLevel, float scale, float threshold, float boost, int targetRadius);
// Convolves a CV_16SC1 image in place with a CV_16SC1 kernel normalised to
// sum 1 (a delta when its sum is below 1), in FFT tiles of 128 (256 for
// kernels of 60 rows or more); with boost B > 0 and threshold T < 1, tile
// values above T are first multiplied by 1 + max(0.1, 0.11 / max(kernel) -
// 1)·B².
void blurLayerByFFT(cv::Mat& image, const cv::Mat& kernel, float threshold, float boost);

// ---- geometric distortions -------------------------------------------------------
//
// Warps of single planes through two float coordinate maps: destination
// pixel (x, y) takes the source at (mapX, mapY). Source and destination have
// the same size and type; the destination is the caller's plane and is
// written in place (a destination of another size or type is refused with a
// text, never re-allocated). The source may be the destination. Centres are
// truncated toward zero to integers (cx, cy).

// Plane p of the source scaled by s = 0.8 + (p − 1)·0.2·strength (bicubic)
// into plane p of the destination, cleared to 0, at column dx / 2 and row
// dy − dy / 2 (dx, dy: the sizes the plane lost). A scale above 1 is cropped
// about the same place. A scale that leaves no pixel throws.
void scalePlanesAboutCentre(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, float strength);

// A fish-eye bulge of `strength` about the centre (bicubic, 0 outside): the
// plane is mirrored so that the centre lies in its top-left quarter, warped
// and mirrored back. Mode 0 leaves the destination as it is. The last three
// arguments are not read.
void fishEyeRemap(const cv::Mat& src, cv::Mat& dst, int mode, cv::Point2d centre, float strength, int unused1,
                  bool unused2, int unused3);

// Radial distortion per axis: the source of (x, y) is cx + sx·dx·(kx·ρ +
// 1 − kx), cy + sy·dy·(ky·ρ + 1 − ky), ρ the distance from the centre over R
// (the farthest corner when kx or ky is negative, else the nearest edge; at
// least 1). Bicubic; pixels whose source lies outside keep the source's own
// value. Returns 0.
int geomDistortionMap(const cv::Mat& src, cv::Mat& dst, cv::Point2d centre, float kx, float ky, float sx, float sy);

// Decentering distortion with strengths ±0.3·p1², ±0.3·p2² (signs of p1,
// p2) over the distance to the farthest corner, scaled by sx, sy about the
// centre. Bicubic, 0 outside. Returns 0.
int geomDistortionMapDecentering(const cv::Mat& src, cv::Mat& dst, cv::Point2d centre, float p1, float p2, float sx,
                                 float sy);

// Mode 0: a ripple about the plane's middle, fading out at `radius`; any
// other mode: horizontal waves whose vertical shift vanishes at the top and
// bottom rows. Bilinear, 0 outside. A radius or wavelength of 0 displaces
// nothing. The fourth argument is not read. Returns 0.
int waveDistortionMap(const cv::Mat& src, cv::Mat& dst, int mode, int unused, float radius, float wavelength,
                      float amplitude, float phase);

// Bisection for g(t) = t + k·(t − r)³ on [lower, upper], g rising: returns
// the first lower bound where |g| < 1. A bracket without such a point stops
// after a fixed number of halvings and returns the last lower bound.
float bisectCubicRoot(float lower, float upper, float r, float k);

// ---- motion blur -------------------------------------------------------------------

// Blurs a CV_16SC1 plane along a line kernel into dst (the source's size and
// type; never re-allocated; a destination of another size or type is refused
// with a text). Modes: 0 rotation about the centre by `amount` degrees, 1
// radial streaks of `amount` log-radius steps (1/100 of ln), 2 both (the
// angle steers the mix), 3 a straight line through each pixel and 4 a
// straight trail on one side, of a length sqrt(rows·cols)·amount/200 and
// /400. Angle in degrees counter-clockwise, y down. Amount 0 copies; a mode
// outside 0..4 leaves dst as it is; a negative amount throws OpenCV's
// out-of-range error. The centre is read in modes 0 to 2 only; the
// decimation is not read.
void applyMotionBlur(const cv::Mat& src, cv::Mat& dst, int mode, int amount, const cv::Point2d* centre, int angle,
                     int decimation);

// Log-polar resampling about the centre with M steps per unit of ln radius.
// Forward: dst columns are log-radius samples exp(column / M), rows one full
// turn. Inverse: dst (x, y) reads column M·ln(ρ + 1) and the row of its
// angle. dst must have its size already; edges are replicated.
void logPolarRemap(const cv::Mat& src, cv::Mat& dst, const cv::Point2d* centre, double M, int interpolation,
                   bool inverse);

// The line convolution of a CV_16SC1 plane in place: replicated edges (kr/2
// rows on top, kc/2 columns on the left), the kernel applied rotated by 180
// degrees, Σ / divisor rounded (halves to even) and saturated. Only the
// non-zero taps are visited, so a line kernel of side k costs O(k) per
// pixel. An empty kernel or a divisor of 0 leaves the plane as it is.
void lineConvolve16s(cv::Mat& plane, const cv::Mat& kernel, int divisor);
