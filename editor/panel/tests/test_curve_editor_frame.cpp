// The curve editor frame: graph geometry and layout, channel selection by
// name, the gradient side bars and the editor's rows of controls.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>

#include "curve_editor_test_support.h"
#include "panel/KVColorTransformWidget.h"
#include "panel/KVGraphWidget.h"
#include "panel/KVHistogramWidget.h"

namespace {

class CurveEditorFrameTest : public testing::Test {
 protected:
  // Widgets cannot be created without an application object, so it is made before the first test
  // of the suite.
  static void SetUpTestSuite() { curve_test::ensureApplication(); }
};

KVHistogramWidget* histogramOf(QWidget* w) { return w->findChild<KVHistogramWidget*>(); }

// The tests rely on the order of this list for a graph: the vertical bar on the left comes first,
// the horizontal one below it second.
QList<KVGradientBarWidget*> barsOf(QWidget* w) { return w->findChildren<KVGradientBarWidget*>(); }

// Matches the whole text, case included, and returns null when there is no such button.
QRadioButton* radio(QWidget* w, const char* text) {
  for (QRadioButton* b : w->findChildren<QRadioButton*>())
    if (b->text() == QLatin1String(text)) return b;
  return nullptr;
}

}  // namespace

// The expected sides fit 256 * scale cut to a whole number, plus 6: for 0.64 that is 163.84, so
// 163 + 6 = 169, and for 0.5 it is 128 + 6 = 134.
TEST_F(CurveEditorFrameTest, GraphGeometryFromTheScale) {
  struct Case {
    float scale;
    int side;
  } cases[] = {{0.64f, 169}, {1.0f, 262}, {0.5f, 134}};
  for (const Case& c : cases) {
    KVGraphWidget graph(c.scale);
    EXPECT_EQ(graph.graphRect(), QRect(16, 0, c.side, c.side));
    EXPECT_EQ(graph.verticalSidebarRect(), QRect(0, 0, 16, c.side));
    // The lower bar starts on the graph's last pixel row. At a side of 169 it covers rows 168 to
    // 183, so the last of the 185 rows in the size hint stays free.
    EXPECT_EQ(graph.horizontalSidebarRect(), QRect(16, c.side - 1, c.side, 16));
    EXPECT_EQ(graph.sizeHint(), QSize(c.side + 16, c.side + 16));
    EXPECT_EQ(graph.minimumSizeHint(), graph.sizeHint());
    EXPECT_EQ(graph.minimumSize(), graph.sizeHint());
  }
}

TEST_F(CurveEditorFrameTest, LayoutCentresTheChildren) {
  KVGraphWidget graph(0.64f);
  KVHistogramWidget* histogram = histogramOf(&graph);
  ASSERT_NE(histogram, nullptr);
  const QList<KVGradientBarWidget*> bars = barsOf(&graph);
  ASSERT_EQ(bars.size(), 2);

  // dx and dy are half the space left over beside the minimum size of 185. For 300 by 250 that is
  // 115 / 2 = 57 and 65 / 2 = 32 in whole numbers; for 180 by 181 it is -5 / 2 and -4 / 2, both
  // -2.
  struct Case {
    QRect r;
    int dx, dy;
  } cases[] = {
      {{0, 0, 300, 250}, 57, 32},
      {{0, 0, 185, 185}, 0, 0},
      {{0, 0, 184, 185}, 0, 0},    // -1 / 2 rounds toward zero
      {{0, 0, 180, 181}, -2, -2},  // smaller than the minimum: partly outside
  };
  for (const Case& c : cases) {
    graph.layoutForRect(c.r);
    EXPECT_EQ(bars[0]->geometry(), QRect(0, 0, 16, 169).translated(c.dx, c.dy));
    EXPECT_EQ(bars[1]->geometry(), QRect(16, 168, 169, 16).translated(c.dx, c.dy));
    EXPECT_EQ(histogram->geometry(), QRect(16, 0, 169, 169).translated(c.dx, c.dy));
  }

  // The layout places them whenever the widget is resized.
  graph.resize(205, 195);
  // A hidden widget gets its resize event when it is shown, so the children are in place only
  // after this call. The spare 20 and 10 pixels move them by 10 and 5, which puts the histogram at
  // 16 + 10 = 26 and 5.
  graph.show();
  EXPECT_EQ(histogram->geometry(), QRect(26, 5, 169, 169));
  EXPECT_EQ(histogram->graphRect().size(), QSize(163, 163));
  QLayout* layout = graph.layout();
  ASSERT_NE(layout, nullptr);
  // The layout reports no items although it places the three children, so code that walks its
  // items will not find them. Its height does not depend on the width: 500 pixels still give 185.
  EXPECT_EQ(layout->count(), 0);
  EXPECT_TRUE(layout->hasHeightForWidth());
  EXPECT_EQ(layout->heightForWidth(500), 185);
  EXPECT_EQ(layout->sizeHint(), QSize(185, 185));
}

TEST_F(CurveEditorFrameTest, GraphStartsWithResetCurvesAndForwardsChanges) {
  KVGraphWidget graph(0.64f);
  for (int ch = 0; ch < kKVChannelCount; ++ch)
    EXPECT_EQ(graph.controlPoints(KVChannelIndex(ch)), QPolygon() << QPoint(0, 0) << QPoint(255, 255));
  ASSERT_NE(graph.colorTransformation(), nullptr);
  EXPECT_EQ(graph.colorTransformation(), histogramOf(&graph)->transformation());

  int changes = 0;
  QObject::connect(&graph, &KVGraphWidget::colorTransformationChanged, [&](KVColorTransformation* t) {
    EXPECT_EQ(t, graph.colorTransformation());
    ++changes;
  });
  graph.setControlPoints(QPolygon() << QPoint(0, 10) << QPoint(128, 200) << QPoint(255, 255), KVGreenChannel);
  EXPECT_EQ(graph.getCurvePoints(KVGreenChannel).size(), 250);
  // Changes one entry of the table directly, so the check for 3 below shows that a reset restores
  // the table as well as the control points.
  graph.colorTransformation()->setColorModify(KVGreenChannel, 3, 77);
  // resetCurrentCurve() works on the selected channel, so green has to be selected first or its
  // points would stay.
  graph.setColorMode(QStringLiteral("Green"));
  graph.resetCurrentCurve();
  EXPECT_EQ(graph.controlPoints(KVGreenChannel), QPolygon() << QPoint(0, 0) << QPoint(255, 255));
  EXPECT_EQ(graph.colorTransformation()->colorModEntry(KVGreenChannel, 3), 3);
  graph.resetAllCurves();
  // One signal for each of the two resets. Setting control points, changing an entry and switching
  // the channel add none.
  EXPECT_EQ(changes, 2);
}

TEST_F(CurveEditorFrameTest, ChannelSelectedByName) {
  // Names are compared with their case. An empty, lower-case or unknown name selects the value
  // channel, number 4, and does not keep the channel chosen before.
  struct Case {
    const char* name;
    int channel;
  } cases[] = {{"Red", 0}, {"Green", 1}, {"Blue", 2}, {"Alpha", 3}, {"Value", 4},
               {"", 4},    {"green", 4}, {"Purple", 4}};
  KVGraphWidget graph(0.64f);
  KVHistogramWidget* histogram = histogramOf(&graph);
  // Blue is in freehand mode with a logarithmic histogram.
  histogram->setColorMode(KVBlueChannel);
  // Both settings apply to the channel selected at that moment, which is why blue is selected
  // first. The other channels keep curves and the linear display.
  histogram->setUsingCurves(false);
  histogram->setLogarithmicDisplay(true);

  bool curves = false, logarithms = false;
  int emitted = 0;
  QObject::connect(&graph, &KVGraphWidget::usingCurvesChecked, [&](bool b) { curves = b, ++emitted; });
  QObject::connect(&graph, &KVGraphWidget::usingLogarithmsChecked, [&](bool b) { logarithms = b, ++emitted; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graph.setColorMode(QString::fromLatin1(c.name));
    EXPECT_EQ(histogram->channel(), c.channel);
    for (KVGradientBarWidget* bar : barsOf(&graph)) EXPECT_EQ(bar->colorMode(), c.channel);
    EXPECT_EQ(curves, c.channel != KVBlueChannel);
    EXPECT_EQ(logarithms, c.channel == KVBlueChannel);
  }
  // Both signals are sent on each call, even when the channel stays the same as in the last three
  // cases: 8 names give 16 signals.
  EXPECT_EQ(emitted, 2 * int(std::size(cases)));
}

TEST_F(CurveEditorFrameTest, GradientBarsFadeToTheChannelColour) {
  // A vertical bar has its full colour at the top, a horizontal one at the right. Mode 4, the
  // value channel, fades to white.
  struct Case {
    bool vertical;
    int mode;
    QColor end;
  } cases[] = {{true, 0, QColor(255, 0, 0)}, {true, 1, QColor(0, 255, 0)}, {false, 2, QColor(0, 0, 255)},
               {false, 4, QColor(255, 255, 255)}};
  for (const Case& c : cases) {
    KVGradientBarWidget bar(c.vertical);
    EXPECT_EQ(bar.colorMode(), 4);
    bar.resize(c.vertical ? QSize(16, 169) : QSize(169, 16));
    bar.setColorMode(KVChannelIndex(c.mode));
    QImage image(bar.size(), QImage::Format_ARGB32);
    // Black underneath makes the faint end readable: whether the bar fades to black or to
    // transparent, the pixel there comes out dark.
    image.fill(Qt::black);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());  // no background: see the gradient alone
    const QPoint strong = c.vertical ? QPoint(8, 4) : QPoint(164, 8);
    const QPoint faint = c.vertical ? QPoint(8, 164) : QPoint(4, 8);
    const QColor s = QColor(image.pixel(strong));
    const QColor f = QColor(image.pixel(faint));
    // The samples lie a few pixels inside the ends, so they are not exact. A linear fade over 169
    // pixels is off by about 255 * 4.5 / 169, roughly 7, which is within 12. At the faint end
    // white adds up to about 20 over its three parts, below the limit of 30.
    EXPECT_NEAR(s.red(), c.end.red(), 12) << c.mode;
    EXPECT_NEAR(s.green(), c.end.green(), 12) << c.mode;
    EXPECT_NEAR(s.blue(), c.end.blue(), 12) << c.mode;
    EXPECT_LT(f.red() + f.green() + f.blue(), 30) << c.mode;
  }
}

TEST_F(CurveEditorFrameTest, EditorWithResetOnly) {
  // The first flag adds the channel list and the last makes a histogram-only editor, as later
  // tests show. With all five off, the graph and the Reset button are what is left.
  KVColorTransformWidget editor(0.64f, nullptr, false, false, false, false, false);
  editor.show();
  auto* graph = editor.findChild<KVGraphWidget*>();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->size(), QSize(185, 185));
  EXPECT_TRUE(editor.findChildren<QRadioButton*>().isEmpty());
  EXPECT_EQ(editor.findChild<QComboBox*>(), nullptr);
  const QList<QPushButton*> buttons = editor.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  QPushButton* reset = buttons.first();
  EXPECT_EQ(reset->text(), QStringLiteral("Reset"));
  EXPECT_TRUE(reset->isVisible());
  EXPECT_GT(reset->geometry().top(), graph->geometry().bottom());

  const QMargins m = editor.layout()->contentsMargins();
  // The limit is the sum of the graph, the margins and the button's height, so it must change
  // whenever a row is added or removed.
  EXPECT_EQ(editor.maximumHeight(), 185 + m.top() + m.bottom() + reset->sizeHint().height());
  EXPECT_EQ(editor.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_NE(editor.colorTransformation(), nullptr);

  // Reset restores the current curve and signals the change.
  int changes = 0;
  QObject::connect(&editor, &KVColorTransformWidget::colorTransformationChanged,
                   [&](KVColorTransformation*) { ++changes; });
  // Reset works on the current channel, so the restored red points also show that this editor
  // starts on red.
  editor.setControlPoints(QPolygon() << QPoint(0, 40) << QPoint(255, 200), KVRedChannel);
  reset->click();
  EXPECT_EQ(editor.controlPoints(KVRedChannel), QPolygon() << QPoint(0, 0) << QPoint(255, 255));
  EXPECT_EQ(changes, 1);

  editor.setHasAlpha(true);  // no channel list: nothing happens
  EXPECT_EQ(editor.findChild<QComboBox*>(), nullptr);
}

TEST_F(CurveEditorFrameTest, HistogramOnlyEditorHasNoResetAndNoCurve) {
  KVColorTransformWidget editor(0.64f, nullptr, false, false, false, false, true);
  editor.show();
  QPushButton* reset = editor.findChild<QPushButton*>();
  // The button is still created, just hidden, so finding it does not mean that it can be used. Its
  // height is left out of the maximum below.
  ASSERT_NE(reset, nullptr);
  EXPECT_FALSE(reset->isVisible());
  const QMargins m = editor.layout()->contentsMargins();
  EXPECT_EQ(editor.maximumHeight(), 185 + m.top() + m.bottom());

  KVHistogramWidget* histogram = histogramOf(&editor);
  EXPECT_EQ(histogram->channel(), KVAlphaChannel);
  const QImage image = curve_test::renderWidget(histogram);
  const QRect r = histogram->graphRect();
  // Only white, the rule lines' dark grey and nothing else inside the graph.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c(image.pixel(x, y));
      // A curve or histogram bars would bring in other colours. ASSERT stops at the first wrong
      // pixel, where EXPECT could print a message for each of the 163 * 163 = 26569.
      ASSERT_TRUE(c == QColor(Qt::white) || c == QColor(Qt::darkGray)) << x << "," << y;
    }
}

TEST_F(CurveEditorFrameTest, ChannelRowSelectsAndShowsTheChannelSettings) {
  KVColorTransformWidget editor(0.64f, nullptr, false, true, true, true, false);
  editor.show();
  KVHistogramWidget* histogram = histogramOf(&editor);
  QRadioButton* red = radio(&editor, "Red");
  QRadioButton* green = radio(&editor, "Green");
  QRadioButton* blue = radio(&editor, "Blue");
  ASSERT_TRUE(red && green && blue);
  EXPECT_TRUE(red->isChecked());
  // Pure green already has full brightness, so lighter(150) lowers the saturation and gives a
  // paler green. Active and disabled text are both coloured, so the channel can still be told
  // apart when the editor is disabled.
  EXPECT_EQ(green->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::green).lighter(150));
  EXPECT_EQ(blue->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::blue).lighter(150));

  // Green in freehand mode with a logarithmic histogram.
  histogram->setColorMode(KVGreenChannel);
  histogram->setUsingCurves(false);
  histogram->setLogarithmicDisplay(true);
  // Back to red, so that the click on Green below is a real change of channel and the mode buttons
  // have something to update.
  histogram->setColorMode(KVRedChannel);

  green->click();
  EXPECT_EQ(histogram->channel(), KVGreenChannel);
  EXPECT_TRUE(radio(&editor, "Freehand")->isChecked());
  EXPECT_TRUE(radio(&editor, "Logarithmic")->isChecked());
  for (KVGradientBarWidget* bar : barsOf(&editor)) {
    EXPECT_EQ(bar->colorMode(), KVGreenChannel);
    const QImage image = curve_test::renderWidget(bar);
    // This point lies at the strong end of both bars: x is 10 of 16 in the vertical one, near its
    // top, and 163 of 169 in the horizontal one, near its right end.
    const QColor top(image.pixel(image.width() - 6, 5));
    EXPECT_GT(top.green(), 200);
    EXPECT_LT(top.red() + top.blue(), 60);
  }

  red->click();
  EXPECT_EQ(histogram->channel(), KVRedChannel);
  EXPECT_TRUE(radio(&editor, "Curved")->isChecked());
  EXPECT_TRUE(radio(&editor, "Linear")->isChecked());
  EXPECT_TRUE(histogram->usesCurves(KVRedChannel));  // showing the mode does not change it

  // Choosing a mode button switches the current channel.
  radio(&editor, "Freehand")->click();
  EXPECT_FALSE(histogram->usesCurves(KVRedChannel));
  // Freehand mode replaces the two end points with one point for each of the 256 input values.
  EXPECT_EQ(editor.controlPoints(KVRedChannel).size(), 256);
  radio(&editor, "Logarithmic")->click();
  EXPECT_TRUE(histogram->usesLogarithmicDisplay(KVRedChannel));
}

TEST_F(CurveEditorFrameTest, ChannelListSelectsAndRefills) {
  KVColorTransformWidget editor(0.64f, nullptr, true, false, false, false, false);
  auto* combo = editor.findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  EXPECT_EQ(items, QStringList({"Value", "Red", "Green", "Blue", "Alpha"}));
  EXPECT_EQ(combo->currentIndex(), 0);

  KVHistogramWidget* histogram = histogramOf(&editor);
  // The list's order differs from the channel numbers: Blue is entry 3 but channel 2, and Value is
  // entry 0 but channel 4. An index must not be used as a channel number.
  combo->setCurrentIndex(3);
  EXPECT_EQ(histogram->channel(), KVBlueChannel);

  // Refilling the list puts the selection back on Value, and the histogram has to follow;
  // otherwise it would still show blue under a list that says Value.
  editor.setHasAlpha(false);
  EXPECT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Value"));
  EXPECT_EQ(histogram->channel(), KVValueChannel);
  editor.setHasAlpha(true);
  EXPECT_EQ(combo->count(), 5);
}

TEST_F(CurveEditorFrameTest, RebuildingTheRowsKeepsOneSetOfControls) {
  KVColorTransformWidget editor(0.64f, nullptr, false, false, false, true, false);
  // Kept to check at the end that removing the rows gives back exactly the height they added.
  const int plainHeight = editor.maximumHeight();
  int curvesChecked = 0;
  QObject::connect(&editor, &KVColorTransformWidget::setCurvesChecked, [&](bool) { ++curvesChecked; });

  editor.setShowsCurveFreehand(true);
  editor.setShowsCurveFreehand(false);
  editor.setShowsCurveFreehand(true);
  editor.setShowsChannelsCombo(true);
  // The counts include hidden children, and no event loop runs between the calls. Old controls
  // left in the tree or waiting for deferred deletion would therefore show up as extra ones.
  EXPECT_EQ(editor.findChildren<QComboBox*>().size(), 1);
  EXPECT_EQ(editor.findChildren<QRadioButton*>().size(), 3 + 2);
  EXPECT_EQ(editor.findChildren<QPushButton*>().size(), 1);
  EXPECT_GT(editor.maximumHeight(), plainHeight);

  // One channel change shows its mode once, however often the rows were built.
  radio(&editor, "Green")->click();
  // A connection made again at each rebuild without dropping the old one would make this count
  // larger than 1.
  EXPECT_EQ(curvesChecked, 1);

  editor.setShowsCurveFreehand(false);
  editor.setShowsChannelsCombo(false);
  EXPECT_EQ(editor.maximumHeight(), plainHeight);
}
