// The main window's views, split preview, zoom steps, side panels and keys,
// on a window built without interface (never shown) over a small image.

#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPointer>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <vector>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow_test_support.h"

using mwtest::Environment;
using mwtest::Planes;
using A = KvMainWindowTestAccess;

struct KvMainWindowViewsTestAccess {
  static int& activeView(KvMainWindow& w) { return w.activeView; }
  static int& viewUpdateCount(KvMainWindow& w) { return w.viewUpdateCount; }
  static bool spaceDown(KvMainWindow& w) { return w.spaceDown; }
  static bool leftPanelHidden(KvMainWindow& w) { return w.leftPanelHidden; }
  static bool rightPanelHidden(KvMainWindow& w) { return w.rightPanelHidden; }
  static QString photoBackground(KvMainWindow& w) { return w.photoBackground; }
  static QString& zoomText(KvMainWindow& w) { return w.zoomText; }
  static bool& ready(KvMainWindow& w) { return w.ready; }
  static QString& toolGroup(KvMainWindow& w) { return w.toolGroup; }
  static QString& toolParam(KvMainWindow& w) { return w.toolParam; }
  static void updateActiveView(KvMainWindow& w, QRect& rect) { w.updateActiveView(rect); }
};
using V = KvMainWindowViewsTestAccess;

namespace {

// Records what reaches the engine's tool parameters.
class RecordingEngine : public KVFiltersAndEffectsModule {
 public:
  RecordingEngine() : KVFiltersAndEffectsModule(nullptr, QString(), QString(), QString(), QString(), nullptr) {}
  using KVFiltersAndEffectsModule::updateParamValue;
  void updateParamValue(const QString& group, const QString& param, int element, double value) override {
    calls.push_back({group, param, element, value});
  }
  struct Call {
    QString group;
    QString param;
    int element;
    double value;
  };
  std::vector<Call> calls;
};

bool visible(QWidget* widget, KvMainWindow& w) { return widget && widget->isVisibleTo(&w); }

void key(KvMainWindow& w, int code, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QCoreApplication::sendEvent(&w, &press);
}

class MainWindowViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = mwtest::makeWindow(planes, true);
    ASSERT_NE(A::view(*w, 0), nullptr);
  }

  KvImage* canvas(int i = 0) { return A::view(*w, i)->canvas(); }

  // View 0's canvas sized so that the image fits at 1/n.
  void fitAt(int n) {
    KvImage* c = canvas();
    c->setMinimumSize(0, 0);
    c->resize(planes.width / n, planes.height / n);
    c->setZoom(0);
    ASSERT_NEAR(c->getFitZoom(), 1.0 / n, 1e-9);
  }

  double zoom() { return canvas()->m_zoom; }
  QString zoomButtonText() { return A::zoomButton(*w)->text(); }

  int modeChanges() const { return modeChangeCount; }
  void countModeChanges() {
    QObject::connect(w.get(), &KvMainWindow::modeChange, [this](QRect&, int) { ++modeChangeCount; });
  }

  // A split window whose view 0 canvas is 640 x 480 before the split.
  void splitWide() {
    canvas()->resize(640, 480);
    ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "doSplitView", Q_ARG(int, 1)));
    ASSERT_EQ(w->getNumViews(), 2);
  }

  void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), slot)) << slot; }

  Environment env;
  Planes planes{160, 120};
  std::unique_ptr<KvMainWindow> w;
  int modeChangeCount = 0;
};

// ---- view modes ----------------------------------------------------------------------

TEST_F(MainWindowViewsTest, SwitchingViewZeroChangesModeButtonsAndEmitsOnlyOnChange) {
  countModeChanges();
  EXPECT_EQ(A::viewMode(*w, 0), 0);
  w->switchToView(3);
  EXPECT_EQ(A::viewMode(*w, 0), 3);
  EXPECT_TRUE(visible(A::processedButton(*w), *w));
  EXPECT_FALSE(visible(A::originalButton(*w), *w));
  EXPECT_EQ(modeChanges(), 1);

  w->switchToView(0);
  w->switchToView(0);
  EXPECT_EQ(A::viewMode(*w, 0), 0);
  EXPECT_EQ(modeChanges(), 2);
  EXPECT_TRUE(visible(A::originalButton(*w), *w));
  EXPECT_FALSE(visible(A::processedButton(*w), *w));
  // The image data now renders view 0 in the original mode.
  EXPECT_EQ(w->getImageData()->viewMode(), 0);
  EXPECT_EQ(w->getImageData()->viewImage(), A::viewImageSlot(*w, 0));

  // Mask modes: 1 stays 1, 2 becomes 5, 4 stays 4; unknown types do nothing.
  const struct {
    int type;
    int mode;
  } cases[] = {{1, 1}, {2, 5}, {4, 4}, {7, 4}, {-1, 4}};
  for (const auto& c : cases) {
    w->switchToView(c.type);
    EXPECT_EQ(A::viewMode(*w, 0), c.mode) << c.type;
  }
  EXPECT_EQ(modeChanges(), 5);
}

TEST_F(MainWindowViewsTest, PreviewButtonsAndMousePressShowTheOtherResult) {
  w->switchToView(3);
  // PROCESSED pressed (group id 3) shows the original; id 0 the processed.
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "previewButtonPressed", Q_ARG(int, 3)));
  EXPECT_EQ(A::viewMode(*w, 0), 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "previewButtonPressed", Q_ARG(int, 0)));
  EXPECT_EQ(A::viewMode(*w, 0), 3);
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "previewButtonPressed", Q_ARG(int, 1)));
  EXPECT_EQ(A::viewMode(*w, 0), 3);

  // The canvas's press on the image holds the original until the release.
  emit canvas()->mousePressedOnImage(true);
  EXPECT_EQ(A::viewMode(*w, 0), 0);
  emit canvas()->mousePressedOnImage(false);
  EXPECT_EQ(A::viewMode(*w, 0), 3);

  // Pressing and releasing ORIGINAL through its own signals.
  w->switchToView(3);
  emit A::originalButton(*w)->pressed();
  EXPECT_EQ(A::viewMode(*w, 0), 0);
  emit A::originalButton(*w)->released();
  EXPECT_EQ(A::viewMode(*w, 0), 3);
}

TEST_F(MainWindowViewsTest, SpaceKeyShowsTheOriginalWhileHeldAndPans) {
  w->switchToView(3);
  EXPECT_TRUE(w->spaceKey(true));
  EXPECT_EQ(A::viewMode(*w, 0), 0);
  EXPECT_EQ(A::mouseMode(*w), int(KvImage::MM_PAN));
  EXPECT_EQ(canvas()->m_mode, KvImage::MM_PAN);
  EXPECT_TRUE(V::spaceDown(*w));
  EXPECT_TRUE(w->spaceKey(false));
  EXPECT_EQ(A::viewMode(*w, 0), 3);
  EXPECT_FALSE(V::spaceDown(*w));

  // While the quick-look browser is open the key is not the window's.
  w->spaceKeyEnabled = false;
  EXPECT_FALSE(w->spaceKey(true));
  EXPECT_EQ(A::viewMode(*w, 0), 3);
  EXPECT_FALSE(V::spaceDown(*w));
}

TEST_F(MainWindowViewsTest, GotoPreviewModeAndBackgroundSteps) {
  ASSERT_TRUE(visible(A::originalButton(*w), *w));
  w->gotoPreviewMode();
  EXPECT_EQ(A::viewMode(*w, 0), 3);
  EXPECT_FALSE(visible(A::originalButton(*w), *w));
  EXPECT_TRUE(visible(A::processedButton(*w), *w));

  const char* steps[] = {"Dark", "Mid", "Light", "White", "Default", "Dark"};
  for (const char* step : steps) {
    emit A::bgButton(*w)->clicked();
    EXPECT_EQ(V::photoBackground(*w), QLatin1String(step));
    EXPECT_EQ(canvas()->bgColor(), QLatin1String(step));
  }
}

TEST_F(MainWindowViewsTest, SecondViewModeWithoutSplitTouchesNoView) {
  countModeChanges();
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "preview2ButtonClicked", Q_ARG(int, 2)));
  EXPECT_EQ(A::viewMode(*w, 1), 5);
  EXPECT_EQ(modeChanges(), 0);
  EXPECT_EQ(V::activeView(*w), 0);
  EXPECT_EQ(w->getImageData()->viewImage(), A::viewImageSlot(*w, 0));
}

// ---- split and join --------------------------------------------------------------------

TEST_F(MainWindowViewsTest, SplitMakesTwoHalfWidthViewsOriginalBesideProcessed) {
  w->switchToView(3);
  splitWide();
  ImageView* second = A::view(*w, 1);
  ASSERT_NE(second, nullptr);
  QImage* secondImage = A::viewImageSlot(*w, 1);
  ASSERT_NE(secondImage, nullptr);
  EXPECT_NE(secondImage, A::viewImageSlot(*w, 0));
  EXPECT_EQ(secondImage->size(), A::viewImageSlot(*w, 0)->size());
  EXPECT_EQ(canvas(0)->size(), QSize(320, 480));
  EXPECT_EQ(canvas(1)->size(), QSize(320, 480));
  EXPECT_EQ(canvas(1)->m_id, 1);
  EXPECT_EQ(second->parentWidget(), A::viewSlot(*w, 0)->parentWidget());

  EXPECT_EQ(A::viewMode(*w, 0), 0);
  EXPECT_EQ(A::viewMode(*w, 1), 3);
  EXPECT_TRUE(A::singleViewButton(*w)->isEnabled());
  EXPECT_FALSE(A::splitViewButton(*w)->isEnabled());
  EXPECT_FALSE(visible(A::originalButton(*w), *w));
  EXPECT_FALSE(visible(A::processedButton(*w), *w));
  EXPECT_FALSE(w->getImageData()->m_filterSuppressed);
  EXPECT_TRUE(w->getImageData()->needsUpd());

  // The hand-back goes to the processed view.
  EXPECT_EQ(w->getViewImagePtr(), secondImage);
  EXPECT_EQ(w->getImageViewPtr(), second);

  // The second canvas is connected like the first: its press shows the
  // processed result in view 0 on release.
  emit canvas(1)->mousePressedOnImage(false);
  EXPECT_EQ(A::viewMode(*w, 0), 3);
}

TEST_F(MainWindowViewsTest, PanningOneSplitViewMovesTheOther) {
  splitWide();
  KvImage* first = canvas(0);
  KvImage* second = canvas(1);
  // Zoom in on view 1 (the image is wider than the canvas) and pan it;
  // view 0 takes its zoom and origin.
  second->setZoom(4.0);
  EXPECT_DOUBLE_EQ(first->m_zoom, 4.0);
  second->m_orig = QPoint(-100, 0);
  second->confineOrig();
  ASSERT_EQ(second->m_orig, QPoint(-100, 0));
  EXPECT_EQ(first->m_orig, QPoint(-100, 0));
  QRect r = second->getViewImageRect();
  EXPECT_EQ(first->getViewImageRect(), r);
  EXPECT_EQ(w->getImageData()->inRect(), r & QRect(0, 0, planes.width, planes.height));
  EXPECT_FALSE(w->getImageData()->m_filterSuppressed);
}

TEST_F(MainWindowViewsTest, OneUpdateRequestRefreshesBothViewsOnce) {
  splitWide();
  // View 1 shows the original too, so both answer the request.
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "preview2ButtonClicked", Q_ARG(int, 0)));
  EXPECT_EQ(A::viewMode(*w, 1), 0);
  EXPECT_EQ(V::activeView(*w), 1);
  V::viewUpdateCount(*w) = 0;

  int updates = 0;
  QObject::connect(w->getImageData(), &MyImageData::updateView, [&](QRect&) { ++updates; });
  QRect all;
  emit w->requestUpdate(all);
  // View 1 first, then view 0; the round is over.
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(V::activeView(*w), 0);
  EXPECT_EQ(V::viewUpdateCount(*w), 0);
  EXPECT_EQ(w->getImageData()->viewImage(), A::viewImageSlot(*w, 0));
}

TEST_F(MainWindowViewsTest, JoiningGivesOneViewOfTwiceTheHalfWidthShowingTheProcessedResult) {
  splitWide();
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "doSplitView", Q_ARG(int, 0)));
  EXPECT_EQ(w->getNumViews(), 1);
  EXPECT_EQ(A::view(*w, 1), nullptr);
  EXPECT_EQ(A::viewImageSlot(*w, 1), nullptr);
  EXPECT_EQ(canvas(0)->size(), QSize(640, 480));
  EXPECT_EQ(A::viewMode(*w, 0), 3);
  EXPECT_EQ(V::activeView(*w), 0);
  EXPECT_EQ(w->getImageData()->viewImage(), A::viewImageSlot(*w, 0));
  EXPECT_TRUE(visible(A::processedButton(*w), *w));
  EXPECT_TRUE(A::splitViewButton(*w)->isEnabled());
  EXPECT_FALSE(A::singleViewButton(*w)->isEnabled());
  EXPECT_FALSE(w->getImageData()->m_filterSuppressed);

  // And split again.
  splitWide();
  EXPECT_NE(A::view(*w, 1), nullptr);
}

TEST_F(MainWindowViewsTest, RequestsPastTheTwoViewsStayWithinThem) {
  // A four-view request splits into two.
  canvas()->resize(640, 480);
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "doSplitView", Q_ARG(int, 2)));
  EXPECT_EQ(w->getNumViews(), 2);
  ImageView* second = A::view(*w, 1);
  ASSERT_NE(second, nullptr);

  // Split again while split (the split button with two views), and the
  // direct calls with four views: nothing past slot 1 is touched.
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "doSplitView", Q_ARG(int, 1)));
  w->split(1, 4);
  w->split(2, 4);
  w->unsplit(4, 2);
  EXPECT_EQ(w->getNumViews(), 2);
  EXPECT_EQ(A::view(*w, 1), second);

  w->unsplit(4, 1);
  EXPECT_EQ(w->getNumViews(), 1);
  EXPECT_EQ(A::view(*w, 1), nullptr);
  w->split(1, 4);
  EXPECT_EQ(w->getNumViews(), 2);
}

TEST_F(MainWindowViewsTest, ProcessedResultGoesToTheProcessedView) {
  QRect all;
  V::updateActiveView(*w, all);
  EXPECT_EQ(A::viewMode(*w, 0), 3);

  splitWide();
  // View 0 original, view 1 processed: view 1 is the target, view 0 is
  // rendered next (seen here without the window's own round).
  MyImageData* data = w->getImageData();
  QObject::disconnect(data, SIGNAL(updateView(QRect&)), w.get(), SLOT(updateView(QRect&)));
  std::vector<std::pair<QImage*, int>> rendered;
  QObject::connect(data, &MyImageData::updateView,
                   [&](QRect&) { rendered.push_back({data->viewImage(), data->viewMode()}); });
  V::updateActiveView(*w, all);
  EXPECT_EQ(A::viewMode(*w, 1), 3);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].first, A::viewImageSlot(*w, 0));
  EXPECT_EQ(rendered[0].second, 0);

  // Both processed: nothing more is rendered.
  rendered.clear();
  w->switchToView(3);
  V::updateActiveView(*w, all);
  EXPECT_TRUE(rendered.empty());
}

// ---- zoom ---------------------------------------------------------------------------------

TEST_F(MainWindowViewsTest, ZoomInWalksTheStepsAndStopsAtFour) {
  fitAt(8);
  canvas()->setZoom(1.0 / 6);
  const double walk[] = {0.2, 0.25, 1.0 / 3, 0.5, 1, 2, 3, 4, 4};
  for (double step : walk) {
    invoke("zoomIn");
    EXPECT_NEAR(zoom(), step, 1e-9);
  }
  EXPECT_EQ(zoomButtonText(), QStringLiteral("400%"));
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("400%"));
}

TEST_F(MainWindowViewsTest, ZoomInAndOutAtTheEnds) {
  fitAt(8);
  // From the fit zoom 1/8 the first step is 1/6; the label stays.
  invoke("zoomIn");
  EXPECT_NEAR(zoom(), 1.0 / 6, 1e-9);
  EXPECT_EQ(zoomButtonText(), QStringLiteral(" 16.7%"));
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("100%"));
  // 1/6 is the smallest step out: zoomOut keeps it.
  invoke("zoomOut");
  EXPECT_NEAR(zoom(), 1.0 / 6, 1e-9);

  // At the fit zoom zoomOut does nothing.
  invoke("zoomFit");
  EXPECT_NEAR(zoom(), 0.125, 1e-9);
  A::zoomButton(*w)->setText(QStringLiteral("mark"));
  invoke("zoomOut");
  EXPECT_NEAR(zoom(), 0.125, 1e-9);
  EXPECT_EQ(zoomButtonText(), QStringLiteral("mark"));

  // Above the largest zoom: back to 4.
  canvas()->m_zoom = 5.0;
  invoke("zoomOut");
  EXPECT_NEAR(zoom(), 4.0, 1e-9);
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("400%"));

  const double out[] = {3, 2, 1, 0.5, 1.0 / 3, 0.25, 0.2, 1.0 / 6, 1.0 / 6};
  for (double step : out) {
    invoke("zoomOut");
    EXPECT_NEAR(zoom(), step, 1e-9);
  }
}

TEST_F(MainWindowViewsTest, ZoomOutAtAFitOfOneHalfDoesNothing) {
  fitAt(2);
  EXPECT_NEAR(zoom(), 0.5, 1e-9);
  invoke("zoomOut");
  EXPECT_NEAR(zoom(), 0.5, 1e-9);
  // zoomFit at the fit zoom changes nothing either.
  A::zoomButton(*w)->setText(QStringLiteral("mark"));
  invoke("zoomFit");
  EXPECT_EQ(zoomButtonText(), QStringLiteral("mark"));
}

TEST_F(MainWindowViewsTest, StepOntoTheFitZoomNamesItFit) {
  KvImage* c = canvas();
  c->setMinimumSize(0, 0);
  c->resize(27, 20);
  c->setZoom(0);
  ASSERT_NEAR(c->getFitZoom(), 1.0 / 6, 1e-9);
  invoke("zoomIn");
  EXPECT_NEAR(zoom(), 0.2, 1e-9);
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("100%"));
  invoke("zoomOut");
  EXPECT_NEAR(zoom(), 1.0 / 6, 1e-9);
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("Fit"));
  EXPECT_EQ(zoomButtonText(), QStringLiteral("Fit"));
}

TEST_F(MainWindowViewsTest, ToggleReturnsToTheLastNamedZoom) {
  fitAt(8);
  invoke("zoom300");
  EXPECT_NEAR(zoom(), 3.0, 1e-9);
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("300%"));
  invoke("toggleZoom");
  EXPECT_NEAR(zoom(), 0.125, 1e-9);
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("300%"));
  invoke("toggleZoom");
  EXPECT_NEAR(zoom(), 3.0, 1e-9);

  // Stepping to an unnamed zoom keeps the last name.
  invoke("zoomFit");
  invoke("zoomIn");
  invoke("zoomIn");
  invoke("zoomIn");
  EXPECT_NEAR(zoom(), 0.25, 1e-9);
  invoke("toggleZoom");
  EXPECT_NEAR(zoom(), 0.125, 1e-9);
  invoke("toggleZoom");
  EXPECT_NEAR(zoom(), 3.0, 1e-9);

  // With no name but a percentage, toggling goes to 100 %.
  V::zoomText(*w) = QStringLiteral("Fit");
  invoke("zoomFit");
  invoke("toggleZoom");
  EXPECT_NEAR(zoom(), 1.0, 1e-9);
}

TEST_F(MainWindowViewsTest, ZoomLabelAndMenu) {
  fitAt(8);
  canvas()->m_zoom = 0.5;
  w->zoomChanged();
  EXPECT_EQ(zoomButtonText(), QStringLiteral(" 50.0%"));
  canvas()->m_zoom = 1.0;
  w->zoomChanged();
  EXPECT_EQ(zoomButtonText(), QStringLiteral("100.0%"));

  // The menu, in its order, reaches the named zooms and the fit.
  QMenu* menu = A::zoomMenu(*w);
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  const char* texts[] = {"400%", "300%", "200%", "100%", "Fit", "50%"};
  const double zooms[] = {4, 3, 2, 1, 0.125, 0.5};
  ASSERT_EQ(actions.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(actions[i]->text(), QLatin1String(texts[i]));
    actions[i]->trigger();
    EXPECT_NEAR(zoom(), zooms[i], 1e-9) << texts[i];
  }
  // A named zoom ends with the percentage of the new zoom.
  EXPECT_EQ(zoomButtonText(), QStringLiteral(" 50.0%"));
  EXPECT_EQ(V::zoomText(*w), QStringLiteral("50%"));

  // The toggle button's press toggles.
  emit A::zoomToggleButton(*w)->pressed();
  EXPECT_NEAR(zoom(), 0.125, 1e-9);
}

// ---- side panels and resizing ---------------------------------------------------------

TEST_F(MainWindowViewsTest, SidePanelsHideAndShowAndResizeTheCanvas) {
  canvas()->resize(900, 600);
  QWidget* left = A::mainSplitter(*w)->widget(0);
  const int leftWidth = left->width();
  emit A::leftPanelButton(*w)->clicked();
  EXPECT_TRUE(V::leftPanelHidden(*w));
  EXPECT_FALSE(left->isVisibleTo(w.get()));
  EXPECT_EQ(canvas()->size(), QSize(900 + leftWidth + 5, 600));
  emit A::leftPanelButton(*w)->clicked();
  EXPECT_FALSE(V::leftPanelHidden(*w));
  EXPECT_TRUE(left->isVisibleTo(w.get()));
  EXPECT_EQ(canvas()->width(), 900 + leftWidth + 5 - 225);

  // The splitter handle of the right side toggles the right panel.
  canvas()->resize(900, 600);
  QWidget* right = A::mainSplitter(*w)->widget(2);
  const int rightWidth = right->width();
  emit A::mainSplitter(*w)->splitterMoved(400, 2);
  EXPECT_TRUE(V::rightPanelHidden(*w));
  EXPECT_FALSE(right->isVisibleTo(w.get()));
  EXPECT_EQ(canvas()->width(), 900 + rightWidth + 5);
  emit A::mainSplitter(*w)->splitterMoved(400, 2);
  EXPECT_FALSE(V::rightPanelHidden(*w));
  EXPECT_EQ(canvas()->width(), 900 + rightWidth + 5 - 265);

  // Any other handle toggles the left one; with two views the left panel
  // takes back 87.
  splitWide();
  const int half = canvas()->width();
  emit A::mainSplitter(*w)->splitterMoved(10, 1);
  EXPECT_TRUE(V::leftPanelHidden(*w));
  const int widened = canvas()->width();
  EXPECT_EQ(widened, std::max(300, half + left->width() + 5));
  emit A::mainSplitter(*w)->splitterMoved(10, 1);
  EXPECT_EQ(canvas()->width(), std::max(300, widened - 87));
}

TEST_F(MainWindowViewsTest, ResizesOfTheReadyWindowRestartOneTimer) {
  QTimer* timer = A::resizeTimer(*w);
  QResizeEvent resize(QSize(800, 600), QSize(700, 500));
  QCoreApplication::sendEvent(w.get(), &resize);
  EXPECT_FALSE(timer->isActive()) << "not ready yet";

  V::ready(*w) = true;
  QCoreApplication::sendEvent(w.get(), &resize);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_TRUE(timer->isSingleShot());
  QCoreApplication::sendEvent(w.get(), &resize);
  EXPECT_TRUE(timer->isActive());

  // Its timeout refreshes the zoom label.
  fitAt(8);
  A::zoomButton(*w)->setText(QStringLiteral("mark"));
  timer->stop();
  ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
  EXPECT_EQ(zoomButtonText(), QStringLiteral(" 12.5%"));

  // At the fit zoom in one view a resize asks for the view image of view
  // 0's mode; zoomed in it does not.
  std::vector<int> asked;
  QObject::connect(w.get(), &KvMainWindow::requestViewImage, [&](int mode) { asked.push_back(mode); });
  w->switchToView(3);
  invoke("handleResize");
  EXPECT_EQ(asked, std::vector<int>{3});
  invoke("zoom200");
  invoke("handleResize");
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(MainWindowViewsTest, ExtraViewButtonsAreMadeHiddenAndMoveBetweenRows) {
  w->createTrimapViewButton();
  auto* trimap = w->findChild<QToolButton*>(QStringLiteral("trimapViewButton"));
  ASSERT_NE(trimap, nullptr);
  EXPECT_EQ(trimap->text(), QStringLiteral("Trimap"));
  EXPECT_EQ(trimap->shortcut(), QKeySequence(QStringLiteral("Ctrl+3")));
  EXPECT_TRUE(trimap->isChecked());
  EXPECT_TRUE(trimap->isHidden());
  w->createPreview2Buttons();
  auto* preview2 = w->findChild<QToolButton*>(QStringLiteral("preview2Button"));
  ASSERT_NE(preview2, nullptr);
  EXPECT_EQ(preview2->size(), QSize(72, 24));

  QWidget rowA, rowB;
  auto* layoutA = new QHBoxLayout(&rowA);
  auto* layoutB = new QHBoxLayout(&rowB);
  for (int i = 0; i < 3; ++i) {
    layoutA->addWidget(new QWidget(&rowA));
    layoutB->addWidget(new QWidget(&rowB));
  }
  QButtonGroup groupA, groupB;
  auto* button = new QToolButton(&rowA);
  w->addViewButton(layoutA, &groupA, button, 5);
  EXPECT_EQ(groupA.id(button), 5);
  EXPECT_EQ(layoutA->indexOf(button), 1);
  w->moveViewButton(button, layoutA, &groupA, layoutB, &groupB, 2);
  EXPECT_EQ(groupA.id(button), -1);
  EXPECT_EQ(layoutA->indexOf(button), -1);
  EXPECT_EQ(groupB.id(button), 2);
  EXPECT_EQ(layoutB->indexOf(button), 2);
  QPointer<QToolButton> watch(button);
  w->removeViewButton(layoutB, &groupB, button);
  EXPECT_TRUE(watch.isNull());
  EXPECT_TRUE(groupB.buttons().isEmpty());
  EXPECT_EQ(layoutB->count(), 3);
}

// ---- keys and tool tips ----------------------------------------------------------------

TEST_F(MainWindowViewsTest, KeysZoomSwitchAndStepTheBrush) {
  fitAt(8);
  invoke("zoom100");
  key(*w, Qt::Key_Plus, QStringLiteral("+"));
  EXPECT_NEAR(zoom(), 2.0, 1e-9);
  key(*w, Qt::Key_Equal, QStringLiteral("="));
  EXPECT_NEAR(zoom(), 3.0, 1e-9);
  key(*w, Qt::Key_Minus, QStringLiteral("-"));
  EXPECT_NEAR(zoom(), 2.0, 1e-9);
  key(*w, Qt::Key_S, QStringLiteral("s"));
  EXPECT_NEAR(zoom(), 2.0, 1e-9);

  w->switchToView(3);
  key(*w, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_EQ(A::viewMode(*w, 0), 0);

  // The brush steps by 5 within 10 to 100 and reaches the engine's tool
  // parameter at slot 8.
  RecordingEngine recorder;
  KVFiltersAndEffectsModule* real = w->engine;
  w->engine = &recorder;
  V::toolGroup(*w) = QStringLiteral("Brush");
  V::toolParam(*w) = QStringLiteral("Tool");
  const struct {
    int from;
    int code;
    const char* text;
    int to;
  } cases[] = {{12, Qt::Key_BracketLeft, "[", 10},
               {30, Qt::Key_BracketLeft, "[", 25},
               {98, Qt::Key_BracketRight, "]", 100},
               {50, Qt::Key_BracketRight, "]", 55}};
  for (const auto& c : cases) {
    recorder.calls.clear();
    A::brushSizeRef(*w) = c.from;
    key(*w, c.code, QLatin1String(c.text));
    ASSERT_EQ(recorder.calls.size(), 1u) << c.text << c.from;
    EXPECT_EQ(recorder.calls[0].group, QStringLiteral("Brush"));
    EXPECT_EQ(recorder.calls[0].param, QStringLiteral("Tool"));
    EXPECT_EQ(recorder.calls[0].element, 8);
    EXPECT_DOUBLE_EQ(recorder.calls[0].value, double(c.to)) << c.text << c.from;
  }
  w->engine = real;
}

TEST_F(MainWindowViewsTest, ReturnIsConsumedOutsideTheEffectsList) {
  // Without the focus in the effects list Return selects nothing and does
  // not reach the dialog (which would accept and close it).
  bool finished = false;
  QObject::connect(w.get(), &QDialog::finished, [&](int) { finished = true; });
  key(*w, Qt::Key_Return);
  EXPECT_FALSE(finished);
}

TEST_F(MainWindowViewsTest, ToolTipsAreSwallowedWhenDisabled) {
  QToolButton* button = A::zoomButton(*w);
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  QObject* filter = w.get();
  EXPECT_FALSE(filter->eventFilter(button, &tip));
  QSettings().setValue(QStringLiteral("ENABLE_TOOLTIP"), false);
  EXPECT_TRUE(filter->eventFilter(button, &tip));
  QEvent other(QEvent::Enter);
  EXPECT_FALSE(filter->eventFilter(button, &other));
  QSettings().setValue(QStringLiteral("ENABLE_TOOLTIP"), true);
  EXPECT_FALSE(filter->eventFilter(button, &tip));
}

}  // namespace
