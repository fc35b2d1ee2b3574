// The mask, painting and copy exports resolve by name from the built
// library through their function-pointer types.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvimlibMask.h"

// Loads the built library at run time and reaches its functions only through dlsym, so a changed
// export name or a signature that no longer fits its function-pointer type shows up here. After
// the name check, one small call through most of the pointers proves that arguments and results
// get across.
TEST(MaskExports, ResolveFromTheSharedLibrary) {
  const std::string path = std::string(KV_BUILD_DIR) + "/lib/libkviAmbrel50.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A tree where the library has not been built skips the test instead of failing it.
  if (!lib) GTEST_SKIP() << "library not built: " << dlerror();
  for (const char* name : {"kvDrawLine8u", "kvDrawGradientLine8u", "kvShowImageAlpha", "kvScaleAlpha",
                           "kvPaintADotTransp", "kvPaintADotTransp_Free", "copyBgraToBgraRect", "copyImageToImage",
                           "kvMaskBBox", "kvInit_Mask", "kvSmartPaintAlphaSmooth", "kvKeepCutToAlpha",
                           "kvFloodFillAlpha", "kvMaskAlpha"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // Internal helpers stay hidden.
  EXPECT_EQ(dlsym(lib, "maskReductionFactor"), nullptr);

  auto line = reinterpret_cast<kvDrawLine8u_t>(dlsym(lib, "kvDrawLine8u"));
  auto paint = reinterpret_cast<kvPaintADotTransp_t>(dlsym(lib, "kvPaintADotTransp"));
  auto release = reinterpret_cast<kvPaintADotTransp_Free_t>(dlsym(lib, "kvPaintADotTransp_Free"));
  // A null pointer has to stop the test here, since the calls below go straight through these
  // pointers.
  ASSERT_TRUE(line && paint && release);
  std::vector<unsigned char> map(8 * 4, 0), image(8 * 4 * 4, 90);
  EXPECT_EQ(line(map.data(), 8, 8, 4, 0, 2, 7, 2, 0, 3, 200), 1);
  // The level 200 is stored as 201, with bit 0 set.
  EXPECT_EQ(map[2 * 8 + 5], 201);
  PaintDotState* slot = nullptr;
  EXPECT_EQ(paint(&slot, 8, 4, map.data(), 8, image.data(), 32, 3, 1, 1, 1, 1, 255, 0.9f, 0.5f, 1.0f, 0), 1);
  EXPECT_EQ(map[1 * 8 + 3], 255);
  // The release takes the address of the slot and sets the slot back to null.
  release(&slot);
  EXPECT_EQ(slot, nullptr);
  auto box = reinterpret_cast<kvMaskBBox_t>(dlsym(lib, "kvMaskBBox"));
  ASSERT_TRUE(box);
  std::vector<unsigned char> strokes(40 * 40, 255);
  strokes[20 * 40 + 20] = 126;
  int x = -1, w = -1, y = -1, h = -1, keep = -1, cut = -1;
  EXPECT_EQ(box(0, strokes.data(), 40, 40, 40, &x, &w, &y, &h, &keep, &cut, 0, 255, 1), 1);
  // The single 126 at (20, 20) gives a box reaching 12 pixels to each side: 20 - 12 = 8, and 2 ×
  // 12 + 1 = 25 wide.
  EXPECT_EQ(x, 8);
  EXPECT_EQ(w, 25);
  // Every pixel of the box but that one is 255.
  EXPECT_EQ(keep, 25 * 25 - 1);
  auto init = reinterpret_cast<kvInit_Mask_t>(dlsym(lib, "kvInit_Mask"));
  auto paint2 = reinterpret_cast<kvSmartPaintAlphaSmooth_t>(dlsym(lib, "kvSmartPaintAlphaSmooth"));
  ASSERT_TRUE(init && paint2);
  // A record without buffers is refused, not followed.
  MaskBuffers empty{};
  EXPECT_EQ(init(&empty, 0, 0, 255, 1, 0, 255, 0, 1, 0, 1, 1, 0, 0, 0, 128), -6);
  EXPECT_EQ(paint2(&empty, 1, 1.0f), -6);
  auto fill = reinterpret_cast<kvFloodFillAlpha_t>(dlsym(lib, "kvFloodFillAlpha"));
  auto maskAlpha = reinterpret_cast<kvMaskAlpha_t>(dlsym(lib, "kvMaskAlpha"));
  ASSERT_TRUE(fill && maskAlpha);
  std::vector<unsigned char> alpha(8 * 4, 126);
  int area[4] = {-1, -1, -1, -1};
  // The row length 0 stands for packed rows of 8 bytes. The map is 126 throughout, so the fill
  // from (2, 1) reaches the far corner and the reported width is 8.
  EXPECT_EQ(fill(alpha.data(), 0, 8, 4, 2, 1, 0, 0, 1, 0, area), 1);
  EXPECT_EQ(alpha[3 * 8 + 7], 255);
  EXPECT_EQ(area[2], 8);
  // A null record has its own code, -1000, apart from the -6 of a record without buffers.
  EXPECT_EQ(maskAlpha(nullptr, 0, 0.0f, 255, 0, 255, 0), -1000);
  auto keepCut = reinterpret_cast<kvKeepCutToAlpha_t>(dlsym(lib, "kvKeepCutToAlpha"));
  ASSERT_TRUE(keepCut);
  EXPECT_EQ(keepCut(&empty, 1), -6);
  dlclose(lib);
}
