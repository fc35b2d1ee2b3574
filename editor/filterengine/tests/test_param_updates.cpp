// Parameter updates from outside the script: finding groups and parameters,
// the value texts, stale marking, the panel calls and re-applying a group map.

#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_support.h"

using enginetest::EngineHarness;

namespace {

// The group is added as "Look" but stored under "1Look", and updates need the stored form: plain
// "Look" finds no group.
const QString kGroup = QStringLiteral("1Look");

// One group with eight parameters is built afresh for each test. A parameter's key is its place in
// the order of the addParameter calls, counted from 0, followed by its name: 0Amount, 1Tint, up to
// 7Knob. The expected panel texts spell these keys out, so a parameter inserted before another
// shifts them; a new one belongs at the end.
class ParamUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    KVEffect* e = h.engine().effect();
    e->addUIGroup(QStringLiteral("Look"), QString());
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Amount"), QStringLiteral("slider"), QString());
    e->setParameter(QStringLiteral("Look"), QStringLiteral("Amount"), 0, 1, 0.5f, QStringLiteral("%1.2f"));
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Tint"), QStringLiteral("colorbtn"), QString());
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Center"), QStringLiteral("centerselect"), QString());
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Focus"), QStringLiteral("slider"), QString());
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Focal Plane Position"), QStringLiteral("slider"), QString());
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Curves"), QStringLiteral("curvetool"), QString());
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Mode"), QStringLiteral("list"), QString());
    // The entry "RGB Mode" is there because it starts with the word that also opens a colour text.
    // The last argument, "fmt", comes back in the panel call for this list.
    e->setParameter(QStringLiteral("Look"), QStringLiteral("Mode"), QStringList{"Plain", "RGB Mode"},
                    QStringLiteral("Plain"), QStringLiteral("fmt"));
    e->addParameter(QStringLiteral("Look"), QStringLiteral("Knob"), QStringLiteral("special"), QString());
    // The size 4000 by 3000 is what relative centre points are multiplied by, so the pixel values
    // expected further down depend on it.
    image.origImInfo = KVROI{1, 0, 0, 4000, 3000};
    h.engine().setupImageIO({&image}, {}, {});
    // Whatever the set-up made the panel record is dropped here, so the tests can compare the
    // whole call list and not just its end.
    h.panel().calls.clear();
  }

  // Returns a copy, so it has to be called again after an update to see the new numbers. A name
  // without a record gives a default record rather than a failure, while the group itself must
  // exist because its pointer is followed unchecked.
  KVFilterParamDetails rec(const QString& name) {
    const QString key = h.engine().effect()->getKeyForParam(name);
    return h.engine().uiGroups().value(kGroup)->params.value(key);
  }
  // Compared before and after updates that name an unknown parameter, to show that the lookup did
  // not insert an empty record under that key.
  int recordCount() { return h.engine().uiGroups().value(kGroup)->params.size(); }
  QStringList& calls() { return h.panel().calls; }

  EngineHarness h;
  KVPImage image{};
};

TEST_F(ParamUpdates, NumberUpdateFindsByTextThenKeyAndTellsThePanel) {
  h.engine().updateParamValue(kGroup, QStringLiteral("Amount"), 1.23456789);
  EXPECT_EQ(rec("Amount").value, 1.23456789f);
  ASSERT_EQ(calls().size(), 1);
  // arg() prints a double with six significant digits, here 1.23457, so the panel text cannot
  // prove full precision; the record check above compares the float itself.
  EXPECT_EQ(calls()[0], QStringLiteral("updateWidget 1Look 0Amount slider %1").arg(1.23456789));
  calls().clear();

  h.engine().updateParamValue(kGroup, QStringLiteral("0Amount"), 7.0);  // above max, stored as passed
  EXPECT_EQ(rec("Amount").value, 7.0f);
  EXPECT_EQ(calls(), QStringList{"updateWidget 1Look 0Amount slider 7"});
  calls().clear();

  // The overload with an extra integer stores only the value, 0.25. The integer is handed on to
  // the panel, where it follows the value in the recorded call.
  h.engine().updateParamValue(kGroup, QStringLiteral("Amount"), 2, 0.25);
  EXPECT_EQ(rec("Amount").value, 0.25f);
  EXPECT_EQ(calls(), QStringList{"updateWidget 1Look 0Amount slider 0.25 2"});
}

// A failed lookup must leave records and panel alone, yet the input image is still marked as
// changed. That marking therefore does not depend on the group or parameter being found.
TEST_F(ParamUpdates, AbsentTargetsChangeNothingButStillMarkStale) {
  const int before = recordCount();
  struct Case {
    const char* group;
    // The rows miss in different ways: the group without its number, the group in the wrong case,
    // an unknown parameter, and a parameter in the wrong case. Matching is thus exact in case for
    // both.
    const char* param;
  } cases[] = {{"Look", "Amount"}, {"1look", "Amount"}, {"1Look", "Nothing"}, {"1Look", "amount"}};
  for (const Case& c : cases) {
    image.memFlags = 0;
    h.engine().updateParamValue(c.group, c.param, 0.9);
    EXPECT_EQ(image.memFlags & KV_MEM_CHANGED, KV_MEM_CHANGED) << c.group << " " << c.param;
    // Cleared again before the text overload, since the flag left by the number overload would
    // otherwise satisfy the next check.
    image.memFlags = 0;
    h.engine().updateParamValue(c.group, c.param, QStringLiteral("RGB(1, 2, 3)"));
    EXPECT_EQ(image.memFlags & KV_MEM_CHANGED, KV_MEM_CHANGED) << c.group << " " << c.param;
  }
  EXPECT_EQ(rec("Amount").value, 0.5f);
  EXPECT_EQ(recordCount(), before);
  EXPECT_TRUE(calls().isEmpty());

  // With filtering disabled the flag stays clear even though this target exists, so it is the
  // switch and not the lookup that holds the marking back.
  h.engine().setEnableDoFilter(false);
  image.memFlags = 0;
  h.engine().updateParamValue(kGroup, QStringLiteral("Amount"), 0.9);
  EXPECT_EQ(image.memFlags, 0u);

  // Without an input image there is no flag to set; the update still works.
  h.engine().setEnableDoFilter(true);
  h.engine().setupImageIO({}, {}, {});
  h.engine().updateParamValue(kGroup, QStringLiteral("Amount"), 0.75);
  h.engine().updateParamValue(kGroup, QStringLiteral("Center"), QStringLiteral("POS(0.25, 0.75)"));
  EXPECT_EQ(rec("Amount").value, 0.75f);
  // No image means no size to turn the point into pixels, but the relative position still reaches
  // the record.
  EXPECT_EQ(rec("Center").min, 0.25f);
}

// Colours keep their three numbers in min, max and value, and centre points keep x and y in min
// and max. RGB numbers are stored unclamped, as 300 and -4 show, while HSV numbers are divided by
// 1000, so 500 becomes 0.5. A centre coordinate of 0 or 1.5 is refused in favour of 0.5, whereas 1
// is accepted.
TEST_F(ParamUpdates, ValueTexts) {
  struct Case {
    const char* param;
    const char* text;
    float min, max, value;
    const char* panel;  // empty: no panel call
  } cases[] = {
      {"Tint", "RGB(255, 128, 0)", 255, 128, 0, "updateWidget 1Look 1Tint colorbtn 255 128 0"},
      {"Tint", "RGB (10, 20, 30)", 10, 20, 30, "updateWidget 1Look 1Tint colorbtn 10 20 30"},
      {"Tint", "RGB(1, 2)", 1, 2, 2, "updateWidget 1Look 1Tint colorbtn 1 2 2"},
      {"Tint", "RGB(7)", 0, 0, 0, ""},
      {"Tint", "RGB(a, b, c)", 0, 0, 0, "updateWidget 1Look 1Tint colorbtn 0 0 0"},
      {"Tint", "RGB(300, -4, 9)", 300, -4, 9, "updateWidget 1Look 1Tint colorbtn 300 -4 9"},
      {"1Tint", "RGB(4, 5, 6)", 4, 5, 6, "updateWidget 1Look 1Tint colorbtn 4 5 6"},
      {"Tint", "HSV(500, 250, 1000)", 0.5f, 0.25f, 1.0f, "updateWidget 1Look 1Tint colorbtn 0.5 0.25 1"},
      {"Center", "POS(0.25, 0.75)", 0.25f, 0.75f, 0, "updateWidget 1Look 2Center centerselect 0"},
      {"Center", "POS(0, 0.5)", 0.5f, 0.5f, 0, "updateWidget 1Look 2Center centerselect 0"},
      {"Center", "POS(0.5, 1.5)", 0.5f, 0.5f, 0, "updateWidget 1Look 2Center centerselect 0"},
      {"Center", "POS(1, 1)", 1, 1, 0, "updateWidget 1Look 2Center centerselect 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KVFilterParamGroup* g = h.engine().uiGroups().value(kGroup);
    // Leading digits are stripped because getKeyForParam is asked with the plain name; "1Tint" and
    // "Tint" both end at the record of Tint.
    const QString key = h.engine().effect()->getKeyForParam(QString(c.param).remove(QRegExp("^\\d+")));
    // Zeroing the live record makes the rows independent of each other. It also means that
    // "RGB(7)" and "RGB(a, b, c)" both end in zeros, and only the panel call tells the ignored
    // text from the one that was read as three zeros.
    g->params[key].min = g->params[key].max = g->params[key].value = 0;
    calls().clear();
    h.engine().updateParamValue(kGroup, c.param, QString(c.text));
    const KVFilterParamDetails d = g->params.value(key);
    EXPECT_EQ(d.min, c.min);
    EXPECT_EQ(d.max, c.max);
    EXPECT_EQ(d.value, c.value);
    // An empty panel text has to become an empty list; a list holding one empty string would not
    // equal a log without calls.
    EXPECT_EQ(calls(), *c.panel ? QStringList{c.panel} : QStringList());
  }
}

// The relative point is scaled by the image size: 0.25 * 4000 = 1000 and 0.75 * 3000 = 2250. The
// effect also remembers it in percent, as 25 and 75.
TEST_F(ParamUpdates, CentrePointBecomesPixelsAndIsRecorded) {
  h.engine().updateParamValue(kGroup, QStringLiteral("Center"), QStringLiteral("POS(0.25, 0.75)"));
  EXPECT_EQ(h.engine().centerPointX, 1000);
  EXPECT_EQ(h.engine().centerPointY, 2250);
  EXPECT_EQ(h.engine().effect()->previousCenterPtX(0), 25);
  EXPECT_EQ(h.engine().effect()->previousCenterPtY(0), 75);
  // Centre points are found by name only.
  h.engine().updateParamValue(kGroup, QStringLiteral("2Center"), QStringLiteral("POS(0.5, 0.5)"));
  // Had the key form been accepted, x would now be 0.5 * 4000 = 2000.
  EXPECT_EQ(h.engine().centerPointX, 1000);
}

// A FOCUS text is sent to Focus but lands in another parameter, Focal Plane Position, which gets
// the full 37.8 and the panel call. The engine's own plane is a whole number cut off rather than
// rounded, so 37 and not 38, and the record of Focus stays at 0.
TEST_F(ParamUpdates, FocusSetsThePlaneAndItsParameter) {
  h.engine().updateParamValue(kGroup, QStringLiteral("Focus"), QStringLiteral("FOCUS(37.8)"));
  EXPECT_EQ(h.engine().focalPlanePosition, 37);
  EXPECT_EQ(rec("Focal Plane Position").value, 37.8f);
  EXPECT_EQ(rec("Focus").value, 0.0f);
  EXPECT_EQ(calls(), QStringList{QStringLiteral("updateWidget 1Look 4Focal Plane Position slider %1").arg(double(37.8f))});
}

TEST_F(ParamUpdates, CurvesGoToThePanelAlsoInThumbnailMode) {
  h.engine().setThumbnailMode(true);
  h.engine().updateParamValue(kGroup, QStringLiteral("Curves"), QStringLiteral("CURVE((0,0),(128,140),(255,255))"));
  h.engine().updateParamValue(kGroup, QStringLiteral("Curves"), QStringLiteral("CURVE()"));
  // The trailing 3 is the number of points in the curve. The empty CURVE() that followed added no
  // second call.
  EXPECT_EQ(calls(), QStringList{"updateCurve 1Look 5Curves curvetool 3"});
  // The record keeps the whole curve's text; the damaged one changes nothing.
  EXPECT_EQ(rec("Curves").choice, QStringLiteral("CURVE((0,0),(128,140),(255,255))"));

  // Other updates change the record without telling the panel.
  h.engine().updateParamValue(kGroup, QStringLiteral("Amount"), 0.1);
  h.engine().updateParamValue(kGroup, QStringLiteral("Tint"), QStringLiteral("RGB(1, 2, 3)"));
  h.engine().updateParamValue(kGroup, QStringLiteral("Mode"), QStringLiteral("Plain"));
  h.engine().updateParamValue(kGroup, QStringLiteral("Knob"), 5.0);
  // The one call left in the log is still the curve from above, so the four updates since then
  // were silent.
  EXPECT_EQ(calls().size(), 1);
  EXPECT_EQ(rec("Amount").value, 0.1f);
  EXPECT_EQ(rec("Tint").value, 3.0f);
  EXPECT_EQ(rec("Knob").value, 5.0f);
}

// Only a whole curve on the graph reaches the panel (and through it the
// plug-in); blanks between the numbers are allowed.
TEST_F(ParamUpdates, DamagedCurveTextsReachNoCurve) {
  // Each text breaks one rule: a missing closing bracket, a letter inside a number, a coordinate
  // above 255, two points with the same x, a single point, points without their own brackets, and
  // a negative coordinate.
  const char* damaged[] = {"CURVE((0,0),(128,140),(255,255)", "CURVE((0,0),(12a,140),(255,255))",
                           "CURVE((0,0),(128,256),(255,255))", "CURVE((0,0),(128,140),(128,200))",
                           "CURVE((0,0))", "CURVE(0,0,255,255)", "CURVE((0,0),(-1,140),(255,255))"};
  for (const char* text : damaged) h.engine().updateParamValue(kGroup, QStringLiteral("Curves"), QLatin1String(text));
  EXPECT_TRUE(calls().isEmpty()) << calls().join(QLatin1Char('\n')).toStdString();
  // Two points are enough for a curve, and blanks may stand at either end as well as around
  // brackets and commas.
  h.engine().updateParamValue(kGroup, QStringLiteral("Curves"), QStringLiteral(" CURVE( ( 0 , 0 ), (255, 250) ) "));
  EXPECT_EQ(calls(), QStringList{"updateCurve 1Look 5Curves curvetool 2"});
}

// A plain text is stored as the choice without being checked against the list, so "Other" is
// accepted. "RGB Mode" is a real entry but begins like a colour text, so it is not stored as a
// choice: the record keeps "Other" and the panel hears nothing.
TEST_F(ParamUpdates, PlainTextsAndListEntriesWithAPrefixWord) {
  h.engine().updateParamValue(kGroup, QStringLiteral("Mode"), QStringLiteral("Other"));
  EXPECT_EQ(rec("Mode").choice, QStringLiteral("Other"));
  EXPECT_EQ(calls(), QStringList{"updateWidget 1Look 6Mode list fmt Other"});
  calls().clear();
  h.engine().updateParamValue(kGroup, QStringLiteral("Mode"), QStringLiteral("RGB Mode"));
  EXPECT_EQ(rec("Mode").choice, QStringLiteral("Other"));
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(ParamUpdates, SpecialKindReachesThePanelWithItsNumber) {
  h.engine().updateParamValue(kGroup, QStringLiteral("Knob"), 3.0);
  EXPECT_EQ(calls(), QStringList{"updateWidget 1Look 7Knob special 3"});
}

// Unlike updateParamValue, this lookup does not fall back to the key, so "0Amount" fails. The
// group still needs its stored form, and a miss is answered with the text "mismatch" instead of an
// empty string.
TEST_F(ParamUpdates, ParamTypeFindsByNameOnly) {
  EXPECT_EQ(h.engine().getParamType(kGroup, "Amount"), QStringLiteral("slider"));
  EXPECT_EQ(h.engine().getParamType(kGroup, "Mode"), QStringLiteral("list"));
  EXPECT_EQ(h.engine().getParamType(kGroup, "0Amount"), QStringLiteral("mismatch"));
  EXPECT_EQ(h.engine().getParamType("Look", "Amount"), QStringLiteral("mismatch"));
}

TEST_F(ParamUpdates, GroupMapIsReappliedByKind) {
  KVFilterParamGroup g;
  // The three numbers go to min, max and value in that order, so a colour or a centre point is
  // spread over them as in the engine's own records.
  auto put = [&g](const char* key, const char* type, float a, float b, float c, const char* choice = "") {
    KVFilterParamDetails d;
    d.type = type;
    d.min = a;
    d.max = b;
    d.value = c;
    d.choice = choice;
    g.params.insert(key, d);
  };
  put("0Amount", "slider", 0, 0, 0.3f);
  put("1Tint", "colorbtn", 200.9f, 10.2f, 0);
  put("2Center", "centerselect", 0.5f, 1.0f / 3, 0);
  put("6Mode", "list", 0, 0, 0, "Second");
  put("7Knob", "special", 0, 0, 4);
  // No parameter has this key; the record count checked below shows that re-applying a map does
  // not create one.
  put("9Absent", "slider", 0, 0, 1);
  // The map holds the address of the local group, so the group has to outlive the update call.
  KVFilterParamGroupMap map{{kGroup, &g}};
  const int before = recordCount();
  h.engine().updateUIGroups(map);
  EXPECT_EQ(rec("Amount").value, 0.3f);
  // The records take the stored numbers exactly; the panel is shown whole
  // colours.
  EXPECT_EQ(rec("Tint").min, 200.9f);
  EXPECT_EQ(rec("Tint").max, 10.2f);
  EXPECT_EQ(rec("Mode").choice, QStringLiteral("Second"));
  EXPECT_EQ(rec("Knob").value, 4.0f);
  EXPECT_EQ(recordCount(), before);
  // Fractions are cut off for the panel, 200.9 to 200 and 10.2 to 10. contains() is used because
  // the other parameters may add calls of their own.
  EXPECT_TRUE(calls().contains("updateWidget 1Look 1Tint colorbtn 200 10 0"));
  EXPECT_EQ(rec("Center").min, 0.5f);
  // One third has no short decimal form. Passed through a six-digit text it would come back as a
  // different float, so exact equality shows that the number kept its precision.
  EXPECT_EQ(rec("Center").max, 1.0f / 3);
}

}  // namespace
