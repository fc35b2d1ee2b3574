/*
 * Fixes the byte layout of a flat record that C and C++ code can share, then proves it at compile
 * time. The fields run in numbered groups of doubles, 32-bit integers and inline text arrays, with
 * no pointers, so the record can be copied as raw bytes. In C++ builds a list of assertions
 * compares the size, the alignment and each field's offset with fixed numbers, so an inserted,
 * resized or moved field stops the build; C builds skip these checks.
 */
#pragma once
// The product parameter block: one complete setting of the main effect in a
// fixed 1256-byte little-endian record. It travels through the host record,
// sits beside presets and is stored in the presets database, so its layout
// is a stored format: doubles on 8-byte boundaries, 32-bit integers, texts
// of at most 99 Latin-1 bytes ended by a zero byte. The padding words carry
// no meaning.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_PIPARAM_SIZE 1256
// A multiple of 4, so a 32-bit integer placed right after a text needs no gap.
#define KV_PIPARAM_TEXT_SIZE 100

typedef struct piParam {
  /* "1Adaptive Exposure" */
  double adaptiveExposure;
  double regions;
  double contrast;
  double brightness;
  double protectHighlights;
  double protectShadows;
  int32_t useAdaptiveExposure;
  // Fills bytes 0x034 to 0x037, so that strength starts at 0x038 even on a platform that aligns
  // doubles to 4 bytes only.
  int32_t pad0;
  /* "2Details" */
  double strength;
  double detailBoost;
  double threshold;
  double radius;
  double sharpen;
  int32_t processDetailsIndependently;
  // Pairs with the integer before it to fill 8 bytes, so this group needs no padding word.
  int32_t useDetails;
  /* "3Color" */
  double adaptiveSaturation;
  double colorRegions;
  double saturation;
  double saturationBoost;
  double hue;
  int32_t useColor;
  int32_t pad1;
  /* "4Noise" */
  double suppression;
  double amount;
  int32_t useVeltoHushel;
  int32_t useNoise;
  /* "5Curve Tool" */
  char curves[KV_PIPARAM_TEXT_SIZE];
  char controlPoints[KV_PIPARAM_TEXT_SIZE];
  int32_t useCurveTool;
  /* "7Border" */
  int32_t useBorder;
  // This text and the next take 200 bytes, a multiple of 8, so borderSize lands on 0x248 without
  // padding.
  char borderTool[KV_PIPARAM_TEXT_SIZE];
  char pickFromImage[KV_PIPARAM_TEXT_SIZE];
  double borderSize;
  /* "8Vignette" */
  int32_t useVignette;
  // Starts 4 bytes past an 8-byte boundary; 0x254 plus 100 bytes gives 0x2b8, aligned again for
  // the double that follows.
  char center[KV_PIPARAM_TEXT_SIZE];
  double vignetteStrength;
  double vignetteSize;
  double vignetteTransition;
  double vignetteCurvature;
  /* "9Tone" */
  int32_t useQuadTone;
  char color1[KV_PIPARAM_TEXT_SIZE];
  int32_t color1Region;
  char color2[KV_PIPARAM_TEXT_SIZE];
  int32_t color2Region;
  char color3[KV_PIPARAM_TEXT_SIZE];
  int32_t color3Region;
  char color4[KV_PIPARAM_TEXT_SIZE];
  int32_t color4Region;
  // useQuadTone and the four text-and-integer pairs take 4 + 4 * 104 = 420 bytes, from 0x2d8 to
  // 0x47c, so 4 more bring toneStrength to 0x480.
  int32_t pad2;
  double toneStrength;
  /* "10Diffusion" */
  int32_t useDiffusion;
  int32_t pad3;
  double softness;
  double diffusion;
  double diffusionTransition;
  /* "11Grain" */
  int32_t useGrain;
  int32_t pad4;
  double grainColor;
  double grainContrast;
  double grainSize;
  /* "12Transparency" */
  int32_t useTransparency;
  int32_t pad5;
  double overallTransparency;
  /* "13Warmth" */
  int32_t useTemperature;
  int32_t pad6;
  // Offset 0x4e0 is 1248, and 8 more bytes give the full 1256 with no tail padding.
  double warmth;
} __attribute__((aligned(8))) piParam;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define KV_PIPARAM_AT(field, offset) static_assert(offsetof(piParam, field) == (offset), "piParam layout")
static_assert(sizeof(piParam) == KV_PIPARAM_SIZE, "piParam layout");
// The aligned attribute ensures this even where doubles alone would give the struct an alignment
// of 4.
static_assert(alignof(piParam) == 8, "piParam alignment");
KV_PIPARAM_AT(adaptiveExposure, 0x000);
KV_PIPARAM_AT(regions, 0x008);
KV_PIPARAM_AT(contrast, 0x010);
KV_PIPARAM_AT(brightness, 0x018);
KV_PIPARAM_AT(protectHighlights, 0x020);
KV_PIPARAM_AT(protectShadows, 0x028);
KV_PIPARAM_AT(useAdaptiveExposure, 0x030);
KV_PIPARAM_AT(pad0, 0x034);
KV_PIPARAM_AT(strength, 0x038);
KV_PIPARAM_AT(detailBoost, 0x040);
KV_PIPARAM_AT(threshold, 0x048);
KV_PIPARAM_AT(radius, 0x050);
KV_PIPARAM_AT(sharpen, 0x058);
KV_PIPARAM_AT(processDetailsIndependently, 0x060);
KV_PIPARAM_AT(useDetails, 0x064);
KV_PIPARAM_AT(adaptiveSaturation, 0x068);
KV_PIPARAM_AT(colorRegions, 0x070);
KV_PIPARAM_AT(saturation, 0x078);
KV_PIPARAM_AT(saturationBoost, 0x080);
KV_PIPARAM_AT(hue, 0x088);
KV_PIPARAM_AT(useColor, 0x090);
KV_PIPARAM_AT(pad1, 0x094);
KV_PIPARAM_AT(suppression, 0x098);
KV_PIPARAM_AT(amount, 0x0a0);
KV_PIPARAM_AT(useVeltoHushel, 0x0a8);
KV_PIPARAM_AT(useNoise, 0x0ac);
KV_PIPARAM_AT(curves, 0x0b0);
KV_PIPARAM_AT(controlPoints, 0x114);
KV_PIPARAM_AT(useCurveTool, 0x178);
KV_PIPARAM_AT(useBorder, 0x17c);
KV_PIPARAM_AT(borderTool, 0x180);
KV_PIPARAM_AT(pickFromImage, 0x1e4);
KV_PIPARAM_AT(borderSize, 0x248);
KV_PIPARAM_AT(useVignette, 0x250);
KV_PIPARAM_AT(center, 0x254);
KV_PIPARAM_AT(vignetteStrength, 0x2b8);
KV_PIPARAM_AT(vignetteSize, 0x2c0);
KV_PIPARAM_AT(vignetteTransition, 0x2c8);
KV_PIPARAM_AT(vignetteCurvature, 0x2d0);
KV_PIPARAM_AT(useQuadTone, 0x2d8);
KV_PIPARAM_AT(color1, 0x2dc);
KV_PIPARAM_AT(color1Region, 0x340);
KV_PIPARAM_AT(color2, 0x344);
KV_PIPARAM_AT(color2Region, 0x3a8);
KV_PIPARAM_AT(color3, 0x3ac);
KV_PIPARAM_AT(color3Region, 0x410);
KV_PIPARAM_AT(color4, 0x414);
KV_PIPARAM_AT(color4Region, 0x478);
KV_PIPARAM_AT(pad2, 0x47c);
KV_PIPARAM_AT(toneStrength, 0x480);
KV_PIPARAM_AT(useDiffusion, 0x488);
KV_PIPARAM_AT(pad3, 0x48c);
KV_PIPARAM_AT(softness, 0x490);
KV_PIPARAM_AT(diffusion, 0x498);
KV_PIPARAM_AT(diffusionTransition, 0x4a0);
KV_PIPARAM_AT(useGrain, 0x4a8);
KV_PIPARAM_AT(pad4, 0x4ac);
KV_PIPARAM_AT(grainColor, 0x4b0);
KV_PIPARAM_AT(grainContrast, 0x4b8);
KV_PIPARAM_AT(grainSize, 0x4c0);
KV_PIPARAM_AT(useTransparency, 0x4c8);
KV_PIPARAM_AT(pad5, 0x4cc);
KV_PIPARAM_AT(overallTransparency, 0x4d0);
KV_PIPARAM_AT(useTemperature, 0x4d8);
KV_PIPARAM_AT(pad6, 0x4dc);
KV_PIPARAM_AT(warmth, 0x4e0);
#undef KV_PIPARAM_AT
#endif
