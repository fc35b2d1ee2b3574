// The texture synthesis effect: small outputs stay a copy, exemplars and
// inputs it cannot use are refused, and three-plane outputs are computed on
// every call.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KVEffectParams.h"
#include "effect_record_fixture.h"

namespace {

// Each test starts with an empty error log, and the busy flag is reset afterwards so that a call
// which left it set cannot affect the next test.
class TextureSynthesisEffect : public ::testing::Test {
 protected:
  void SetUp() override { clearErrMsg(); }
  void TearDown() override { kvBusyFlag = 0; }
};

// Values span 0 to 32767, the non-negative range of a 16-bit sample. Calling this reseeds the
// global C generator, so the order of these calls matters to any code that draws from rand
// afterwards.
Rec noiseRecord(int w, int h, int planes, unsigned seed) {
  std::srand(seed);
  return makeRecord(w, h, planes, [](int, int, int) { return std::rand() % 32768; });
}

bool samePlanes(const KVPImage* a, const KVPImage* b) {
  // The counts are compared first because the loop asks b for as many planes as a has.
  if (a->numPlane != b->numPlane) return false;
  for (int k = 0; k < a->numPlane; ++k)
    if (!samePlane(planeOf(a, k), planeOf(b, k))) return false;
  return true;
}

}  // namespace

TEST_F(TextureSynthesisEffect, OutputNotAbovePatchSizeKeepsTheCopy) {
  Rec exemplar = noiseRecord(300, 280, 3, 1);
  const TextureSynthesisParams p{};
  // One side at 256 or below is enough to skip the synthesis: the first size has only its width at
  // the limit, the second only its height, and the third is below it both ways.
  for (const cv::Size s : {cv::Size(256, 300), cv::Size(400, 256), cv::Size(64, 48)}) {
    Rec in = noiseRecord(s.width, s.height, 3, 2);
    Rec out = emptyRecord();
    SlotGuard slot;
    ASSERT_EQ(kvbTextureSynthesis(slot.ptr(), nullptr, in.get(), exemplar.get(), out.get(), &p), 1) << getErrMsg();
    EXPECT_TRUE(samePlanes(in.get(), out.get())) << s;
    // The output is marked as changed even though it only received a copy of the input.
    EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
  }
}

TEST_F(TextureSynthesisEffect, RefusesExemplarsAndInputsItCannotUse) {
  Rec in = noiseRecord(300, 300, 3, 3);
  Rec grey = noiseRecord(300, 300, 1, 3);
  // Three planes of the right size, so that only the sample type can be the reason for the
  // refusal. The other bad records likewise break a single condition.
  Rec bytes(kvKVPImageCreate(IMTYPE_8U, 300, 300, 3));
  Rec good = noiseRecord(300, 300, 3, 4);
  // Exactly 256 is already too small for an exemplar, whatever the other side measures.
  Rec narrow = noiseRecord(256, 1000, 3, 5);
  Rec low = noiseRecord(1000, 256, 3, 6);
  Rec onePlane = noiseRecord(300, 300, 1, 7);
  Rec out = emptyRecord();
  const TextureSynthesisParams p{};
  const std::string shape = "kvbTextureSynthesis - tex_p->type != 16S || tex_p->numPlane != 3";
  const std::string small = "kvbTextureSynthesis - tex_p->width <= 256 || tex_p->height <= 256";
  const struct {
    const char* name;
    KVPImage* in;
    KVPImage* exemplar;
    std::string text;
  } cases[] = {
      {"null exemplar", in.get(), nullptr, "kvbTextureSynthesis - !tex_p"},
      {"one-plane exemplar", in.get(), onePlane.get(), shape},
      {"8-bit exemplar", in.get(), bytes.get(), shape},
      {"256 x 1000 exemplar", in.get(), narrow.get(), small},
      {"1000 x 256 exemplar", in.get(), low.get(), small},
      {"one-plane input", grey.get(), good.get(), "kvbTextureSynthesis - in_p->numPlane != 3"},
      {"8-bit input", bytes.get(), good.get(), "kvbTextureSynthesis - in_p->type != 16S"},
      {"null input", nullptr, good.get(), "!in_p || !out_p "},
  };
  for (const auto& c : cases) {
    // Emptying the log for every case keeps the count below about this call alone; several cases
    // expect the same text, and earlier messages would otherwise be counted again.
    clearErrMsg();
    SlotGuard slot;
    EXPECT_EQ(kvbTextureSynthesis(slot.ptr(), nullptr, c.in, c.exemplar, out.get(), &p), -6) << c.name;
    // The message must appear exactly once with this wording, so changing the text of a checked
    // condition in the effect also means changing it here.
    EXPECT_EQ(ringCount("kvbTextureSynthesis TERR -(char*): " + c.text + "\n"), 1) << c.name << ": " << getErrMsg();
  }
}

TEST_F(TextureSynthesisEffect, ThreePlaneOutputsComputeOnEveryCall) {
  // Both sides exceed 256, but only far enough for a single window.
  Rec in = noiseRecord(300, 290, 3, 8);
  Rec exemplar = noiseRecord(320, 310, 3, 9);
  const TextureSynthesisParams p{{1, 2, 3, 4}};
  Rec out = emptyRecord();
  SlotGuard slot;
  ASSERT_EQ(kvbTextureSynthesis(slot.ptr(), nullptr, in.get(), exemplar.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
  std::vector<cv::Mat> first;
  // The second call writes to the same output record, so the first result needs its own copy to
  // remain comparable.
  for (int k = 0; k < 3; ++k) first.push_back(planeOf(out.get(), k).clone());
  EXPECT_FALSE(samePlane(first[0], planeOf(in.get(), 0)));
  // The columns beyond the one window (256 on) keep the input.
  const cv::Rect beyond(256, 0, 44, 290);
  EXPECT_TRUE(samePlane(first[1](beyond), planeOf(in.get(), 1)(beyond)));

  // The slot, images and parameters are all the same as before, so a result kept from the first
  // call would be returned unchanged here. The generator must not be reseeded between the two
  // calls, or both could draw the same patches.
  ASSERT_EQ(kvbTextureSynthesis(slot.ptr(), nullptr, in.get(), exemplar.get(), out.get(), &p), 1) << getErrMsg();
  EXPECT_TRUE(out->memFlags & KV_MEM_CHANGED);
  EXPECT_FALSE(samePlane(first[0], planeOf(out.get(), 0))) << "the second call drew other patches";
}
