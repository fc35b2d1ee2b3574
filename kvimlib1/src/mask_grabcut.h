#pragma once
// GrabCut refinement of a mask region (the colour models kept between calls
// in a GrabCutCache), the keep-band trimap, the border fill and the alpha of
// a pixel from where its colour lies between two colours.

#include <opencv2/core.hpp>

#include "MaskBuffers.h"
#include "kvutils/IMG.h"

// The GrabCut state of one mask at one working size.
struct GrabCutCache {
  int32_t width = 0;  // working size the cache was made for
  int32_t height = 0;
  double lastConstraintSum = 0;  // fixed-map sum at the last model initialisation
  cv::Mat backgroundModel;       // GrabCut's colour models, empty at creation
  cv::Mat foregroundModel;
  cv::Mat labels;  // 8-bit, height × width: GrabCut's labels
  bool initialised = false;

  // The same as the free function below.
  static GrabCutCache* createGrabCutCache(int width, int height);
  ~GrabCutCache();
};

GrabCutCache* createGrabCutCache(int width, int height);
void releaseGrabCutCache(GrabCutCache* cache);  // null accepted
// 1 when the map's sum over the cache's size, rounded, differs from the
// stored sum truncated (the new sum is then stored), else 0.
int grabCutStrokesChanged(GrabCutCache* cache, const unsigned char* map, int bytesPerRow);

// GrabCut itself; replaceable so that tests can see the mode of each run.
extern void (*grabCutRunner)(cv::InputArray image, cv::InputOutputArray labels, cv::Rect rect,
                             cv::InputOutputArray background, cv::InputOutputArray foreground, int iterations,
                             int mode);

// Labels from the alpha and the fixed map (fixed: < 10 certain background,
// > 245 certain foreground; free: probable), then 3 GrabCut iterations:
// with the stored models while the fixed map's sum is unchanged, else
// learning them anew from the labels. The alpha becomes 255 where the label
// is foreground, else 0. image: 8-bit, three channels (bytesPerRow 0: 3·W);
// its size must be the cache's. Returns 0.
int refineAlphaGrabCut(const unsigned char* image, int imageBytesPerRow, int width, int height, unsigned char* alpha,
                       int alphaBytesPerRow, const unsigned char* fixedMap, int fixedBytesPerRow,
                       GrabCutCache* cache);

// Levels below the base for a region whose longer side is `longSide`:
// trunc(log2(longSide / 400)) + 1, kept within the pyramid's 0 … 3.
int grabCutLevelCount(int width, int height);

// GrabCut at the coarsest pyramid level (at most about 400 pixels on the
// longer side) carried back to the base by guided up-sampling. A cache of
// another size is replaced by one of the level's size. Returns 1.
int grabCutThroughPyramid(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* fixedMask,
                          GIMG<unsigned char>* alpha, GrabCutCache** cache, int option, bool flag);

// Refines the grab region of the record's alpha map: fixed pixels keep
// their codes, the rest become the GrabCut alpha (even); the region is then
// copied into the stroke map. 1, or e − 1000 for an integer failure e, −1
// when memory runs out, −1000 otherwise; on a failure the region's input
// codes are restored.
int grabCutRegion(MaskBuffers* record, int option);

// Releases the cache and settles the grab region's codes in the alpha and
// stroke maps: 2 … 253 lose bit 0, the rest become hard (0, 1 → 1;
// 254, 255 → 255).
void finishGrabCut(MaskBuffers* record);

// The grab region's keep strokes (254 and 255) into a trimap in the alpha
// map: the keep area eroded by a disc of radius size / 2 stays 255, beyond
// it dilated by the disc 0, the band between 126; odd stroke codes on top.
void buildKeepBandTrimap(MaskBuffers* record, int size);

// Sets bands of the given widths along the image region's sides to 255.
void fillBorderWith255(GIMG<unsigned char>* image, int left, int right, int top, int bottom);

// alpha = clamp(t, 0, 1) · 255 for the pixels under the mask (null: every
// pixel), t the position of the pixel's colour along the line from the
// second colour (0) to the first (1); colours are red, green, blue, pixels
// blue, green, red. 0; −1 for two equal colours (nothing written).
int computeAlphaFromColorPair(const unsigned char* image, int imageBytesPerRow, int width, int height,
                              const unsigned char* mask, int maskBytesPerRow, unsigned char* alpha,
                              int alphaBytesPerRow, const unsigned char* first, const unsigned char* second);
