// Guarded image buffer templates.

#include <gtest/gtest.h>

#include <cstring>

#include "kvimlib.h"
#include "kvutils/IMG.h"
#include "platform/ipp_core.h"

namespace {
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
}  // namespace

TEST(ImgTemplates, OwnedFloatImageHasPitch32AndGuard) {
  GIMG<float> img(5, 3);
  EXPECT_EQ(img.pitch, 32);
  EXPECT_TRUE(img.ippAllocated);
  EXPECT_FALSE(img.external);
  EXPECT_EQ(img.data, img.base);
  EXPECT_EQ(img.status, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bitsOf(img.row(3)[i]), 0x6d676effu);
  EXPECT_TRUE(img.guardIntact());
}

TEST(ImgTemplates, GuardValuesPerType) {
  GIMG<unsigned char> a(3, 2);
  GIMG<short> b(3, 2);
  GIMG<unsigned short> c(3, 2);
  EXPECT_EQ(a.row(2)[2], 0x6d);
  EXPECT_EQ(b.row(2)[2], 0x6d6e);
  EXPECT_EQ(c.row(2)[2], 0x6d6f);
}

TEST(ImgTemplates, ThreeChannelGuardCoversWidthElementsOnly) {
  auto* img = new IMG3<float>(10, 2);
  float* g = img->row(2);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bitsOf(g[i]), 0x6d676effu);
  g[10] = 1.0f;  // past the guarded elements: unnoticed
  EXPECT_NO_THROW(delete img);
}

TEST(ImgTemplates, DamagedGuardThrows103AndKeepsTheBuffer) {
  auto* img = new GIMG<float>(5, 3);
  float* base = img->base;
  img->row(3)[4] = 0.5f;
  try {
    delete img;
    FAIL() << "no throw";
  } catch (int e) {
    EXPECT_EQ(e, 103);
  }
  // The buffer was not released: it can still be written and freed here.
  base[0] = 1.0f;
  ippiFree(base);
}

TEST(ImgTemplates, DamagedGuardDuringUnwindingIsLoggedNotThrown) {
  clearErrMsg();
  float* leaked = nullptr;
  try {
    GIMG<float> img(4, 2);
    leaked = img.base;
    img.row(2)[0] = 0.0f;
    throw "outer";
  } catch (const char* t) {
    EXPECT_STREQ(t, "outer");
  }
  EXPECT_NE(std::string(getErrMsg()).find("103"), std::string::npos);
  ippiFree(leaked);
}

TEST(ImgTemplates, FallbackPitchWhenTheAllocatorFails) {
  kvPlatformFailNextAllocs(1);
  GIMG<float> img(10, 4);  // R = 40 bytes
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(img.pitch, 80);
  EXPECT_FALSE(img.ippAllocated);
  EXPECT_TRUE(img.guardIntact());
}

TEST(ImgTemplates, BothAllocatorsFailingThrows102) {
  kvPlatformFailNextAllocs(2);
  EXPECT_THROW({ GIMG<float> img(10, 4); }, int);
  kvPlatformFailNextAllocs(0);
}

TEST(ImgTemplates, ZeroWidthGetsAFallbackBuffer) {
  GIMG<float> img(0, 3);
  EXPECT_EQ(img.pitch, 16);
  EXPECT_FALSE(img.ippAllocated);
}

TEST(ImgTemplates, ExternalBufferKeepsPitchAndReleasesNothing) {
  float buf[4 * 8] = {};
  {
    GIMG<float> img(3, 4, buf, 32);
    EXPECT_TRUE(img.external);
    EXPECT_EQ(img.pitch, 32);
    EXPECT_EQ(img.base, buf);
  }
  EXPECT_EQ(buf[3 * 8], 0.0f);  // no guard written
}

TEST(ImgTemplates, OffsetAndResetROI) {
  GIMG<short> img(20, 10);
  img.offsetROI(2, 2);
  EXPECT_EQ(reinterpret_cast<char*>(img.data) - reinterpret_cast<char*>(img.base), 2 * img.pitch + 4);
  EXPECT_EQ(img.roiWidth, 18);
  EXPECT_EQ(img.roiHeight, 8);
  img.resetROI();
  EXPECT_EQ(img.data, img.base);
  EXPECT_EQ(img.roiWidth, 20);
  EXPECT_EQ(img.roiHeight, 10);
}

// While a reuse scope is open, a large image's block comes back to the next
// image of about its size (with a fresh guard row); small blocks, other
// sizes and blocks freed outside a scope are not kept, an injected failure
// still fails, and the scope's end gives everything back.
TEST(ImgTemplates, ReuseScopeHandsLargeBlocksBackUntilItEnds) {
  const void* first = nullptr;
  {
    GIMG<float> outside(1024, 512);
  }
  EXPECT_EQ(kvPlatformReusableBytes(), 0u);
  {
    KvBufferReuseScope scope;
    {
      GIMG<float> a(1024, 512);  // 2 MiB
      first = a.data;
      a.row(511)[3] = 7.0f;
      GIMG<float> small(64, 64);
    }
    EXPECT_GE(kvPlatformReusableBytes(), (size_t)1024 * 513 * 4);
    EXPECT_LT(kvPlatformReusableBytes(), (size_t)1024 * 513 * 4 + 4096);
    {
      GIMG<float> twice(2048, 512);  // too large for the kept block
      EXPECT_NE((const void*)twice.data, first);
    }
    {
      GIMG<float> again(1024, 512);
      EXPECT_EQ((const void*)again.data, first);
      EXPECT_TRUE(again.guardIntact());
    }
    kvPlatformFailNextAllocs(1);
    GIMG<float> failed(1024, 512);
    kvPlatformFailNextAllocs(0);
    EXPECT_FALSE(failed.ippAllocated);
  }
  EXPECT_EQ(kvPlatformReusableBytes(), 0u);
}
