#pragma once
// Parameter records of the imaging library's exported effects, shared by the
// library and the effect plug-in (built separately, so layouts are fixed).

#include <stddef.h>
#include <stdint.h>

#include "KVPImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* kvAmbrelAmb50: adaptive exposure, detail, adaptive saturation and noise
 * suppression. 20 four-byte fields. */
typedef struct Amb50Params {
  int32_t mode;
  float adaptExp;
  float regions; /* region size in full-resolution pixels */
  float contrast;
  float brightness;
  float highlight;
  float shadow;
  float threshold;
  float radius;
  float boost; /* reciprocal of the map's "boost" */
  float strength;
  float sharpen;
  float adaptSat;
  float satRegions;
  float saturation;
  float satBoost; /* reciprocal of the map's "satBoost" */
  float hue;
  float suppression;
  float amount; /* 1 - the map's "amount" */
  int32_t useDenoise;
} Amb50Params;

/* kvcFinish: one int the plug-in always sets to 0. */
typedef struct FinishParams {
  int32_t value;
} FinishParams;

/* kvbCurving: one curve per colour plane on the 0..32767 scale. Point i of
 * channel c is (levels[c][i], values[c][i]), i < counts[c] <= 256; bit c of
 * channelMask selects plane c. */
typedef struct CurveParams {
  int16_t levels[3][256];
  int16_t values[3][256];
  int32_t counts[3];
  int32_t channelMask;
} CurveParams;

/* kvgCurving: the curve of a one-plane image. */
typedef struct GrayCurveParams {
  int16_t levels[256];
  int16_t values[256];
  int32_t count;
} GrayCurveParams;

/* kvgDetails, kvcDetails: detailL1 > 0 boosts local detail with gain
 * 1 + detailL1, <= 0 smooths; detailL2 is kept for the result cache only. */
typedef struct DetailParams {
  float detailL1;
  float detailL2;
} DetailParams;

/* kvbLayerBlend: the layer over the base through a painted mask.
 * maskROI: where the mask changed, in the full-size image's pixels (dec 1). */
#define LAYERMODE_NORMAL 0
#define LAYERMODE_SONLY 2
typedef struct LayerBlendParams {
  int32_t layerMode;
  float opacity; /* weight of the layer where the mask is 255 */
  uint8_t invertMask; /* 1: the base is weighted by the mask, the layer by its complement */
  uint8_t reserved[3];
  KVROI maskROI;
} LayerBlendParams;

/* kvcAdjustment: brightness (a shift in units of the full range) and
 * contrast (slope change about mid-grey); saturation is kept for the result
 * cache only. */
typedef struct BrightContrastParams {
  float brightness;
  float contrast;
  float saturation;
} BrightContrastParams;

/* kvgAdjustment: fields 0, 3 and 4 are kept for the result cache only. */
typedef struct GrayBrightContrastParams {
  float unused0;
  float brightness;
  float contrast;
  float unused3;
  float unused4;
} GrayBrightContrastParams;

/* kvgAWAB: gains of the values above and at or below mid-grey. */
typedef struct AwabParams {
  float upperGain;
  float lowerGain;
} AwabParams;

/* kvbMergeBrush: weight of the first image (the second gets 1 - opacity);
 * not clamped. */
typedef struct MergeBrushParams {
  float opacity;
} MergeBrushParams;

/* kvgPosterize: levelCount flat levels, smoothed first when
 * 15 * smoothness / decimation exceeds 0.1; spare is kept for the result
 * cache only. */
typedef struct PosterizeParams {
  int32_t levelCount;
  float smoothness;
  int32_t spare;
} PosterizeParams;

/* kvcTwoTone: a shadow and a highlight tint (hues in degrees, 0..360;
 * saturations 0..1) meeting at 32767 * (0.25 * balance + 0.5); nothing
 * happens unless strength exceeds 0.01. */
typedef struct TwoToneParams {
  float strength;
  int32_t hue1;
  float saturation1;
  int32_t hue2;
  float saturation2;
  float balance;
} TwoToneParams;

/* kvcQuadTone: a gradient map of plane 0 through up to four colours. For
 * colour i the map keys "c<i>Hue", "c<i>Sat" and "c<i>Val" hold its red,
 * green and blue levels (0..1) and "c<i>Pos" its place on the tone scale;
 * balance is kept for the result cache only. */
typedef struct QuadToneParams {
  float cHue[4]; /* red levels */
  float cSat[4]; /* green levels */
  float cVal[4]; /* blue levels */
  float cPos[4];
  int32_t numOfColors;
  float balance;
} QuadToneParams;

/* kvcTemperature: saturation is the light's colour temperature in kelvin
 * (the image is rendered as if lit at 6500 K); temperature is kept for the
 * result cache only. */
typedef struct TemperatureParams {
  float temperature;
  float saturation;
} TemperatureParams;

/* A reserved block of kvRGB2Gray's record: the plug-in writes a count of 0
 * and zeros. */
typedef struct Rgb2GrayBlock {
  int32_t count;
  uint8_t data[2048];
} Rgb2GrayBlock;

/* kvRGB2Gray: grey through a colour filter favouring filterHue (degrees,
 * red 0, green 120, blue 240) with filterStrength (used clamped to 0..1),
 * times gain. The blocks and mode are kept for the result cache only. */
typedef struct Rgb2GrayParams {
  float filterHue;
  float filterStrength;
  Rgb2GrayBlock blocks[3];
  float gain;
  int32_t mode;
} Rgb2GrayParams;

/* kvGray2RGB: the share of the origin image's colour put back (at most 0.01:
 * neutral grey). */
typedef struct Gray2RgbParams {
  float colorFromOrigImage;
} Gray2RgbParams;

/* kvbAddBorder: borderType 0 a frame in (rValue, gValue, bValue) (0..32767,
 * planes 0, 1, 2), 1 white, 2 none; borderSize in sixteenths of the shorter
 * full-size side. Spread, clean and seed are kept for the result cache
 * only. */
typedef struct BorderParams {
  int32_t borderType;
  float borderSize;
  float borderSpread;
  float borderClean;
  int32_t borderSeed;
  int32_t rValue;
  int32_t gValue;
  int32_t bValue;
} BorderParams;

/* kvbBurnEdgeAndVignette: four edge burns (strength, size and transition of
 * the left, top, right and bottom edges; positive strengths darken) and a
 * super-ellipse vignette (centre as fractions of the full-size width and
 * height, strength, size, roundness, and the transition band's width in
 * vignetteFreeParam1; negative strengths darken). vignetteFreeParam2..6 are
 * kept for the result cache only. */
typedef struct VignetteParams {
  float strengthLeft;
  float strengthTop;
  float strengthRight;
  float strengthBottom;
  float sizeLeft;
  float sizeTop;
  float sizeRight;
  float sizeBottom;
  float transitionLeft;
  float transitionTop;
  float transitionRight;
  float transitionBottom;
  float vignettePosX;
  float vignettePosY;
  float vignetteStrength;
  float vignetteSize;
  float vignetteRoundness;
  float vignetteFreeParam1;
  float vignetteFreeParam2;
  float vignetteFreeParam3;
  float vignetteFreeParam4;
  float vignetteFreeParam5;
  float vignetteFreeParam6;
} VignetteParams;

/* kvRGBSimplify: a flat, painted look. Slots 11, 12 and 15 are divided by
 * the input's decimation squared, 18 and 19 by the decimation. edgeMode:
 * 1000 added draws lighter lines (the edge layer is added) instead of darker
 * ones (the planes are multiplied by 1 - the layer); the rest m: 4 or more
 * gives one common layer (the maximum of the three), kernel choice m - 4,
 * else a layer per plane, kernel choice m (1 and 3 the small kernel). */
typedef struct SimplifyParams {
  int32_t reserved; /* kept for the result cache only */
  int32_t colourSpace; /* 1: the simplify pass runs in Y/Cb/Cr, else in R/G/B */
  float simplifyStrength; /* above 0.01 enables the simplify pass */
  float simplifySize; /* s: radius 0.1 * longer side * (0.75 s^4 + 0.25 s) */
  float contrast;
  float brightness; /* above 0.99 white, below -0.99 black */
  float saturation;
  float saturationExponent;
  float secondPassStrength; /* above 0.01 adds the luminance layer */
  float secondPassFactor;
  float secondPassUpper;
  float secondPassLower;
  float secondPassLimit;
  int32_t edgeMode;
  float edgeArea;
  float edgeStrength; /* above 0.01 draws the edge lines */
  float edgeFactor;
  float edgeLength;
  float edgeWidth;
} SimplifyParams;

/* kvGrayAdaptiveExposureDetail: the local-contrast pass of a one-plane
 * image. exposureAmount a gives the strengths 1 - exp(-a^2 / 0.05) and
 * 0.2 (a + 4 a^4); regionSize divides the original image's mean side into a
 * region count; lcSize is in full-resolution pixels. The lc values are the
 * pass's settings (neutral: 1, 1, 0.95, 0.05, switch 0, 0, -, 1, 1). */
typedef struct GrayExposureParams {
  float exposureAmount;
  float regionSize;
  float lcValue1;
  float lcValue2;
  float lcValue3;
  float lcValue4;
  int32_t lcSwitch;
  float lcValue5;
  float lcSize;
  float lcValue6;
  float lcValue7;
} GrayExposureParams;

/* kvbTextureSynthesis (compiled in, not exported): four slots that only take
 * part in the result cache. */
typedef struct TextureSynthesisParams {
  int32_t value[4];
} TextureSynthesisParams;

/* kvcDiffusion: a glow. Planes are blurred over softness (relative to the
 * full-size image) in a power-curve domain of exponent 0.75 / (lightLevel +
 * 0.5) and mixed in with the share diffusionLevel. darkLevel and type are
 * kept for the result cache only. */
typedef struct DiffusionParams {
  float softness;
  float lightLevel[3];
  float darkLevel[3];
  float diffusionLevel;
  int32_t type;
} DiffusionParams;

/* kvcAddSimGrain: density scales the grain's colour saturation (0 grey),
 * size sets its coarseness, contrast its strength; softness and colorful
 * (the bits of the map's value) are kept for the result cache only. */
typedef struct SimGrainParams {
  float density;
  float size;
  float contrast;
  float softness;
  float colorful;
} SimGrainParams;

/* kvgColorSelectiveAdjust: the strength of each hue range of the grey
 * image's colour origin (red, yellow, green, cyan, blue and magenta at 0,
 * 43, 85, 128, 171 and 213 of 255); above 0.015 brightens, below -0.015
 * darkens, the size is the gain at full membership. */
typedef struct ColorSelectiveParams {
  float red;
  float yellow;
  float green;
  float cyan;
  float blue;
  float magenta;
} ColorSelectiveParams;

/* kvbMotionBlur: every plane blurred along a motion path. mode 0 rotation
 * about the centre by amount degrees, 1 radial streaks, 2 both, 3 a straight
 * line through each pixel, 4 a straight trail; the centre in the input's
 * pixel grid; angle in degrees. */
typedef struct MotionBlurParams {
  int32_t mode;
  int32_t amount;
  int32_t centreX;
  int32_t centreY;
  int32_t angle;
} MotionBlurParams;

/* kvbSplitPrism: facetCount shifted copies of the image joined with soft
 * edges, their centres on a ring (layout 0) or a line through the centre
 * point, spaced facetSpacing times the shorter side, at angle degrees;
 * softness is relative to the spacing. */
typedef struct SplitPrismParams {
  int32_t centreY;
  int32_t centreX;
  float facetSpacing;
  int32_t facetCount;
  float angle;
  float softness;
  int32_t layout;
} SplitPrismParams;

/* kvgAddGrain: scanned film grain of a stock (grainType 0..20) at a grain
 * size, added by the stock's tone response times strength. */
typedef struct AddGrainParams {
  int32_t grainType;
  float strength;
  int32_t grainSize;
} AddGrainParams;

/* kvgGrainGen (compiled in, not exported): the grain plane alone. */
typedef struct GrainGenParams {
  int32_t grainType;
  int32_t grainSize;
} GrainGenParams;

/* kvgApplyGrain (compiled in, not exported): a given grain plane added. */
typedef struct ApplyGrainParams {
  int32_t grainType;
  float strength;
} ApplyGrainParams;

KV_EXPORT int kvAmbrelAmb50(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const Amb50Params* params);
KV_EXPORT int kvcFinish(void** slot, KVPImage* in, KVPImage* out, const FinishParams* params);
/* extra is not read (the plug-in passes 3). */
KV_EXPORT int kvbCurving(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const CurveParams* params,
                         int extra);
KV_EXPORT int kvgCurving(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const GrayCurveParams* params);
KV_EXPORT int kvgDetails(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const DetailParams* params);
KV_EXPORT int kvcDetails(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const DetailParams* params);

KV_EXPORT int kvbLayerBlend(void** slot, KVProgress* progress, KVPImage* base, KVPImage* layer, KVPImage* mask,
                            KVPImage* out, const LayerBlendParams* params);
KV_EXPORT int kvcAdjustment(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const BrightContrastParams* params);
KV_EXPORT int kvgAdjustment(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const GrayBrightContrastParams* params);
KV_EXPORT int kvgAWAB(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const AwabParams* params);
KV_EXPORT int kvgPosterize(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const PosterizeParams* params);
KV_EXPORT int kvcTwoTone(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const TwoToneParams* params);
KV_EXPORT int kvcQuadTone(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                          const QuadToneParams* params);
KV_EXPORT int kvRGBSimplify(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const SimplifyParams* params);
KV_EXPORT int kvGrayAdaptiveExposureDetail(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                                           const GrayExposureParams* params);
/* extra is not read (callers pass null). */
KV_EXPORT int kvbMergeBrush(void** slot, KVProgress* progress, KVPImage* first, KVPImage* second, KVPImage* extra,
                            KVPImage* out, const MergeBrushParams* params);

KV_EXPORT int kvcTemperature(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                             const TemperatureParams* params);
KV_EXPORT int kvRGB2Gray(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const Rgb2GrayParams* params);
KV_EXPORT int kvGray2RGB(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                         const Gray2RgbParams* params);
KV_EXPORT int kvbAddBorder(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const BorderParams* params);

KV_EXPORT int kvbBurnEdgeAndVignette(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                                     const VignetteParams* params);

KV_EXPORT int kvcDiffusion(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const DiffusionParams* params);
KV_EXPORT int kvcAddSimGrain(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                             const SimGrainParams* params);

KV_EXPORT int kvgColorSelectiveAdjust(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                                      const ColorSelectiveParams* params);
KV_EXPORT int kvbMotionBlur(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const MotionBlurParams* params);
KV_EXPORT int kvbSplitPrism(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                            const SplitPrismParams* params);

/* textureFolder is put in front of the texture file names ("//...tif"). */
KV_EXPORT int kvgAddGrain(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out, const char* textureFolder,
                          const AddGrainParams* params);

typedef int (*kvAmbrelAmb50_t)(void**, KVProgress*, KVPImage*, KVPImage*, const Amb50Params*);
typedef int (*kvcFinish_t)(void**, KVPImage*, KVPImage*, const FinishParams*);
typedef int (*kvbCurving_t)(void**, KVProgress*, KVPImage*, KVPImage*, const CurveParams*, int);
typedef int (*kvgCurving_t)(void**, KVProgress*, KVPImage*, KVPImage*, const GrayCurveParams*);
typedef int (*kvgDetails_t)(void**, KVProgress*, KVPImage*, KVPImage*, const DetailParams*);
typedef int (*kvcDetails_t)(void**, KVProgress*, KVPImage*, KVPImage*, const DetailParams*);
typedef int (*kvbLayerBlend_t)(void**, KVProgress*, KVPImage*, KVPImage*, KVPImage*, KVPImage*,
                               const LayerBlendParams*);
typedef int (*kvcAdjustment_t)(void**, KVProgress*, KVPImage*, KVPImage*, const BrightContrastParams*);
typedef int (*kvgAdjustment_t)(void**, KVProgress*, KVPImage*, KVPImage*, const GrayBrightContrastParams*);
typedef int (*kvgAWAB_t)(void**, KVProgress*, KVPImage*, KVPImage*, const AwabParams*);
typedef int (*kvgPosterize_t)(void**, KVProgress*, KVPImage*, KVPImage*, const PosterizeParams*);
typedef int (*kvcTwoTone_t)(void**, KVProgress*, KVPImage*, KVPImage*, const TwoToneParams*);
typedef int (*kvcQuadTone_t)(void**, KVProgress*, KVPImage*, KVPImage*, const QuadToneParams*);
typedef int (*kvRGBSimplify_t)(void**, KVProgress*, KVPImage*, KVPImage*, const SimplifyParams*);
typedef int (*kvGrayAdaptiveExposureDetail_t)(void**, KVProgress*, KVPImage*, KVPImage*, const GrayExposureParams*);
typedef int (*kvbMergeBrush_t)(void**, KVProgress*, KVPImage*, KVPImage*, KVPImage*, KVPImage*,
                               const MergeBrushParams*);

typedef int (*kvcTemperature_t)(void**, KVProgress*, KVPImage*, KVPImage*, const TemperatureParams*);
typedef int (*kvRGB2Gray_t)(void**, KVProgress*, KVPImage*, KVPImage*, const Rgb2GrayParams*);
typedef int (*kvGray2RGB_t)(void**, KVProgress*, KVPImage*, KVPImage*, const Gray2RgbParams*);
typedef int (*kvbAddBorder_t)(void**, KVProgress*, KVPImage*, KVPImage*, const BorderParams*);
typedef int (*kvbBurnEdgeAndVignette_t)(void**, KVProgress*, KVPImage*, KVPImage*, const VignetteParams*);
typedef int (*kvcDiffusion_t)(void**, KVProgress*, KVPImage*, KVPImage*, const DiffusionParams*);
typedef int (*kvcAddSimGrain_t)(void**, KVProgress*, KVPImage*, KVPImage*, const SimGrainParams*);
typedef int (*kvgColorSelectiveAdjust_t)(void**, KVProgress*, KVPImage*, KVPImage*, const ColorSelectiveParams*);
typedef int (*kvbMotionBlur_t)(void**, KVProgress*, KVPImage*, KVPImage*, const MotionBlurParams*);
typedef int (*kvbSplitPrism_t)(void**, KVProgress*, KVPImage*, KVPImage*, const SplitPrismParams*);
typedef int (*kvgAddGrain_t)(void**, KVProgress*, KVPImage*, KVPImage*, const char*, const AddGrainParams*);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(AddGrainParams) == 12, "AddGrainParams layout");
static_assert(offsetof(AddGrainParams, strength) == 4, "AddGrainParams layout");
static_assert(offsetof(AddGrainParams, grainSize) == 8, "AddGrainParams layout");
static_assert(sizeof(GrainGenParams) == 8, "GrainGenParams layout");
static_assert(offsetof(GrainGenParams, grainSize) == 4, "GrainGenParams layout");
static_assert(sizeof(ApplyGrainParams) == 8, "ApplyGrainParams layout");
static_assert(offsetof(ApplyGrainParams, strength) == 4, "ApplyGrainParams layout");
static_assert(sizeof(Amb50Params) == 80, "Amb50Params layout");
static_assert(offsetof(Amb50Params, adaptExp) == 4, "Amb50Params layout");
static_assert(offsetof(Amb50Params, regions) == 8, "Amb50Params layout");
static_assert(offsetof(Amb50Params, boost) == 36, "Amb50Params layout");
static_assert(offsetof(Amb50Params, adaptSat) == 48, "Amb50Params layout");
static_assert(offsetof(Amb50Params, satBoost) == 60, "Amb50Params layout");
static_assert(offsetof(Amb50Params, hue) == 64, "Amb50Params layout");
static_assert(offsetof(Amb50Params, suppression) == 68, "Amb50Params layout");
static_assert(offsetof(Amb50Params, amount) == 72, "Amb50Params layout");
static_assert(offsetof(Amb50Params, useDenoise) == 76, "Amb50Params layout");
static_assert(sizeof(FinishParams) == 4, "FinishParams layout");
static_assert(sizeof(CurveParams) == 3088, "CurveParams layout");
static_assert(offsetof(CurveParams, values) == 1536, "CurveParams layout");
static_assert(offsetof(CurveParams, counts) == 3072, "CurveParams layout");
static_assert(offsetof(CurveParams, channelMask) == 3084, "CurveParams layout");
static_assert(sizeof(GrayCurveParams) == 1028, "GrayCurveParams layout");
static_assert(offsetof(GrayCurveParams, values) == 512, "GrayCurveParams layout");
static_assert(offsetof(GrayCurveParams, count) == 1024, "GrayCurveParams layout");
static_assert(sizeof(DetailParams) == 8, "DetailParams layout");
static_assert(offsetof(DetailParams, detailL2) == 4, "DetailParams layout");
static_assert(sizeof(LayerBlendParams) == 32, "LayerBlendParams layout");
static_assert(offsetof(LayerBlendParams, opacity) == 4, "LayerBlendParams layout");
static_assert(offsetof(LayerBlendParams, invertMask) == 8, "LayerBlendParams layout");
static_assert(offsetof(LayerBlendParams, maskROI) == 12, "LayerBlendParams layout");
static_assert(sizeof(BrightContrastParams) == 12, "BrightContrastParams layout");
static_assert(offsetof(BrightContrastParams, saturation) == 8, "BrightContrastParams layout");
static_assert(sizeof(GrayBrightContrastParams) == 20, "GrayBrightContrastParams layout");
static_assert(offsetof(GrayBrightContrastParams, brightness) == 4, "GrayBrightContrastParams layout");
static_assert(offsetof(GrayBrightContrastParams, contrast) == 8, "GrayBrightContrastParams layout");
static_assert(sizeof(AwabParams) == 8, "AwabParams layout");
static_assert(offsetof(AwabParams, lowerGain) == 4, "AwabParams layout");
static_assert(sizeof(MergeBrushParams) == 4, "MergeBrushParams layout");
static_assert(sizeof(PosterizeParams) == 12, "PosterizeParams layout");
static_assert(offsetof(PosterizeParams, smoothness) == 4, "PosterizeParams layout");
static_assert(sizeof(TwoToneParams) == 24, "TwoToneParams layout");
static_assert(offsetof(TwoToneParams, hue2) == 12, "TwoToneParams layout");
static_assert(offsetof(TwoToneParams, balance) == 20, "TwoToneParams layout");
static_assert(sizeof(QuadToneParams) == 72, "QuadToneParams layout");
static_assert(offsetof(QuadToneParams, cSat) == 16, "QuadToneParams layout");
static_assert(offsetof(QuadToneParams, cVal) == 32, "QuadToneParams layout");
static_assert(offsetof(QuadToneParams, cPos) == 48, "QuadToneParams layout");
static_assert(offsetof(QuadToneParams, numOfColors) == 64, "QuadToneParams layout");
static_assert(offsetof(QuadToneParams, balance) == 68, "QuadToneParams layout");

static_assert(sizeof(TemperatureParams) == 8, "TemperatureParams layout");
static_assert(offsetof(TemperatureParams, saturation) == 4, "TemperatureParams layout");
static_assert(sizeof(Rgb2GrayBlock) == 2052, "Rgb2GrayParams layout");
static_assert(sizeof(Rgb2GrayParams) == 6172, "Rgb2GrayParams layout");
static_assert(offsetof(Rgb2GrayParams, filterStrength) == 4, "Rgb2GrayParams layout");
static_assert(offsetof(Rgb2GrayParams, blocks) == 8, "Rgb2GrayParams layout");
static_assert(offsetof(Rgb2GrayParams, blocks[1]) == 2060, "Rgb2GrayParams layout");
static_assert(offsetof(Rgb2GrayParams, blocks[2]) == 4112, "Rgb2GrayParams layout");
static_assert(offsetof(Rgb2GrayParams, gain) == 6164, "Rgb2GrayParams layout");
static_assert(offsetof(Rgb2GrayParams, mode) == 6168, "Rgb2GrayParams layout");
static_assert(sizeof(Gray2RgbParams) == 4, "Gray2RgbParams layout");
static_assert(sizeof(BorderParams) == 32, "BorderParams layout");
static_assert(offsetof(BorderParams, borderSize) == 4, "BorderParams layout");
static_assert(offsetof(BorderParams, borderSeed) == 16, "BorderParams layout");
static_assert(offsetof(BorderParams, rValue) == 20, "BorderParams layout");
static_assert(offsetof(BorderParams, gValue) == 24, "BorderParams layout");
static_assert(offsetof(BorderParams, bValue) == 28, "BorderParams layout");
static_assert(sizeof(SimplifyParams) == 76, "SimplifyParams layout");
static_assert(offsetof(SimplifyParams, colourSpace) == 4, "SimplifyParams layout");
static_assert(offsetof(SimplifyParams, secondPassStrength) == 32, "SimplifyParams layout");
static_assert(offsetof(SimplifyParams, secondPassUpper) == 40, "SimplifyParams layout");
static_assert(offsetof(SimplifyParams, edgeMode) == 52, "SimplifyParams layout");
static_assert(offsetof(SimplifyParams, edgeArea) == 56, "SimplifyParams layout");
static_assert(offsetof(SimplifyParams, edgeWidth) == 72, "SimplifyParams layout");
static_assert(sizeof(GrayExposureParams) == 44, "GrayExposureParams layout");
static_assert(offsetof(GrayExposureParams, lcValue1) == 8, "GrayExposureParams layout");
static_assert(offsetof(GrayExposureParams, lcSwitch) == 24, "GrayExposureParams layout");
static_assert(offsetof(GrayExposureParams, lcSize) == 32, "GrayExposureParams layout");
static_assert(offsetof(GrayExposureParams, lcValue7) == 40, "GrayExposureParams layout");
static_assert(sizeof(TextureSynthesisParams) == 16, "TextureSynthesisParams layout");

static_assert(sizeof(VignetteParams) == 92, "VignetteParams layout");
static_assert(offsetof(VignetteParams, sizeLeft) == 16, "VignetteParams layout");
static_assert(offsetof(VignetteParams, transitionLeft) == 32, "VignetteParams layout");
static_assert(offsetof(VignetteParams, vignettePosX) == 48, "VignetteParams layout");
static_assert(offsetof(VignetteParams, vignetteStrength) == 56, "VignetteParams layout");
static_assert(offsetof(VignetteParams, vignetteSize) == 60, "VignetteParams layout");
static_assert(offsetof(VignetteParams, vignetteFreeParam1) == 68, "VignetteParams layout");
static_assert(offsetof(VignetteParams, vignetteFreeParam6) == 88, "VignetteParams layout");

static_assert(sizeof(DiffusionParams) == 36, "DiffusionParams layout");
static_assert(offsetof(DiffusionParams, lightLevel) == 4, "DiffusionParams layout");
static_assert(offsetof(DiffusionParams, darkLevel) == 16, "DiffusionParams layout");
static_assert(offsetof(DiffusionParams, diffusionLevel) == 28, "DiffusionParams layout");
static_assert(offsetof(DiffusionParams, type) == 32, "DiffusionParams layout");
static_assert(sizeof(SimGrainParams) == 20, "SimGrainParams layout");
static_assert(offsetof(SimGrainParams, size) == 4, "SimGrainParams layout");
static_assert(offsetof(SimGrainParams, contrast) == 8, "SimGrainParams layout");
static_assert(offsetof(SimGrainParams, colorful) == 16, "SimGrainParams layout");

static_assert(sizeof(ColorSelectiveParams) == 24, "ColorSelectiveParams layout");
static_assert(offsetof(ColorSelectiveParams, green) == 8, "ColorSelectiveParams layout");
static_assert(offsetof(ColorSelectiveParams, magenta) == 20, "ColorSelectiveParams layout");
static_assert(sizeof(MotionBlurParams) == 20, "MotionBlurParams layout");
static_assert(offsetof(MotionBlurParams, amount) == 4, "MotionBlurParams layout");
static_assert(offsetof(MotionBlurParams, centreY) == 12, "MotionBlurParams layout");
static_assert(offsetof(MotionBlurParams, angle) == 16, "MotionBlurParams layout");
static_assert(sizeof(SplitPrismParams) == 28, "SplitPrismParams layout");
static_assert(offsetof(SplitPrismParams, facetSpacing) == 8, "SplitPrismParams layout");
static_assert(offsetof(SplitPrismParams, facetCount) == 12, "SplitPrismParams layout");
static_assert(offsetof(SplitPrismParams, softness) == 20, "SplitPrismParams layout");
static_assert(offsetof(SplitPrismParams, layout) == 24, "SplitPrismParams layout");

// The plug-in's names for the same records.
using CurvingParams = CurveParams;
using DetailLayerParams = DetailParams;
using ToneLayerParams = BrightContrastParams;
using MergeParams = MergeBrushParams;
using RGB2GrayParams = Rgb2GrayParams;
using Gray2RGBParams = Gray2RgbParams;
#endif
