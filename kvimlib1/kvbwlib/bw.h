#pragma once
// Plane operations of the black-and-white and grain library. They work on
// one-channel OpenCV matrices wrapped around image planes (16-bit signed
// samples 0..32767 unless stated), never keep a matrix beyond the call and
// throw a constant text naming the function and the failed condition.

#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"
#include "platform/ipp_types.h"

// ---- curve mapping ----------------------------------------------------------

// Mapping types between two neighbouring points of a curve.
enum KvMappingType {
  KV_MAP_STEP = 0,    // levels[k] <= s < levels[k + 1] takes values[k]
  KV_MAP_LINEAR = 1,  // linear between the points (16-bit: rounded)
  KV_MAP_CUBIC = 2,   // cubic through the neighbouring points; linear with 2 or 3
};

// Maps a CV_16SC1 plane through the curve (levels ascending, one value per
// level) into dst, which has src's size and type and may be src itself
// (the same data pointer maps in place). Pixels below the first level keep
// their values. Pixels of the first argument at or above the last level take
// the last value; in place that first argument holds the mapped values, so
// a pixel mapped to the last level or above takes the last value too.
// Fewer than two points write nothing. Returns 0. Throws "wrong mapping
// type" for a type other than 0, 1, 2 and "applyCurveMapping - values.size()
// < levels.size()" for short values, before dst is written.
int applyCurveMapping(const cv::Mat& src, cv::Mat& dst, const std::vector<short>& levels,
                      const std::vector<short>& values, int mappingType);

// The CV_32FC1 twin: pixels below the first level and at or above the last
// level keep their source values. Returns 0; the same texts.
int applyCurveMapping32f(const cv::Mat& src, cv::Mat& dst, const std::vector<float>& levels,
                         const std::vector<float>& values, int mappingType);

// ---- detail enhancement -------------------------------------------------------

// Results of detailEnhanceGray and detailEnhanceColor.
enum KvDetailResult {
  KV_DETAIL_DONE = 0,
  KV_DETAIL_STOPPED = 1,  // the progress callback asked to stop
};

// Spatial step of the bilateral grid: trunc(max(3, 5 / decimation) ×
// max(1, size / 1000)), integer divisions. Throws "detailEnhance -
// decimation < 1".
int detailSpatialStep(int decimation, int size);

// Boosts (level1 > 0) or smooths (level1 <= 0) the detail of `out`, which the
// caller has filled with a copy of the input (`in` is not read), in 512 × 512
// tiles: a bilateral-smoothed base b of each tile t gives t + (1 + level1) ×
// (t − b) (kept inside 0..32767), or b itself. level2 is not used. decimation and size (the
// integer square root of the full-resolution region's area) set the spatial
// step. The tiles are filtered on all threads and written back in order on
// the calling thread, which reports once per tile over the caller's progress
// record (may be null); when the callback answers 0 the span is completed and
// KV_DETAIL_STOPPED is returned at once, leaving the tiles not written back
// as they were. The busy flag and the error ring are left to the caller.
int detailEnhanceGray(const cv::Mat& in, cv::Mat& out, float level1, float level2, int decimation, int size,
                      KVProgress* progress);
// The same on planes 0, 1 and 2 in turn; throws "detailEnhanceColor -
// out.size() < 3" for fewer planes.
int detailEnhanceColor(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float level1, float level2,
                       int decimation, int size, KVProgress* progress);

// ---- blends and adjustments ---------------------------------------------------
// One parallel pass over the rows of the plane that sets the bounds; the
// other planes must be at least as large (else a text is thrown). All
// arithmetic in single precision. The blends round to nearest (halves to
// even) and saturate to 16 bits; the adjustments clamp to 0..32767 and
// truncate. A source may be its own destination.

// base = round((top·m + base·(255 − m)) / 255) over top's size; mask CV_8UC1.
int maskBlend(const cv::Mat& top, cv::Mat& base, const cv::Mat& mask);
// out = first·opacity + second·(1 − opacity) over out's size.
int constantBlend(const cv::Mat& first, const cv::Mat& second, cv::Mat& out, float opacity);
// dst = (v − 16384)·(1 + gain) + 16384 over src's size, the upper gain above
// mid-grey, the lower one at or below it.
int adjustAWAB(const cv::Mat& src, cv::Mat& dst, float upperGain, float lowerGain);
// dst = (v − 16384)·(1 + contrast) + 16384 + 32767·brightness over src's size.
int adjustBRCR(const cv::Mat& src, cv::Mat& dst, float brightness, float contrast);
// Planes 1 and 2 of a colour-difference image shifted by the vector of
// length 8192·amount at angle·π (double precision): plane 1 − round(8192 ·
// amount · cos), plane 2 + round(8192 · amount · sin), saturated. Throws
// "tintChromaPlanes - planes.size() < 3".
int tintChromaPlanes(std::vector<cv::Mat>& planes, float amount, float angle);

// ---- colour spaces --------------------------------------------------------------
// Plane sets are three CV_16SC1 planes of one size on 0..32767; a converted
// channel holds the upper half of the 16-bit unsigned encoding of the
// primitives (platform/ipp_color.h), halved. Orders: RGB (R, G, B), HLS
// (H, L, S), HSV (H, S, V), LUV (L, U, V), Lab (L, a, b).

// Codes of convertColorSpace.
enum KvColorCode {
  KV_CC_RGB2HLS = 1,
  KV_CC_RGB2HSV = 2,
  KV_CC_RGB2LUV = 4,
  KV_CC_RGB2LUV_ALT = 5,
  KV_CC_HLS2RGB = 6,
  KV_CC_HSV2RGB = 7,
  KV_CC_LUV2RGB = 9,
  KV_CC_LUV2RGB_ALT = 10,
};

// A 16-bit unsigned interleaved 3-channel conversion primitive.
using KvColorPrimitive = IppStatus (*)(const Ipp16u*, int, Ipp16u*, int, IppiSize);

// Converts the set by the code into `out` (the same list when inPlace; else
// three planes of the input's size are made there when missing). Any other
// code throws "wrong cc type" before a plane is touched. Returns 0.
int convertColorSpace(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, bool inPlace, int code);
// The worker: planes × 2 to 16 bits unsigned, interleaved, converted, split
// and halved back (halves to even) into `out`; in one piece when the larger
// side is at most 1024, else in strips of 16 rows (the remainder last), so
// the temporaries stay small; a large set's strips run on all threads, so
// the primitive is called from several at once. The primitive's status is
// not examined.
void convertColorSpaceIpp(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, bool inPlace, KvColorPrimitive primitive);

// HSV planes into hue, saturation and a lightness in plane 2: mode 0 the
// grey of the RGB form, 1 HLS lightness with HLS saturation (the input
// planes are left holding H, L, S), 2 the value, 3 Lab lightness, 4 LUV
// lightness; plane 2 is then capped at 32766. Other modes throw "wrong cc
// type" before a plane is read. The weights are not read. Returns 0.
int convertColorSpaceMats(std::vector<cv::Mat>& hsv, std::vector<cv::Mat>& out, const std::vector<float>& weights,
                          int mode);

// In place, always in strips of 16 rows: L, a, b (from bytes v / 128 as
// B, G, R); the grey 0.299R + 0.587G + 0.114B in all three planes; 8-bit
// YUV (× 128) and back.
void convertPlanesRGBToLab(std::vector<cv::Mat>& planes);
void convertPlanesRGBToGray(std::vector<cv::Mat>& planes);
void convertPlanesRGBToYUV(std::vector<cv::Mat>& planes);
void convertPlanesYUVToRGB(std::vector<cv::Mat>& planes);

// out_i = t[i][0]·p0 + t[i][1]·p1 + t[i][2]·p2 + t[i][3] in place on three
// CV_32FC1 planes of one size and row step (else a text is thrown).
// Returns 1.
int colorTwistPlanes(std::vector<cv::Mat>& planes, const float twist[3][4]);

// ---- tone maps ----------------------------------------------------------------
// A float f in 0..1 becomes the curve value round(f × 32767) (halves to even,
// saturated to 16 bits). Stops (position, three components) may come in any
// order; they are sorted by position (ties keep their order).

// N equal bands: level k = floor(k·32767 / N), value k = floor((k + 1)·32767 /
// (N + 1)), and 32767 stays white (whiteInTopBand: takes the top band's
// value, floor(N·32767 / (N + 1))); above σ = 15·smoothness/decimation > 0.1
// the source is first Gaussian-blurred (σ, zero border) into dst. Throws
// "posterizePlane - levels < 1 || levels > 32767" and "posterizePlane -
// decimation < 1". Returns 0.
int posterizePlane(const cv::Mat& src, cv::Mat& dst, int levels, float smoothness, int decimation,
                   bool whiteInTopBand = false);

// Gradient map of source plane 0 into R, G, B through n stops, black added at
// 0 and the last colour repeated at 1 where the stops do not reach; written
// green, blue, then red, so dst[0] may be src[0]. Throws "quadToneMap - n < 1".
// Returns 0.
int quadToneMap(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* red, const float* green,
                const float* blue, const float* position, int n);

// Source plane 2 (first capped at 32766, in the caller's plane) into H, S, V
// through n stops (black added at 0 and white at 1 where they do not reach);
// the hue runs the short way round the circle, split at the seam. Throws
// "toneMapPlanes - n < 1". Returns 0.
int toneMapPlanes(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* hue, const float* saturation,
                  const float* lightness, const float* position, int n);

// dst[0] = the saturated sum of source plane j mapped through curve j
// (levels trunc(in × 32767), values trunc(out × 32767 × gain)), j = 0..2.
// Throws "mixPlanesByCurves - n < 0". Returns 0.
int mixPlanesByCurves(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int n1, const float* in1,
                      const float* out1, int n2, const float* in2, const float* out2, int n3, const float* in3,
                      const float* out3, float gain);

// maskBlend on the calling thread alone; and the blend of a plane with a
// constant (mask 255 keeps the plane, 0 gives the value).
void maskBlendSerial(const cv::Mat& top, cv::Mat& base, const cv::Mat& mask);
void maskBlendToValue(cv::Mat& plane, short value, const cv::Mat& mask);

// ---- colour temperature and colour median ---------------------------------------

// The model's red, green and blue values of a light of `kelvin` (ratios of
// degree-5 polynomials by Horner's rule in single precision; meant for
// 1000..12000).
void colorTemperatureModel(float kelvin, float rgb[3]);
// Gains model(first) / model(second): a first temperature of 0 gives the
// model values 1, 1, 1; both temperatures are otherwise limited to
// 1000..12000.
void colorTemperatureGains(float first, float second, float gains[3]);
// Scales planes 0, 1, 2 of `in` by the gains into `out` (separate planes of
// the same size) in 128 x 128 tiles, reporting once per tile over the
// caller's progress record (may be null). Returns 1 done, 0 when the
// callback asked to stop (the span is completed; tiles not reached keep
// their previous output).
int color_temperature_correction(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float firstTemperature,
                                 float secondTemperature, KVProgress* progress);
// 5 x 5 vector median of an HSV plane set, computed in RGB in 512 x 512
// tiles: HSV into `out` (three planes of the input's size are made there).
// The input planes are turned into RGB during the call and back into HSV
// (to within rounding) before it returns, also when it fails. Returns 0.
int colorMedianFilterHSV(std::vector<cv::Mat>& hsv, std::vector<cv::Mat>& out);
// Rotates every row right by n = trunc(columns × fraction) (single
// precision): new[x] = old[(x − n) mod columns]; n < 1 or above the column
// count changes nothing. Returns 1.
int circularShiftMat(cv::Mat& plane, float fraction);

// ---- edge burn and border ------------------------------------------------------
// Full-size geometry: plane pixel (x, y) is the image's (left + decimation·x,
// top + decimation·y); width and height are the full-size image's. Sides
// come in the order left, top, right, bottom.

// The burn mask (CV_16SC1, overwritten): each active side (size > 0.01,
// |strength| > 0.01) adds strength·32767·exp(−dist / (size·(size +
// transition + 1e-6))), dist being the distance from that edge over the
// image's width or height, rounded and saturated after every side. Returns 0.
int burnEdgeGradient(cv::Mat& mask, const float strength[4], const float size[4], const float transition[4],
                     int decimation, int left, int top, int height, int width);
// dst = src − mask (saturated) over the mask's rows and columns; dst may be
// src. Returns 0.
int burnEdge(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask);
// Paints the frame outside the full-size rectangle [d, R] × [d, B] into
// `out` (in place; `in` gives only the size): d = trunc(f), R = trunc(width
// − f), B = trunc(height − f), f = (min(height, width) / 16) × size. Type 0
// paints `colour`, 1 white, 2 nothing; then every value above 32766 becomes
// 32766. Spread, clean and seed are not used. Throws "wrong type" for
// another type and a text for a decimation, width or height below 1, before
// painting. Returns 0.
int addBorderPlanes(const cv::Mat& in, cv::Mat& out, int type, float size, float spread, float clean, int seed,
                    int decimation, int left, int top, int height, int width, int colour);

// ---- noise generators ------------------------------------------------------------

// Multi-octave value noise: heightAt(x, y) = amplitude · Σ_k persistence^k ·
// V(y·f_k + L, x·f_k + L), f_k = frequency·2^k, L = 2 + seed² (32-bit
// wrapping), V the smoothed lattice value blended across its cell.
struct PerlinField {
  double persistence, frequency, amplitude;
  int octaves;
  int32_t latticeSeed;
  // The weight of each octave: persistence^k, or as given.
  std::vector<double> weights;
  PerlinField(double persistence, double frequency, double amplitude, int octaves, int seed);
  // A field whose octave k has weights[k] (persistence unused).
  PerlinField(const std::vector<double>& weights, double frequency, double amplitude, int seed);
  double heightAt(double x, double y) const;
  // The lattice hash N(i, j) in (−1, 1] (unsigned 32-bit arithmetic).
  static double lattice(int32_t i, int32_t j);
  // V(u, v): the smoothed lattice values at the cell's corners (a 3 x 3
  // weighting of N) blended by 3t² − 2t³.
  static double smoothed(double u, double v);
};

// Fills `out` (made CV_16SC1 of the reference's size) with 32767 ·
// heightAt(X, Y) of the field, rounded and saturated, where X and Y are the
// pixel displaced by random amounts below trunc(1 % of the total width or
// height + 1) plus the offsets, wrapped at the reference plane's size. Each
// row draws from its own generator seeded from `seed` and the row's index
// plus the vertical offset, so the plane is the same for any thread count.
// Returns 0.
int genPerlinNoise(const cv::Mat& reference, cv::Mat& out, double persistence, double frequency, double amplitude,
                   int octaves, int seed, int horizontalOffset, int verticalOffset, int totalHeight, int totalWidth);
// genPerlinNoise in two steps. The field at the integer positions of a
// plane: heights(Y, X) = 32767 · heightAt(X, Y), rounded and saturated
// (CV_16SC1, rows x cols), what a pixel that samples (X, Y) gets. The
// samples wrap at the plane's size, so one such table serves every plane
// of the field of that size or fewer rows (the strips of an image).
cv::Mat perlinHeights(const PerlinField& field, int rows, int cols);
// The rows x cols plane genPerlinNoise samples from the heights (of at
// least rows rows and exactly cols columns, else a text is thrown), for
// its seed, offsets and total size.
void genPerlinNoiseFrom(const cv::Mat& heights, cv::Mat& out, int rows, int cols, int seed, int horizontalOffset,
                        int verticalOffset, int totalHeight, int totalWidth);
// The same with a weight of its own for each octave (octave k has
// weights[k]); with the weights persistence^k it gives genPerlinNoise's plane.
int genPerlinNoiseWeighted(const cv::Mat& reference, cv::Mat& out, const std::vector<double>& weights,
                           double frequency, double amplitude, int seed, int horizontalOffset, int verticalOffset,
                           int totalHeight, int totalWidth);
// How much of the standard deviation of each of `octaves` octaves (frequency
// `frequency`·2^k per full-size pixel) is left when a plane that
// genPerlinNoise made at full size (totalWidth x totalHeight, so jittered by
// up to 1 % of them) is area-reduced by dec, as a share of one sample's: 1
// for a field smooth across the reduction's blocks and their jitter, about
// 1 / dec for one that changes from pixel to pixel. For dec 1 every gain is 1.
std::vector<double> perlinReductionGains(int octaves, double frequency, int dec, int totalWidth, int totalHeight);

// The place of (row, col) on the Hilbert curve of a side x side square.
int hilbertIndex(int side, int row, int col);
// 2^ceil(log2(max(rows, cols))) in single precision; 0 for an empty plane.
int hilbertSide(int rows, int cols);
constexpr int kHilbertMaxSide = 16384;
// Uniform noise 0..32767 from the primitives' generator with `seed`, laid
// out along the Hilbert curve of hilbertSide, into a CV_16SC1 plane. The
// second and third arguments are not read. A side above kHilbertMaxSide
// throws "hilbertFillNoise - plane too large". Returns 0.
int hilbertFillNoise(cv::Mat& out, int unused1, int unused2, int seed);

// Grain gain by tone (257 entries; entry i for 128·i .. 128·i + 127).
extern const short grainResponseCurve[257];
// out = curve(image) · noise · strength / 16384, rounded and saturated (the
// curve as a step mapping; negative image values pass unchanged). out may
// be noise. Returns 0.
int genGrainMask(const cv::Mat& image, const cv::Mat& noise, cv::Mat& out, float strength);

// ---- hue masks, plane adjustments and mask filters --------------------------------
// Hue planes hold 0..32767 for 0..360 degrees. Masks are CV_16SC1 (made
// there when missing) or CV_8UC1 as stated; a plane and its mask are of one
// size, else a text is thrown.

// Closeness to a hue: a 256-point curve 32767·exp(−d² / (2·width²)) of the
// distance d to `centre` (the short way round when circular), mapped
// cubically from plane 0, weighted by plane 1, softened by a 3 x 3 Gaussian
// and weighted by plane 2 (weights v / 32767).
void selectMask(const std::vector<cv::Mat>& planes, cv::Mat& mask, float centre, float width, bool circular);
// A colour filter's response at `angle` degrees: ±32766·√|cos| of the hue's
// angle to it (cubic from plane 0), weighted twice by plane 1. Returns 0.
int colorFilterMaskbyHue(const std::vector<cv::Mat>& planes, cv::Mat& mask, int angle);

// Turns the hue by −angle degrees (by mask/255 of the angle per pixel),
// wrapping; only for 0.1 < angle < 359.9.
void rotateHue(cv::Mat& hue, const cv::Mat& mask, float angle, bool wholePlane);
// Scales by 1 + amount (1 / (1 − amount) when negative): the whole plane in
// Q6 fixed point, or per pixel by the 8-bit mask's share of the amount
// (pixels of value 0 or below, or mask 0, stay). Nothing for |amount| <= 0.01.
void scalePlaneMasked(cv::Mat& plane, const cv::Mat& mask, float amount, bool wholePlane);
// Scales the plane's smooth part (Gaussian, sigma 3) by the weight's share
// (w / 32767) of the amount and keeps its detail. Nothing for |amount| <=
// 0.01; the whole-plane form weighs every pixel 32767.
void adjustHLSMasked(cv::Mat& plane, const cv::Mat& weight, float amount, bool wholePlane);
// The same with sigma max(5 / decimation, 3), brightening where the weight
// is positive and darkening where it is negative; only for amount > 0.01.
// The second argument is not read.
void adjustPlaneByMask(cv::Mat& plane, const cv::Mat& unused, const cv::Mat& weight, float amount, bool wholePlane,
                       int decimation);

// k x k median, maximum and minimum of a CV_16SC1 plane over a replicated
// border into dst (made there; may be src).
void medianFilterPlane(const cv::Mat& src, cv::Mat& dst, int k);
void maxFilterPlane(const cv::Mat& src, cv::Mat& dst, int k);
void minFilterPlane(const cv::Mat& src, cv::Mat& dst, int k);
// The 5 x 5 vector median of a CV_32FC3 image over a replicated border.
// Returns 0.
int medianColorFilter5x5(const cv::Mat& src, cv::Mat& dst);
// Side of the bilateral window: 2r + 1 with r = size / 2, or round(1.5 ·
// spatialSigma) for a size below 1, at least 1.
int bilateralKernelSide(int size, float spatialSigma);
// The Gaussian bilateral filter of an 8-bit plane over that window, the
// border made by OpenCV's borderType (0 where it is a constant); dst may be
// src. Without memory for the filter's buffer dst keeps its contents.
void bilateralFilterIpp(const cv::Mat& src, cv::Mat& dst, int size, float rangeSigma, float spatialSigma,
                        int borderType);

// ---- film grain ---------------------------------------------------------------------
// Grain from scanned textures of 21 film stocks (grain types 0..20). A
// texture file is read as 8-bit grey from folder + the type's file name
// (the names begin with "//"); the files are stored scrambled (see
// scrambleGrainTexture). A texture value t becomes the grain value 128·t −
// 16384. The quilts draw their patch positions and flips from the C rand(),
// serially, so a call after srand(0) repeats its grain.

constexpr int kGrainTypeCount = 21;       // types of the texture files and the 16-bit form
constexpr int kGrainFloatTypeCount = 13;  // types of the float form
constexpr int kGrainTextureSide = 512;    // side of a built texture
constexpr unsigned kGrainScrambleSeed = 1917;
constexpr int kGrainScrambleBytes = 262144;

// The texture file name of a grain type; "Wrong grain type" outside 0..20.
const char* grainTextureName(int grainType);
// Response table 0..12 (257 gains by tone: entry i for 128·i .. 128·i + 127,
// the last for 32767); tables 1 and 12 are grainResponseCurve.
const short* grainResponseTable(int table);
// The table of a grain type in the 16-bit form (types 0..20) or the float
// form (0..12); "Wrong grain type" outside.
int grainResponseTableOf(int grainType, bool floatForm);

// XORs the first min(262144, rows × cols) bytes of an 8-bit plane, in row
// order, with the primitives' uniform 8-bit stream (0..255, seed 1917). The
// same call scrambles a plain texture and restores a scrambled one.
void scrambleGrainTexture(cv::Mat& grey8);
// The descrambled texture of a grain type as 16-bit grain values. Throws
// "Wrong grain type", "loadGrainTexture - !textureFolder", an OpenCV error
// naming the path of a file that cannot be read, and "loadGrainTexture -
// texture too small" for 256 rows or columns or fewer.
cv::Mat readGrainScan(int grainType, const char* folder);
// A 512 × 512 texture built from a scan of R rows at `size`: s = √size;
// while s > 4 a 4R × 4R quilt resized (area) to 512² and s /= 4; then a
// trunc(R·s)² quilt resized to 512² into `out`. Throws "loadGrainTexture -
// size < 1".
void grainTextureFromScan(const cv::Mat& scan, cv::Mat& out, int size);
// The sides of the quilts that grainTextureFromScan makes for a scan of
// `rows` rows at `size`, in order.
std::vector<int> grainQuiltSides(int rows, int size);
// readGrainScan then grainTextureFromScan. Returns 0.
int loadGrainTexture(cv::Mat& out, int grainType, int size, const char* folder);
// Covers dst (16-bit, its size kept) with patch × patch windows of src at
// rand() positions, flipped in turn by the three flip codes from a rand()
// start, blended over `overlap` pixels. Throws "randomPatchQuilt - src not
// larger than the patch" when a position cannot be drawn. Returns 0.
int randomPatchQuilt(const cv::Mat& src, cv::Mat& dst, int patch, int overlap);
// A size × size window of src at a rand() position, × 1/32767 as float.
// Returns 0.
int randomTexturePatch(const cv::Mat& src, cv::Mat& dst, int size);

// Results of generateGrain.
enum KvGrainResult {
  KV_GRAIN_DONE = 0,
  KV_GRAIN_STOPPED = 1,  // the progress callback asked to stop
};
// Fills `out` (16-bit, in's size; may be in) with grain in 512 × 512 tiles
// (overlap 16, border 4), each a fresh texture of size trunc(scale ·
// grainSize) built after srand(0) from the type's file, read once per call.
// Reports once per tile over the caller's progress record (may be null);
// when the callback answers 0 the span is completed and KV_GRAIN_STOPPED is
// returned, tiles not reached keeping what out held. The busy flag and the
// error ring are left to the caller.
int generateGrain(const cv::Mat& in, cv::Mat& out, int scale, float grainSize, int grainType, const char* folder,
                  KVProgress* progress);
// out = (image − 1) + response(image − 1) · grain · strength / 16384 (the
// step mapping; the product rounded and saturated, the sum saturated).
// "Wrong grain type" outside 0..20. Returns 0.
int applyGrain16S(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, float strength, int grainType);
// out = image + strength · response(image) · grain on floats (the table read
// linearly over 0..1; values outside 0..1 stand for themselves). "Wrong
// grain type" outside 0..12. out may be image. Returns 0.
int applyGrain32F(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, float strength, int grainType);
