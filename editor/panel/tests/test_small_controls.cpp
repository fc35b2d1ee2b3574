// The small parameter controls: names, the signals that carry the control,
// the colour picker's single dialog and colours, and the curve control's
// points as its receivers see them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "curve_editor_test_support.h"
#include "panel/KVColorTransformWidget.h"
#include "panel/KVFilterCheckbox.h"
#include "panel/KVFilterColorPicker.h"
#include "panel/KVFilterCurveWidget.h"
#include "panel/KVFilterPushButton.h"
#include "panel/KVHistogramWidget.h"

namespace {

// Drives a push button, a check box, a colour picker and a curve control on their own, and reads
// the results back through getters, the palette and signal spies. Every test builds its controls
// on the stack with no parent. Where a click has to be reported, the test links the click signal
// to the control's own slot itself, then acts and compares the signal's argument with the
// control's address. The tests share only the application, which is set up once for the suite
// because no widget can be built without it.
class SmallControlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { curve_test::ensureApplication(); }
};

// Naming the Active group keeps the answer independent of whether the widget's window has the
// focus.
QColor shownColor(const QWidget& w) { return w.palette().color(QPalette::Active, QPalette::Button); }

}  // namespace

TEST_F(SmallControlsTest, PushButtonAndCheckboxCarryTheirNamesAndReportThemselves) {
  KVFilterPushButton button(nullptr);
  EXPECT_EQ(button.size(), QSize(22, 22));
  EXPECT_TRUE(button.name().isEmpty());
  EXPECT_TRUE(button.group().isEmpty());
  EXPECT_TRUE(button.btnName().isEmpty());
  button.setName(QStringLiteral("2Mode"));
  button.setGroup(QStringLiteral("1Tone"));
  button.setBtnName(QStringLiteral("Dodge"));
  EXPECT_EQ(button.name(), QStringLiteral("2Mode"));
  EXPECT_EQ(button.group(), QStringLiteral("1Tone"));
  EXPECT_EQ(button.btnName(), QStringLiteral("Dodge"));
  // btnClicked is reached through onClicked, and the count of 1 below rests on this being the only
  // such link: a second one would report the same click twice.
  QObject::connect(&button, &QToolButton::clicked, &button, &KVFilterPushButton::onClicked);
  QSignalSpy clicks(&button, &KVFilterPushButton::btnClicked);
  QTest::mouseClick(&button, Qt::LeftButton);
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(clicks.at(0).at(0).value<KVFilterPushButton*>(), &button);

  KVFilterCheckbox box(nullptr);
  EXPECT_TRUE(box.name().isEmpty());
  EXPECT_TRUE(box.group().isEmpty());
  // A check box changes its state before it emits clicked, so a receiver of checkboxChecked can
  // already read the new state from the pointer it gets.
  QObject::connect(&box, &QCheckBox::clicked, &box, &KVFilterCheckbox::onClick);
  QSignalSpy checks(&box, &KVFilterCheckbox::checkboxChecked);
  box.click();
  ASSERT_EQ(checks.count(), 1);
  EXPECT_EQ(checks.at(0).at(0).value<KVFilterCheckbox*>(), &box);
  EXPECT_TRUE(box.isChecked());
}

TEST_F(SmallControlsTest, ColorPickerShowsAndResetsItsColours) {
  KVFilterColorPicker picker(nullptr);
  EXPECT_EQ(picker.size(), QSize(20, 20));
  // An invalid QColor stands for "no colour", both for the current colour and for the default.
  EXPECT_FALSE(picker.color().isValid());
  EXPECT_FALSE(picker.defaultColor().isValid());

  picker.setColor(QColor(10, 20, 30));
  EXPECT_EQ(shownColor(picker), QColor(10, 20, 30));
  // The reset copies even a missing default: the picker goes from (10, 20, 30) to an invalid
  // colour and does not keep the old one.
  picker.resetColor();  // no default yet
  EXPECT_FALSE(picker.color().isValid());

  picker.setDefaultColor(QColor(200, 100, 50));
  picker.setColor(QColor(1, 2, 3));
  picker.resetColor();
  EXPECT_EQ(picker.color(), QColor(200, 100, 50));
  EXPECT_EQ(shownColor(picker), QColor(200, 100, 50));

  // Named colours are shown, not stored; unknown names change nothing.
  const struct {
    const char* name;
    // For "purple" this is the colour left by the row before it. The name is not known, so the
    // button stays black, and that row has to follow "black".
    QColor shown;
  } named[] = {{"red", QColor(255, 0, 0)},     {"blue", QColor(0, 0, 255)},    {"yellow", QColor(255, 255, 0)},
               {"green", QColor(0, 255, 0)},   {"cyan", QColor(0, 255, 255)},  {"magenta", QColor(255, 0, 255)},
               {"black", QColor(0, 0, 0)},     {"purple", QColor(0, 0, 0)}};
  for (const auto& c : named) {
    // The overload that takes a name touches only the palette. Both stored colours keep the (200,
    // 100, 50) set above through the whole loop.
    picker.setDefaultColor(QString::fromLatin1(c.name));
    EXPECT_EQ(shownColor(picker), c.shown) << c.name;
    EXPECT_EQ(picker.color(), QColor(200, 100, 50)) << c.name;
    EXPECT_EQ(picker.defaultColor(), QColor(200, 100, 50)) << c.name;
  }
}

TEST_F(SmallControlsTest, ColorPickerOpensOneDialogAndReportsAChosenColourOnce) {
  KVFilterColorPicker picker(nullptr);
  picker.setDefaultColor(QColor(0, 128, 0));
  QObject::connect(&picker, &QPushButton::clicked, &picker, &KVFilterColorPicker::onClicked);
  QSignalSpy chosen(&picker, &KVFilterColorPicker::btnClicked);

  // click() works from code even while a modal dialog is up, so the second call reaches onClicked
  // and the picker itself has to keep to one dialog. The first call must also return with the
  // dialog still open.
  picker.click();
  picker.click();
  QList<QColorDialog*> dialogs = curve_test::openColorDialogs();
  ASSERT_EQ(dialogs.size(), 1);
  QColorDialog* dialog = dialogs.first();
  EXPECT_TRUE(picker.isDialogOpen());
  EXPECT_TRUE(dialog->isModal());
  EXPECT_TRUE(dialog->isSizeGripEnabled());
  EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
  // No setColor call came before, so the dialog starts from the default colour.
  EXPECT_EQ(dialog->currentColor(), QColor(0, 128, 0));

  dialog->setCurrentColor(QColor(12, 34, 56));
  dialog->accept();
  // Changing the colour in the dialog and accepting it together make one report.
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).value<KVFilterColorPicker*>(), &picker);
  EXPECT_EQ(picker.color(), QColor(12, 34, 56));
  EXPECT_EQ(shownColor(picker), QColor(12, 34, 56));
  EXPECT_FALSE(picker.isDialogOpen());
  EXPECT_TRUE(curve_test::openColorDialogs().isEmpty());

  // Cancelling reports nothing and lets the next click open a dialog again.
  picker.click();
  dialogs = curve_test::openColorDialogs();
  ASSERT_EQ(dialogs.size(), 1);
  dialogs.first()->reject();
  EXPECT_FALSE(picker.isDialogOpen());
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(picker.color(), QColor(12, 34, 56));
  // Objects given to deleteLater go only when their deferred delete event is handled. No event
  // loop runs here, so the events are sent by hand while the picker still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SmallControlsTest, CurveControlPointsAreFreshInsideTheUpdatedSlot) {
  KVFilterCurveWidget curve(nullptr, KVCurveSingle);
  EXPECT_TRUE(curve.name().isEmpty());
  EXPECT_TRUE(curve.group().isEmpty());
  EXPECT_EQ(curve.backgroundRole(), QPalette::Dark);
  curve.resize(300, 300);
  curve.show();

  QPolygon diagonal;
  diagonal << QPoint(0, 0) << QPoint(255, 255);
  curve.setControlPoints(diagonal);
  EXPECT_TRUE(curve.editor()->isVisible());
  EXPECT_EQ(curve.storedControlPoints(), diagonal);
  // Setting control points fills only that store. The stored curve stays empty, while
  // curvePoints() below already yields the line.
  EXPECT_TRUE(curve.storedCurvePoints().isEmpty());
  EXPECT_EQ(curve.controlPoints(), diagonal);
  const QPolygon line = curve.curvePoints();
  ASSERT_FALSE(line.isEmpty());
  // Two end points on the diagonal give the identity curve, where each output equals its input.
  for (const QPoint& p : line) EXPECT_EQ(p.x(), p.y());

  // A user's edit: a new point at (128, 200), reported on release.
  KVHistogramWidget* graph = curve.findChild<KVHistogramWidget*>();
  ASSERT_NE(graph, nullptr);
  // Copied inside the slot, because the test is about what a receiver sees during the signal;
  // reading the stores after the release would not prove that.
  QPolygon seenControl, seenCurve;
  int reports = 0;
  QObject::connect(&curve, &KVFilterCurveWidget::updated, [&](KVFilterCurveWidget* sender) {
    EXPECT_EQ(sender, &curve);
    ++reports;
    seenControl = curve.storedControlPoints();
    seenCurve = curve.storedCurvePoints();
  });
  // Mouse events need a place on the widget, so the curve point is mapped to the view first. Going
  // there and back may shift it a little, hence the tolerance of 2 below.
  const QPointF at = graph->transformPointToView(QPointF(128, 200));
  curve_test::sendMouse(graph, QEvent::MouseButtonPress, at);
  EXPECT_EQ(reports, 0);  // continuous update is off
  curve_test::sendMouse(graph, QEvent::MouseButtonRelease, at);
  ASSERT_EQ(reports, 1);
  // The two ends plus the new point, which sits at index 1 because its x lies between 0 and 255.
  ASSERT_EQ(seenControl.size(), 3);
  EXPECT_NEAR(seenControl[1].x(), 128, 2);
  EXPECT_NEAR(seenControl[1].y(), 200, 2);
  ASSERT_FALSE(seenCurve.isEmpty());
  // Compared with the control point as stored, not with (128, 200), so the shift from the mapping
  // does not count and a tolerance of 1 is enough.
  bool passesThePoint = false;
  for (const QPoint& p : seenCurve)
    if (std::abs(p.x() - seenControl[1].x()) <= 1 && std::abs(p.y() - seenControl[1].y()) <= 1) passesThePoint = true;
  EXPECT_TRUE(passesThePoint);
}

TEST_F(SmallControlsTest, CurveControlCountsTheHistogramOfItsImage) {
  const KVFilterCurveWidgetMode modes[] = {KVCurveSingle, KVCurveThreeChannel, KVCurveHistogramOnly};
  for (KVFilterCurveWidgetMode mode : modes) {
    KVFilterCurveWidget curve(nullptr, mode);
    KVColorTransformation* model = curve.editor()->colorTransformation();
    ASSERT_NE(model, nullptr);
    // The spy watches the editor's model, whose signal shows that a count took place; the counted
    // values are not looked at.
    QSignalSpy counted(model, &KVColorTransformation::histogramChanged);
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(100);
    curve.setImage(&grey);
    EXPECT_EQ(counted.count(), 1) << mode;
    curve.setImage(nullptr);  // nothing to count
    EXPECT_EQ(counted.count(), 1) << mode;
  }
}
