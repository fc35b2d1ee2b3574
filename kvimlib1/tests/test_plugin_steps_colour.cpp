// The colour steps as the effect plug-in runs them, through the exports
// resolved by name from the built library: "m5temperature" (the kelvin
// value under "saturation"), "m5rgb2gray" then "m5gray2rgb" on its output,
// and "m5border", each record zero-filled and written as the plug-in writes
// it.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "kvbwlib/bw.h"

TEST(ColourSteps, TemperatureGreyColourAndBorderThroughTheLibrary) {
  std::string error;
  void* lib = openBuiltLibrary(error);
  if (!lib) GTEST_SKIP() << "library not built: " << error;
  auto temperature = reinterpret_cast<kvcTemperature_t>(dlsym(lib, "kvcTemperature"));
  auto toGrey = reinterpret_cast<kvRGB2Gray_t>(dlsym(lib, "kvRGB2Gray"));
  auto toColour = reinterpret_cast<kvGray2RGB_t>(dlsym(lib, "kvGray2RGB"));
  auto border = reinterpret_cast<kvbAddBorder_t>(dlsym(lib, "kvbAddBorder"));
  ASSERT_TRUE(temperature && toGrey && toColour && border);
  void* slots[22] = {};

  Rec in = photoRecord(120, 90, 3);
  ASSERT_TRUE(in);
  // m5temperature: "temperature" at offset 0, "saturation" at 4.
  TemperatureParams tp;
  std::memset(&tp, 0, sizeof tp);
  tp.temperature = 0.4f;
  tp.saturation = 5200.0f;
  Rec warmed = emptyRecord();
  in->memFlags |= KV_MEM_CHANGED;
  ASSERT_EQ(temperature(&slots[9], nullptr, in.get(), warmed.get(), &tp), 1);
  std::vector<cv::Mat> src = {planeOf(in.get(), 0), planeOf(in.get(), 1), planeOf(in.get(), 2)};
  std::vector<cv::Mat> want = {src[0].clone(), src[1].clone(), src[2].clone()};
  ASSERT_EQ(color_temperature_correction(src, want, 6500.0f, 5200.0f, nullptr), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(warmed.get(), k), want[k])) << k;

  // m5rgb2gray, then m5gray2rgb on its output: "mode" 2.5 truncated, the
  // reserved blocks zero.
  Rgb2GrayParams gp;
  std::memset(&gp, 0, sizeof gp);
  gp.filterHue = 120.0f;
  gp.filterStrength = 0.5f;
  gp.gain = 1.0f;
  gp.mode = (int32_t)2.5f;
  Rec grey = emptyRecord(1), colour = emptyRecord();
  ASSERT_EQ(toGrey(&slots[6], nullptr, warmed.get(), grey.get(), &gp), 1);
  ASSERT_EQ(grey->numPlane, 1);
  const Gray2RgbParams neutral{0.0f}, some{0.5f};
  ASSERT_EQ(toColour(&slots[7], nullptr, grey.get(), colour.get(), &neutral), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(colour.get(), k), planeOf(grey.get(), 0))) << k;
  ASSERT_EQ(toColour(&slots[7], nullptr, grey.get(), colour.get(), &some), 1);
  EXPECT_GT(cv::countNonZero(planeOf(colour.get(), 0) != planeOf(colour.get(), 2)), 90 * 120 / 2);

  // m5border: a white frame a sixteenth of the shorter side wide (m = 5).
  BorderParams bp;
  std::memset(&bp, 0, sizeof bp);
  bp.borderType = (int32_t)1.0f;
  bp.borderSize = 1.0f;
  Rec framed = emptyRecord();
  ASSERT_EQ(border(&slots[3], nullptr, colour.get(), framed.get(), &bp), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(planeOf(framed.get(), k).at<short>(45, 4), 32766);
    EXPECT_EQ(planeOf(framed.get(), k).at<short>(45, 5), std::min<short>(planeOf(colour.get(), k).at<short>(45, 5), 32766));
  }
  // A border type the library does not handle fails the step.
  bp.borderType = 7;
  EXPECT_EQ(border(&slots[3], nullptr, colour.get(), framed.get(), &bp), -6);
  for (void* s : slots) effectStateFree(static_cast<EffectState*>(s));
}
