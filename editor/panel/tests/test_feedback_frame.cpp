// The feedback frame: the picture it shows after setImage, fitted or as the
// centre third, and that it converts a picture only once.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "curve_editor_test_support.h"
#include "panel/KVVisualFeedbackFrame.h"

namespace {

// 99 x 99, in nine 33 x 33 blocks of different grey levels.
QImage ninePatch() {
  QImage image(99, 99, QImage::Format_RGB32);
  for (int y = 0; y < 99; ++y)
    for (int x = 0; x < 99; ++x) {
      const int level = 20 * (3 * (y / 33) + x / 33) + 10;
      image.setPixel(x, y, qRgb(level, level, level));
    }
  return image;
}

// Paints the frame (through rendering, which needs no window system) and
// returns what its label shows.
QImage shown(KVVisualFeedbackFrame& frame) {
  QImage target(frame.size(), QImage::Format_ARGB32);
  frame.render(&target);
  return frame.label()->pixmap(Qt::ReturnByValue).toImage();
}

TEST(FeedbackFrame, ShowsTheCentreThirdUnfittedAndTheWholePictureFitted) {
  curve_test::ensureApplication();
  KVVisualFeedbackFrame frame(nullptr, 33, 33);
  EXPECT_EQ(frame.size(), QSize(33, 33));
  EXPECT_EQ(frame.label()->size(), QSize(33, 33));
  EXPECT_TRUE(frame.fit());
  EXPECT_TRUE(shown(frame).isNull());  // nothing before the first picture

  QImage picture = ninePatch();
  frame.setImage(&picture, false);
  QImage centre = shown(frame);
  ASSERT_EQ(centre.size(), QSize(33, 33));
  EXPECT_EQ(qGray(centre.pixel(0, 0)), 90);  // block (1, 1)
  EXPECT_EQ(qGray(centre.pixel(32, 32)), 90);

  frame.setImage(&picture, true);
  QImage fitted = shown(frame);
  ASSERT_EQ(fitted.size(), QSize(33, 33));
  EXPECT_NEAR(qGray(fitted.pixel(5, 5)), 10, 3);     // block (0, 0)
  EXPECT_NEAR(qGray(fitted.pixel(27, 27)), 170, 3);  // block (2, 2)

  // Later paints keep the picture until the next setImage.
  picture.fill(Qt::white);
  QImage again = shown(frame);
  EXPECT_EQ(again, fitted);
}

}  // namespace

namespace {

// Counts the paint events that reach a widget's own paintEvent-facing
// filters (installed first, so it sees every one).
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(FeedbackFrame, WithoutAPictureShowsNothingAndDoesNotRepaintItself) {
  curve_test::ensureApplication();
  KVVisualFeedbackFrame frame(nullptr, 33, 33);
  PaintCounter counter;
  frame.installEventFilter(&counter);
  frame.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const int afterShow = counter.paints;
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, afterShow);  // no paint asks for another
  EXPECT_TRUE(shown(frame).isNull());

  // A paint without a picture swallows nothing: the next one still reaches
  // the frame, and the picture given later is shown.
  QImage empty;
  frame.setImage(&empty, true);
  EXPECT_TRUE(shown(frame).isNull());
  QImage picture = ninePatch();
  frame.setImage(&picture, true);
  EXPECT_EQ(shown(frame).size(), QSize(33, 33));
}

}  // namespace
