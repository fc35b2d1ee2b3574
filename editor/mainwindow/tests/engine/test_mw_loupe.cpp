// The loupe: the 240 x 180 window it renders around a click (pushed inside
// the image at its edges, clipped to an image smaller than itself), the
// navigator's loupe tab entering and leaving the loupe mode, re-renders
// only while the tab shows, and clicks in the loupe mode.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>

#include "engine_test_support.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

class Loupe : public testing::Test {
 protected:
  void open(int width, int height) {
    f = std::make_unique<WindowFixture>(width, height);
    f->build();
    fe = f->useFakeEngine({WindowFixture::mainEffect()});
    ASSERT_TRUE(f->window->doPreProcessing(1));
    fe->calls.clear();
    fe->thumbRegions.clear();
  }
  NavView* nav() { return f->window->getNavView(); }
  void showTab(int tab) { nav()->tabWidget()->setCurrentIndex(tab); }
  void place(QPoint pos) { Access::setLoupeAt(*f->window, pos, false); }
  QSize shownSize() { return nav()->loupeLabel()->pixmap(Qt::ReturnByValue).size(); }
  KvImage* canvas() { return Access::view(*f->window, 0)->canvas(); }

  std::unique_ptr<WindowFixture> f;
  FakeEngine* fe = nullptr;
};

TEST_F(Loupe, TheWindowIsCentredOnTheClickAndPushedInsideTheImage) {
  open(400, 300);
  struct Case {
    QPoint click;
    QRect window;  // x, y, width, height in the source image
  };
  const Case cases[] = {
      {{200, 150}, {80, 60, 240, 180}},    // centred: 120 left, 119 right, 90 up, 89 down
      {{10, 150}, {0, 60, 240, 180}},      // 10 px from the left edge
      {{395, 150}, {160, 60, 240, 180}},   // near the right edge: ends on the last column
      {{200, 295}, {80, 120, 240, 180}},   // near the bottom: ends on the last row
      {{200, 5}, {80, 0, 240, 180}},       // near the top
      {{399, 299}, {160, 120, 240, 180}},  // the last pixel
  };
  for (const Case& c : cases) {
    fe->thumbRegions.clear();
    place(c.click);
    ASSERT_EQ(fe->thumbRegions.size(), 1) << c.click.x() << "," << c.click.y();
    EXPECT_EQ(fe->thumbRegions[0], c.window) << c.click.x() << "," << c.click.y();
    EXPECT_EQ(Access::loupePos(*f->window), c.click);
    // The full-resolution render of the window is what the tab shows.
    EXPECT_EQ(shownSize(), QSize(240, 180));
  }
}

TEST_F(Loupe, AnImageSmallerThanTheLoupeGivesTheWholeImage) {
  open(100, 80);
  for (QPoint click : {QPoint(50, 40), QPoint(0, 0), QPoint(99, 79)}) {
    fe->thumbRegions.clear();
    place(click);
    ASSERT_EQ(fe->thumbRegions.size(), 1);
    EXPECT_EQ(fe->thumbRegions[0], QRect(0, 0, 100, 80)) << click.x() << "," << click.y();
    EXPECT_EQ(shownSize(), QSize(100, 80));
  }
  // The preview's records are back after the loupe.
  EXPECT_EQ(f->window->getImageData()->doFilter(f->window->currentEffectFile()), 1);
}

TEST_F(Loupe, TheLoupeTabEntersTheModeAtTheCentreAndNavigateLeavesIt) {
  open(400, 300);
  showTab(1);
  EXPECT_TRUE(Access::loupeMode(*f->window));
  EXPECT_EQ(Access::mouseMode(*f->window), int(KvImage::MM_PICK_CENTER));
  EXPECT_EQ(canvas()->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(Access::loupePos(*f->window), QPoint(200, 150));
  ASSERT_EQ(fe->thumbRuns(), 1);
  EXPECT_EQ(fe->thumbRegions.last(), QRect(80, 60, 240, 180));

  // A click in the loupe mode moves it there.
  Access::positionSelected(*f->window, QPoint(30, 280));
  EXPECT_EQ(fe->thumbRegions.last(), QRect(0, 120, 240, 180));

  showTab(0);
  EXPECT_FALSE(Access::loupeMode(*f->window));
  EXPECT_EQ(Access::mouseMode(*f->window), int(KvImage::MM_VIEW));
  EXPECT_FALSE(canvas()->testAttribute(Qt::WA_SetCursor));
  EXPECT_TRUE(Access::statusTip(*f->window)->text().isEmpty());

  // Back on the loupe tab: centred again.
  showTab(2);
  showTab(1);
  EXPECT_TRUE(Access::loupeMode(*f->window));
  EXPECT_EQ(Access::loupePos(*f->window), QPoint(200, 150));
  EXPECT_EQ(fe->thumbRegions.last(), QRect(80, 60, 240, 180));
}

TEST_F(Loupe, RedoRendersOnlyWhileTheLoupeTabShows) {
  open(400, 300);
  place(QPoint(300, 200));
  fe->calls.clear();
  showTab(2);
  ASSERT_TRUE(QMetaObject::invokeMethod(f->window.get(), "redoLoupe"));
  EXPECT_EQ(fe->thumbRuns(), 0);

  showTab(1);  // renders at the centre
  place(QPoint(300, 200));
  fe->calls.clear();
  fe->thumbRegions.clear();
  ASSERT_TRUE(QMetaObject::invokeMethod(f->window.get(), "redoLoupe"));
  ASSERT_EQ(fe->thumbRuns(), 1);
  EXPECT_EQ(fe->thumbRegions[0], QRect(160, 110, 240, 180));
  // A parameter change renders the loupe 10 ms later.
  fe->calls.clear();
  ASSERT_TRUE(QMetaObject::invokeMethod(f->window.get(), "handleFilterUIChanged"));
  QElapsedTimer clock;
  clock.start();
  // At most 30 s: a bound for a loaded machine.
  while (fe->thumbRuns() == 0 && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(fe->thumbRuns(), 1);
}

TEST_F(Loupe, WithTheLoupeOnACentrePickMovesTheLoupeAndSetsNoCentre) {
  open(400, 300);
  showTab(1);
  ASSERT_TRUE(QMetaObject::invokeMethod(f->window.get(), "onSelectCenter", Q_ARG(QString, QStringLiteral("3Color")),
                                        Q_ARG(QString, QStringLiteral("Center"))));
  fe->pushes.clear();
  fe->calls.clear();
  Access::positionSelected(*f->window, QPoint(390, 10));
  EXPECT_EQ(fe->thumbRuns(), 1);
  EXPECT_EQ(fe->thumbRegions.last(), QRect(160, 0, 240, 180));
  EXPECT_TRUE(fe->pushes.filter(QStringLiteral("POS(")).isEmpty());
  EXPECT_EQ(fe->previewRuns(), 0);
}

TEST(LoupeReal, TheMainEffectRendersTheLoupeWindowAtFullSize) {
  WindowFixture f(320, 240);
  f.build();
  ASSERT_GT(Access::effectsList(*f.window)->count(), 0) << "the main effect's script is built with the project";
  ASSERT_TRUE(f.window->doPreProcessing(1));
  f.window->getNavView()->tabWidget()->setCurrentIndex(1);
  const QImage shown = f.window->getNavView()->loupeLabel()->pixmap(Qt::ReturnByValue).toImage();
  ASSERT_EQ(shown.size(), QSize(240, 180));
  // A rendered picture, not the empty one: the bright block of the planes
  // (x 81..159, y 61..119) lies inside the window (40, 30)-(279, 209).
  const QColor block = shown.pixelColor(120 - 40, 90 - 30);
  const QColor ramp = shown.pixelColor(230 - 40, 180 - 30);
  EXPECT_NE(block, ramp);
  EXPECT_NE(block, QColor(79, 84, 89));
  EXPECT_EQ(f.reports(1), 0);
}

}  // namespace
