#pragma once
// The creative effects: free functions over planar image records, outside
// the library's C export list, each run in one frame on top of the library's
// entry frame: the log name, the busy guard, the timer, the progress span
// over the caller's record, the effect's checks and work, and the handler
// set that turns what they throw into a ring line and -6.
//
// Results: 1 done (also a call turned away while another entry runs), 0
// cancelled through the progress callback, -6 a caught failure.
//
// The family lives in its own namespace: kvCustomMaskLoad shares its name
// with the C function of the custom-mask library (interfaces/
// kvimlibCustomMask.h), which forwards to the one here.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"
#include "kvutils/IMG.h"
#include "kvutils/kvlibutils.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"
#include "src/veltocom.h"

namespace effecta {

// What a cancelled entry does before it returns 0.
enum class KvCancelExit {
  Short,  // nothing: no CProgMsg::done, no TIME END line
  Full,   // CProgMsg::done and the TIME END line first
};

struct KvCreativeSpec {
  const char* name;       // log name; the named set's lines carry it too
  KvHandlerSet handlers;  // Record: the short set; Effect: the named set
  // false: no log name and no busy test; the flag is left as it was found
  // (the black-and-white pipeline steps, kvDiffusion).
  bool guarded = true;
  KvCancelExit cancel = KvCancelExit::Short;
  bool span = true;  // false: the progress record is never touched
};

// Handed to an entry's body.
struct KvCreativeRun {
  CProgMsg progress;        // the entry's span; reports nothing without a record
  bool doneOnExit = true;   // the normal exit calls CProgMsg::done (its answer is not read)
};

// Runs one creative entry. body(run) makes the entry's checks (throwing its
// texts), clones and works, and returns 1 done or 0 when the progress
// callback asked to stop. A refused call returns 1 without running it; on
// every exit that passed the busy test the record's current value ends at
// the span end.
template <typename Body>
int kvRunCreative(const KvCreativeSpec& spec, KVProgress* progress, Body&& body) noexcept;

// Plane k of in as the work reads it: a view of its memory, or a copy when
// out is in, so writing the output does not change what is read.
cv::Mat kvInputPlaneKept(const KVPImage* in, const KVPImage* out, int k);

// A float matrix as an image view of the image templates (no copy, no guard).
inline GIMG<float> kvFloatView(cv::Mat& m) { return GIMG<float>(m.cols, m.rows, m.ptr<float>(), (int)m.step); }

// ---- custom mask loading ------------------------------------------------------

// Reads the mask file at path into loadMask, sized and typed after maskIn:
// modes 0 (grey) and 1 (colour, blue first, x 128 into three 16-bit planes)
// at maskIn's own shape, mode 2 (grey) at the full size of its origImInfo;
// any other mode sizes the record as mode 2 and reads nothing. The progress
// record is not used. 1 done or refused as busy, -6 a caught failure.
// Visible outside the library: the custom-mask library's C function calls it.
__attribute__((visibility("default"))) int kvCustomMaskLoad(KVProgress* progress, const KVPImage* maskIn,
                                                            KVPImage* loadMask, const char* path, int mode);

// ---- masks -----------------------------------------------------------------------

// Reworks an 8-bit one-plane mask into maskOut: a spread that grows it with a
// soft halo (radius vignette x the mean half side of the full image, strength
// vStrength), a tone stage (gain about 128, offset, clipped to
// clipLow..clipHigh) and a feather (Gaussian sigma feather), radii in
// full-size pixels. 1 done (also for neutral parameters and when refused as
// busy), -6 a caught failure; never cancelled.
int kvMaskAdjust(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, float vignette, float vStrength,
                 float feather, float gain, int offset, int clipLow, int clipHigh);

// The spread radius of kvMaskAdjust in the record's pixels: the mean of the
// full image's half width and half height (origImInfo) times vignette,
// divided by the decimation.
float kvMaskSpreadRadius(const KVROI& info, float vignette);

// How kvMaskAdjust spreads a w x h mask by a radius of 4 or more: blur passes
// of sigma passRadius x scale on an image reduced by scale (4 / R, at least
// 0.1; below that two passes of R / sqrt(2)).
struct KvMaskSpreadPlan {
  float scale;
  float passRadius;
  int passes;
  int width, height;  // of the reduced image
};
KvMaskSpreadPlan kvMaskSpreadPlanFor(float R, int w, int h);

// ---- mask generators ----------------------------------------------------------------
// An 8-bit mask for maskIn's region (maskOut takes its shape): the shape is
// drawn for the whole full-size image (origImInfo) at a working scale, the
// region's piece cut out and resized to the record. Points and centres are
// full-size pixels. 1 done (also when refused as busy), 0 stopped through
// the progress callback (maskOut stays cleared), -6 a caught failure.

// A linear ramp, 0 on the line through the first point across the direction
// to the second, 255 at the farthest corner beyond it. The fourth and ninth
// arguments are not read.
int kvGradientMaskGen(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int unused1, int y1, int x1, int y2,
                      int x2, int unused2, bool invert);
// A soft spot about the centre (mode 0: horizontal distance over size,
// vertical over divisor) or a soft band along the line through it at
// `angle` degrees (mode 1): 255 up to size - feather, then a Gaussian fall
// over feather, distances relative to the farthest corner. Size 0.001 or
// less: an empty mask; modes 2 and 3 are refused; others draw nothing.
int kvNaturalMaskGen(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int mode, int y, int x, float feather,
                     float angle, float size, float divisor, bool invert);
// A filled super-ellipse (a rectangle at roundness 0.05 or less) centred on
// the image, half axes size x the half sides, blurred by 0.3 x blur of the
// working sides, stretched so the corner is 0 and the centre 255 (a uniform
// mask when they are equal: 255 when the centre is lit, else 0).
int kvVignetteMaskGen(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int unused, float size, float blur,
                      float roundness);

// The working matrix of the generators: s = min(W, H) / threshold when that
// side reaches the threshold (400, or 100 for the vignette), else 1; the
// matrix is trunc(H / s) x trunc(W / s).
struct KvMaskWorkSize {
  float scale;
  int rows, cols;
};
KvMaskWorkSize kvMaskWorkSizeFor(const KVROI& full, int threshold);
// The piece of the working matrix under a record of w x h pixels at info
// (decimation, offset), clipped to the matrix.
cv::Rect kvMaskWorkCut(const KVROI& info, int w, int h, const KvMaskWorkSize& work);

// ---- diffusion, vignette, grain, colour filter ---------------------------------------
// Three 16-bit planes in, the same shape out (also in place). 1 done (also
// when refused as busy), 0 stopped, -6 a caught failure.

// A glow: each plane blurred (sigma size x trunc(sqrt(W x H)) / 50 of the full
// image, on a reduced plane above 3) between two power curves of exponent
// 0.75 / (balance[c] + 0.5) and mixed back at (1 - amount). Size or amount
// below 0.01: the copy. Leaves the busy flag as it found it.
int kvDiffusion(KVProgress* progress, KVPImage* in, KVPImage* out, float size, const float* balance, float unused,
                float amount);
// out = in - mask / 255 x strength x 65535, at least 0 (mask: plane 0,
// 8-bit, at least in's size).
int kvVignette(KVProgress* progress, KVPImage* in, KVPImage* mask, KVPImage* out, float strength);
// Colourless grain from one 256 x 256 noise tile (the same on every call),
// 0.1 x amount on the 0..1 scale, grain size in full-size pixels. Amount
// 0.01 or less: the copy. An integer failure n returns n - 1000, anything
// else but a text or a matrix error -1000.
int kvAddGrain(KVProgress* progress, KVPImage* in, KVPImage* out, int unused, float amount, float grainSize);
// out = in x (1 - (1 - gain[c]) x w) + w x 32767 x level[c], w = mask / 255;
// without a mask w = 1.
int kvColorFiltering(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* mask, const float* gain,
                     const float* level);
// out = in with every hue turned 30 degrees back (330 forward) in HSV. The
// mask must be given but is not read. Never cancelled.
int kvDehaze(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* mask);

// ---- blends ----------------------------------------------------------------------
// One parallel pass over the rows per plane of the first image; the mask's
// plane 0 (8-bit) weighs the first source in 255ths. 1 done (also when
// refused as busy), -6 a caught failure; never cancelled.

// out = trunc((A x m + B x (255 - m)) / 255) for every plane of A (8- or
// 16-bit); B of A's type and planes and the mask at least A's size.
int kvAlphaBlend(KVProgress* progress, KVPImage* a, KVPImage* b, KVPImage* mask, KVPImage* out);
// The same with the constant values[p] as B's plane p (16-bit input only).
int kvAlphaBlendC(KVProgress* progress, KVPImage* in, const int16_t* values, KVPImage* mask, KVPImage* out);
// Brings the image from before an effect (inPre) back over the effect's
// result (in) through the part of the full-size mask under in, times the
// opacity; invert swaps the two roles. A null mask at an opacity above 0.99
// returns 1 at once without logging or touching anything.
int kvLayerBlend(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* inPre, KVPImage* mask, int unused,
                 float opacity, bool invert);

// ---- black-and-white pipeline ------------------------------------------------------
// The working image: three IMTYPE_16S planes of hue (0..32767 for a full
// turn), saturation and value. These steps leave the busy flag as they found
// it; 1 done, 0 cancelled, -6 a caught failure.

// RGB into the working image, and back.
int kvBWPrepare(KVProgress* progress, KVPImage* in, KVPImage* out);
int kvBWFinish(KVProgress* progress, KVPImage* in, KVPImage* out);
// out = the working image made grey: the input's hue, saturation 0 and the
// brightness of brightnessType in plane 2 (0 luma, 1 HLS lightness, which
// leaves the input's planes holding hue, lightness and HLS saturation, 2 the
// value, 3 L*a*b* lightness, 4 L*u*v* lightness; at most 32766). When
// colourRef is not built yet (memFlags 0, no planes) it becomes the HSV form
// of the converted image 5 x 5 colour-median filtered, and is marked built
// (memFlags 1) until the caller releases it.
int kvBWConversion(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* colourRef, int unused,
                   int brightnessType);
// out = in with the value plane mapped through the cubic curve of the n
// points (levels[i], values[i]) on 0..1 (linear below four points; values at
// or above the last level take the last value). The first argument is not
// read: no progress record is touched.
int kvBWCurving(void* unused, KVPImage* in, KVPImage* out, const float* levels, const float* values, int n);
// Film grain on the value plane: out's plane 2 = in's plus strength x the
// stock's response x a grain texture of the type at grainScale x d x d (d
// the decimation) quilted anew for every 512 x 512 tile; planes 0 and 1 are
// the input's. grainFolder null: the data root's "Ambrel 5/Grain". Grain
// types 0..12. 0 when the progress callback asked to stop.
int kvBWAddGrain(KVProgress* progress, KVPImage* in, KVPImage* out, int grainType, float strength, int grainScale,
                 const char* grainFolder);
// out's plane 2 = uniform noise 0..32767 laid along a Hilbert curve (seed
// 1, so the same for every call on one size); planes 0 and 1 are the
// input's.
int kvBWAddSimGrain(KVProgress* progress, KVPImage* in, KVPImage* out);

// ---- black-and-white looks ---------------------------------------------------------
// Guarded steps with the named handler set over the working image: out is
// a copy of in with the look applied; 1 done (also when refused as busy),
// -6 a caught failure; never cancelled.

// The checks these steps share: a missing record ("in_p->type !=
// out_p->type"), a type other than 16-bit, a plane count other than three.
void kvCheckNamedBWStep(const KVPImage* in, const KVPImage* out);
// The full clone of in into out and both records' planes wrapped.
void kvCloneNamedBWStep(KVPImage* in, KVPImage* out, std::vector<cv::Mat>& inPlanes,
                        std::vector<cv::Mat>& outPlanes);

// Split toning: hue and saturation from the value, from the shadow tone
// (hue in degrees, saturation amount x strength) through the middle at
// 32767 x (0.5 + 0.25 x balance) to the highlight tone; the L*u*v*
// lightness of the input is kept. Uses the input as scratch (its value
// plane is limited to 32766). Strength 0.01 or less: the copy.
int kvBWToneAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, float strength, int shadowHue,
                   float shadowAmount, int highlightHue, float highlightAmount, float balance);
// The value plane through a colour gradient of count stops (hue, saturation,
// value, position, fractions 0..1); limits the input's value plane to 32766.
int kvBWToneMapping(KVProgress* progress, KVPImage* in, KVPImage* out, const float* hues, const float* saturations,
                    const float* values, const float* positions, int count);
// The value plane in `bands` flat bands, after a blur of sigma 15 x
// smoothing / decimation when that is above 0.1.
int kvBWPosterize(KVProgress* progress, KVPImage* in, KVPImage* out, int bands, float smoothing);
// Darkens (or lightens) the value plane towards each edge (left, top,
// right, bottom) by strength x 32767 at the edge, falling off over size
// (fraction of the full image's width or height) softened by transition; the
// result may go below 0.
int kvBWEdgeBurn(KVProgress* progress, KVPImage* in, KVPImage* out, const float* strength, const float* size,
                 const float* transition);
// A frame inset by size sixteenths of the full image's shorter side: type 0
// black, 1 white (32766), 2 none; values above 32766 are limited. An inset
// past the middle makes the whole value plane border.
int kvBWBorder(KVProgress* progress, KVPImage* in, KVPImage* out, int type, float size, float spread, float clean,
               int seed);

// Steps chosen by the photograph's colours. `reference` and `colour` are
// working images of the photograph (hue, saturation, value), at least the
// input's size; they are read, never written.

// Six hue ranges (centre and width, the deviation of a Gaussian, on the hue
// scale, the short way round the circle), each selected from the reference
// and lightening (amount > 0) or darkening the value plane's smooth part
// where it is selected; ranges with |amount| <= 0.01 are skipped. The fifth
// argument is not read.
int kvBW6ColorChannelAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* reference, int unused,
                            const float* amount, const float* centre, const float* width);
// A coloured filter at `hue` degrees: the value lightened where the
// reference's hue is near it, darkened opposite, by strength (nothing at
// 0.01 or less).
int kvBWColorFilter(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* reference, int hue,
                    float strength);
// The colour brought back inside the full-size 8-bit mask (255 - mask when
// invert): where it is set the saturation becomes mask x 128 / 32767 of
// the colour record's and the value is blended towards its value.
int kvBWSCAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* mask, KVPImage* colour, bool invert);

// The hue ramp of the split toning: steps in degrees and direction (+1 or
// -1) from the shadow hue to the highlight hue, the short way round.
struct KvToneHuePath {
  int steps;
  int direction;
};
KvToneHuePath kvToneHuePath(int shadowHue, int highlightHue);
// The stepped hue curve of that ramp over the value (levels, values on the
// 16-bit scale), its middle at the level mid.
void kvToneHueCurve(int shadowHue, int highlightHue, double mid, std::vector<short>& levels,
                    std::vector<short>& values);
// The saturation at the middle of a ramp of `steps` degrees between tones of
// saturation a and b: how close the chord between them passes to grey.
float kvToneMiddleSaturation(float a, float b, int steps);

// ---- tone and colour ----------------------------------------------------------------
// 16-bit images worked in tiles or whole planes; samples are written back
// rounded and saturated, so results above full scale become 32767 and
// negative ones stay negative. 1 done (also for neutral parameters and when
// refused as busy), 0 cancelled, -6 a caught failure.

// Every sample of every plane times gain plus offset (full-scale units),
// in 256-pixel tiles. Gain within 1 +- 0.00001 and offset within +-0.00001
// return the copy at once.
int kvBrightnessContrast(KVProgress* progress, KVPImage* in, KVPImage* out, float gain, float offset);
// The luma of a one- or three-plane image (Y of a YCbCr conversion) times
// brightness plus contrast (linearMode != 0), or through the tone curve of
// brightness, contrast, shadows and highlights; on a colour image the chroma
// curve (saturation, its gamma, hue rotation, tint amount and angle) on
// every tile as well.
int kvAdjustment(KVProgress* progress, KVPImage* in, KVPImage* out, int linearMode, float brightness, float contrast,
                 float shadows, float highlights, float saturation, float saturationCurve, float hue,
                 float tintAmount, float tintHue);
// Local contrast on the lightness of an HLS conversion (or on the one
// plane) with the strength adaptExp over `regions` regions across the full
// image, then the HLS saturation scaled by saturationAmount. The long form
// also takes the local-contrast operation's force flag, first-stage amount,
// count and two scales, which the short form fixes at 0, 0, 10, 1, 1.
int kvAdaptiveExposure(KVProgress* progress, KVPImage* in, KVPImage* out, float adaptExp, float regions,
                       float lcContrast, float lcBrightness, float lcHighlight, float lcShadow,
                       float saturationAmount);
int kvAdaptiveExposure(KVProgress* progress, KVPImage* in, KVPImage* out, float adaptExp, float regions,
                       float lcContrast, float lcBrightness, float lcHighlight, float lcShadow,
                       float saturationAmount, int lcForce, float lcStage1Amount, float lcCount, float lcScaleA,
                       float lcScaleB);
// The block size of the local contrast: the full image's mean side + 1,
// over the decimation, over regions; at least 4 (also for regions <= 0).
int kvAdaptiveExposureBlock(const KVROI& full, float regions);
// Value, saturation and hue changes of the pixels whose hue lies near
// hueCentre (hue units, 32767 a full turn) within hueWidth, weighted by a
// soft hue mask built at half size; in HSV. Three planes, at least 2 x 2.
// The 16-bit hue selection is taken >> 7 into an 8-bit mask m; the
// saturation and hue steps read m / 255, the value step the 16-bit weight
// m x 128. Returns an exact copy when nothing changes (|lightness| and
// |saturationAmount| <= 0.01 and hueRotation <= 2 or >= 359).
int kvHLSColorSpaceAdjust(KVProgress* progress, KVPImage* in, KVPImage* out, float hueCentre, float hueWidth,
                          float lightness, float saturationAmount, float hueRotation);

// ---- detail ------------------------------------------------------------------------

// Edge sharpening of radius (full-size pixels) with the two gains and the
// edge measure's floor, and detail strengthened or removed by the detail
// curve (exponent, boost; boost -1 removes it), on the luma of a colour
// image, in 512-pixel tiles. The third argument is not read. With neither
// stage on, the output is the input copied by kvCopyImage, whose result is
// returned.
int kvSharpenDetail(KVProgress* progress, KVPImage* in, KVPImage* unused, KVPImage* out, float radius,
                    float baseGain, float edgeGain, float edgeStrength, float detailExponent, float detailBoost);
// The number of edge-aware smoothing passes of kvSharpenDetail's detail
// stage at a decimation.
int kvSharpenDetailPasses(int decimation);

// The painting-like simplification of a three-plane image in large tiles of
// its own aspect (simplifyRGBMain per tile); sizes scaled to the decimation
// and the style raised by one in previews. The fourth argument is not read.
int kvSimplify(KVProgress* progress, KVPImage* in, KVPImage* out, int unused, int colourMode, float simplifyStrength,
               float simplifySize, float kernel1, float kernel2, float kernel3, float kernel4, float lumaStrength,
               float lumaParam1, float lumaSize1, float lumaSize2, float lumaParam2, int style, float edgeWidth,
               float edgeStrength, float edgeParam1, float edgeParam2, float edgeParam3);
// kvSimplify's tiles for a width x height image: 1280 on the longer side
// (aspect held to 1:2 .. 2:1), overlap 0.4 of the shorter tile side, border
// overlap / 4 + 1.
KvSimplifyTiles kvSimplifyTiles(int width, int height);

// ---- lens ------------------------------------------------------------------------
// Aperture images are three IMTYPE_16S planes, the kernels of the image's
// three colour planes: an 8-bit opening (0..255) times 128.

// Re-allocates aperture to size x size x 3 and draws into each plane i the
// opening (a disc for 0 blades, else a polygon of blades with curved edges,
// turned by rotation degrees, with the brightness profile edge) scaled by
// 0.8 + (i - 1) 0.2 fringe, drawn at twice the size, box-smoothed and
// reduced. Never cancelled.
int kvLensAperture(KVProgress* progress, KVPImage* aperture, int size, int blades, float curvature, float rotation,
                   float edge, float fringe);
// Re-profiles each of the three planes' openings with edge and turns it by
// angle degrees (at twice the size), then scales plane k by 0.8 + (k - 1)
// 0.2 fringe about the centre. Needs three IMTYPE_16S planes.
int kvModifierAperture(KVProgress* progress, KVPImage* aperture, float angle, float edge, float fringe);


// A copy of the three-plane image blurred with the aperture as strongly as
// the 8-bit blur map says (255 - value when invert), at full blur with the
// aperture scaled by radius (full-size terms, over the decimation). The map
// is at least the image's size; the aperture has a square plane per image
// plane. 1 done, 0 cancelled, -6 a failure (its own "kvLensblur-" lines).
int kvLensBlur(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* blurMap, KVPImage* aperture,
               float radius, float boost, float threshold, int invert);
// The depth-of-field blur: depths farther than the band of depthOfField
// about focus (clamped to 0..255) blurred by backgroundRadius, then nearer
// ones spread over them by foregroundRadius. A stop in the far pass ends
// the call with 0.
int kvLensBlurDOF(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* depthMap, KVPImage* aperture,
                  int focus, float depthOfField, float foregroundRadius, float backgroundRadius, float boost,
                  float threshold);
// The blur map of both sides of the focus band from an 8-bit one-plane
// depth map, softened by feather (0..30 full-size pixels) when that is at
// least a pixel of the map.
int kvDepthMapToBlurMap(KVProgress* progress, KVPImage* maskIn, KVPImage* maskOut, int focus, float depthOfField,
                        float feather);

// Lateral chromatic aberration: output plane k is input plane k scaled by
// 0.8 + (k - 1) 0.2 strength about the centre, framed by zeros or cropped.
// Three planes or more; in may be out.
int kvChromaticAberration(KVProgress* progress, KVPImage* in, KVPImage* out, float strength);

// ---- warps -----------------------------------------------------------------------
// Planes 0..2 of an image of three planes or more, one progress step each (a
// stop leaves the later planes unwritten); a fourth plane is copied. The
// centre (column x, row y) is in the record's pixels.

// Model 0 or 1: each axis scaled about the centre by (1 - a + a r) (b for
// rows), r the distance over the nearest edge's (the farthest corner's when
// a or b is negative), sources outside keeping the input; any other model
// the decentering distortion of strengths a and b, 0 outside. The picture
// is enlarged by the magnifications, which must not be 0.
int kvGeomDistortion(KVProgress* progress, KVPImage* in, KVPImage* out, int model, int x, int y, float a, float b,
                     float horizontalMagnification, float verticalMagnification);
// Motion blur of type 0 (rotation about the centre), 1 (radial), 2 (both),
// 3 (a line through each pixel) or 4 (a trail on one side) by amount (0
// copies) at angle degrees; another type is refused.
int kvMotionBlur(KVProgress* progress, KVPImage* in, KVPImage* out, int type, int amount, int x, int y, int angle);
// A fish-eye bulge of strength about the centre; type 0 returns the input.
int kvFishEyeDistortion(KVProgress* progress, KVPImage* in, KVPImage* out, int type, float strength, int x, int y);

// The multi-facet prism: facets (count, at most 256) on a ring of spacing
// (a fraction of the shorter side) about the main centre (row y, column x)
// or along a line through it at angle degrees, each showing the picture
// moved so the centre lands on the facet's, joined with borders soft by
// feather tenths of the spacing. maskWork is an 8-bit record of the image's
// size whose plane 0 ends holding the last facet's mask. 3 x count progress
// steps; a fourth plane is copied.
int kvSplitPrism(KVProgress* progress, KVPImage* in, KVPImage* out, KVPImage* maskWork, int y, int x,
                 float spacing, int count, float angle, float feather, int layout);

}  // namespace effecta

#include "src/effecta_frame.inl"
