// The wait boxes: the one information box of KVWait (also when asked from
// another thread), and the plain and animated wait dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QSlider>

#include "shell/KVWait.h"
#include "shell/KvAnimatedWaitDialog.h"
#include "shell/KvWaitDialog.h"
#include "trace_test_util.h"

namespace {

// Counts the message boxes among the top-level widgets. A box with a parent is still a window of
// its own, so it is counted too.
int waitBoxes() {
  // A box released with deleteLater() stays in the widget list until its deferred delete is
  // handled, and would be counted without this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int n = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(top)) ++n;
  return n;
}

class WaitBoxes : public ::testing::Test {
 protected:
  void SetUp() override { tracetest::ensureApplication(); }
  // KVWait is one shared object, so a box left open here would be counted by the next test.
  void TearDown() override { KVWait::instance()->stop(); }
};

TEST_F(WaitBoxes, RunTwiceLeavesOneWindowModalBoxWithoutButtons) {
  QWidget window;
  window.show();
  KVWait* wait = KVWait::instance();
  wait->stop();  // no box: nothing happens
  EXPECT_EQ(waitBoxes(), 0);

  wait->init(QStringLiteral("Reading presets"), &window);
  wait->run();
  // The second run must not add a box, which the count of 1 checks.
  wait->run();
  EXPECT_EQ(waitBoxes(), 1);
  QMessageBox* box = wait->box();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), QStringLiteral("Reading presets"));
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_TRUE(box->buttons().isEmpty());
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->parentWidget(), &window);

  wait->stop();
  EXPECT_EQ(wait->box(), nullptr);
  EXPECT_EQ(waitBoxes(), 0);
  // Stopping again without a box must be harmless.
  wait->stop();
  EXPECT_EQ(waitBoxes(), 0);
}

TEST_F(WaitBoxes, RunOnItsOwnThreadHandsTheBoxToTheGuiThread) {
  QWidget window;
  KVWait* wait = KVWait::instance();
  wait->init(QStringLiteral("Please wait"), &window);
  wait->start();  // run() executes on the object's own thread
  ASSERT_TRUE(wait->wait(60000));  // a bound for a loaded machine
  EXPECT_EQ(wait->box(), nullptr);  // queued, not made there
  // The request to make the box waits in the GUI thread's event queue; this is where it is carried
  // out.
  QCoreApplication::processEvents();
  ASSERT_NE(wait->box(), nullptr);
  // Qt widgets may only live in the GUI thread, so a box made inside run() on the other thread
  // would be an error.
  EXPECT_EQ(wait->box()->thread(), QCoreApplication::instance()->thread());
  EXPECT_EQ(waitBoxes(), 1);
}

TEST_F(WaitBoxes, BoxGoesWithItsWindow) {
  auto* window = new QWidget;
  KVWait::instance()->init(QStringLiteral("x"), window);
  KVWait::instance()->run();
  // Deleting the window deletes its child box too. box() must then report null instead of a
  // dangling pointer, and the stop() below has to cope with that.
  delete window;
  EXPECT_EQ(KVWait::instance()->box(), nullptr);
  KVWait::instance()->stop();
  KVWait::instance()->run();  // the window is gone: a box of its own
  EXPECT_EQ(waitBoxes(), 1);
}

TEST(WaitDialog, PlainDialog) {
  tracetest::ensureApplication();
  KvWaitDialog d;
  EXPECT_EQ(d.size(), QSize(240, 80));
  // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  EXPECT_EQ(d.windowModality(), Qt::WindowModal);
  EXPECT_EQ(d.message(), QStringLiteral("Processing... Please Wait !"));
  // Reads the inactive and disabled colours, so a palette set for the active state alone would
  // fail.
  EXPECT_EQ(d.palette().color(QPalette::Inactive, QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(d.palette().color(QPalette::Disabled, QPalette::WindowText), QColor(200, 200, 200));
  d.setMessage(QStringLiteral("Saving"));
  EXPECT_EQ(d.message(), QStringLiteral("Saving"));
}

TEST(WaitDialog, AnimatedDialogPlaysLoadGifAndItsSliderFollowsTheFrames) {
  tracetest::ensureApplication();
  KvAnimatedWaitDialog d;
  EXPECT_EQ(d.size(), QSize(400, 100));
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  // Masks out the bits of the window type, so that the remaining hints must be exactly the
  // frameless one.
  EXPECT_EQ(d.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
  EXPECT_EQ(d.windowModality(), Qt::WindowModal);
  EXPECT_EQ(d.palette().color(QPalette::Active, QPalette::Window), QColor(50, 50, 50));
  EXPECT_EQ(d.message(), QStringLiteral("Processing... Please Wait !"));
  d.setMessage(QStringLiteral("Smart Sync In Progress..."));
  EXPECT_EQ(d.message(), QStringLiteral("Smart Sync In Progress..."));

  QMovie* movie = d.movie();
  ASSERT_TRUE(movie->isValid()) << "the resource :/images/Load.gif";
  EXPECT_EQ(movie->fileName(), QStringLiteral(":/images/Load.gif"));
  EXPECT_EQ(movie->state(), QMovie::Running);
  // The speed is a percentage: 150 plays at one and a half times the normal rate.
  EXPECT_EQ(movie->speed(), 150);
  EXPECT_EQ(movie->cacheMode(), QMovie::CacheAll);
  // The loop below waits for the frame to change, which needs at least two frames.
  ASSERT_GT(movie->frameCount(), 1);

  QSlider* slider = d.frameSlider();
  d.show();
  // Checked after show(), because a child of a hidden dialog reports itself as not visible in any
  // case.
  EXPECT_FALSE(slider->isVisible());
  // Frames count from 0, so ten frames would give a maximum of 9.
  EXPECT_EQ(slider->maximum(), movie->frameCount() - 1);
  // While it plays, the slider's value is the frame shown.
  for (int i = 0; i < 3; ++i) {
    // Waits up to two seconds for the next frame and then compares the slider with it.
    const int before = movie->currentFrameNumber();
    QElapsedTimer clock;
    clock.start();
    while (movie->currentFrameNumber() == before && clock.elapsed() < 2000) QCoreApplication::processEvents();
    EXPECT_EQ(slider->value(), movie->currentFrameNumber());
    EXPECT_TRUE(slider->isEnabled());
  }
  // The slider moves the animation.
  movie->setPaused(true);
  // The movie was paused first, so it is the slider and not playback that brings it to the last
  // frame.
  slider->setValue(movie->frameCount() - 1);
  EXPECT_EQ(movie->currentFrameNumber(), movie->frameCount() - 1);
  // The animation label is 60 x 60 and shows the movie.
  bool found = false;
  for (QLabel* label : d.findChildren<QLabel*>())
    if (label->movie() == movie) found = label->size() == QSize(60, 60);
  EXPECT_TRUE(found);
}

}  // namespace
