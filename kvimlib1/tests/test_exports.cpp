// The imaging library as its callers see it: its dynamic symbol table holds
// exactly the C entry points built so far and the one C++ function the
// custom-mask library calls, and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "kv_test_symbols.h"

namespace {

// Every export of libkviAmbrel50, sorted by name, one per line.
// Whoever adds or removes an export changes this list.
const char* const kExports[] = {
    "PSImage2QImage",
    "PSImageICC2QImage",
    "PlanarPSImage2QImage",
    "PlanarPSImageICC2QImage",
    // effecta::kvCustomMaskLoad, which the custom-mask library forwards to
    "_ZN7effecta16kvCustomMaskLoadEP10KVProgressPK8KVPImagePS2_PKci",
    "clearErrMsg",
    "copyBgraToBgraRect",
    "copyImageToImage",
    "getErrMsg",
    "kvAmbrelAmb50",
    "kvCopyImage",
    "kvDrawGradientLine8u",
    "kvDrawLine8u",
    "kvFloodFillAlpha",
    "kvGray2RGB",
    "kvGrayAdaptiveExposureDetail",
    "kvInit_Mask",
    "kvKVPImage2QImage",
    "kvKVPImageClone",
    "kvKVPImageCreate",
    "kvKVPImageDestroy",
    "kvKVPImageROIcopy",
    "kvKVPImageReAlloc",
    "kvKVPImageResize",
    "kvKeepCutToAlpha",
    "kvMaskAlpha",
    "kvMaskBBox",
    "kvPaintADotTransp",
    "kvPaintADotTransp_Free",
    "kvPreviewAutoLevel",
    "kvRGB2GDbDrAutoLevel",
    "kvRGB2Gray",
    "kvRGB2YCbCrAutoLevel",
    "kvRGBAutoLevel",
    "kvRGBSimplify",
    "kvScaleAlpha",
    "kvSetupLib",
    "kvShowImageAlpha",
    "kvSmartPaintAlphaSmooth",
    "kvbAddBorder",
    "kvbBurnEdgeAndVignette",
    "kvbCurving",
    "kvbLayerBlend",
    "kvbMergeBrush",
    "kvbMotionBlur",
    "kvbSplitPrism",
    "kvcAddSimGrain",
    "kvcAdjustment",
    "kvcDetails",
    "kvcDiffusion",
    "kvcFinish",
    "kvcQuadTone",
    "kvcTemperature",
    "kvcTwoTone",
    "kvgAWAB",
    "kvgAddGrain",
    "kvgAdjustment",
    "kvgColorSelectiveAdjust",
    "kvgCurving",
    "kvgDetails",
    "kvgPosterize",
    "psC1U15toU8",
    "psC1U8toU15",
    "setDebugTrace",
};

const std::string kLibrary = std::string(KV_BUILD_DIR) + "/lib/libkviAmbrel50.so";

std::string joined(const std::set<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += " " + n;
  return s;
}

}  // namespace

TEST(ImagingLibraryExports, DynamicSymbolsAreTheListedExports) {
  const std::set<std::string> listed(std::begin(kExports), std::end(kExports));
  ASSERT_EQ(listed.size(), std::size(kExports)) << "a name is listed twice";
  bool ran = false;
  const std::set<std::string> found = kvDynamicSymbols(kLibrary, &ran);
  ASSERT_TRUE(ran) << "nm -D could not read " << kLibrary;
  std::set<std::string> missing, unlisted;
  std::set_difference(listed.begin(), listed.end(), found.begin(), found.end(),
                      std::inserter(missing, missing.end()));
  std::set_difference(found.begin(), found.end(), listed.begin(), listed.end(),
                      std::inserter(unlisted, unlisted.end()));
  EXPECT_TRUE(missing.empty()) << "listed but not exported:" << joined(missing);
  EXPECT_TRUE(unlisted.empty()) << "exported but not listed:" << joined(unlisted);
}
