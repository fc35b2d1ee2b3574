// The diffusion and simulated grain effects: pass-through and its state,
// the blur size, the mix, the cache, strips, stops and refusals.

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"
#include "effecta/splitPrism.h"
#include "kvbwlib/bw.h"
#include "src/effectb_diffusion.h"
#include "src/effectb_simgrain.h"

namespace {

// Clears the whole record before setting the three inputs, so darkLevel and type start at zero in
// each test. The one light value goes into lightLevel of all three channels, which lets a test
// work out a single correction factor for every plane.
DiffusionParams diffusion(float softness, float light, float level) {
  DiffusionParams p;
  std::memset(&p, 0, sizeof p);
  p.softness = softness;
  for (int k = 0; k < 3; ++k) p.lightLevel[k] = light;
  p.diffusionLevel = level;
  return p;
}

// The last two fields start at 0; a test that needs another value sets it on the returned record.
SimGrainParams grain(float density, float size, float contrast) { return SimGrainParams{density, size, contrast, 0, 0}; }

// Empties the error ring before each test, so a count of messages covers only what that test
// caused. The busy flag is global, so it is put back to 0 afterwards and a test that ends early
// cannot hand a raised flag to the next one.
class SoftEffects : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

}  // namespace

// The blur size is s = trunc(√(w·h)) · softness / 50 / d. For 4000 × 3000 the root is 3464, which
// gives 69.28 at d = 1 and 17.32 at d = 4. The shrink factor f is 3 / s but at most 1, and sigma
// is s · f, so sigma stops at 3 while a smaller s such as 0.4 is used unshrunk. The last row sits
// exactly on the limit, where s = 3 and f = 1.
TEST(DiffusionBlur, SizeAndShrink) {
  const struct {
    int w, h, d;
    float softness, s, f, sigma;
  } cases[] = {{4000, 3000, 1, 1.0f, 69.28f, 3.0f / 69.28f, 3.0f},
               {4000, 3000, 4, 1.0f, 17.32f, 3.0f / 17.32f, 3.0f},
               {1000, 1000, 1, 0.02f, 0.4f, 1.0f, 0.4f},
               {1000, 1000, 1, 0.15f, 3.0f, 1.0f, 3.0f}};
  for (const auto& c : cases) {
    const KvDiffusionBlur b = diffusionBlur(c.w, c.h, c.d, c.softness);
    EXPECT_NEAR(b.s, c.s, 0.005) << c.w << " " << c.d;
    EXPECT_NEAR(b.f, c.f, 1e-4) << c.w << " " << c.d;
    EXPECT_NEAR(b.sigma, c.sigma, 1e-4) << c.w << " " << c.d;
  }
  // A product beyond 32 bits.
  EXPECT_NEAR(diffusionBlur(70000, 70000, 1, 1.0f).s, 1400.0f, 0.01);
}

// Either input alone brings about the pass-through: softness 0, or a level as low as 0.005, which
// need not be exactly zero. Both runs still return 1, copy the input and raise the changed flag.
TEST_F(SoftEffects, DiffusionPassThroughThenComputes) {
  Rec in = photoRecord(96, 64, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  SlotGuard slot;
  for (const DiffusionParams& p : {diffusion(0.0f, 0.25f, 0.5f), diffusion(0.5f, 0.25f, 0.005f)}) {
    ASSERT_EQ(kvcDiffusion(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
    EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(out.get(), k), planeOf(in.get(), k)));
  }
  // The slot has just served two pass-through calls on the same input, so this checks that their
  // state does not stand in for a computed result.
  const DiffusionParams active = diffusion(0.5f, 0.25f, 0.6f);
  ASSERT_EQ(kvcDiffusion(slot.ptr(), nullptr, in.get(), out.get(), &active), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_FALSE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));
  // Changing only darkLevel or type computes again to the same output.
  const cv::Mat first = planeOf(out.get(), 1).clone();
  DiffusionParams other = active;
  other.darkLevel[1] = 0.7f;
  other.type = 1;
  // Wiping the plane first makes the comparison meaningful: the expected pixels can only be there
  // if the effect wrote them again.
  planeOf(out.get(), 1).setTo(0);
  ASSERT_EQ(kvcDiffusion(slot.ptr(), nullptr, in.get(), out.get(), &other), 1);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 1), first));
}

// Rebuilds the effect from its single steps and demands equal pixels, so a change in the order of
// the steps, the rounding or the border mode shows up here.
TEST_F(SoftEffects, DiffusionIsTheBlurredPlaneMixedBack) {
  Rec in = photoRecord(96, 64, 3);
  ASSERT_TRUE(in);
  // The region is given in full-resolution pixels: 192 × 128 at decimation 2 matches the 96 × 64
  // record.
  in->origImInfo = KVROI{2, 0, 0, 192, 128};
  // s = trunc(√(192·128)) · 0.2 / 50 / 2 = 0.312: no shrinking.
  for (float level : {1.0f, 0.5f}) {
    SCOPED_TRACE(level);
    Rec out = emptyRecord();
    SlotGuard slot;
    const DiffusionParams p = diffusion(0.2f, 0.1f, level);
    ASSERT_EQ(kvcDiffusion(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
    const KvDiffusionBlur b = diffusionBlur(192, 128, 2, 0.2f);
    // With a light level of 0.1 the factor is 0.75 / 0.6 = 1.25, and the inverse correction after
    // the blur uses 0.8.
    const float c = (float)(0.75 / (0.1 - 0.5 + 1.0));
    // The mask is 255 · (1 − level) and weights the unblurred input, so level 1 gives 0 and leaves
    // the blurred plane alone.
    const cv::Mat alpha(64, 96, CV_8UC1, cv::Scalar(level == 1.0f ? 0 : 128));  // 127.5 to even
    for (int k = 0; k < 3; ++k) {
      cv::Mat m = planeOf(in.get(), k).clone();
      // The blur runs between the correction and its inverse. The last step mixes in the untouched
      // input plane, which is why the work is done on a clone.
      diffusionCorrection16s(m, m, c);
      cv::GaussianBlur(m, m, cv::Size(0, 0), b.sigma, b.sigma, cv::BORDER_REFLECT_101);
      diffusionCorrection16s(m, m, 1.0f / c);
      diffusionAlphaBlend16s(planeOf(in.get(), k), m, alpha);
      EXPECT_TRUE(samePlane(planeOf(out.get(), k), m)) << k;
    }
  }
  // A large blur runs shrunken: the result is still smooth and of full size.
  Rec out = emptyRecord();
  SlotGuard slot;
  // The region is still 192 × 128 at decimation 2, so s = 156 · 3 / 50 / 2 = 4.68. That is above
  // 3, and the blur works on planes shrunk by about 0.64.
  const DiffusionParams big = diffusion(3.0f, 0.25f, 1.0f);
  ASSERT_EQ(kvcDiffusion(slot.ptr(), nullptr, in.get(), out.get(), &big), 1);
  EXPECT_EQ(out->width, 96);
  cv::Mat dx;
  cv::Sobel(planeOf(out.get(), 0), dx, CV_32F, 1, 0);
  cv::Mat sx;
  cv::Sobel(planeOf(in.get(), 0), sx, CV_32F, 1, 0);
  // The summed horizontal gradient stands for sharpness: less than 30 % of the input's may remain.
  EXPECT_LT(cv::norm(dx, cv::NORM_L1), 0.3 * cv::norm(sx, cv::NORM_L1));
}

// A stopped run returns 0 and must not count as a finished result. The same call on the same slot
// then has to raise the changed flag instead of serving the interrupted output from the cache.
TEST_F(SoftEffects, DiffusionStopAndRefusals) {
  Rec in = photoRecord(64, 48, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  SlotGuard slot;
  const DiffusionParams p = diffusion(0.5f, 0.3f, 0.7f);
  StopAt stop;
  stop.stopAt = 2;
  KVProgress prog = stop.record();
  EXPECT_EQ(kvcDiffusion(slot.ptr(), &prog, in.get(), out.get(), &p), 0);
  stop.stopAt = 0;
  prog.current = 0;
  ASSERT_EQ(kvcDiffusion(slot.ptr(), &prog, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  const struct {
    int type, planes;
    const char* text;
  } bad[] = {{IMTYPE_16S, 1, "kvcDiffusion TERR -(char*): kvcDiffusion - in_p->numPlane < 3\n"},
             {IMTYPE_8U, 3, "kvcDiffusion TERR -(char*): in_p->type != 16S\n"}};
  for (const auto& c : bad) {
    clearErrMsg();
    Rec b(kvKVPImageCreate(c.type, 20, 10, c.planes)), o = emptyRecord();
    SlotGuard s;
    EXPECT_EQ(kvcDiffusion(s.ptr(), nullptr, b.get(), o.get(), &p), -6);
    EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
  }
}

// The first argument is the number of rows. Splitting starts when the longer side exceeds 2048,
// and each strip has 256 rows except a shorter last one. So 2049 rows give eight full strips and
// one of a single row, while 100 rows stay one strip however wide the plane is.
TEST(SimGrainStrips, LongSideAbove2048) {
  EXPECT_EQ(simGrainStrips(100, 2049), std::vector<int>({100}));
  EXPECT_EQ(simGrainStrips(600, 3000), std::vector<int>({256, 256, 88}));
  EXPECT_EQ(simGrainStrips(2048, 2048), std::vector<int>({2048}));
  EXPECT_EQ(simGrainStrips(2049, 10).size(), 9u);
}

TEST_F(SoftEffects, SimGrainAddsZeroMeanGrainAndCaches) {
  Rec in = photoRecord(160, 120, 3), out = emptyRecord();
  ASSERT_TRUE(in);
  SlotGuard slot;
  SimGrainParams p = grain(0.0f, 0.4f, 1.0f);
  ASSERT_EQ(kvcAddSimGrain(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  for (int k = 0; k < 3; ++k) {
    cv::Mat d;
    cv::subtract(planeOf(out.get(), k), planeOf(in.get(), k), d, cv::noArray(), CV_32F);
    // The L1 norm over the pixel count is the mean absolute change, which shows that grain is
    // present even at density 0. The signed mean below shows that it hardly shifts the brightness.
    EXPECT_GT(cv::norm(d, cv::NORM_L1) / d.total(), 50.0) << k;
    EXPECT_LT(std::abs(cv::mean(d)[0]), 300.0) << k;  // about zero mean, shaped by tone
  }
  const cv::Mat first = planeOf(out.get(), 2).clone();
  ASSERT_EQ(kvcAddSimGrain(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  // softness and colorful only take part in the cache: the same grain again.
  p.softness = 0.5f;
  ASSERT_EQ(kvcAddSimGrain(slot.ptr(), nullptr, in.get(), out.get(), &p), 1);
  EXPECT_NE(out->memFlags & KV_MEM_CHANGED, 0u);
  EXPECT_TRUE(samePlane(planeOf(out.get(), 2), first));
  // Strength 0: no grain.
  Rec plain = emptyRecord();
  SlotGuard other;
  // Full density with contrast 0 shows that contrast alone can switch the grain off.
  const SimGrainParams none = grain(1.0f, 0.4f, 0.0f);
  ASSERT_EQ(kvcAddSimGrain(other.ptr(), nullptr, in.get(), plain.get(), &none), 1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(samePlane(planeOf(plain.get(), k), planeOf(in.get(), k)));
}

// A 64-bit FNV-1a digest of a record's planes, row by row.
uint64_t planesDigest(const KVPImage* image) {
  uint64_t h = 14695981039346656037ull;
  for (int k = 0; k < image->numPlane; ++k) {
    const cv::Mat plane = planeOf(image, k);
    for (int y = 0; y < plane.rows; ++y) {
      const uint8_t* p = plane.ptr<uint8_t>(y);
      // Only the bytes of the pixels are hashed, so padding at the end of a row has no effect.
      // Samples are read in memory order, which ties the digest to the byte order of the machine.
      for (size_t i = 0; i < plane.cols * plane.elemSize(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
  }
  return h;
}

// The grain of a photograph at full size in strips (wide and tall, with a
// short last strip) and of a preview in one piece, to the bit on every
// thread count: the digests are those of the grain as first built, which
// computed the noise field anew for every strip.
TEST_F(SoftEffects, SimGrainIsTheSameBitsOnEveryThreadCount) {
  // The first case is cut into 256, 256 and 88 rows, the second into eight strips of 256 and one
  // of 252. The third is below the limit and runs whole.
  const struct {
    int width, height, dec;
    uint64_t digest;
  } cases[] = {{2100, 600, 1, 3750197469729127905ull},
               {700, 2300, 1, 5118878705419018056ull},
               {1050, 300, 2, 14190982342420834305ull}};
  const SimGrainParams p = grain(0.6f, 0.3f, 1.0f);
  const int saved = omp_get_max_threads();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at 1/" + std::to_string(c.dec));
    Rec in = photoRecord(c.width, c.height, 3);
    ASSERT_TRUE(in);
    in->origImInfo = KVROI{c.dec, 0, 0, c.width * c.dec, c.height * c.dec};
    for (const int threads : {1, 2, 3, 8}) {
      omp_set_num_threads(threads);
      // A new output and slot for each thread count force a full computation, so no digest can
      // come from an earlier run's cache.
      Rec out = emptyRecord();
      SlotGuard slot;
      ASSERT_EQ(kvcAddSimGrain(slot.ptr(), nullptr, in.get(), out.get(), &p), 1) << getErrMsg();
      EXPECT_EQ(planesDigest(out.get()), c.digest) << threads << " threads";
    }
  }
  // The OpenMP setting outlives the test, so the earlier count is put back for the tests that
  // follow.
  omp_set_num_threads(saved);
}

TEST_F(SoftEffects, SimGrainStopAfterOneStripLeavesTheRowsBelow) {
  // 2100 x 600: three strips of 256, 256 and 88 rows.
  Rec in = makeRecord(2100, 600, 3, [](int x, int y, int k) { return 9000 + 3 * x + 5 * y + 700 * k; });
  Rec out = emptyRecord();
  SlotGuard slot;
  const SimGrainParams p = grain(0.5f, 0.3f, 1.0f);
  StopAt stop;
  stop.stopAt = 2;  // the report after the first strip
  KVProgress prog = stop.record();
  EXPECT_EQ(kvcAddSimGrain(slot.ptr(), &prog, in.get(), out.get(), &p), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(samePlane(planeOf(out.get(), k).rowRange(0, 256), planeOf(in.get(), k).rowRange(0, 256)));
    EXPECT_TRUE(samePlane(planeOf(out.get(), k).rowRange(256, 600), planeOf(in.get(), k).rowRange(256, 600)));
  }
  // The first strip has changed pixels, yet the flag stays clear: after a stop the return value 0
  // is what tells the caller about the partial output.
  EXPECT_EQ(out->memFlags & KV_MEM_CHANGED, 0u);
  clearErrMsg();
  Rec bytes(kvKVPImageCreate(IMTYPE_8U, 20, 10, 3)), o = emptyRecord();
  EXPECT_EQ(kvcAddSimGrain(slot.ptr(), nullptr, bytes.get(), o.get(), &p), -6);
  EXPECT_EQ(ringCount("kvcAddSimGrain TERR -(char*): kvcAddSimGrain - in_p->type != 16S\n"), 1);
  Rec one(kvKVPImageCreate(IMTYPE_16S, 20, 10, 1));
  EXPECT_EQ(kvcAddSimGrain(slot.ptr(), nullptr, one.get(), o.get(), &p), -6);
  EXPECT_EQ(ringCount("kvcAddSimGrain - in_p->numPlane < 3"), 1);
}
