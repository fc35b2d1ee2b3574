// Clicks on the curve of the Curve Tool group in the real window's panel,
// with the shipped script and plug-in: only the left button edits the
// curve. A right click opens the window's "What's This?" menu and, before
// the menu, while it is open and after Escape closes it, no point moves and
// nothing is rendered; other buttons do nothing either.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>

#include "engine_test_support.h"
#include "panel/KVFilterCurveWidget.h"
#include "panel/KVHistogramWidget.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kPhoto = QStringLiteral(KV_SHARE_DIR "/samples/sample.tif");
const QString kGlobal = QStringLiteral("1   G L O B A L   A D J U S T M E N T S");
const QString kCurveGroup = QStringLiteral("5Curve Tool");

class CurveClicks : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mainEffectBuilt() && QFileInfo(kPhoto).exists());
    ASSERT_TRUE(f.usePhoto(kPhoto));
    f.build(false);
    f.window->show();
    ASSERT_TRUE(f.window->doPreProcessing(1));
    for (const QString& key : {kGlobal, QStringLiteral("Curve Tool")}) {
      openHeader(*f.window, key);
      if (HasFatalFailure()) return;
    }
    auto* tool = qobject_cast<KVFilterCurveWidget*>(Access::panelControl(*f.window, kCurveGroup,
                                                                         QStringLiteral("Curves")));
    ASSERT_NE(tool, nullptr);
    graph = tool->findChild<KVHistogramWidget*>();
    ASSERT_TRUE(graph && graph->isVisible());
    // Scrolled into the panel's view, where the user clicks it.
    for (QWidget* p = graph->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(graph);
    settle(50);
  }

  // The curve's points, its text in the engine and the preview shown.
  struct State {
    QPolygon points;
    QString curve;
    float use;
    QImage preview;
    bool operator==(const State& o) const {
      return points == o.points && curve == o.curve && use == o.use && preview == o.preview;
    }
  };
  State state() {
    const KVFilterParamDetails* curve = Access::paramRecord(*f.window, kCurveGroup, QStringLiteral("Curves"));
    const KVFilterParamDetails* use = Access::paramRecord(*f.window, kCurveGroup, QStringLiteral("Use Curve Tool"));
    return {graph->controlPoints(KVChannelIndex(graph->channel())), curve ? curve->choice : QString(),
            use ? use->value : -1.0f, Access::viewImage(*f.window, 0)->copy()};
  }

  void send(QEvent::Type type, Qt::MouseButton button, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), QPointF(graph->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(graph, &e);
    settle(50);
  }

  // The context menu a right press brings, closed with Escape once it
  // shows; the texts of its actions.
  QStringList contextMenuClosedWithEscape(QPoint at) {
    QStringList texts;
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || closed) return;
      for (QAction* a : menu->actions()) texts << a->text();
      // Open over the curve: the points must not have moved yet.
      EXPECT_EQ(graph->controlPoints(KVChannelIndex(graph->channel())), before.points) << "with the menu open";
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(menu, &escape);
      closed = true;
    });
    poll.start(20);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, graph->mapToGlobal(at));
    QApplication::sendEvent(graph, &e);
    settle(50);
    return texts;
  }

  WindowFixture f;
  KVHistogramWidget* graph = nullptr;
  State before;
};

TEST_F(CurveClicks, ARightClickChangesNoPointBeforeTheWhatsThisMenuNorAfterEscape) {
  const QPoint at = graph->transformPointToView(QPointF(128, 64)).toPoint();
  before = state();
  ASSERT_EQ(before.points, (QPolygon() << QPoint(0, 0) << QPoint(255, 255)));

  send(QEvent::MouseButtonPress, Qt::RightButton, at);
  EXPECT_TRUE(state() == before) << "after the right press";
  const QStringList menu = contextMenuClosedWithEscape(at);
  EXPECT_TRUE(menu.contains(QStringLiteral("What's This?"))) << menu.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  send(QEvent::MouseButtonRelease, Qt::RightButton, at);
  EXPECT_TRUE(state() == before) << "after Escape and the release";
}

TEST_F(CurveClicks, OnlyTheLeftButtonEditsTheCurve) {
  const QPoint at = graph->transformPointToView(QPointF(128, 64)).toPoint();
  const QPoint to = graph->transformPointToView(QPointF(100, 150)).toPoint();
  before = state();
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::BackButton}) {
    SCOPED_TRACE(int(button));
    send(QEvent::MouseButtonPress, button, at);
    send(QEvent::MouseMove, button, to);
    send(QEvent::MouseButtonRelease, button, to);
    EXPECT_TRUE(state() == before);
  }
  // The left button adds the point, ticks the group and renders (waited
  // for: a render asked for while the window is busy comes from the event
  // loop afterwards, later than the 50 ms on a loaded machine).
  send(QEvent::MouseButtonPress, Qt::LeftButton, at);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, at);
  waitFor([&] { return !(Access::viewImage(*f.window, 0)->copy() == before.preview); });
  const State after = state();
  const QPoint added = graph->transformPointFromView(QPointF(at)).toPoint();
  EXPECT_EQ(after.points, (QPolygon() << QPoint(0, 0) << added << QPoint(255, 255)));
  EXPECT_EQ(after.use, 1.0f);
  EXPECT_NE(after.curve, before.curve);
  EXPECT_FALSE(after.preview == before.preview);
  // A right drag from the new point leaves it where it is.
  send(QEvent::MouseButtonPress, Qt::RightButton, at);
  send(QEvent::MouseMove, Qt::RightButton, to);
  send(QEvent::MouseButtonRelease, Qt::RightButton, to);
  EXPECT_TRUE(state() == after);
}

}  // namespace
