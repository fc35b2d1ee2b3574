// The labelled slider: scale and text by format, clamping and silent
// updates, the track's actions, keys, wheel and double click, and the
// background words.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QWheelEvent>

#include <cmath>
#include <memory>

#include "curve_editor_test_support.h"
#include "panel/KvSlider.h"

namespace {

// Exercises a slider control through its outside entry points, its inner track and raw events,
// then checks that value, track position, text and the two signals agree. Values are kept as
// doubles while the track counts in whole units of 1/scale, so 0.25 at scale 100 sits at 25.
// make() comes first in nearly every test, and again for each table row that needs a known start,
// because it replaces the slider and both spies and so resets the signal counts. The move signal
// covers steps on the way, the change signal finished edits.
class SliderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { curve_test::ensureApplication(); }

  // A slider over [min, max] showing def, with spies on both signals.
  KvSlider* make(double min, double max, double def, const QString& format) {
    // The new slider is unparented, so the fixture's pointer is its only owner, and assigning here
    // deletes the previous one.
    slider = std::make_unique<KvSlider>(nullptr, "Amount", "How much", min, max, def, format, true);
    // Needed because construction leaves the track at 0 and the text empty. It runs before the
    // spies exist, so it could not add to their counts.
    slider->updateSlider(def);
    changed = std::make_unique<QSignalSpy>(slider.get(), &KvSlider::sliderChanged);
    moved = std::make_unique<QSignalSpy>(slider.get(), &KvSlider::sliderMoved);
    return slider.get();
  }

  QString text() const { return slider->valueLabel->text(); }

  // Declared before the spies, so it is destroyed after them.
  std::unique_ptr<KvSlider> slider;
  std::unique_ptr<QSignalSpy> changed;
  std::unique_ptr<QSignalSpy> moved;
};

TEST_F(SliderTest, FormatGivesScaleRangeAndText) {
  struct Case {
    const char* format;
    int scale;
    bool integer;
    int trackMin, trackMax;
    const char* text;  // of the value 37.96
  };
  // The range is multiplied by the scale and cut to whole track units: at scale 1, -5.5 becomes -5
  // and 99.9 becomes 99, while at scale 100 they become -550 and 9990. Only the first format gives
  // scale 1; an empty format and "%d" behave like two decimals.
  const Case cases[] = {
      {"%3.0f", 1, true, -5, 99, "37"},
      {"%5.2f", 100, false, -550, 9990, "37.96"},
      {"", 100, false, -550, 9990, "37.96"},
      {"%d", 100, false, -550, 9990, "37.96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    make(-5.5, 99.9, 37.96, c.format);
    EXPECT_EQ(slider->scale, c.scale);
    EXPECT_EQ(slider->integerDisplay, c.integer);
    EXPECT_EQ(slider->slider->minimum(), c.trackMin);  // truncated toward zero
    EXPECT_EQ(slider->slider->maximum(), c.trackMax);
    // At scale 1 the text is cut, not rounded: 37.96 shows as 37, where printf would give 38.
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(slider->paramName, "Amount");
    EXPECT_EQ(slider->toolTipText, "How much");
    EXPECT_TRUE(slider->groupName.isEmpty());
  }
  // A later format changes the text form only.
  make(0, 10, 2.5, "%5.2f");
  // The scale was fixed at construction, so the track still ends at 10 * 100 = 1000 although the
  // new format would have given scale 1 there.
  slider->setFormat("%3.0f");
  slider->updateSlider(2.5);
  EXPECT_EQ(slider->scale, 100);
  EXPECT_EQ(slider->slider->maximum(), 1000);
  EXPECT_EQ(text(), "2");
}

TEST_F(SliderTest, ConstructionShowsNothingUntilTheFirstUpdate) {
  KvSlider s(nullptr, "Amount", "", 0, 1, 0.25, "%5.2f", false);
  // The default is stored at once, but track and text follow only when updateSlider runs, so a
  // caller has to make that first call.
  EXPECT_EQ(s.value, 0.25);
  EXPECT_EQ(s.slider->value(), 0);
  EXPECT_TRUE(s.valueLabel->text().isEmpty());
  EXPECT_EQ(s.nameLabel->text(), "Amount");
  EXPECT_EQ(s.nameLabel->buddy(), s.slider);
  EXPECT_FALSE(s.slider->hasTracking());
  EXPECT_EQ(s.objectName(), "KvSlider");
  s.setNameText("Menge");
  s.setToolTip("Wie viel");
  EXPECT_EQ(s.nameLabel->text(), "Menge");
  EXPECT_EQ(s.slider->toolTip(), "Wie viel");
}

TEST_F(SliderTest, TrackValuesAreClampedAndReportedAsMoves) {
  make(0, 1, 0.25, "%5.2f");
  struct Case {
    int track;
    double value;
    const char* text;
  };
  // These inputs are track units, not values: 37 / 100 gives 0.37. Out-of-range units stop at the
  // nearer end, so -50 gives 0.0 and 150 gives 1.0.
  const Case cases[] = {{37, 0.37, "0.37"}, {-50, 0.0, "0.00"}, {150, 1.0, "1.00"}, {100, 1.0, "1.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    slider->setValue(c.track);
    EXPECT_DOUBLE_EQ(slider->value, c.value);
    EXPECT_EQ(text(), c.text);
  }
  // One report per call, even for the last row, which sets 1.0 when the value is already 1.0.
  EXPECT_EQ(moved->count(), 4);
  EXPECT_EQ(changed->count(), 0);
  EXPECT_EQ(moved->takeFirst().at(0).value<KvSlider*>(), slider.get());
}

TEST_F(SliderTest, UpdateFromOutsideIsSilentAndReplacesOutOfRangeByTheDefault) {
  make(0, 1, 0.25, "%5.2f");
  struct Case {
    double in;
    double value;
    int track;
    const char* text;
  };
  // Unlike setValue, this path does not clamp: 5 falls back to the default 0.25 rather than to the
  // maximum 1. The upper bound itself is accepted, and NAN is treated as out of range.
  const Case cases[] = {{5, 0.25, 25, "0.25"}, {-0.1, 0.25, 25, "0.25"}, {0.5, 0.5, 50, "0.50"},
                        {1, 1, 100, "1.00"},   {NAN, 0.25, 25, "0.25"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    slider->updateSlider(c.in);
    EXPECT_DOUBLE_EQ(slider->value, c.value);
    EXPECT_EQ(slider->slider->value(), c.track);
    EXPECT_EQ(text(), c.text);
  }
  EXPECT_EQ(moved->count(), 0);
  EXPECT_EQ(changed->count(), 0);
}

TEST_F(SliderTest, TrackActionsSetTheValueAndReportFinishedChanges) {
  struct Case {
    QAbstractSlider::SliderAction action;
    double value;
    int changedCount;
  };
  // From 0.25 with a page of 10 and a single step of 1 track unit.
  const Case cases[] = {
      {QAbstractSlider::SliderSingleStepAdd, 0.26, 1}, {QAbstractSlider::SliderSingleStepSub, 0.24, 1},
      {QAbstractSlider::SliderPageStepAdd, 0.35, 1},   {QAbstractSlider::SliderPageStepSub, 0.15, 1},
      {QAbstractSlider::SliderToMinimum, 0.0, 1},      {QAbstractSlider::SliderToMaximum, 1.0, 1},
      {QAbstractSlider::SliderMove, 0.25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    make(0, 1, 0.25, "%5.2f");
    // Set explicitly so the expected values do not depend on the control's own steps: a page from
    // 25 gives 35 or 15, a single step 26 or 24.
    slider->slider->setPageStep(10);
    slider->slider->setSingleStep(1);
    slider->slider->triggerAction(c.action);
    EXPECT_DOUBLE_EQ(slider->value, c.value);
    EXPECT_EQ(text(), QString::number(c.value, 'f', 2));
    // SliderMove is the action of a drag in progress, so it counts as a move but not as a finished
    // change.
    EXPECT_EQ(changed->count(), c.changedCount);
    EXPECT_EQ(moved->count(), 1);
  }
  make(0, 1, 0.25, "%5.2f");
  // Calls the slot directly with an action that must leave value and signals untouched.
  slider->doActionTriggered(QAbstractSlider::SliderNoAction);
  EXPECT_DOUBLE_EQ(slider->value, 0.25);
  EXPECT_EQ(moved->count() + changed->count(), 0);
}

TEST_F(SliderTest, ADragReportsMovesTwicePerStepAndTheReleaseOnce) {
  make(0, 1, 0.25, "%5.2f");
  slider->slider->setSliderDown(true);
  // On a pressed slider with tracking on, Qt emits sliderMoved and also triggers SliderMove, so
  // one step reaches the control by two routes and gives two move reports.
  slider->slider->setSliderPosition(37);
  EXPECT_EQ(text(), "0.37");
  EXPECT_DOUBLE_EQ(slider->value, 0.37);
  EXPECT_EQ(moved->count(), 2);
  EXPECT_EQ(changed->count(), 0);
  slider->slider->setSliderDown(false);
  EXPECT_EQ(changed->count(), 1);
  // Reports a finished change again without a new value, which brings the count from 1 to 2.
  slider->forceDynTouched();
  EXPECT_EQ(changed->count(), 2);
}

TEST_F(SliderTest, BracketKeysStepTenTrackUnitsWithinTheRange) {
  struct Case {
    const char* format;
    double start;
    int key;
    double value;
  };
  // Ten track units are 10 at scale 1 but 0.1 at scale 100, hence 50 to 60 and 50 to 50.1. A step
  // past the end stops there: 5 minus 10 gives 0.
  const Case cases[] = {
      {"%3.0f", 100, Qt::Key_BracketRight, 100},  // already at the maximum
      {"%3.0f", 50, Qt::Key_BracketRight, 60},   {"%3.0f", 5, Qt::Key_BracketLeft, 0},
      {"%5.2f", 50, Qt::Key_BracketRight, 50.1}, {"%5.2f", 50, Qt::Key_BracketLeft, 49.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.start << " " << c.key);
    make(0, 100, c.start, c.format);
    // Sent to the track, which leaves the key to the control.
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.key == Qt::Key_BracketLeft ? "[" : "]");
    QApplication::sendEvent(slider->slider, &press);
    EXPECT_NEAR(slider->value, c.value, 1e-9);
    // A key press counts as a finished change even when the value was already at the maximum.
    EXPECT_EQ(changed->count(), 1);
  }
  // Other keys are the track's own.
  make(0, 100, 50, "%3.0f");
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(slider->slider, &right);
  EXPECT_EQ(slider->value, 51);
}

TEST_F(SliderTest, TheWheelChangesNothing) {
  make(0, 100, 50, "%3.0f");
  // An angle delta of 120 is one notch of an ordinary wheel, enough to move a plain QSlider.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider->slider, &wheel);
  EXPECT_EQ(slider->slider->value(), 50);
  EXPECT_EQ(slider->value, 50);
  EXPECT_EQ(moved->count() + changed->count(), 0);
}

TEST_F(SliderTest, DoubleClickRestoresTheDefault) {
  make(0, 1, 0.25, "%5.2f");
  // Moves away from the default first, so the double click has something to restore. This adds
  // only a move, leaving the change count for the click.
  slider->setValue(80);
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Sent to the control itself, not to its inner track.
  QApplication::sendEvent(slider.get(), &click);
  EXPECT_DOUBLE_EQ(slider->value, 0.25);
  EXPECT_EQ(slider->slider->value(), 25);
  EXPECT_EQ(text(), "0.25");
  EXPECT_EQ(changed->count(), 1);
}

TEST_F(SliderTest, EditedValuesAreBroughtBackIntoTheRange) {
  make(0, 1, 0.25, "%5.2f");
  // The typed text is handed over first and the edit finished afterwards. 3.5 is clamped to the
  // maximum 1.0, where updateSlider would have returned to 0.25, and the two calls together give
  // one change report.
  slider->doValueChanged("3.5");
  slider->doEditFinished();
  EXPECT_EQ(slider->value, 1.0);
  EXPECT_EQ(text(), "1");
  EXPECT_EQ(slider->slider->value(), 100);
  EXPECT_EQ(changed->count(), 1);
}

TEST_F(SliderTest, BackgroundWordsColourTheLightRoleInTableOrder) {
  struct Case {
    const char* word;
    QColor light;
  };
  // Words match anywhere in the string, as "xbluebgx" shows, so table order decides.
  // "custombluebg" contains "bluebg" and "lightgraybg" contains "graybg", so the longer words must
  // be tried first or they would get the wrong colour. With two words present, red wins over gray.
  const Case cases[] = {
      {"redbg", QColor(255, 0, 0)},          {"custombluebg", QColor(26, 71, 170)},
      {"bluebg", QColor(0, 0, 255)},         {"xbluebgx", QColor(0, 0, 255)},
      {"yellowbg", QColor(255, 255, 0)},     {"greenbg", QColor(0, 255, 0)},
      {"cyanbg", QColor(0, 255, 255)},       {"magentabg", QColor(255, 0, 255)},
      {"whitebg", QColor(255, 255, 255)},    {"blackbg", QColor(0, 0, 0)},
      {"lightgraybg", QColor(192, 192, 192)}, {"graybg", QColor(160, 160, 164)},
      {"redbg graybg", QColor(255, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    make(0, 1, 0.25, "%5.2f");
    slider->setColorBG(c.word);
    EXPECT_EQ(slider->colorBG, c.word);
    EXPECT_EQ(slider->palette().color(QPalette::Light), c.light);
    // Plain colour words leave Base at the application default; the hue words below change it as
    // well.
    EXPECT_EQ(slider->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
  }
  // Case-sensitive; an unknown word leaves the palette as it was.
  make(0, 1, 0.25, "%5.2f");
  slider->setColorBG("redbg");
  slider->setColorBG("REDBG");
  EXPECT_EQ(slider->palette().color(QPalette::Light), QColor(255, 0, 0));
  EXPECT_TRUE(slider->autoFillBackground());
}

TEST_F(SliderTest, HueBackgroundsFollowTheTrack) {
  for (const char* word : {"colorbg", "temperature"}) {
    SCOPED_TRACE(word);
    // The "%3.0f" format gives scale 1, so track units and values are the same number over the
    // whole range.
    make(0, 32767, 0, "%3.0f");
    slider->setColorBG(word);
    const QBrush window = slider->palette().brush(QPalette::Window);
    EXPECT_EQ(window.texture().size(), QSize(200, 28));
    EXPECT_EQ(slider->palette().color(QPalette::Light), QColor::fromHsv(0, 255, 255));

    // 16384 / 32767 * 255 * 1.15 = 146.6
    slider->updateSlider(16384);
    EXPECT_EQ(slider->palette().color(QPalette::Light), QColor::fromHsv(146, 255, 255));
    EXPECT_EQ(slider->palette().color(QPalette::Base), QColor::fromHsv(146, 255, 255));
    // Every track action applies it again.
    slider->slider->triggerAction(QAbstractSlider::SliderToMaximum);
    // At the maximum the hue is 255 * 1.15 = 293.25, cut to 293, so the scale stops short of the
    // full 360 degree circle.
    EXPECT_EQ(slider->palette().color(QPalette::Light), QColor::fromHsv(293, 255, 255));
  }
}

}  // namespace
