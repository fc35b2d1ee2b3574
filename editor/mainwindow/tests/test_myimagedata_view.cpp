// MyImageData's view operations: the view image by mode, mode changes,
// update requests, the preview shown in the canvas, and the class's
// signals and slots as the window wires them by name.

#include <gtest/gtest.h>

#include <QMetaMethod>

#include <cstring>

#include "kvimlibMask.h"
#include "myimagedata_test_support.h"

using namespace myimgtest;

namespace {

// Counts a QRect& signal and keeps its rectangles.
struct RectSpy {
  std::vector<QRect> rects;
  QObject ctx;
  RectSpy(MyImageData* d, void (MyImageData::*signal)(QRect&)) {
    QObject::connect(d, signal, &ctx, [this](QRect& r) { rects.push_back(r); });
  }
  int count() const { return int(rects.size()); }
};

class View : public testing::Test, public ImageDataFixture {
 protected:
  void SetUp() override {
    setUp(40, 30);
    // A mask with the four stroke codes and a ramp.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        static const uchar codes[] = {255, 1, 126, 0, 77};
        mask.scanLine(y)[x] = codes[(x + y) % 5];
      }
  }
  void junk() { view.fill(0xff0a0b0cu); }
  // The view as the mode should draw rect: mode 0 and 1 start from the
  // source, 1 and 5 go through the library's alpha display.
  QImage expected(int mode, const QRect& r) {
    QImage want(40, 30, QImage::Format_ARGB32);
    want.fill(0xff0a0b0cu);
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (mode == 0 || mode == 1)
        std::memcpy(want.scanLine(y) + 4 * r.left(), data->image()->constScanLine(y) + 4 * r.left(), 4 * r.width());
    if (mode == 1 || mode == 5) {
      const uchar colour[3] = {100, 100, 100};
      kvShowImageAlpha(want.bits() + r.top() * want.bytesPerLine() + 4 * r.left(), want.bytesPerLine(), r.width(),
                       r.height(), mask.constBits() + r.top() * mask.bytesPerLine() + r.left(), mask.bytesPerLine(),
                       255, 0, mode, colour);
    }
    return want;
  }
};

TEST_F(View, ViewImageByMode) {
  const QRect r(5, 4, 20, 11);
  for (int mode : {0, 1, 5, 3, 7}) {
    SCOPED_TRACE(mode);
    QRect m(0, 0, 40, 30);
    data->modeChange(m, mode == 0 ? 5 : 0);  // leave the mode first
    junk();
    QRect arg = r;
    data->modeChange(arg, mode);
    if (mode == 3) continue;  // runs the effect; told below
    // Modes other than 0, 1 and 5 draw nothing.
    EXPECT_EQ(view, expected(mode == 7 ? -1 : mode, r));
  }
  // The tinted mode differs from the plain copy where the mask is set.
  EXPECT_NE(expected(1, r), expected(0, r));
}

TEST_F(View, EmptyUpdateRequestRedrawsTheWholeImage) {
  junk();
  RectSpy updates(data.get(), &MyImageData::updateView);
  QRect empty(QPoint(0, 0), QPoint(-1, -1));
  data->requestUpdate(empty);
  EXPECT_EQ(view, expected(0, QRect(0, 0, 40, 30)));
  ASSERT_EQ(updates.count(), 1);
  EXPECT_EQ(updates.rects[0], QRect(0, 0, 40, 30));
  // In preview mode a request re-runs the effect instead.
  QRect all(0, 0, 40, 30);
  data->setInRectDec(all, 1);
  data->modeChange(all, 3);
  const int runs = log.count("doFilter");
  data->requestUpdate(empty);
  EXPECT_EQ(log.count("doFilter"), runs + 1);
}

TEST_F(View, ModeChangeToTheCurrentModeDoesNothing) {
  junk();
  RectSpy changed(data.get(), &MyImageData::modeChanged);
  QRect r(0, 0, 40, 30);
  data->modeChange(r, 0);  // the constructor's mode
  EXPECT_EQ(view.pixel(3, 3), 0xff0a0b0cu);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(lines("KQ-MyImageData::modeChange() - begin"), 1);
  data->modeChange(r, 5);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(View, PreviewModeRunsOnlyWhenTheOutputIsStale) {
  QRect all(0, 0, 40, 30);
  data->setInRectDec(all, 2);
  ASSERT_TRUE(data->needsUpd());
  engine.output = Output::Copy;
  data->modeChange(all, 3);
  EXPECT_EQ(log.count("doFilter"), 1);
  EXPECT_TRUE(log.contains("setROI 1,0,0,40,30"));
  const QImage shown = view.copy();
  data->modeChange(all, 0);
  // The source at the preview's reduction: what an effect that changes
  // nothing shows, not the source's own pixels.
  EXPECT_EQ(view, shown) << "source shown again, reduced as the preview is";
  EXPECT_NE(view, expected(0, all));
  // Back to the preview: the last output is shown again, nothing runs.
  data->modeChange(all, 3);
  EXPECT_EQ(log.count("doFilter"), 1);
  EXPECT_EQ(view, shown);
  EXPECT_EQ(data->viewMode(), 3);
}

TEST_F(View, ShowImageInPreviewKeepsInsideTheView) {
  QImage red(10, 10, QImage::Format_ARGB32);
  red.fill(0xffff0000u);
  junk();
  data->showImageInPreview(nullptr, QRect(0, 0, 10, 10));
  EXPECT_EQ(data->viewMode(), 0);
  // A rectangle reaching past the view is refused rather than written.
  data->showImageInPreview(&red, QRect(35, 0, 10, 10));
  EXPECT_EQ(view.pixel(36, 1), 0xff0a0b0cu);
  EXPECT_EQ(data->viewMode(), 0);
  data->showImageInPreview(&red, QRect(2, 3, 20, 5));
  EXPECT_EQ(view.pixel(2, 3), 0xffff0000u);
  EXPECT_EQ(view.pixel(21, 7), 0xffff0000u);
  EXPECT_EQ(view.pixel(22, 7), 0xff0a0b0cu);
  EXPECT_EQ(data->viewMode(), 3);
  EXPECT_FALSE(data->needsUpd());
  EXPECT_TRUE(log.contains("canvas"));
  // The canvas of the active view repaints (a real canvas over the view).
  KvImage canvas(&view);
  window.canvas = &canvas;
  EXPECT_NO_FATAL_FAILURE(data->showImageInPreview(&red, QRect(0, 0, 5, 5)));
}

TEST_F(View, SignalsAndSlotsAsTheWindowWiresThem) {
  const QMetaObject* mo = data->metaObject();
  auto methods = [mo](QMetaMethod::MethodType type) {
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
      if (mo->method(i).methodType() == type) out << QString::fromLatin1(mo->method(i).methodSignature());
    return out;
  };
  EXPECT_EQ(methods(QMetaMethod::Signal),
            QStringList({"updateView(QRect&)", "trimapHistoryStatusChange(int)", "computeStarted(int)",
                         "computeCompleted(int)", "computeFailed(int)", "modeChanged(QRect&)",
                         "updateActiveView(QRect&)", "filterDone()", "floodFillCompleted()",
                         "paintCirclesCompleted()"}));
  EXPECT_EQ(methods(QMetaMethod::Slot),
            QStringList({"modeChange(QRect&,int)", "drawAlphaLine(QPoint&,QPoint&,int,int,int)",
                         "drawAlphaFlood(QPoint&,int)", "setAlpha(int)",
                         "computeGradient(QPoint&,QPoint&,int,int,int)", "compute(int)", "trimapHistoryRequest(int)",
                         "requestUpdate(QRect&)", "handleFilterDone(int)", "onPaintCircle(QPoint&,int,int,bool)",
                         "onBrushTimerExpiry()"}));
  const QMetaMethod paint = mo->method(mo->indexOfSlot("onPaintCircle(QPoint&,int,int,bool)"));
  EXPECT_EQ(paint.parameterNames(), QList<QByteArray>({"p", "radius", "evId", "bReqUpd"}));

  // By-name wiring reaches this class's slots and signals; what the base
  // emits on updateView reaches the window through this class's signal.
  imgdatatest::WindowSide side;
  RectSpy updates(data.get(), &MyImageData::updateView);
  QRect r(1, 1, 5, 5);
  data->doPreviewModeChanged(r, 0, 0);  // a base slot that emits updateView
  EXPECT_EQ(updates.count(), 1);
  EXPECT_TRUE(QObject::connect(&side, SIGNAL(requestParamUndoRedo(int)), data.get(), SLOT(paramHistoryRequest(int))));
  EXPECT_TRUE(QObject::connect(data.get(), SIGNAL(paramHistoryStatusChange(int)), &side, SLOT(setEnableUndoReDo(int))));
  emit side.requestParamUndoRedo(0);
  EXPECT_EQ(side.statuses.size(), 1u);
}

}  // namespace
