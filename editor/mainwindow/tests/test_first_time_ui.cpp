// The first-run guide: its look at the start, stepping through the slides,
// the links of the last slide, the "don't show again" setting written at
// once and honoured at the next start, and a screenshot of the first slide.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QToolButton>

#include <memory>

#include "mainwindow/KVFirstTimeUI.h"
#include "mainwindow_test_support.h"
#include "mainwindow_url_recorder.h"
#include "shell/KvTrace.h"

using mwtest::Environment;
using mwtest::Planes;

namespace {

// Drives the first-run guide through its child widgets, found by object name, and compares what it
// shows with the slide pictures in the resources. The fixture sends https addresses to a recorder
// while a test runs, so a press on a link can be checked without a browser. Guides that a main
// window opens by itself are found among the application's top-level widgets instead. QSettings
// values outlive a guide, so the tests that write them remove them or set a fixed value at their
// end.
template <class T>
T* part(KVFirstTimeUI& guide, const char* name) {
  T* found = guide.findChild<T*>(QLatin1String(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

QString pageText(KVFirstTimeUI& guide) { return part<QLabel>(guide, "pageLabel")->text(); }

QImage shownSlide(KVFirstTimeUI& guide) {
  // This and slideResource() both convert to RGB32, so that comparing the two images looks at
  // colours and not at differing pixel formats.
  return part<QLabel>(guide, "slidePicture")->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage slideResource(int n) {
  return QImage(QStringLiteral(":/images/firsttimeui_%1.png").arg(n)).convertToFormat(QImage::Format_RGB32);
}

// Counts guides on screen, not guides that exist: the fixture's own guide is a top-level widget
// too, but stays out of the count as long as it is not shown.
int visibleGuides() {
  int n = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<KVFirstTimeUI*>(top) && top->isVisible()) ++n;
  return n;
}

// Closes the guides on screen (each deletes itself).
void closeGuides() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<KVFirstTimeUI*>(top) && top->isVisible()) top->close();
  // A deleteLater() is normally carried out by a running event loop, and the tests have none, so
  // the pending deletions of all objects are delivered here by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lets time pass while events are handled, so timers fire and windows paint; a plain sleep would
// hold them up.
void wait(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

class FirstTimeUI : public ::testing::Test {
 protected:
  void SetUp() override {
    // From here on QDesktopServices::openUrl() calls the recorder's slot "open" for https
    // addresses. The guide is built but not shown; tests that need it on screen call show().
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    guide.reset(new KVFirstTimeUI());
  }
  void TearDown() override {
    // The guide goes first, while its links still lead to the recorder. The handler has to be
    // unset before the recorder, a member, is destroyed.
    guide.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }
  // A left press at p of the slide picture.
  void pressOnPicture(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    // The point is mapped from the picture to the guide and the event is sent to the guide itself,
    // not to the label. sendEvent() returns after the event is handled, so the recorder can be
    // read straight away.
    const QPoint at = part<QLabel>(*guide, "slidePicture")->mapTo(guide.get(), p);
    QMouseEvent press(QEvent::MouseButtonPress, at, guide->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(guide.get(), &press);
  }
  // Goes forward only, and n must not exceed kSlides: the guide stays on its last slide, so the
  // loop would never end.
  void goToSlide(int n) {
    while (guide->slide() < n) guide->nextButton()->click();
  }

  // Destroyed in reverse order: env is built before the recorder and the guide and outlives both.
  Environment env;
  MainWindowUrlRecorder recorder;
  std::unique_ptr<KVFirstTimeUI> guide;
};

TEST_F(FirstTimeUI, StartsOnTheFirstSlideWithItsBottomBar) {
  EXPECT_TRUE(guide->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(guide->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(guide->slide(), 1);
  EXPECT_EQ(pageText(*guide), QStringLiteral("1 of 7"));
  EXPECT_EQ(shownSlide(*guide), slideResource(1));
  EXPECT_EQ(part<QFrame>(*guide, "bottomBar")->height(), KVFirstTimeUI::kBarHeight);

  QToolButton* previous = part<QToolButton>(*guide, "previousButton");
  QToolButton* close = part<QToolButton>(*guide, "closeButton");
  QToolButton* skip = part<QToolButton>(*guide, "skipButton");
  EXPECT_FALSE(previous->isEnabled());
  // isHidden() tells whether the button itself was hidden. isVisible() would be false for every
  // control here, as the guide is not on screen.
  EXPECT_TRUE(close->isHidden());
  EXPECT_FALSE(guide->nextButton()->isHidden());
  EXPECT_EQ(guide->nextButton()->size(), QSize(34, 29));
  EXPECT_EQ(guide->nextButton()->iconSize(), QSize(34, 29));
  EXPECT_EQ(previous->size(), QSize(34, 29));
  EXPECT_EQ(skip->size(), QSize(70, 29));
  EXPECT_EQ(skip->text(), QStringLiteral("Skip >>"));
  EXPECT_EQ(close->minimumWidth(), 70);
  EXPECT_EQ(close->maximumHeight(), 29);
  // Slides 1 to 7 all have a picture.
  for (int n = 1; n <= KVFirstTimeUI::kSlides; ++n) EXPECT_FALSE(slideResource(n).isNull()) << n;
}

TEST_F(FirstTimeUI, NextAndPreviousStepThroughTheSevenSlides) {
  QToolButton* previous = part<QToolButton>(*guide, "previousButton");
  QToolButton* close = part<QToolButton>(*guide, "closeButton");
  guide->nextButton()->click();
  EXPECT_EQ(pageText(*guide), QStringLiteral("2 of 7"));
  EXPECT_TRUE(previous->isEnabled());
  previous->click();
  EXPECT_EQ(guide->slide(), 1);
  EXPECT_EQ(shownSlide(*guide), slideResource(1));
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_TRUE(close->isHidden());

  for (int i = 0; i < 6; ++i) guide->nextButton()->click();
  EXPECT_EQ(guide->slide(), 7);
  EXPECT_EQ(pageText(*guide), QStringLiteral("7 of 7"));
  EXPECT_EQ(shownSlide(*guide), slideResource(7));
  EXPECT_TRUE(guide->nextButton()->isHidden());
  EXPECT_FALSE(guide->nextButton()->isEnabled());
  EXPECT_FALSE(close->isHidden());
  EXPECT_TRUE(previous->isEnabled());
  // Nothing goes past the last slide.
  guide->handleNext();
  // The call went straight to handleNext() because click() does nothing on a disabled button.
  EXPECT_EQ(guide->slide(), 7);

  previous->click();
  EXPECT_EQ(pageText(*guide), QStringLiteral("6 of 7"));
  EXPECT_FALSE(guide->nextButton()->isHidden());
  EXPECT_TRUE(close->isHidden());
}

TEST_F(FirstTimeUI, CloseAndSkipCloseTheGuide) {
  for (const char* name : {"skipButton", "closeButton"}) {
    auto* shown = new KVFirstTimeUI();
    QPointer<KVFirstTimeUI> alive(shown);
    shown->show();
    // click() works on a hidden button as long as it is enabled, so the Close button can be tried
    // from the first slide.
    part<QToolButton>(*shown, name)->click();
    // Closing only posts the deletion, so the guide can still be asked here. It is gone after the
    // next line, and the QPointer then reads null.
    EXPECT_FALSE(shown->isVisible()) << name;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << name;  // it deletes itself
  }
}

// Every slide, the last with its links too, opens alike: its "STEP n" line
// in the guide's green where the others have it, and its title starting on
// the same row. (The last slide once began with its title at the top.)
TEST(FirstTimeUISlides, EachOpensWithItsStepLineAndTitleInPlace) {
  // Counts greenish pixels in a box of 72 x 24. Green has to lead red by more than 25 and blue by
  // more than 35: (100, 130, 90) counts, while a grey of any brightness does not.
  auto stepPixels = [](const QImage& img) {
    int n = 0;
    for (int y = 26; y < 50; ++y)
      for (int x = 38; x < 110; ++x) {
        const QRgb p = img.pixel(x, y);
        n += qGreen(p) > qRed(p) + 25 && qGreen(p) > qBlue(p) + 35;
      }
    return n;
  };
  // Finds the first row from 50 down, below the box of the step line, that has a pixel with a grey
  // value above 215. Returns -1 if there is none.
  auto titleTop = [](const QImage& img) {
    for (int y = 50; y < img.height(); ++y)
      for (int x = 38; x < 400; ++x)
        if (qGray(img.pixel(x, y)) > 215) return y;
    return -1;
  };
  const int firstTitle = titleTop(slideResource(1));
  // Guards the reference for the loop: -1 would mean no title, and 50 that something bright
  // already reaches the first row searched.
  ASSERT_GT(firstTitle, 50);
  for (int n = 1; n <= KVFirstTimeUI::kSlides; ++n) {
    const QImage img = slideResource(n);
    // The size is settled before the scans, which use fixed columns and rows.
    ASSERT_EQ(img.size(), QSize(640, 400)) << n;
    EXPECT_GT(stepPixels(img), 40) << "slide " << n << " has no STEP line";
    EXPECT_NEAR(titleTop(img), firstTitle, 2) << "slide " << n;
  }
}

TEST_F(FirstTimeUI, TheLastSlidesBandsOpenTheirPages) {
  QSettings().setValue(QStringLiteral("USER_GUIDE_URL"), QStringLiteral("https://example.org/guide"));
  QSettings().setValue(QStringLiteral("VENDOR_SITE"), QStringLiteral("https://example.org"));
  QSettings().setValue(QStringLiteral("VIDEO_TUTORIALS_URL"), QStringLiteral("https://example.org/videos"));
  // The picture is 400 high: bands of 100 below the first 100 rows.
  ASSERT_EQ(slideResource(7).height(), 400);
  struct Case {
    int slide;
    QPoint at;
    const char* opens;  // nullptr: nothing
  };
  // The points probe the edges: column 50 and rows 100 and 200 open nothing, while (51, 101) and
  // the last row, 399, do. The second band opens a page below VENDOR_SITE, the other two open
  // their setting as it is. The same points on slides 6 and 1 must stay without effect.
  const Case cases[] = {
      {7, {300, 150}, "https://example.org/guide"},  {7, {300, 250}, "https://example.org/tutorials/ambrel/99"},
      {7, {300, 350}, "https://example.org/videos"}, {7, {51, 101}, "https://example.org/guide"},
      {7, {50, 150}, nullptr},                        {7, {10, 350}, nullptr},
      {7, {300, 60}, nullptr},                        {7, {300, 100}, nullptr},
      {7, {300, 200}, nullptr},                       {7, {300, 399}, "https://example.org/videos"},
      {6, {300, 150}, nullptr},                       {1, {300, 250}, nullptr},
  };
  for (const Case& c : cases) {
    // A new guide starts on slide 1, which goToSlide() needs because it cannot go back.
    guide.reset(new KVFirstTimeUI());
    goToSlide(c.slide);
    recorder.urls.clear();
    pressOnPicture(c.at);
    const QStringList want = c.opens ? QStringList{QLatin1String(c.opens)} : QStringList();
    EXPECT_EQ(recorder.urls, want) << c.slide << " " << c.at.x() << "," << c.at.y();
  }
  // Only the left button opens a page; an empty address opens nothing.
  recorder.urls.clear();
  pressOnPicture({300, 150}, Qt::RightButton);
  EXPECT_TRUE(recorder.urls.isEmpty());
  QSettings().setValue(QStringLiteral("USER_GUIDE_URL"), QString());
  pressOnPicture({300, 150});
  EXPECT_TRUE(recorder.urls.isEmpty());
  for (const char* key : {"USER_GUIDE_URL", "VENDOR_SITE", "VIDEO_TUTORIALS_URL"}) QSettings().remove(QLatin1String(key));
}

// Without a browser (none on the offscreen platform) a link of the last
// slide says so over the guide, with the address to copy.
TEST_F(FirstTimeUI, LinksWithoutABrowserGiveTheAddress) {
  // Takes away the handler set in SetUp(), so that opening the address is left to the platform.
  // TearDown() unsets it again, which does no harm.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QSettings().setValue(QStringLiteral("VIDEO_TUTORIALS_URL"), QStringLiteral("https://example.org/videos"));
  QStringList boxes;
  QList<QWidget*> parents;
  KvTrace::ReportSeam seam;
  // Stands in for running the message box: it notes the text and the parent and returns no button,
  // so the test does not wait for a click.
  seam.runBox = [&](QMessageBox& box) -> QAbstractButton* {
    boxes << box.text();
    parents << box.parentWidget();
    return nullptr;
  };
  // The trace object outlives this test, so its headless state is kept here and put back after the
  // press.
  const bool headless = gKvTrace_p->isHeadless();
  gKvTrace_p->setReportSeam(seam);
  gKvTrace_p->setHeadless(false);
  goToSlide(KVFirstTimeUI::kSlides);
  pressOnPicture({300, 350});
  // The lambda refers to local variables, so the seam must be replaced before they go out of
  // scope. This comes before the ASSERT below, which leaves the function when it fails.
  gKvTrace_p->setReportSeam(KvTrace::ReportSeam());
  gKvTrace_p->setHeadless(headless);
  QSettings().remove(QStringLiteral("VIDEO_TUTORIALS_URL"));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("No web browser could be opened."))) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("https://example.org/videos"))) << boxes[0].toStdString();
  EXPECT_EQ(parents[0], guide.get());
}

TEST_F(FirstTimeUI, TheCheckBoxIsWrittenAtOnceAndHonouredAtTheNextStart) {
  // The guide reads the setting when it is built, so the value is stored first and the fixture's
  // guide replaced.
  QSettings().setValue(QLatin1String(KVFirstTimeUI::kSettingKey), false);
  guide.reset(new KVFirstTimeUI());
  QCheckBox* box = part<QCheckBox>(*guide, "dontShowCheckBox");
  EXPECT_FALSE(box->isChecked());
  box->setChecked(true);
  // Read through a new QSettings object while the guide is still open: the value must be there
  // without closing it.
  EXPECT_TRUE(QSettings().value(QLatin1String(KVFirstTimeUI::kSettingKey)).toBool());
  box->setChecked(false);
  EXPECT_FALSE(QSettings().value(QLatin1String(KVFirstTimeUI::kSettingKey)).toBool());
  box->setChecked(true);
  // Removing the old guide before building the next leaves the stored setting as the source of the
  // tick.
  guide.reset();
  // A new guide starts ticked.
  guide.reset(new KVFirstTimeUI());
  EXPECT_TRUE(part<QCheckBox>(*guide, "dontShowCheckBox")->isChecked());

  // The next start shows none, 1000 ms after the third stage or later...
  Planes planes(40, 30);
  auto window = mwtest::makeWindow(planes, false);
  // Longer than the delay of 1000 ms, so a guide that was going to appear would be there by now.
  wait(1400);
  EXPECT_EQ(visibleGuides(), 0);
  // ... while "Startup Guide..." shows one, and one only.
  ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "focedShowFirstTimeUI"));
  // A second request while the first guide is open must not add another.
  ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "focedShowFirstTimeUI"));
  EXPECT_EQ(visibleGuides(), 1);
  closeGuides();

  // Unticked, a start shows it by itself.
  QSettings().setValue(QLatin1String(KVFirstTimeUI::kSettingKey), false);
  auto next = mwtest::makeWindow(planes, false);
  QElapsedTimer clock;
  clock.start();
  while (visibleGuides() == 0 && clock.elapsed() < 30000) wait(20);  // a bound for a loaded machine
  EXPECT_EQ(visibleGuides(), 1);
  // The start delay can begin inside makeWindow(), before this clock does, so slightly less than
  // 1000 ms is accepted.
  EXPECT_GE(clock.elapsed(), 900);
  closeGuides();
  // Leaves the box ticked, so that windows made by later tests do not bring up a guide.
  QSettings().setValue(QLatin1String(KVFirstTimeUI::kSettingKey), true);
}

TEST_F(FirstTimeUI, ScreenshotShowsTheFirstSlideAboveItsBottomBar) {
  guide->move(0, 0);
  guide->show();
  wait(200);
  // On xcb the window is grabbed from the screen, as the user sees it; elsewhere grab() renders
  // the widget into a pixmap.
  const bool screen = QGuiApplication::platformName() == QLatin1String("xcb");
  const QImage shot =
      (screen ? guide->screen()->grabWindow(guide->winId(), 0, 0, guide->width(), guide->height()) : guide->grab())
          .toImage()
          .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), guide->size() * guide->devicePixelRatioF());

  // Adds up the differences of the three channels and accepts 9: for a grey of 68, (71, 71, 71) is
  // still near and (72, 71, 71) is not.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 9;
  };
  // The slide picture, pixel for pixel at a few points of its text and
  // background.
  QLabel* picture = part<QLabel>(*guide, "slidePicture");
  const QImage slide = slideResource(1);
  const QPoint origin = picture->mapTo(guide.get(), QPoint(0, 0));
  // For a slide of 640 x 400 the grid has 11 rows and 16 columns, 176 probes. The inner loop
  // counts a probe whether or not it matches, so equality means that none differed.
  int same = 0, probes = 0;
  for (int y = 20; y < slide.height(); y += 37)
    for (int x = 15; x < slide.width(); x += 41, ++probes)
      if (near(shot.pixelColor(origin + QPoint(x, y)), slide.pixelColor(x, y))) ++same;
  EXPECT_EQ(same, probes);

  // Below it the bar, dark grey behind its controls; the page text "1 of 7"
  // and the Skip button drawn on it.
  QFrame* bar = part<QFrame>(*guide, "bottomBar");
  const QRect barRect(bar->mapTo(guide.get(), QPoint(0, 0)), bar->size());
  EXPECT_GE(barRect.top(), origin.y() + slide.height());
  EXPECT_TRUE(near(shot.pixelColor(barRect.left() + 5, barRect.top() + 3), QColor(0x44, 0x44, 0x44)));
  EXPECT_TRUE(near(shot.pixelColor(barRect.center().x(), barRect.bottom() - 2), QColor(0x44, 0x44, 0x44)));
  // Counts the pixels in a control's area that differ from the bar's grey. A control that was not
  // painted would leave the bare bar and a count near zero.
  auto drawn = [&](QWidget* w) {
    const QRect r(w->mapTo(guide.get(), QPoint(0, 0)), w->size());
    int other = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (!near(shot.pixelColor(x, y), QColor(0x44, 0x44, 0x44))) ++other;
    return other;
  };
  EXPECT_GT(drawn(part<QLabel>(*guide, "pageLabel")), 10);
  EXPECT_GT(drawn(part<QToolButton>(*guide, "skipButton")), 10);
  EXPECT_GT(drawn(guide->nextButton()), 10);
  // The whole button has to lie within the bar, not merely touch it.
  EXPECT_TRUE(barRect.contains(QRect(guide->nextButton()->mapTo(guide.get(), QPoint(0, 0)), guide->nextButton()->size())));
  guide->hide();
}

}  // namespace
