// The histogram and curve widget: view mapping, control-point editing with
// the mouse, curve and lookup-table generation, mode switching and painting.

#include <gtest/gtest.h>

#include <QPainter>

#include <qwt_curve_fitter.h>

#include <cmath>
#include <vector>

#include "curve_editor_test_support.h"
#include "panel/KVHistogramWidget.h"

namespace {

using curve_test::sendMouse;

// Drives the widget with synthetic mouse events at positions computed from graph coordinates and
// checks the state that follows. An edit passes through a chain: the control points change, a
// curve is generated from them, the curve is resampled to 256 columns, and these go into the
// channel's lookup table, after which the change signal may be sent. In curve mode a few points
// define the curve; in freehand mode there is one point for every column. The fixture counts
// signals, so a test can tell a silent change from a reported one. The painting tests render the
// widget into an image and probe single pixels.
QPolygon identityPoints() { return QPolygon() << QPoint(0, 0) << QPoint(255, 255); }

// A widget whose graph rectangle is 256 x 256 pixels, so one graph unit is
// one pixel: graph (x, y) sits at widget (3 + x, 259 - y).
class HistogramWidgetTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { curve_test::ensureApplication(); }

  void SetUp() override {
    widget = std::make_unique<KVHistogramWidget>();
    // 262 pixels less a margin of 3 on each side leave the 256 x 256 graph.
    widget->resize(262, 262);
    widget->show();
    widget->resetAllCurves(false);
    // Connected last, so nothing done during the set-up is counted and changes starts at 0.
    QObject::connect(widget.get(), &KVHistogramWidget::colorTransformationChanged,
                     [this](KVColorTransformation* t) {
                       EXPECT_EQ(t, widget->transformation());
                       ++changes;
                     });
  }

  // Uses the widget's own mapping, so positions stay right after a test resizes the widget. The
  // mapping itself is checked against fixed numbers in the first test.
  QPointF at(double x, double y) const { return widget->transformPointToView(QPointF(x, y)); }
  void press(double x, double y) { sendMouse(widget.get(), QEvent::MouseButtonPress, at(x, y)); }
  void move(double x, double y) { sendMouse(widget.get(), QEvent::MouseMove, at(x, y)); }
  void release(double x, double y) { sendMouse(widget.get(), QEvent::MouseButtonRelease, at(x, y)); }
  QPolygon points(int ch = KVRedChannel) const { return widget->controlPoints(KVChannelIndex(ch)); }
  double table(int ch, int level) const {
    return widget->transformation()->colorModEntry(KVChannelIndex(ch), level);
  }

  std::unique_ptr<KVHistogramWidget> widget;
  int changes = 0;
};

}  // namespace

TEST_F(HistogramWidgetTest, ViewMappingClampsToTheGraph) {
  EXPECT_EQ(widget->graphRect(), QRect(3, 3, 256, 256));
  EXPECT_EQ(at(0, 0), QPointF(3, 259));
  EXPECT_EQ(at(255, 255), QPointF(258, 4));
  // 131 - 3 = 128 and 259 - 195 = 64. The two positions after this one lie outside the graph and
  // are clamped to its corners.
  EXPECT_EQ(widget->transformPointFromView(QPointF(131, 195)), QPointF(128, 64));
  EXPECT_EQ(widget->transformPointFromView(QPointF(-40, 900)), QPointF(0, 0));
  EXPECT_EQ(widget->transformPointFromView(QPointF(900, -40)), QPointF(255, 255));

  // Histogram heights: plain, or logarithmic with h / ln(h).
  EXPECT_EQ(widget->transformHistogramPointToView(QPoint(10, 100), false), QPoint(13, 159));
  // One is added to the count before the logarithm, so an empty level gets height 0. For 100 the
  // height is 46.17 * ln 101 = 213.06, cut to 213, which puts the point at y 46.
  const int logHeight = int(256 / std::log(256.0) * std::log(101.0));
  EXPECT_EQ(widget->transformHistogramPointToView(QPoint(10, 100), true), QPoint(13, 259 - logHeight));
  // A negative count ends on the base line; its logarithm would not exist.
  EXPECT_EQ(widget->transformHistogramPointToView(QPoint(10, -5), true), QPoint(13, 259));

  // The graph frame's size: 163 pixels inside the frame.
  widget->resize(169, 169);
  // One graph unit is now 163 / 256 = 0.637 pixels, so x 128 lies 81.5 pixels into the graph.
  EXPECT_NEAR(at(128, 64).x(), 3 + 163.0 / 256 * 128, 1e-4);
  EXPECT_EQ(widget->transformPointFromView(at(200, 17)).toPoint(), QPoint(200, 17));

  // A graph of a single pixel row keeps a finite logarithmic mapping.
  widget->resize(20, 7);
  // The height is 7 - 6 = 1, and ln 1 = 0 would be the divisor in h / ln(h). The point has to stay
  // on the base line, y 3 + 1 = 4.
  const QPoint p = widget->transformHistogramPointToView(QPoint(0, 1), true);
  EXPECT_EQ(p, QPoint(3, 4));
}

TEST_F(HistogramWidgetTest, HandleSquaresStayInsideTheBounds) {
  const QRect bounds(3, 3, 256, 256);
  // A handle is a 5 x 5 square around its centre, so 100 gives a left edge of 98. Near a border it
  // is moved, not cut: at (3, 259) it would start at (1, 257) and is shifted to (3, 254), where it
  // ends exactly at 259.
  struct Case {
    QPointF centre;
    QRectF expected;
  } cases[] = {
      {{100, 100}, {98, 98, 5, 5}},
      {{3, 259}, {3, 254, 5, 5}},    // pushed right and up
      {{258, 4}, {254, 3, 5, 5}},    // pushed down and left
  };
  for (const Case& c : cases) EXPECT_EQ(KVHistogramWidget::pointRectForPoint(c.centre, bounds), c.expected);
}

TEST_F(HistogramWidgetTest, ResetGivesTheIdentityAndLeavesTheTable) {
  // A wrong entry planted in the table shows which reset touches it: 99 survives the reset with
  // false and becomes 10 with true.
  widget->transformation()->setColorModify(KVGreenChannel, 10, 99);
  widget->resetAllCurves(false);
  for (int ch = 0; ch < kKVChannelCount; ++ch) {
    EXPECT_EQ(points(ch), identityPoints());
    EXPECT_EQ(widget->getCurvePoints(ch), QPolygonF() << QPointF(0, 0) << QPointF(255, 255));
    QPolygonF curve = widget->getCurvePoints(ch);
    const QPolygonF lookup = widget->incrementalPolygon(curve);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(lookup[i], QPointF(i, i));
  }
  EXPECT_EQ(table(KVGreenChannel, 10), 99);
  EXPECT_EQ(changes, 0);

  widget->resetAllCurves(true);
  EXPECT_EQ(table(KVGreenChannel, 10), 10);
  EXPECT_EQ(changes, 1);
}

TEST_F(HistogramWidgetTest, PressInsertsAndSelectsAPointOnTheSpline) {
  press(128, 64);
  EXPECT_EQ(points(), QPolygon() << QPoint(0, 0) << QPoint(128, 64) << QPoint(255, 255));
  EXPECT_EQ(widget->selectedPointIndex(), 1);
  const QPolygonF curve = widget->getCurvePoints(KVRedChannel);
  // Three points make a spline, which Qwt samples at 250 positions by default. Two points need no
  // spline, so the curve is just those two, as checked after the release.
  ASSERT_EQ(curve.size(), 250);
  EXPECT_EQ(curve.first(), QPointF(0, 0));
  EXPECT_DOUBLE_EQ(curve.last().x(), 255);
  // The samples lie about 255 / 249 = 1.02 units apart and the table is interpolated between them,
  // so the value may miss the control point slightly.
  EXPECT_NEAR(table(KVRedChannel, 128), 64, 1.0);
  EXPECT_EQ(changes, 1);

  // Dragging to within 4 of the end point is refused; releasing there
  // deletes the point and the curve is the straight line again.
  move(252, 64);
  EXPECT_EQ(points()[1], QPoint(128, 64));
  release(252, 64);
  EXPECT_EQ(points(), identityPoints());
  EXPECT_EQ(widget->getCurvePoints(KVRedChannel).size(), 2);
  EXPECT_EQ(widget->selectedPointIndex(), -1);
  for (int i = 0; i < 256; ++i) EXPECT_DOUBLE_EQ(table(KVRedChannel, i), i);
}

TEST_F(HistogramWidgetTest, DragMovesThePointAndReleaseKeepsIt) {
  press(128, 64);
  move(100, 150);
  EXPECT_EQ(points()[1], QPoint(100, 150));
  EXPECT_NEAR(table(KVRedChannel, 100), 150, 1.0);
  release(100, 150);
  EXPECT_EQ(points().size(), 3);
  EXPECT_EQ(changes, 2);  // press and move; release adds nothing with continuous updates
}

TEST_F(HistogramWidgetTest, PressesNearExistingPoints) {
  press(128, 64);
  release(128, 64);

  // On the painted handle: selects, adds nothing.
  sendMouse(widget.get(), QEvent::MouseButtonPress, at(128, 64) + QPointF(1, -1));
  EXPECT_EQ(points().size(), 3);
  EXPECT_EQ(widget->selectedPointIndex(), 1);
  release(128, 64);

  // Within 4 units in x but off the handle: replaces the point.
  press(125, 120);
  EXPECT_EQ(points(), QPolygon() << QPoint(0, 0) << QPoint(125, 120) << QPoint(255, 255));
  EXPECT_EQ(widget->selectedPointIndex(), 1);
  release(125, 120);

  // On the frame, outside the graph: nothing at all.
  const int before = changes;
  // Clamping would turn this position into graph (0, 255), so the mapped point alone cannot tell
  // it from a press inside the graph.
  sendMouse(widget.get(), QEvent::MouseButtonPress, QPointF(1, 1));
  EXPECT_EQ(widget->selectedPointIndex(), -1);
  EXPECT_EQ(points().size(), 3);
  EXPECT_EQ(changes, before);
}

TEST_F(HistogramWidgetTest, HandlesAreHitWhereTheyArePainted) {
  // At the editor's usual size graph units and pixels differ; a press in the
  // middle of the graph must add a point, not grab the far end point.
  widget->resize(169, 169);
  // 163 is also the graph's width in pixels, so mixing up the two units would put this point at
  // the right edge. Its real position is pixel x 3 + 163 * 163 / 256 = 106.8.
  const QPointF middle = at(163, 163);
  sendMouse(widget.get(), QEvent::MouseButtonPress, middle);
  EXPECT_EQ(points(), QPolygon() << QPoint(0, 0) << QPoint(163, 163) << QPoint(255, 255));
  EXPECT_EQ(widget->selectedPointIndex(), 1);
  release(163, 163);

  // The end point's painted handle, pushed inside the graph, selects it.
  const QRectF handle = KVHistogramWidget::pointRectForPoint(at(255, 255), widget->graphRect());
  sendMouse(widget.get(), QEvent::MouseButtonPress, handle.center());
  EXPECT_EQ(widget->selectedPointIndex(), 2);
  EXPECT_EQ(points().size(), 3);
}

TEST_F(HistogramWidgetTest, EditThatTheSplineMissesIsUndone) {
  press(120, 10);
  release(120, 10);
  // Points, curve, table and signal count are all recorded, because undoing an edit has to restore
  // every stage and not only the points.
  const QPolygon kept = points();
  const QPolygonF keptCurve = widget->getCurvePoints(KVRedChannel);
  const double level125 = table(KVRedChannel, 125);
  const int before = changes;

  curve_test::DebugCapture debug;
  // The spacing rule admits x 125, which is 5 units from 120. But y climbs by 230 over those 5
  // units while the samples are about one unit apart, so the sampled curve can pass the point by.
  press(125, 240);  // the sampled spline passes 1.7 below it
  EXPECT_TRUE(debug.contains(QStringLiteral("Point does not fit selected Point")));
  EXPECT_EQ(points(), kept);
  EXPECT_EQ(widget->getCurvePoints(KVRedChannel), keptCurve);
  EXPECT_EQ(table(KVRedChannel, 125), level125);
  EXPECT_EQ(changes, before);
  EXPECT_EQ(widget->selectedPointIndex(), -1);
  move(140, 60);  // a drag after an undone press moves nothing
  EXPECT_EQ(points(), kept);
}

TEST_F(HistogramWidgetTest, ChangeIsSignalledOnReleaseWithoutContinuousUpdate) {
  widget->setContinuousUpdate(false);
  press(128, 64);
  move(110, 80);
  EXPECT_EQ(changes, 0);
  EXPECT_NEAR(table(KVRedChannel, 110), 80, 1.0);  // the table follows anyway
  release(110, 80);
  EXPECT_EQ(changes, 1);
}

TEST_F(HistogramWidgetTest, SetControlPointRules) {
  // A point is inserted, replaces a close neighbour or is dropped. (0, 50) replaces (0, 0), which
  // has the same x; (200, 5) lies beyond the last point at x 100 and is dropped; an empty list
  // takes the point as its first.
  struct Case {
    QPolygon start;
    QPoint p;
    QPolygon expected;
  } cases[] = {
      {identityPoints(), {128, 64}, QPolygon() << QPoint(0, 0) << QPoint(128, 64) << QPoint(255, 255)},
      {identityPoints(), {0, 50}, QPolygon() << QPoint(0, 50) << QPoint(255, 255)},
      {identityPoints(), {255, 10}, identityPoints()},  // 255 is never acceptable
      {identityPoints(), {10, 255}, identityPoints()},
      {identityPoints(), {-1, 5}, identityPoints()},
      {QPolygon(), {7, 8}, QPolygon() << QPoint(7, 8)},
      {QPolygon() << QPoint(0, 0) << QPoint(100, 100), {200, 5}, QPolygon() << QPoint(0, 0) << QPoint(100, 100)},
  };
  for (const Case& c : cases) {
    widget->setControlPoints(c.start, KVRedChannel);
    // No channel is given here: the point goes to the current channel, which is red in this test.
    widget->setControlPoint(c.p);
    EXPECT_EQ(points(), c.expected) << c.p.x() << "," << c.p.y();
  }
}

TEST_F(HistogramWidgetTest, ValidPointPosKeepsNeighboursApart) {
  widget->setControlPoints(QPolygon() << QPoint(0, 0) << QPoint(100, 50) << QPoint(255, 255), KVRedChannel);
  // Positions are judged against the neighbours of the selected point, so a point has to be
  // selected first.
  press(100, 50);
  ASSERT_EQ(widget->selectedPointIndex(), 1);
  // The point must stay more than 4 units from both neighbours, here at 0 and 255: 5 and 250 are
  // accepted, 4 and 251 are not. A y of 255 is refused whatever the x.
  EXPECT_TRUE(widget->validPointPos({5, 10}));
  EXPECT_FALSE(widget->validPointPos({4, 10}));
  EXPECT_TRUE(widget->validPointPos({250, 10}));
  EXPECT_FALSE(widget->validPointPos({251, 10}));
  EXPECT_FALSE(widget->validPointPos({100, 255}));
  release(100, 50);
  EXPECT_FALSE(widget->validPointPos({100, 50}));  // nothing selected
}

TEST_F(HistogramWidgetTest, GeneratedCurveIsClampedToTheGraph) {
  // Two equal points at 254, close together between a steep climb and a steep fall, drive the
  // spline above 255 in the stretch between them.
  const QPolygon overshoot = QPolygon() << QPoint(0, 0) << QPoint(120, 254) << QPoint(135, 254) << QPoint(255, 0);
  QwtSplineCurveFitter fitter;
  const QPolygonF raw = fitter.fitCurve(QPolygonF(overshoot));
  double rawMax = 0;
  for (const QPointF& p : raw) rawMax = std::max(rawMax, p.y());
  // Without a raw curve that leaves the graph, the checks below would not show that clamping
  // happens. The raw curve also serves as the reference for x, which clamping must leave
  // unchanged.
  ASSERT_GT(rawMax, 255.0);

  widget->setControlPoints(overshoot, KVRedChannel);
  const QPolygonF curve = widget->getCurvePoints(KVRedChannel);
  ASSERT_EQ(curve.size(), 250);
  double maxY = 0;
  for (int i = 0; i < curve.size(); ++i) {
    EXPECT_EQ(curve[i].x(), raw[i].x());
    EXPECT_GE(curve[i].y(), 0.0);
    maxY = std::max(maxY, curve[i].y());
  }
  EXPECT_EQ(maxY, 255.0);
  EXPECT_EQ(changes, 0);  // setting points signals nothing
}

TEST_F(HistogramWidgetTest, IncrementalPolygonHasOnePointPerColumn) {
  // Columns before the first point take its y, columns after the last take the last y, and those
  // between are interpolated: "short" gives 30 + (128 - 20) = 138 at column 128. No points at all
  // give the identity. In "unsorted" the first point lies at x 200, so column 128 still takes its
  // y of 10.
  struct Case {
    const char* name;
    QPolygonF curve;
    double y0, y128, y255;
  } cases[] = {
      {"empty", QPolygonF(), 0, 128, 255},
      {"single point", QPolygonF() << QPointF(100, 50), 50, 50, 50},
      {"short", QPolygonF() << QPointF(20, 30) << QPointF(200, 210), 30, 138, 210},
      {"last sample short of 255", QPolygonF() << QPointF(0, 0) << QPointF(254.9999999, 40), 0, 128 * 40 / 254.9999999, 40},
      {"outside the graph", QPolygonF() << QPointF(-10, 5) << QPointF(300, 5), 5, 5, 5},
      {"unsorted", QPolygonF() << QPointF(200, 10) << QPointF(50, 90), 10, 10, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPolygonF lookup = widget->incrementalPolygon(c.curve);
    ASSERT_EQ(lookup.size(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(lookup[i].x(), i);
    EXPECT_NEAR(lookup[0].y(), c.y0, 1e-9);
    EXPECT_NEAR(lookup[128].y(), c.y128, 1e-9);
    EXPECT_NEAR(lookup[255].y(), c.y255, 1e-9);
  }
}

TEST_F(HistogramWidgetTest, InterpolatePoint) {
  EXPECT_EQ(InterpolatePoint(5, QPointF(0, 0), QPointF(10, 20)), QPointF(5, 10));
  // Both ends share x 3, so a slope would mean dividing by zero; the first point is returned
  // instead. Asking for x 4 on the same segment gives the same answer together with a debug
  // message.
  EXPECT_EQ(InterpolatePoint(3, QPointF(3, 7), QPointF(3, 9)), QPointF(3, 7));
  curve_test::DebugCapture debug;
  EXPECT_EQ(InterpolatePoint(4, QPointF(3, 7), QPointF(3, 9)), QPointF(3, 7));
  EXPECT_TRUE(debug.contains(QStringLiteral("Problems in TransformForPoints lastPoint() ")));
}

TEST_F(HistogramWidgetTest, LookupTablesIntoTheColourModifyTable) {
  // Value channel at the identity: gain 0 at level 0, 1.0 everywhere else.
  widget->setColorMode(KVValueChannel);
  // Planted so that the later check for 1.0 at level 7 cannot pass on an entry that was never
  // written.
  widget->transformation()->setColorModify(KVValueChannel, 7, 3.0);
  EXPECT_TRUE(widget->handleSelectedPointsChanged(nullptr, true));
  EXPECT_EQ(table(KVValueChannel, 0), 0.0);
  for (int i = 1; i < 256; ++i) EXPECT_DOUBLE_EQ(table(KVValueChannel, i), 1.0) << i;
  EXPECT_EQ(changes, 1);

  // The value channel stores a gain, output over input, so level 100 gives 50 / 100 = 0.5. The
  // blue channel stores the output level itself, 50.
  QPolygonF half;
  for (int i = 0; i < 256; ++i) half << QPointF(i, i / 2.0);
  widget->updateHistogramWithCurve(KVValueChannel, half);
  EXPECT_DOUBLE_EQ(table(KVValueChannel, 100), 0.5);
  widget->updateHistogramWithCurve(KVBlueChannel, half);
  EXPECT_DOUBLE_EQ(table(KVBlueChannel, 100), 50);

  // A table without 256 points changes nothing.
  curve_test::DebugCapture debug;
  // With 255 points the call must give up before its first write: every entry of the green table
  // is still the identity.
  half.removeLast();
  widget->updateHistogramWithCurve(KVGreenChannel, half);
  EXPECT_TRUE(debug.contains(QStringLiteral("histogramPoints.count() != numOfColors, histogramPoints.count() ")));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table(KVGreenChannel, i), i);
}

TEST_F(HistogramWidgetTest, SwitchingModesConvertsThePoints) {
  widget->setUsingCurves(false);
  EXPECT_FALSE(widget->usesCurves(KVRedChannel));
  // Leaving curve mode replaces the two end points by one point for every column, read off the
  // straight line.
  QPolygon expected;
  for (int i = 0; i < 256; ++i) expected << QPoint(i, i);
  EXPECT_EQ(points(), expected);
  EXPECT_EQ(changes, 1);

  widget->setUsingCurves(false);  // no change, nothing happens
  EXPECT_EQ(changes, 1);

  widget->setUsingCurves(true);
  expected.clear();
  // Going back to curves keeps every 32nd column from 0 to 224 and adds 255, so that the curve
  // still reaches the right end. These nine points are splined again into 250 samples.
  for (int x = 0; x <= 224; x += 32) expected << QPoint(x, x);
  expected << QPoint(255, 255);
  EXPECT_EQ(points(), expected);
  EXPECT_EQ(widget->getCurvePoints(KVRedChannel).size(), 250);
  EXPECT_EQ(changes, 2);
}

TEST_F(HistogramWidgetTest, FreehandStrokeFillsEveryColumn) {
  widget->setUsingCurves(false);
  press(10, 10);
  move(20, 30);
  release(20, 30);
  const QPolygon p = points();
  ASSERT_EQ(p.size(), 256);
  // Press and move are ten columns apart, and the columns between are filled along the line, which
  // rises 20 over 10 and so by 2 a column. Columns outside the stroke keep their old values.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(p[10 + i], QPoint(10 + i, 10 + 2 * i));
  EXPECT_EQ(p[9], QPoint(9, 9));
  EXPECT_EQ(p[21], QPoint(21, 21));
  EXPECT_EQ(table(KVRedChannel, 15), 20);

  // Backwards and with a fractional slope: y is truncated from the left end.
  move(13, 40);
  EXPECT_EQ(points()[13], QPoint(13, 40));
  EXPECT_EQ(points()[16], QPoint(16, 35));  // 40 + 3 * (30 - 40) / 7 = 35.7
  // One signal each comes from the mode switch, the press and the two moves; the release adds
  // none.
  EXPECT_EQ(changes, 4);
}

TEST_F(HistogramWidgetTest, ChannelStateAndModes) {
  // The setting belongs to the current channel, red, and green keeps its own.
  widget->setLogarithmicDisplay(true);
  EXPECT_TRUE(widget->usesLogarithmicDisplay(KVRedChannel));
  EXPECT_FALSE(widget->usesLogarithmicDisplay(KVGreenChannel));

  // The values alternate, so a copy shifted by one channel would not compare equal.
  bool settings[kKVChannelCount] = {true, false, true, false, true};
  widget->setAllCurvesSettings(settings, true);
  bool copy[kKVChannelCount] = {};
  widget->getAllCurvesSettings(copy);
  EXPECT_TRUE(std::equal(settings, settings + kKVChannelCount, copy));
  EXPECT_FALSE(widget->usesCurves(KVGreenChannel));

  widget->setColorMode(KVBlueChannel);
  press(128, 64);
  release(128, 64);
  ASSERT_EQ(points(KVBlueChannel).size(), 3);
  EXPECT_EQ(points(KVRedChannel), identityPoints());
  const int before = changes;
  // Only the current channel, blue, is reset. Unlike resetAllCurves(false), this also rewrites the
  // table, and it signals once.
  widget->resetCurrentCurve();
  EXPECT_EQ(points(KVBlueChannel), identityPoints());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table(KVBlueChannel, i), i);
  EXPECT_EQ(changes, before + 1);

  widget->setHistogramOnlyMode(true);
  EXPECT_EQ(widget->channel(), KVAlphaChannel);
}

namespace {

// Level 100 holds 10 red, 20 green and 30 blue pixels; level 0 holds the
// peak of 256, so the stored heights equal the counts.
void fillColumnHistogram(KVColorTransformation* t) {
  std::vector<QRgb> pixels;
  // Of 266 pixels, 10 have red at level 100, which leaves 256 at level 0, the highest count of
  // all. Green leaves 246 there and blue 236.
  for (int i = 0; i < 266; ++i) {
    const int r = i < 10 ? 100 : 0;
    const int g = i < 20 ? 100 : 0;
    const int b = i < 30 ? 100 : 0;
    pixels.push_back(qRgb(r, g, b));
  }
  // The image uses the vector's memory without copying it, so the vector must stay alive and
  // unchanged while the histogram is read.
  QImage image(reinterpret_cast<const uchar*>(pixels.data()), int(pixels.size()), 1, QImage::Format_RGB32);
  t->createHistogramFromImage(&image);
}

QColor pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

}  // namespace

TEST_F(HistogramWidgetTest, PaintsStackedHistogramSegments) {
  fillColumnHistogram(widget->transformation());
  const QImage image = curve_test::renderWidget(widget.get());
  // Column 100 is widget x 103; heights 10, 20, 30 end at y 249, 239, 229.
  EXPECT_EQ(pixel(image, 103, 254), QColor(Qt::gray));
  // Up to height 10 all three channels overlap and give grey. From 10 to 20 only green and blue
  // remain and mix to cyan, and from 20 to 30 only blue is left. Each probe sits in the middle of
  // its segment.
  EXPECT_EQ(pixel(image, 103, 244), QColor(0, 255, 255));
  EXPECT_EQ(pixel(image, 103, 234), QColor(0, 0, 255));
  EXPECT_EQ(pixel(image, 103, 224), QColor(Qt::white));
  EXPECT_EQ(pixel(image, 104, 254), QColor(Qt::white));
  // Rule lines at every eighth of the graph, over the histogram.
  EXPECT_EQ(pixel(image, 35, 150), QColor(Qt::darkGray));
  // Eighths are 32 pixels apart: x 35 = 3 + 32 is on a vertical line, y 131 = 3 + 4 * 32 on a
  // horizontal one.
  EXPECT_EQ(pixel(image, 150, 131), QColor(Qt::darkGray));

  widget->setIsGrayScale(true);
  const QImage grey = curve_test::renderWidget(widget.get());
  EXPECT_EQ(pixel(grey, 103, 254), QColor(Qt::gray));
  // This pixel is at height 15. The single grey bar ends below it, so the taller counts of green
  // and blue do not show.
  EXPECT_EQ(pixel(grey, 103, 244), QColor(Qt::white));

  widget->setIsGrayScale(false);
  widget->setLogarithmicDisplay(true);
  const QImage logarithmic = curve_test::renderWidget(widget.get());
  // y 200 is height 59, above the tallest plain bar of 30, so only the logarithmic heights can
  // colour it.
  EXPECT_EQ(pixel(logarithmic, 103, 200), QColor(Qt::gray));  // 46.2 * ln 11 = 110 high
}

TEST_F(HistogramWidgetTest, PaintsCurvesByMode) {
  // The reset diagonal runs through widget (203, 59) = graph (200, 200); the
  // end point's handle is the square at (254, 3)..(259, 8).
  const QImage normal = curve_test::renderWidget(widget.get());
  EXPECT_EQ(pixel(normal, 203, 59), QColor(255, 0, 0));
  EXPECT_EQ(pixel(normal, 254, 7), QColor(255, 0, 0));
  // Outside three-channel mode the same curve is drawn in black instead of its channel's red.
  widget->setThreeChannelMode(false);
  EXPECT_EQ(pixel(curve_test::renderWidget(widget.get()), 203, 59), QColor(0, 0, 0));

  widget->setHistogramOnlyMode(true);
  // With a histogram to draw, the white pixel on the diagonal means that the curve was left out,
  // not that nothing was painted.
  fillColumnHistogram(widget->transformation());
  const QImage image = curve_test::renderWidget(widget.get());
  EXPECT_EQ(pixel(image, 203, 59), QColor(Qt::white));
  EXPECT_EQ(pixel(image, 103, 254), QColor(Qt::gray));
  // No handles either: the corner square of the end point (255, 255).
  EXPECT_EQ(pixel(image, 254, 7), QColor(Qt::white));
}
