// The black-and-white grain steps: film grain and simulated grain on the
// value plane, the planes they keep, edge tiles, stops, refusals, and the
// library's data-root lookup of the grain folder.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "creative_fixture.h"
#include "effect_record_fixture.h"
#include "grain_fixture.h"
#include "kvbwlib/bw.h"
#include "kvutils/DataRoot.h"

namespace {

// A working image: hue and saturation patterns, a mid-tone value ramp.
Rec workingImage(int w, int h) {
  // Hue and saturation wrap over the whole 0 to 32767 range, while the value stays between 12000
  // and 19999, so grain has room in both directions before it reaches either end.
  return makeRecord(w, h, 3, [](int x, int y, int k) {
    if (k == 0) return (x * 97 + y * 31) % 32768;
    if (k == 1) return (x * 13 + y * 211) % 32768;
    return 12000 + (x * 5 + y * 3) % 8000;
  });
}

// Pixels of plane 2 equal between the two records.
int unchangedValues(const KVPImage* a, const KVPImage* b) {
  // Comparing two matrices gives a mask that is 255 where they agree, so the non-zero count is the
  // number of equal pixels.
  return cv::countNonZero(planeOf(a, 2) == planeOf(b, 2));
}

// Gives each test its own grain textures on top of the shared setup; tests pass tex.path() as the
// grain folder.
class BWGrain : public CreativeTest {
 protected:
  void SetUp() override {
    CreativeTest::SetUp();
    // Types 5 and 12 are the ones requested here. The refusal test relies on type 11 having no
    // file. A fatal failure in SetUp also keeps the test body from running.
    ASSERT_TRUE(tex.writeAll({5, 12}));
  }
  GrainTextures tex;
};

}  // namespace

TEST_F(BWGrain, FreshOutputKeepsHueAndSaturationAndGetsGrainEverywhere) {
  // Smaller than one block, and larger than one with edge tiles.
  for (const cv::Size size : {cv::Size(300, 200), cv::Size(700, 500)}) {
    Rec in = workingImage(size.width, size.height), out = emptyRecord(3);
    ASSERT_EQ(effecta::kvBWAddGrain(nullptr, in.get(), out.get(), 12, 1.0f, 1, tex.path()), 1) << getErrMsg();
    EXPECT_TRUE(samePlane(planeOf(out.get(), 0), planeOf(in.get(), 0)));
    EXPECT_TRUE(samePlane(planeOf(out.get(), 1), planeOf(in.get(), 1)));
    // Grain may happen to be zero at a pixel, so a few equal values are allowed: fewer than 600 of
    // the 60000 pixels in the small image, fewer than 3500 of 350000 in the large one.
    EXPECT_LT(unchangedValues(in.get(), out.get()), size.area() / 100) << size;
    double lo = 0, hi = 0;
    cv::minMaxLoc(planeOf(out.get(), 2), &lo, &hi);
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, 32767.0);
    // The same call again gives the same grain.
    Rec again = emptyRecord(3);
    ASSERT_EQ(effecta::kvBWAddGrain(nullptr, in.get(), again.get(), 12, 1.0f, 1, tex.path()), 1);
    EXPECT_TRUE(samePlane(planeOf(out.get(), 2), planeOf(again.get(), 2)));
  }
}

TEST_F(BWGrain, InPlaceChangesTheValuePlaneOnly) {
  // The same formula fills io and copy, so copy still holds the original planes after io has been
  // overwritten.
  Rec io = workingImage(640, 480), copy = workingImage(640, 480), separate = emptyRecord(3);
  ASSERT_EQ(effecta::kvBWAddGrain(nullptr, copy.get(), separate.get(), 5, 0.7f, 2, tex.path()), 1) << getErrMsg();
  // The arguments match the separate-output call above. Because equal calls give equal grain, a
  // difference between the results can only come from working in place.
  ASSERT_EQ(effecta::kvBWAddGrain(nullptr, io.get(), io.get(), 5, 0.7f, 2, tex.path()), 1) << getErrMsg();
  EXPECT_TRUE(samePlane(planeOf(io.get(), 0), planeOf(copy.get(), 0)));
  EXPECT_TRUE(samePlane(planeOf(io.get(), 1), planeOf(copy.get(), 1)));
  // In place reads the value plane as it was before the call.
  EXPECT_TRUE(samePlane(planeOf(io.get(), 2), planeOf(separate.get(), 2)));

  Rec sim = workingImage(300, 200), simCopy = workingImage(300, 200);
  ASSERT_EQ(effecta::kvBWAddSimGrain(nullptr, sim.get(), sim.get()), 1);
  EXPECT_TRUE(samePlane(planeOf(sim.get(), 0), planeOf(simCopy.get(), 0)));
  EXPECT_TRUE(samePlane(planeOf(sim.get(), 1), planeOf(simCopy.get(), 1)));
  EXPECT_FALSE(samePlane(planeOf(sim.get(), 2), planeOf(simCopy.get(), 2)));
}

TEST_F(BWGrain, SimulatedGrainRepeatsAndKeepsPlanes) {
  Rec in = workingImage(333, 201), a = emptyRecord(3), b = emptyRecord(3);
  ASSERT_EQ(effecta::kvBWAddSimGrain(nullptr, in.get(), a.get()), 1) << getErrMsg();
  ASSERT_EQ(effecta::kvBWAddSimGrain(nullptr, in.get(), b.get()), 1);
  EXPECT_TRUE(samePlane(planeOf(a.get(), 2), planeOf(b.get(), 2)));
  EXPECT_TRUE(samePlane(planeOf(a.get(), 0), planeOf(in.get(), 0)));
  EXPECT_TRUE(samePlane(planeOf(a.get(), 1), planeOf(in.get(), 1)));
  // cv::Mat takes rows before columns, so an image 333 wide and 201 high needs (201, 333).
  cv::Mat expected(201, 333, CV_16SC1);
  hilbertFillNoise(expected, 100, 100, 1);
  // The result has to equal the bare noise fill, which never sees the input: the value ramp of the
  // source leaves no trace in the output plane.
  EXPECT_TRUE(samePlane(planeOf(a.get(), 2), expected));
}

TEST_F(BWGrain, RefusalsLeaveTheBusyFlagAsFound) {
  Rec in = workingImage(300, 200), out = emptyRecord(3);
  Rec grey = makeRecord(300, 200, 1, [](int, int, int) { return 100; });
  const struct {
    KVPImage* input;
    int type;
    const char* folder;
    const char* text;
  } cases[] = {
      {in.get(), 13, tex.path(), "Wrong grain type"},
      {in.get(), -1, tex.path(), "Wrong grain type"},
      {in.get(), 11, tex.path(), "KVC Error Code-v"},  // no such file: an OpenCV error
      {grey.get(), 12, tex.path(), "kvBWAddGrain - in_p->type != IMTYPE_16S || in_p->numPlane != 3"},
      {nullptr, 12, tex.path(), "kvBWAddGrain - in_p->type != out_p->type"},
  };
  for (const unsigned char busy : {0, 1}) {
    // Each case differs from a valid call in one respect, so the expected text identifies the
    // check that refused it. The null input is reported by the type comparison.
    for (const auto& c : cases) {
      // Set again for every case, so that a flag changed by one call cannot hide or cause a
      // failure in the next.
      kvBusyFlag = busy;
      clearErrMsg();
      EXPECT_EQ(effecta::kvBWAddGrain(nullptr, c.input, out.get(), c.type, 1.0f, 1, c.folder), -6) << c.text;
      EXPECT_EQ(ringCount(c.text), 1) << getErrMsg();
      // A refused call still writes its closing line, unlike a cancelled one.
      EXPECT_EQ(ringCount("TIME END"), 1);
      EXPECT_EQ(kvBusyFlag.load(), busy);
    }
    kvBusyFlag = busy;
    clearErrMsg();
    EXPECT_EQ(effecta::kvBWAddSimGrain(nullptr, grey.get(), out.get()), -6);
    EXPECT_EQ(ringCount("kvBWAddSimGrain - in_p->type != IMTYPE_16S || in_p->numPlane != 3"), 1);
    EXPECT_EQ(kvBusyFlag.load(), busy);
  }
}

TEST_F(BWGrain, CancelReturnsZeroWithoutTheClosingLine) {
  // Larger than one block, so a stop at the first tile leaves work undone.
  Rec in = workingImage(1100, 900), out = emptyRecord(3);
  StopAt stop;
  stop.stopAt = 2;  // the first tile's report
  KVProgress rec = stop.record();
  kvBusyFlag = 1;
  EXPECT_EQ(effecta::kvBWAddGrain(&rec, in.get(), out.get(), 12, 1.0f, 1, tex.path()), 0);
  EXPECT_EQ(ringCount("TIME END"), 0);
  EXPECT_EQ(kvBusyFlag.load(), 1);
  EXPECT_EQ(rec.current, 1000);
  // No report follows the one that asked for the stop; a third call would mean the loop went on.
  EXPECT_EQ(stop.calls, 2);
}

TEST_F(BWGrain, NullFolderIsTheDataRootsGrainFolder) {
  const char* saved = getenv("VELTO_DATA_ROOT");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards saved
  // serves only to tell an unset variable from an empty one.
  const std::string savedRoot = saved ? saved : "";
  // A data root of its own with a grain folder: read from there.
  GrainTextures root;
  const std::string grain = root.folder() + "/Ambrel 5/Grain";
  std::filesystem::create_directories(grain);
  // This check can leave the test early, so it stands before the first setenv. The later ones are
  // EXPECTs, which let the test run on to the restore at its end.
  ASSERT_TRUE(cv::imwrite(grain + grainTextureName(5), [&] {
    cv::Mat t = plainGrainTexture(512, 512, 77);
    scrambleGrainTexture(t);
    return t;
  }()));
  setenv("VELTO_DATA_ROOT", root.path(), 1);
  EXPECT_EQ(kvLibDataFolder("Ambrel 5/Grain"), grain);
  Rec in = workingImage(300, 200), viaRoot = emptyRecord(3), named = emptyRecord(3);
  // A null folder must give the same pixels as naming the data root's folder outright.
  EXPECT_EQ(effecta::kvBWAddGrain(nullptr, in.get(), viaRoot.get(), 5, 1.0f, 1, nullptr), 1) << getErrMsg();
  EXPECT_EQ(effecta::kvBWAddGrain(nullptr, in.get(), named.get(), 5, 1.0f, 1, grain.c_str()), 1);
  EXPECT_TRUE(samePlane(planeOf(viaRoot.get(), 2), planeOf(named.get(), 2)));

  // A relative root is not taken; nor is a root without the folder: the
  // build tree's data folder, which holds the shipped textures.
  const std::string built = std::string(KV_BUILD_DIR) + "/share/Ambrel 5/Grain";
  setenv("VELTO_DATA_ROOT", "relative/root", 1);
  // Normalising folds "." and ".." in the text of both paths, so two spellings of one folder
  // compare equal.
  EXPECT_EQ(std::filesystem::path(kvLibDataFolder("Ambrel 5/Grain")).lexically_normal(),
            std::filesystem::path(built).lexically_normal());
  setenv("VELTO_DATA_ROOT", "/nonexistent-root", 1);
  EXPECT_EQ(std::filesystem::path(kvLibDataFolder("Ambrel 5/Grain")).lexically_normal(),
            std::filesystem::path(built).lexically_normal());
  EXPECT_EQ(effecta::kvBWAddGrain(nullptr, in.get(), viaRoot.get(), 5, 1.0f, 1, nullptr), 1) << getErrMsg();

  // The environment belongs to the whole process, so later tests would otherwise inherit the
  // nonexistent root.
  if (saved)
    setenv("VELTO_DATA_ROOT", savedRoot.c_str(), 1);
  else
    unsetenv("VELTO_DATA_ROOT");
}
