// The original and the processed view on the real window, script, plug-in
// and library, on a real photograph: with every group off both show the
// same picture at every zoom step (within one level), in one view and in
// the split view's halves, and RESET, which switches to the original, shows
// what the processed view shows; below 100 % both are the photo area-
// averaged to the zoom. Pictures are the canvases as painted.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine_test_support.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "shell/KVApp.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kPhotoDir = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
constexpr int kOriginal = 0;
constexpr int kProcessed = 3;

// The part of a canvas that shows the image, as it is painted.
QImage painted(KvImage* canvas) {
  const QImage all = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect shown = canvas->transformFromImageToDeviceCoordinates(canvas->getViewImageRect()) & canvas->rect();
  return all.copy(shown.adjusted(1, 1, -1, -1));  // the edge pixels blend with the background
}

// The photograph's screen image reduced by area averaging to the zoom, at
// the shown part's place: what a before/after comparison should show.
QImage areaAverage(const QImage& source, KvImage* canvas, QSize size) {
  const QRect shown = canvas->transformFromImageToDeviceCoordinates(canvas->getViewImageRect()) & canvas->rect();
  QImage out(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const QPointF a = canvas->transformFromDeviceToImageCoordinates(QPointF(shown.left() + 1 + x, shown.top() + 1 + y));
      const QPointF b = canvas->transformFromDeviceToImageCoordinates(QPointF(shown.left() + 2 + x, shown.top() + 2 + y));
      double sum[3] = {0, 0, 0};
      int n = 0;
      for (int j = int(a.y()); j < std::max(int(a.y()) + 1, int(b.y())) && j < source.height(); ++j)
        for (int i = int(a.x()); i < std::max(int(a.x()) + 1, int(b.x())) && i < source.width(); ++i) {
          const QRgb c = source.pixel(i, j);
          sum[0] += qRed(c);
          sum[1] += qGreen(c);
          sum[2] += qBlue(c);
          ++n;
        }
      out.setPixel(x, y, qRgb(int(sum[0] / n + 0.5), int(sum[1] / n + 0.5), int(sum[2] / n + 0.5)));
    }
  return out;
}

// Presses or lets go of a button as the mouse does.
void mouse(QAbstractButton* button, QEvent::Type type) {
  const QPoint at = button->rect().center();
  QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &e);
}

class OriginalAndProcessed : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mainEffectBuilt());
    // The stereo pair side by side (2564 x 1110): wider than six canvases,
    // so the zoom steps go down to 1/6.
    const QImage left(kPhotoDir + QStringLiteral("aloeL.jpg")), right(kPhotoDir + QStringLiteral("aloeR.jpg"));
    ASSERT_FALSE(left.isNull() || right.isNull());
    QImage pair(left.width() + right.width(), left.height(), QImage::Format_RGB32);
    {
      QPainter painter(&pair);
      painter.drawImage(0, 0, left);
      painter.drawImage(left.width(), 0, right);
    }
    const QString photo = f.dir.filePath(QStringLiteral("pair.tif"));
    ASSERT_TRUE(pair.save(photo, "TIFF"));
    ASSERT_TRUE(f.usePhoto(photo));
    f.build(false);
    w().resize(900, 600);
    w().show();
    ASSERT_TRUE(w().doPreProcessing(1));
    settle(100);
    // Every group off, as the window starts.
    for (const KVFilterParamGroup* g : Access::engine(w())->uiGroups())
      for (const KVFilterParamDetails& d : g->params)
        if (kvIsParamKind(d.type, KVParamKind::kUsageCheckbox)) {
          ASSERT_EQ(d.value, 0.0f) << d.name.toStdString();
        }
  }
  KvMainWindow& w() { return *f.window; }
  void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(&w(), slot)); }
  KvImage* canvas(int i = 0) { return Access::view(w(), i)->canvas(); }
  QAbstractButton* originalButton() { return button(w(), "ORIGINAL"); }

  // The processed view, then the original, as painted, switched by the
  // label shown: a click on PROCESSED shows the original (the label turns to
  // ORIGINAL), and ORIGINAL held down and let go shows the processed view
  // again.
  void toggle(QImage& processed, QImage& original) {
    w().switchToView(kProcessed);
    settle(50);
    ASSERT_EQ(Access::viewMode(w(), 0), kProcessed);
    processed = painted(canvas());
    QAbstractButton* label = button(w(), "PROCESSED");
    ASSERT_TRUE(label && label->isVisible());
    mouse(label, QEvent::MouseButtonPress);
    mouse(label, QEvent::MouseButtonRelease);
    settle(50);
    ASSERT_EQ(Access::viewMode(w(), 0), kOriginal);
    original = painted(canvas());
    label = button(w(), "ORIGINAL");
    ASSERT_TRUE(label && label->isVisible());
    mouse(label, QEvent::MouseButtonPress);
    settle(50);
    EXPECT_TRUE(painted(canvas()) == original) << "held down, ORIGINAL shows the original";
    mouse(label, QEvent::MouseButtonRelease);
    settle(50);
    ASSERT_EQ(Access::viewMode(w(), 0), kProcessed);
    EXPECT_TRUE(painted(canvas()) == processed) << "let go, the processed view again";
  }

  WindowFixture f;
};

TEST_F(OriginalAndProcessed, WithEveryGroupOffBothViewsShowOnePictureAtEveryZoomStep) {
  // From the fit zoom up through the window's zoom steps to 100 %.
  const double fit = canvas()->getFitZoom();
  ASSERT_LT(fit, 1.0 / 6 + 0.001) << "the photograph must be larger than the canvas at 1/6";
  invoke("zoomFit");
  settle(50);
  const double steps[] = {1.0 / 6, 0.2, 0.25, 1.0 / 3, 0.5, 1.0};
  for (double step : steps) {
    invoke("zoomIn");
    settle(50);
    ASSERT_NEAR(canvas()->m_zoom, step, 0.001);
    SCOPED_TRACE("zoom " + std::to_string(step));
    QImage processed, original;
    toggle(processed, original);
    if (HasFatalFailure()) return;
    ASSERT_EQ(processed.size(), original.size());
    ASSERT_GT(processed.width(), 100);
    const Difference apart = differenceOf(original, processed);
    EXPECT_LE(apart.largest, 1) << "PSNR " << apart.psnr << " dB";
    const QImage reference = areaAverage(*w().getImageData()->image(), canvas(), processed.size());
    std::printf("zoom %5.3f (dec %d): ORIGINAL vs PROCESSED %6.2f dB (largest %d); vs area average: ORIGINAL "
                "%6.2f dB, PROCESSED %6.2f dB\n",
                step, canvas()->getViewImageDec(), apart.psnr, apart.largest,
                differenceOf(original, reference).psnr, differenceOf(processed, reference).psnr);
    // Below 100 % the screen shows the preview's own pixels: the photo area-
    // averaged to the zoom, not that picture enlarged and sampled again
    // (which blurred it, grain most at 1/2: 35 dB off there).
    if (step < 1.0) {
      EXPECT_GT(differenceOf(processed, reference).psnr, 45.0);
    }
  }
}

TEST_F(OriginalAndProcessed, TheSplitViewsHalvesShowOnePicture) {
  invoke("zoomFit");
  invoke("zoomIn");  // 1/6
  invoke("zoomIn");  // 1/5
  settle(50);
  ASSERT_TRUE(QMetaObject::invokeMethod(&w(), "doSplitView", Q_ARG(int, 1)));
  settle(100);
  ASSERT_EQ(Access::numViews(w()), 2);
  ASSERT_EQ(Access::viewMode(w(), 0), kOriginal);
  ASSERT_EQ(Access::viewMode(w(), 1), kProcessed);
  const QImage left = painted(canvas(0)), right = painted(canvas(1));
  ASSERT_EQ(left.size(), right.size());
  ASSERT_GT(left.width(), 50);
  const Difference apart = differenceOf(left, right);
  EXPECT_LE(apart.largest, 1) << "PSNR " << apart.psnr << " dB";
  // Panning one half moves the other; both are drawn anew alike.
  QRect visible = canvas(0)->getViewImageRect();
  QPoint offset(-40, -30);
  canvas(0)->updateOrigPositionWithOffset(offset);
  emit canvas(0)->viewChanged();
  settle(100);
  ASSERT_NE(canvas(0)->getViewImageRect(), visible);
  EXPECT_LE(differenceOf(painted(canvas(0)), painted(canvas(1))).largest, 1);
}

TEST_F(OriginalAndProcessed, ResetShowsTheOriginalAsTheProcessedViewShowsIt) {
  invoke("zoomFit");
  invoke("zoomIn");  // 1/6
  invoke("zoomIn");  // 1/5
  settle(50);
  w().switchToView(kProcessed);
  settle(50);
  QPushButton* reset = button(w(), "RESET");
  ASSERT_NE(reset, nullptr);
  reset->click();
  settle(100);
  EXPECT_EQ(Access::viewMode(w(), 0), kOriginal) << "RESET shows the original";
  EXPECT_TRUE(originalButton()->isVisible());
  const QImage afterReset = painted(canvas());
  w().switchToView(kProcessed);
  settle(50);
  const Difference apart = differenceOf(afterReset, painted(canvas()));
  EXPECT_LE(apart.largest, 1) << "PSNR " << apart.psnr << " dB";
}

// The space bar held down, as the keyboard sends it: one press, then
// repeated releases and presses (flagged as repeats, or not where the
// platform missed the pair), then the release, through the editor's
// application object to the window. The original shows from the press to
// the release, and the tool comes back after it.
TEST_F(OriginalAndProcessed, AHeldSpaceBarShowsTheOriginalUntilItIsLetGo) {
  auto* box = qobject_cast<QAbstractButton*>(Access::panelControl(w(), QStringLiteral("11Grain"), QStringLiteral("Use Grain")));
  ASSERT_NE(box, nullptr);
  box->click();
  settle(100);
  invoke("zoomFit");
  // The grain's preview rendered and painted.
  w().switchToView(kProcessed);
  ASSERT_TRUE(waitFor([&] { return !w().getImageData()->runUnderWay(); }));
  settle(200);
  const QImage processed = painted(canvas());
  w().switchToView(kOriginal);
  settle(50);
  const QImage original = painted(canvas());
  w().switchToView(kProcessed);
  settle(50);
  ASSERT_TRUE(painted(canvas()) == processed) << "the processed view is settled";
  ASSERT_GT(differenceOf(processed, original).largest, 10) << "grain on: the two views differ";
  const int tool = Access::mouseMode(w());

  auto* app = dynamic_cast<KVApp*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  // The hook lets go of the window on every way out of the test.
  struct Hooked {
    KVApp* app;
    ~Hooked() { app->setMainWindow(nullptr); }
  } hooked{app};
  app->setMainWindow(&w());
  QWidget* focus = Access::effectsList(w());
  auto space = [&](QEvent::Type type, bool repeat, bool thenEvents = true) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
    QApplication::sendEvent(focus, &event);
    if (thenEvents) settle(20);
  };
  space(QEvent::KeyPress, false);
  EXPECT_EQ(Access::viewMode(w(), 0), kOriginal);
  EXPECT_TRUE(painted(canvas()) == original);
  for (int i = 0; i < 6; ++i) {
    // An unflagged pair comes as the keyboard sends it: the press right
    // behind the release, before anything else is handled.
    const bool flagged = i % 2 == 0;
    SCOPED_TRACE("repeat " + std::to_string(i));
    space(QEvent::KeyRelease, flagged, flagged);
    EXPECT_EQ(Access::viewMode(w(), 0), kOriginal);
    space(QEvent::KeyPress, flagged);
    EXPECT_EQ(Access::viewMode(w(), 0), kOriginal);
    EXPECT_TRUE(painted(canvas()) == original) << "the original stays while the key is held";
    EXPECT_TRUE(button(w(), "ORIGINAL")->isVisible());
    EXPECT_EQ(Access::mouseMode(w()), int(KvImage::MM_PAN));
  }
  space(QEvent::KeyRelease, false);
  // The release is the window's once no press follows it (a moment; the
  // bound only catches a hang, on a machine under a load of 40).
  EXPECT_TRUE(waitFor([&] { return Access::viewMode(w(), 0) == kProcessed; }, 20000));
  settle(50);
  EXPECT_TRUE(painted(canvas()) == processed) << "let go, the processed view again";
  EXPECT_TRUE(button(w(), "PROCESSED")->isVisible());
  EXPECT_EQ(Access::mouseMode(w()), tool);
}

}  // namespace

namespace {

// The fine texture of a picture: the standard deviation of the differences
// of horizontal neighbours in green (grain shows there; the photo's broad
// shapes hardly do).
double fineDeviation(const QImage& image) {
  double sum = 0, squares = 0, n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 1; x < image.width(); ++x) {
      const double d = qGreen(image.pixel(x, y)) - qGreen(image.pixel(x - 1, y));
      sum += d;
      squares += d * d;
      ++n;
    }
  return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

// With grain on, the screen at each zoom step below 100 % shows the
// preview's own pixels, so the grain keeps the strength the preview gives
// it (an enlargement into the view sampled again at its block edges took a
// quarter of it away at 1/2).
TEST_F(OriginalAndProcessed, WithGrainOnTheScreenShowsThePreviewsOwnPixelsAtEveryZoomStep) {
  auto* box = qobject_cast<QAbstractButton*>(Access::panelControl(w(), QStringLiteral("11Grain"), QStringLiteral("Use Grain")));
  ASSERT_NE(box, nullptr);
  box->click();
  settle(100);
  invoke("zoomFit");
  settle(50);
  for (double step : {1.0 / 6, 0.2, 0.25, 1.0 / 3, 0.5}) {
    invoke("zoomIn");
    settle(100);
    ASSERT_NEAR(canvas()->m_zoom, step, 0.001);
    SCOPED_TRACE("zoom " + std::to_string(step));
    w().switchToView(kProcessed);
    settle(50);
    const QImage* preview = w().getImageData()->procImage();
    ASSERT_NE(preview, nullptr);
    // The painted part starts one device pixel into the visible rectangle,
    // where the preview starts; a last partly covered row or column of the
    // image is left out.
    const QImage all = painted(canvas());
    const int width = std::min(all.width(), preview->width() - 1), height = std::min(all.height(), preview->height() - 1);
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);
    const QImage shown = all.copy(0, 0, width, height);
    const QImage made = preview->copy(1, 1, width, height).convertToFormat(QImage::Format_RGB32);
    const Difference apart = differenceOf(shown, made);
    std::printf("zoom %5.3f: screen vs preview %6.2f dB (largest %d); deviation %.2f on screen, %.2f in the preview\n",
                step, apart.psnr, apart.largest, fineDeviation(shown), fineDeviation(made));
    EXPECT_LE(apart.largest, 1);
    EXPECT_NEAR(fineDeviation(shown) / fineDeviation(made), 1.0, 0.02);
  }
}

}  // namespace
