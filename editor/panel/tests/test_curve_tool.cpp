// The curve tool in the panel: presets chosen in a list, the user's edits,
// curves the engine hands in, and the histogram behind the curve.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>

#include "curve_editor_test_support.h"
#include "panel/KVColorTransformWidget.h"
#include "panel/KVColorTransformation.h"
#include "panel/KVFilterCurveWidget.h"
#include "panel/KVHistogramWidget.h"
#include "panel/KvFilterGroupCombo.h"
#include "panel_fixture.h"

namespace {

QString curveScript() {
  return QStringLiteral(
      "KV.addUICategory(\"1Main\", \"m\");\n"
      "KV.addUIGroup(\"1Main\", \"Curves\", \"c\");\n"
      "KV.addParameter(\"Curves\", \"Use\", \"usagecheckbox\", \"\");\n"
      "KV.addParameter(\"Curves\", \"Curve Presets\", \"list\", \"\");\n"
      "KV.setParameter(\"Curves\", \"Curve Presets\", [\"Lighter\", \"Darker\", \"Negative\"], \"Lighter\", "
      "\"combobox\");\n"
      "KV.addParameter(\"Curves\", \"Looks\", \"list\", \"\");\n"
      "KV.setParameter(\"Curves\", \"Looks\", [\"Lighter\"], \"Lighter\", \"combobox\");\n"
      "KV.addParameter(\"Curves\", \"Control Points\", \"curvetool\", \"\");\n"
      "KV.setName(\"Darker\", \"Dunkler\");\n");
}

QPolygon points(std::initializer_list<int> xy) {
  QPolygon p;
  for (auto it = xy.begin(); it != xy.end(); it += 2) p << QPoint(*it, *(it + 1));
  return p;
}

QString pointText(const QPolygon& p) {
  QStringList text;
  for (const QPoint& q : p) text << QStringLiteral("%1,%2").arg(q.x()).arg(q.y());
  return text.join(QLatin1Char(' '));
}

class CurveTool : public paneltest::PanelTest {
 protected:
  void SetUp() override { start(curveScript()); }
  KVFilterCurveWidget* curve() { return at<KVFilterCurveWidget>("1Curves", "Control Points"); }
  void choose(const char* list, const QString& text) {
    auto* combo = at<KvFilterGroupCombo>("1Curves", list);
    ASSERT_NE(combo, nullptr);
    emit combo->choiceMade(text, combo);
  }
};

TEST_F(CurveTool, PresetsChosenInACurveListReplaceTheCurve) {
  const QPolygon marker = points({0, 0, 60, 90, 255, 255});
  const QPolygon identity = points({0, 0, 255, 255});
  struct Case {
    const char* list;
    const char* choice;
    QPolygon expected;  // empty: the curve is left alone
  };
  const Case cases[] = {
      {"Curve Presets", "Negative", points({0, 254, 254, 0})},
      {"Curve Presets", "Dunkler", points({0, 0, 141, 118, 255, 255})},  // the translated name
      {"Curve Presets", "Darker", identity},                              // untranslated: no preset
      {"Curve Presets", "Lighter", points({0, 0, 110, 137, 255, 255})},
      {"Looks", "Lighter", QPolygon()},  // the list's name holds no "Curve"
  };
  ASSERT_NE(curve(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.choice);
    curve()->setControlPoints(marker);
    p().curvePoints = marker;
    record("1Curves", "Control Points").choice = QStringLiteral("marker");
    const int curveCalls = pluginCount("curveCalls");
    const int before = runs();

    choose(c.list, QLatin1String(c.choice));

    const QPolygon shown = c.expected.isEmpty() ? marker : c.expected;
    EXPECT_EQ(curve()->controlPoints(), shown);
    EXPECT_EQ(p().controlPoints(), QVector<QPoint>(shown));
    EXPECT_EQ(record("1Curves", c.list).choice, QLatin1String(c.choice));
    EXPECT_EQ(runs(), before + 1);  // the list's own run
    if (c.expected.isEmpty()) {
      EXPECT_EQ(pluginCount("curveCalls"), curveCalls);
      EXPECT_EQ(record("1Curves", "Control Points").choice, QStringLiteral("marker"));
    } else {
      EXPECT_EQ(pluginCount("curveCalls"), curveCalls + 1);
      EXPECT_EQ(plugin("curve").toString(), pointText(curve()->curvePoints()));
      EXPECT_EQ(plugin("curveMode").toInt(), 0);
      // What presets and history save is the curve the plug-in has.
      EXPECT_EQ(record("1Curves", "Control Points").choice, KVFilterUI::curveText(shown));
    }
  }
  EXPECT_EQ(KVFilterUI::curveText(points({0, 254, 254, 0})), QStringLiteral("CURVE((0,254),(254,0))"));
}

TEST_F(CurveTool, AnEditTicksTheGroupHandsTheCurveOverRecordsItAndRuns) {
  // The new panel handed the plug-in its straight curve.
  ASSERT_EQ(pluginCount("curveCalls"), 1);
  EXPECT_EQ(p().controlPoints(), QVector<QPoint>(points({0, 0, 255, 255})));
  record("1Curves", "Use").value = 0.0f;
  curve()->setControlPoints(points({0, 0, 128, 140, 255, 255}));
  emit curve()->updated(curve());  // what the control sends when an edit ends
  EXPECT_EQ(record("1Curves", "Control Points").choice, QStringLiteral("CURVE((0,0),(128,140),(255,255))"));
  EXPECT_FLOAT_EQ(record("1Curves", "Use").value, 1.0f);
  EXPECT_TRUE(at<QCheckBox>("1Curves", "Use")->isChecked());
  EXPECT_EQ(pluginCount("curveCalls"), 2);
  EXPECT_EQ(plugin("curve").toString(), pointText(curve()->curvePoints()));
  EXPECT_EQ(p().controlPoints(), QVector<QPoint>(points({0, 0, 128, 140, 255, 255})));
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(announced->count(), 1);

  // A real click on the graph goes the same way.
  h->frame()->show();
  h->click(QStringLiteral("1Main"));
  h->click(QStringLiteral("Curves"));
  ASSERT_TRUE(curve()->isVisible());
  auto* graph = curve()->findChild<KVHistogramWidget*>();
  ASSERT_NE(graph, nullptr);
  const QPointF to = graph->transformPointToView(QPointF(60, 200));
  curve_test::sendMouse(graph, QEvent::MouseButtonPress, to);
  curve_test::sendMouse(graph, QEvent::MouseButtonRelease, to);
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(record("1Curves", "Control Points").choice, KVFilterUI::curveText(curve()->storedControlPoints()));
  EXPECT_EQ(curve()->storedControlPoints().size(), 4);
}

TEST_F(CurveTool, CurvesFromTheEngineAreShownAndHandedOverWithoutARun) {
  // The engine parses a curve text (a preset, the parameter block) and hands the points in.
  h->engine().updateParamValue(QStringLiteral("1Curves"), QStringLiteral("Control Points"),
                               QStringLiteral("CURVE((0,0),(128,140),(255,255))"));
  EXPECT_EQ(curve()->controlPoints(), points({0, 0, 128, 140, 255, 255}));
  EXPECT_EQ(pluginCount("curveCalls"), 2);  // the panel's straight curve, then this one
  // Taken over: the next histogram paint shows this curve, not an older one.
  EXPECT_EQ(p().controlPoints(), QVector<QPoint>(points({0, 0, 128, 140, 255, 255})));
  EXPECT_EQ(runs(), 0);

  struct Case {
    const char* group;
    const char* kind;
    bool shown;
  };
  const Case cases[] = {{"1Curves", "CurveTool", true}, {"9Other", "curvetool", false}, {"1Curves", "slider", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + std::string(" ") + c.kind);
    curve()->setControlPoints(points({0, 0, 255, 255}));
    const int calls = pluginCount("curveCalls");
    p().updateCurve(QLatin1String(c.group), pkey("Control Points"), QLatin1String(c.kind), points({0, 30, 255, 200}));
    EXPECT_EQ(curve()->controlPoints(), c.shown ? points({0, 30, 255, 200}) : points({0, 0, 255, 255}));
    EXPECT_EQ(pluginCount("curveCalls"), calls + (c.shown ? 1 : 0));
  }
}

TEST_F(CurveTool, TheHistogramIsKeptAHundredPixelsWideAndShownBehindTheCurve) {
  KVColorTransformation* model = curve()->editor()->colorTransformation();
  ASSERT_NE(model, nullptr);
  QSignalSpy counted(model, &KVColorTransformation::histogramChanged);
  p().curvePoints = points({0, 10, 255, 245});
  QImage image(400, 200, QImage::Format_RGB32);
  image.fill(QColor(90, 90, 90));
  h->engine().setHistogramQImage(&image);
  ASSERT_NE(p().histogramImage, nullptr);
  EXPECT_EQ(p().histogramImage->size(), QSize(100, 50));
  EXPECT_EQ(counted.count(), 1);
  EXPECT_EQ(curve()->controlPoints(), points({0, 10, 255, 245}));

  // A panel without a curve control keeps the copy and shows nothing; so
  // does one whose curve control went with the caller's frame.
  h->dropFrame();
  QImage small(50, 10, QImage::Format_RGB32);
  small.fill(Qt::white);
  h->engine().setHistogramQImage(&small);
  EXPECT_EQ(p().histogramImage->size(), QSize(100, 20));
  paneltest::PanelHarness plain;
  plain.build();
  plain.engine().setHistogramQImage(&image);
  EXPECT_EQ(plain.panel().histogramImage->width(), 100);
  EXPECT_TRUE(plain.panel().curveWidget.isNull());
}

TEST(CurveToolStart, AnEditBeforeAnyRunIsKeptAndReachesTheFirstPluginPrepared) {
  paneltest::PanelHarness h(true, curveScript());
  const QVector<QPoint> identity{QPoint(0, 0), QPoint(255, 255)};
  EXPECT_EQ(h.engine().getControlPoints(), identity);
  h.build();
  EXPECT_EQ(h.panel().controlPoints(), identity);
  // No step prepared yet: no plug-in serves the current effect.
  auto* curve = qobject_cast<KVFilterCurveWidget*>(h.panel().curveWidget.data());
  ASSERT_NE(curve, nullptr);
  const QPolygon edited = points({0, 0, 100, 50, 255, 255});
  curve->setControlPoints(edited);
  h.panel().setCurve();
  EXPECT_EQ(paneltest::fakePlugin()->property("curveCalls").toInt(), 0);
  EXPECT_EQ(h.panel().controlPoints(), QVector<QPoint>(edited));
  // The histogram of the run that follows repaints the curve with the
  // panel's points: the edit stays.
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(Qt::gray);
  h.engine().setHistogramQImage(&image);
  EXPECT_EQ(curve->controlPoints(), edited);
  // The first step prepared receives it.
  h.engine().effect()->prepareEffect(QStringLiteral("m5panelfake"));
  EXPECT_EQ(paneltest::fakePlugin()->property("curveCalls").toInt(), 1);
  EXPECT_EQ(paneltest::fakePlugin()->property("curve").toString(), pointText(curve->curvePoints()));
}

}  // namespace
