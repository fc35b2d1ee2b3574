// Values between the panel's controls and the engine: updates shown in the
// controls, slider changes under the throttle, and the shared-slider
// special cases.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "panel/KVFilterColorPicker.h"
#include "panel/KvFilterGroupCombo.h"
#include "panel/KvSlider.h"
#include "panel_test_support.h"

namespace {

using paneltest::PanelHarness;

// Groups get a number in front of their name in the order they are added, so the tests address
// them as "1Tone", "2Brush" and "3Edges". Mode carries the "grouped" special and Mode2 starts
// without a choice, while Side in Edges offers the same "Dodge" without that mark; the
// shared-slider test depends on the difference. "Left Strength" has to be a real parameter,
// because one case there expects its record to change.
QString valuesScript() {
  return QStringLiteral(
      "KV.addUICategory(\"1Main\", \"m\");\n"
      "KV.addUIGroup(\"1Main\", \"Tone\", \"t\");\n"
      "KV.addUIGroup(\"1Main\", \"Brush\", \"b\");\n"
      "KV.addUIGroup(\"1Main\", \"Edges\", \"e\");\n"
      "KV.addParameter(\"Tone\", \"Amount\", \"slider\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Amount\", 0, 100, 50, \"%d\");\n"
      "KV.addParameter(\"Tone\", \"Use\", \"usagecheckbox\", \"\");\n"
      "KV.addParameter(\"Tone\", \"Sharpen\", \"checkbox\", \"\");\n"
      "KV.addParameter(\"Tone\", \"Tint\", \"colorbtn\", \"\");\n"
      "KV.addParameter(\"Tone\", \"Centre\", \"centerselect\", \"\");\n"
      "KV.addParameter(\"Tone\", \"Method\", \"list\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Method\", [\"Fast\", \"Fine\"], \"Fine\", \"combobox\");\n"
      "KV.addParameter(\"Tone\", \"Shape\", \"list\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Shape\", [\"Round\", \"Square\"], \"Square\", \"radio button\");\n"
      "KV.addParameter(\"Brush\", \"Mode\", \"list\", \"\");\n"
      "KV.setParameter(\"Brush\", \"Mode\", [\"Dodge\", \"Burn\"], \"Dodge\", \"combobox\");\n"
      "KV.setSpecial(\"Brush\", \"Mode\", \"grouped\");\n"
      "KV.addParameter(\"Brush\", \"Mode2\", \"list\", \"\");\n"
      "KV.setParameter(\"Brush\", \"Mode2\", [\"Smooth\"], \"\", \"combobox\");\n"
      "KV.addParameter(\"Brush\", \"Strength\", \"slider\", \"\");\n"
      "KV.setParameter(\"Brush\", \"Strength\", 0, 100, 10, \"%d\");\n"
      "KV.addParameter(\"Brush\", \"Left Strength\", \"slider\", \"\");\n"
      "KV.setParameter(\"Brush\", \"Left Strength\", 0, 100, 0, \"%d\");\n"
      "KV.addParameter(\"Edges\", \"Side\", \"list\", \"\");\n"
      "KV.setParameter(\"Edges\", \"Side\", [\"Dodge\"], \"Dodge\", \"combobox\");\n"
      "KV.addParameter(\"Edges\", \"Size\", \"slider\", \"\");\n"
      "KV.setParameter(\"Edges\", \"Size\", 0, 100, 10, \"%d\");\n");
}

class PanelValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build reads this setting, and QSettings outlives a test. A value left behind would
    // connect the move signal and break the tests that expect moves to be ignored, so it goes
    // before the build.
    QSettings().remove(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"));
    h = std::make_unique<PanelHarness>(true, valuesScript());
    h->build();
    // A running throttle holds slider changes back; stopping it lets the first change of a test
    // through at once.
    h->panel().throttleTimer->stop();
  }
  KVFilterUI& p() { return h->panel(); }
  QString pkey(const char* name) { return h->engine().effect()->getKeyForParam(QLatin1String(name)); }
  // Returns a reference into the engine's own record, so a test can plant a stored value for the
  // panel to compare with. The group must exist, because the looked-up entry is dereferenced
  // without a check.
  KVFilterParamDetails& record(const char* group, const char* name) {
    return h->engine().uiGroups().value(QLatin1String(group))->params[pkey(name)];
  }
  // Widgets are keyed by group key followed by parameter key. A missing key, a deleted widget and
  // a widget of another type all come back as null.
  template <class T>
  T* at(const char* group, const char* name) {
    return qobject_cast<T*>(p().widgetMap.value(QLatin1String(group) + pkey(name)).data());
  }
  // The step log grows by one entry per run of the effect, so its size is the run count.
  int runs() { return h->steps().log.size(); }
  // The fallback of -99 is a value no test stores, so a missing entry cannot pass for an expected
  // one.
  float special(const char* name) { return h->engine().effect()->specialValues().value(QLatin1String(name), -99.0f); }
  // The wait keeps the event loop going, which the timer needs in order to fire; the extra 40 ms
  // allow for a late timeout.
  void expire() { QTest::qWait(KVFilterUI::kSliderThrottleMs + 40); }

  std::unique_ptr<PanelHarness> h;
};

TEST_F(PanelValues, SlidersShowTheirValuesAsSoonAsBuilt) {
  for (const char* name : {"Amount", "Strength"}) {
    SCOPED_TRACE(name);
    auto* slider = at<KvSlider>(name == QLatin1String("Amount") ? "1Tone" : "2Brush", name);
    ASSERT_NE(slider, nullptr);
    const float value = record(name == QLatin1String("Amount") ? "1Tone" : "2Brush", name).value;
    // The inner slider counts in hundredths: Amount at 50 stands at 5000 and reads "50.00",
    // Strength at 10 stands at 1000 and reads "10.00".
    EXPECT_EQ(slider->slider->value(), int(value * 100));
    EXPECT_EQ(slider->valueLabel->text(), QString::number(double(value), 'f', 2));
  }
}

TEST_F(PanelValues, AReleasedSliderWritesItsRecordAndRunsOnce) {
  auto* slider = at<KvSlider>("1Tone", "Amount");
  ASSERT_NE(slider, nullptr);
  // Setting the control does not reach the panel by itself; the emitted signal stands for the user
  // letting go.
  slider->updateSlider(60);
  emit slider->sliderChanged(slider);
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 60.0f);
  EXPECT_EQ(runs(), 1);
  // Not connected without the interactive setting.
  p().throttleTimer->stop();
  // With the timer stopped, the throttle cannot be what keeps the record at 60; only the missing
  // connection can.
  slider->updateSlider(65);
  emit slider->sliderMoved(slider);
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 60.0f);
}

TEST_F(PanelValues, InteractiveSlidersRunWhileMoving) {
  // The setting counts at build time, so it is set before a rebuild and can be removed straight
  // afterwards without affecting the panel just built.
  QSettings().setValue(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), true);
  h->build();
  QSettings().remove(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"));
  p().throttleTimer->stop();
  // The slider is looked up after the rebuild, since the one from SetUp was discarded with the
  // first panel.
  auto* slider = at<KvSlider>("1Tone", "Amount");
  slider->updateSlider(65);
  emit slider->sliderMoved(slider);
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 65.0f);
  EXPECT_EQ(runs(), 1);
}

TEST_F(PanelValues, ASecondReleaseInsideTheThrottleArrivesWhenItExpires) {
  auto* slider = at<KvSlider>("1Tone", "Amount");
  slider->updateSlider(60);
  emit slider->sliderChanged(slider);
  // The first release started the throttle, so this one falls inside its interval and is kept for
  // the expiry.
  slider->updateSlider(70);
  emit slider->sliderChanged(slider);
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 60.0f);  // dropped for now
  EXPECT_EQ(runs(), 1);
  expire();
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 70.0f);
  EXPECT_EQ(runs(), 2);  // one extra run, delivered once
  // A second wait would reveal a held change that was not cleared after its delivery.
  expire();
  EXPECT_EQ(runs(), 2);
}

TEST_F(PanelValues, ADroppedSliderOfADiscardedPanelIsNotDelivered) {
  auto* slider = at<KvSlider>("1Tone", "Amount");
  // This release carries the stored 50, so it runs nothing, yet it starts the throttle. The 70
  // that follows is therefore held back and still pending when the panel is rebuilt.
  emit slider->sliderChanged(slider);
  slider->updateSlider(70);
  emit slider->sliderChanged(slider);
  h->build();  // the old slider is gone
  expire();
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 50.0f);
  EXPECT_EQ(runs(), 0);
}

TEST_F(PanelValues, ChangesCountBeyondARelativeTolerance) {
  struct Case {
    double slider;
    float stored;
    bool changed;
  };
  // The rows bracket the tolerance: a difference of about 1e-7 at 0.5 is no change, one of 1e-5 at
  // -1 is. The equal pair at -1.0 guards the negative side, where a tolerance scaled by the signed
  // value would turn negative and report a change.
  const Case cases[] = {{0.5000001, 0.5f, false}, {-1.0, -1.0f, false}, {-0.99999, -1.0f, true}, {0.6, 0.5f, true}};
  auto* slider = at<KvSlider>("1Tone", "Amount");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slider);
    // A call can start the throttle, which would hold back the next row and make it look
    // unchanged.
    p().throttleTimer->stop();
    record("1Tone", "Amount").value = c.stored;
    // Assigned directly rather than through updateSlider, so the panel compares exactly the number
    // in the table.
    slider->value = c.slider;
    EXPECT_EQ(p().filterSliderMovedOrChanged(slider), c.changed);
    EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, c.changed ? float(c.slider) : c.stored);
  }
}

TEST_F(PanelValues, ProgrammaticSliderUpdatesOnlyShowAndStore) {
  h->engine().setEnableGroup(true);
  auto* slider = at<KvSlider>("1Tone", "Amount");
  // The type is written "Slider" here and "slider" further down; both must be recognised, so its
  // case does not matter.
  p().updateWidget(QStringLiteral("1Tone"), pkey("Amount"), QStringLiteral("Slider"), 30.0);
  EXPECT_DOUBLE_EQ(slider->value, 30.0);
  EXPECT_EQ(slider->slider->value(), 3000);  // "%d" is not a whole-number format
  EXPECT_EQ(slider->valueLabel->text(), QStringLiteral("30.00"));
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 30.0f);
  // The one who set the value runs the effect; the group stays as it was.
  EXPECT_EQ(runs(), 0);
  EXPECT_FLOAT_EQ(record("1Tone", "Use").value, 0.0f);
  EXPECT_FALSE(at<QCheckBox>("1Tone", "Use")->isChecked());
  // Out of range: the slider shows its default, and the record takes it.
  p().updateWidget(QStringLiteral("1Tone"), pkey("Amount"), QStringLiteral("slider"), 500.0);
  // 500 lies outside 0 to 100, so it is replaced by the default of 50 rather than cut to the limit
  // of 100.
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 50.0f);
  // Another effect's keys do nothing.
  p().updateWidget(QStringLiteral("9Other"), pkey("Amount"), QStringLiteral("slider"), 10.0);
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 50.0f);
  // Waiting out the throttle shows that none of these updates was queued for a later run.
  expire();
  EXPECT_EQ(runs(), 0);
  EXPECT_FLOAT_EQ(record("1Tone", "Use").value, 0.0f);
}

TEST_F(PanelValues, AValueSetFromOutsideOvertakesAChangeTheThrottleHeldBack) {
  h->engine().setEnableGroup(true);
  auto* slider = at<KvSlider>("1Tone", "Amount");
  slider->updateSlider(60);
  emit slider->sliderChanged(slider);
  slider->updateSlider(70);
  emit slider->sliderChanged(slider);  // held back
  ASSERT_EQ(runs(), 1);
  // The first release ticked the group. Clearing the record makes a late delivery of the 70
  // visible, because that would tick it again.
  record("1Tone", "Use").value = 0.0f;
  // Goes through the engine, which passes the value on to the panel: both the record and the
  // control must end at 20, and the pending 70 must be dropped.
  h->engine().updateParamValue(QStringLiteral("1Tone"), pkey("Amount"), 20.0);
  expire();
  EXPECT_FLOAT_EQ(record("1Tone", "Amount").value, 20.0f);
  EXPECT_DOUBLE_EQ(slider->value, 20.0);
  EXPECT_EQ(runs(), 1);
  EXPECT_FLOAT_EQ(record("1Tone", "Use").value, 0.0f);
}

TEST_F(PanelValues, AReleaseWithoutAChangeSwitchesNoGroupOn) {
  h->engine().setEnableGroup(true);
  auto* slider = at<KvSlider>("1Tone", "Amount");
  emit slider->sliderChanged(slider);  // still 50
  EXPECT_EQ(runs(), 0);
  EXPECT_FLOAT_EQ(record("1Tone", "Use").value, 0.0f);
  EXPECT_FALSE(at<QCheckBox>("1Tone", "Use")->isChecked());
}

TEST_F(PanelValues, SpecialValuesDropTheOrdinal) {
  p().updateWidget(QStringLiteral("1Tone"), QStringLiteral("12Radius"), QStringLiteral("special"), 3.5);
  EXPECT_FLOAT_EQ(special("Radius"), 3.5f);
  // A value this low is not stored. The check uses contains(), which tells a missing entry from
  // any stored number.
  p().updateWidget(QStringLiteral("1Tone"), QStringLiteral("13Other"), QStringLiteral("special"), -2000001.0);
  EXPECT_FALSE(h->engine().effect()->specialValues().contains(QStringLiteral("Other")));
  // Two leading characters go, not all the digits: "12Radius" becomes "Radius" and "123" becomes
  // "3".
  p().updateWidget(QStringLiteral("1Tone"), QStringLiteral("123"), QStringLiteral("special"), 1.0);
  EXPECT_FLOAT_EQ(special("3"), 1.0f);
}

TEST_F(PanelValues, OtherControlsShowUpdates) {
  p().updateWidget(QStringLiteral("1Tone"), pkey("Sharpen"), QStringLiteral("checkbox"), 1.0);
  EXPECT_TRUE(at<QCheckBox>("1Tone", "Sharpen")->isChecked());
  // The button's text comes from the engine's centre point; the 0.0 passed with the update does
  // not appear in it.
  h->engine().centerPointX = 12;
  h->engine().centerPointY = 34;
  p().updateWidget(QStringLiteral("1Tone"), pkey("Centre"), QStringLiteral("centerselect"), 0.0);
  EXPECT_EQ(at<QPushButton>("1Tone", "Centre")->text(), QStringLiteral("Centre : (12,34)"));
  // Colour parts are cut to whole numbers, not rounded: 10.9 gives 10.
  p().updateWidget(QStringLiteral("1Tone"), pkey("Tint"), QStringLiteral("colorbtn"), 10.9, 20.0, 30.0);
  EXPECT_EQ(at<KVFilterColorPicker>("1Tone", "Tint")->color(), QColor(10, 20, 30));
  EXPECT_TRUE(at<KVFilterColorPicker>("1Tone", "Tint")->styleSheet().contains(QStringLiteral("rgb(10,20,30)")));

  auto* combo = at<KvFilterGroupCombo>("1Tone", "Method");
  p().updateWidget(QStringLiteral("1Tone"), pkey("Method"), QStringLiteral("list"), QStringLiteral("combobox"),
                   QStringLiteral("Fast"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Fast"));
  p().updateWidget(QStringLiteral("1Tone"), pkey("Method"), QStringLiteral("list"), QStringLiteral("combobox"),
                   QStringLiteral("fast"));
  EXPECT_EQ(combo->currentIndex(), -1);  // exact text only
  // Radio choices are found under group key + choice text.
  auto* round = qobject_cast<QAbstractButton*>(p().widgetMap.value(QStringLiteral("1ToneRound")).data());
  ASSERT_NE(round, nullptr);
  p().updateWidget(QStringLiteral("1Tone"), pkey("Shape"), QStringLiteral("list"), QStringLiteral("radio button"),
                   QStringLiteral("Round"));
  EXPECT_TRUE(round->isChecked());
}

TEST_F(PanelValues, UsageBoxesAreTickedForTheGroup) {
  p().selectUsageComboForGroup(QStringLiteral("1Tone"));
  EXPECT_FLOAT_EQ(record("1Tone", "Use").value, 1.0f);
  EXPECT_TRUE(at<QCheckBox>("1Tone", "Use")->isChecked());
  // With the enable-group flag a slider change ticks them too.
  record("1Tone", "Use").value = 0.0f;
  h->engine().setEnableGroup(true);
  auto* slider = at<KvSlider>("1Tone", "Amount");
  slider->updateSlider(80);
  emit slider->sliderChanged(slider);
  EXPECT_FLOAT_EQ(record("1Tone", "Use").value, 1.0f);
  // An unknown group key must be ignored rather than dereferenced.
  p().selectUsageComboForGroup(QStringLiteral("9Missing"));  // nothing
}

// The choices are written straight into the records, and several, such as "Detail Boost", are not
// offered by the lists. The redirection therefore has to work from the stored choice text, not
// from what the combo boxes show.
TEST_F(PanelValues, SharedSlidersFeedTheValueTheirGroupsListsChoose) {
  struct Case {
    const char* mode;
    const char* mode2;
    const char* stored;   // special value that gets the slider's value
    const char* absent;   // one that must not
  };
  const Case cases[] = {
      {"Detail Boost", "", "Details", "Detail"},
      {"Color Burn", "", "Burn", "Color"},
      {"Top Left", "", "Left Strength", "Top Strength"},
      {"Bottom", "", "Bottom Strength", "Left Strength"},  // no such parameter: value only
      {"Dodge", "Smooth", "Smooth", "Burn"},                 // two lists, both apply
  };
  auto* slider = at<KvSlider>("2Brush", "Strength");
  ASSERT_NE(slider, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Planted anew for each row, because the rows share one effect. "Burn" receives 42 in the
    // second row and must stay untouched in the last; without the reset the old 42 would fail that
    // check.
    h->engine().effect()->storeSpecialValue(QLatin1String(c.absent), -5.0f);
    record("2Brush", "Left Strength").value = 0.0f;
    record("2Brush", "Mode").choice = QLatin1String(c.mode);
    record("2Brush", "Mode2").choice = QLatin1String(c.mode2);
    slider->value = 42.0;
    p().checkForSliderSpecialCase(slider);
    EXPECT_FLOAT_EQ(special(c.stored), 42.0f);
    EXPECT_FLOAT_EQ(special(c.absent), -5.0f);
    // "Top Left" is the one row whose target is also a parameter, so there the record follows the
    // special value; in the other rows it must stay 0.
    const bool left = QLatin1String(c.stored) == QLatin1String("Left Strength");
    EXPECT_FLOAT_EQ(record("2Brush", "Left Strength").value, left ? 42.0f : 0.0f);
  }
  EXPECT_FLOAT_EQ(special("Dodge"), 42.0f);  // the last case's first list applied as well
  // Without a "grouped" parameter a group is never redirected.
  h->engine().effect()->storeSpecialValue(QStringLiteral("Dodge"), 0.0f);
  // Side has "Dodge" chosen, the same text that redirected the Brush slider, so the missing
  // "grouped" mark is all that holds this one back.
  auto* size = at<KvSlider>("3Edges", "Size");
  ASSERT_NE(size, nullptr);
  size->value = 7.0;
  p().checkForSliderSpecialCase(size);
  EXPECT_FLOAT_EQ(special("Dodge"), 0.0f);
}

}  // namespace
