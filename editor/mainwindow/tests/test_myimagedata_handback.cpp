// The final run's hand-back into the caller's planes: byte-exact results,
// refused shapes (2008, planes unchanged), no plane ever freed, and the OK
// road of host and batch runs, which show no view.

#include <gtest/gtest.h>

#include <vector>

#include "kvimlib.h"
#include "myimagedata_test_support.h"

using namespace myimgtest;

namespace {

class HandBack : public testing::Test, public ImageDataFixture {
 protected:
  // What the main window's OK paths do, with no view shown in host and
  // batch runs: final set-up, setFinal, the run, the copy on success.
  int okRoad() {
    engine.setFinal();
    data->setupIOImagesForFinalApply(true);
    engine.setFinal();
    const int rc = engine.doFilter(window.currentEffectFile());
    handedBack = false;
    if (rc == 1) handedBack = data->copyKVPImageOutToIn();
    return rc;
  }
  bool handedBack = false;
  std::vector<int16_t> snapshot(int i) const { return planes->data[i]; }
};

TEST_F(HandBack, FinalResultLandsByteExactInTheCallersPlanes) {
  for (bool withView : {true, false}) {
    SCOPED_TRACE(withView ? "window" : "host or batch");
    setUp(37, 23, withView);  // odd sizes; rows padded past the pixels
    log.clear();
    const std::vector<int16_t> before[3] = {snapshot(0), snapshot(1), snapshot(2)};
    uchar* const p0 = planes->plane(0);
    ASSERT_EQ(okRoad(), 1);
    EXPECT_TRUE(handedBack);
    EXPECT_EQ(dialogs, 0);
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < planes->stride; ++x) {
          const int16_t was = before[i][size_t(y) * planes->stride + x];
          // Pixels inverted by the fake effect; the padding untouched.
          const int16_t want = x < 37 ? int16_t(32767 - was) : was;
          ASSERT_EQ(planes->at(i, x, y), want) << "plane " << i << " at " << x << "," << y;
        }
    // The record still wraps the same planes; the final output is gone and
    // the source screen image shows the result.
    EXPECT_EQ(data->origRec()->plane[0], p0);
    EXPECT_EQ(data->origRec()->memFlags & (KV_MEM_IPP | KV_MEM_MALLOC), 0u);
    EXPECT_EQ(data->finalOutRec(), nullptr);
    EXPECT_EQ(qRed(data->image()->pixel(4, 5)), planes->at(0, 4, 5) >> 7);
    EXPECT_EQ(log.count("setFinal"), 2);
    EXPECT_FALSE(log.contains("canvas"));
  }
}

struct MismatchCase {
  const char* name;
  Output output;
};

TEST_F(HandBack, MismatchedResultIsRefusedWith2008AndThePlanesStay) {
  const std::vector<MismatchCase> cases = {{"narrower", Output::Narrower},
                                           {"8-bit planes", Output::EightBit},
                                           {"no result", Output::Untouched}};
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    setUp(30, 20, false);
    engine.output = c.output;
    dialogs = 0;
    const std::vector<int16_t> before[3] = {snapshot(0), snapshot(1), snapshot(2)};
    uchar* const p[3] = {planes->plane(0), planes->plane(1), planes->plane(2)};
    ASSERT_EQ(okRoad(), 1);
    EXPECT_FALSE(handedBack) << "a refused hand-back must not read as success";
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(dialogTexts.last().contains("2008"));
    EXPECT_EQ(lines("KQ-MyImageData::copyKVPImageOutToIn(), kvKVPImageROIcopy RC"), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(planes->data[i], before[i]);
      EXPECT_EQ(data->origRec()->plane[i], p[i]);
    }
    EXPECT_EQ(data->origRec()->width, 30);
    EXPECT_EQ(data->origRec()->type, IMTYPE_16S);
    EXPECT_EQ(data->finalOutRec(), nullptr);
  }
}

TEST_F(HandBack, ApplyAndContinueKeepsWorkingOnTheResult) {
  setUp(24, 16);
  // A preview of the whole image first: its input is cut from the source
  // before the result replaces it.
  QRect whole(0, 0, 24, 16);
  data->setInRectDec(whole, 1);
  ASSERT_EQ(data->doFilter(window.currentEffectFile()), 1);
  engine.setFinal();
  data->setupIOImagesForFinalApply(false);
  ASSERT_EQ(engine.doFilter(window.currentEffectFile()), 1);
  EXPECT_TRUE(data->copyKVPImageOutToIn());
  const int16_t applied = planes->at(1, 3, 2);
  data->recreateMaskHist();
  // The next preview of that region starts from the applied result.
  data->setInRectDec(whole, 1);
  ASSERT_EQ(data->doFilter(window.currentEffectFile()), 1);
  EXPECT_EQ(planes->at(1, 3, 2), applied);
  const KVPImage* out = data->previewOutRec();
  const auto* row = reinterpret_cast<const int16_t*>(static_cast<const char*>(out->plane[1]) + 2 * out->pitch);
  EXPECT_EQ(row[3], int16_t(32767 - applied));
}

}  // namespace
