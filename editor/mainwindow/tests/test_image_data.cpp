// The image data base: class shape (hooks, signals, slots and their
// argument names), wiring by name, set-up and the view image, regions,
// view-mode changes, parameter-history requests and the interleaved copy.

#include <gtest/gtest.h>

#include <QMetaMethod>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imagedata_test_support.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/ParamHistory.h"
#include "shell/KvTrace.h"

using namespace imgdatatest;

namespace {

// Vtable slot of a virtual member function (Itanium ABI: the pointer holds
// 1 + the slot's byte offset).
template <typename Pmf>
long slotOf(Pmf pmf) {
  // An Itanium member-function pointer is two words: the function part, then the adjustment of
  // this. The size check guards the copy below, which takes the first word alone.
  static_assert(sizeof(Pmf) == 2 * sizeof(void*), "Itanium member-function pointer");
  std::uintptr_t raw = 0;
  std::memcpy(&raw, &pmf, sizeof(raw));
  // For a virtual function the first word is 1 + offset. With 8-byte pointers a raw value of 17
  // gives (17 - 1) / 8 = slot 2. A non-virtual function holds an address there, so the result
  // means nothing for it.
  return static_cast<long>((raw - 1) / sizeof(void*));
}

// Records what the two signals carry.
struct ViewRecorder {
  // Stored by value, because the signal passes a reference whose rectangle may be gone or changed
  // once the emitter goes on.
  std::vector<QRect> rects;
  // Context object of the connection. It dies with the recorder, which disconnects the lambda
  // before its captured this can dangle. Being declared last, it is destroyed before the vector
  // the lambda writes to.
  QObject ctx;
  explicit ViewRecorder(KvImageData* d) {
    QObject::connect(d, &KvImageData::updateView, &ctx, [this](QRect& r) { rects.push_back(r); });
  }
  int count() const { return int(rects.size()); }
};

// Same scheme as ViewRecorder: one entry per emission, repeats included, so the tests can check
// both the values and how often the signal came.
struct StatusRecorder {
  std::vector<int> statuses;
  QObject ctx;
  explicit StatusRecorder(KvImageData* d) {
    QObject::connect(d, &KvImageData::paramHistoryStatusChange, &ctx, [this](int s) { statuses.push_back(s); });
  }
};

class ImageData : public testing::Test {
 protected:
  // The application object comes first, then the global trace pointer, then the object under test,
  // so that whatever it traces from its construction on lands in this fixture's trace.
  void SetUp() override {
    ensureApp();
    gKvTrace_p = &trace;
    data = std::make_unique<TestImageData>(&window, &log);
  }
  void TearDown() override {
    // Destroyed while the trace pointer is still set, so output written on the way out has a
    // target. The pointer must then be cleared, because trace dies with the fixture.
    data.reset();
    gKvTrace_p = nullptr;
  }
  // Set-up over a width x height coordinate image.
  void setUpImage(int width, int height, int imageType = 1) {
    // Kept in the fixture because setup() views these pixels without copying them. A local image
    // would leave data pointing at freed memory.
    source = coordImage(width, height);
    // The null pointer and the 0 are the interleaved source and its row length, which the
    // getInRectData tests supply themselves.
    data->setup(width, height, source.bits(), source.bytesPerLine(), nullptr, 0, imageType);
  }
  // A substring search over the whole trace so far. A text of several lines therefore also proves
  // that those lines follow one another directly.
  bool traced(const char* line) const { return trace.contents().contains(line); }

  KvTrace trace;
  // Declared before the engine and the window, which both hold its address.
  QStringList log;
  FakeEngine engine{&log};
  FakeWindow window{&engine, &log};
  std::unique_ptr<TestImageData> data;
  // Declared after data, so plain member destruction would free the pixels first. The explicit
  // reset in TearDown() keeps the view from outliving them.
  QImage source;
};

TEST_F(ImageData, ConstructorDefaults) {
  EXPECT_TRUE(data->needsUpd());
  EXPECT_FALSE(data->busy());
  EXPECT_EQ(data->viewMode(), 1);
  EXPECT_EQ(data->roi(), QRect(0, 0, 0, 0));
  // QRect stores inclusive corners, so right = left + width - 1, which is -1 for an empty
  // rectangle at the origin. Code that tests the corners relies on this form.
  EXPECT_EQ(data->roi().right(), -1);
  EXPECT_EQ(data->inRect(), QRect(QPoint(0, 0), QPoint(-1, -1)));
  EXPECT_EQ(data->image(), nullptr);
  EXPECT_EQ(data->viewImage(), nullptr);
  EXPECT_EQ(data->procImage(), nullptr);
  EXPECT_EQ(data->paramHistory(), nullptr);
  EXPECT_EQ(data->mainWindow(), &window);
  // Base hooks.
  EXPECT_EQ(data->doPreProc(), 1);
  // The qualified name switches off virtual dispatch, so the base version answers even where the
  // test class overrides the hook.
  EXPECT_EQ(data->KvImageData::procImData(nullptr, 1, 2, 2, nullptr, 0, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(data->procThumbData(nullptr, nullptr, nullptr, 2, 2, 8, 0), -1);
  EXPECT_FALSE(data->needsPostProcess());
  EXPECT_FALSE(data->isPlanarProcessingMode());
}

TEST_F(ImageData, HooksSitInSlotOrderAfterQObject) {
  using D = KvImageData;
  // The order of the entries is the expected vtable order. Inserting, removing or moving a virtual
  // function in the class shifts the slots and breaks callers built against the old layout.
  const std::vector<std::pair<const char*, long>> hooks = {
      {"doPreProc", slotOf(&D::doPreProc)},
      {"doProc", slotOf(&D::doProc)},
      {"procImData", slotOf(&D::procImData)},
      {"getImageForThumbnail", slotOf(&D::getImageForThumbnail)},
      {"procThumbData", slotOf(&D::procThumbData)},
      {"needsPostProcess", slotOf(&D::needsPostProcess)},
      {"doPostProcess", slotOf(&D::doPostProcess)},
      {"isPlanarProcessingMode", slotOf(&D::isPlanarProcessingMode)},
      {"doFilter", slotOf(&D::doFilter)},
      {"modeChange", slotOf(&D::modeChange)},
  };
  // QObject's own virtual functions come first; disconnectNotify is its last.
  struct LastOfQObject : QObject {
    // disconnectNotify is protected, so it has to be named through a derived class. Nothing is
    // overridden here, so the slot is the one QObject gave it.
    static long slot() { return slotOf(&LastOfQObject::disconnectNotify); }
  };
  EXPECT_EQ(hooks[0].second, LastOfQObject::slot() + 1);
  // Slots must be consecutive: with the first hook at slot n, doProc sits at n + 1 and modeChange
  // at n + 9. An extra virtual function in between makes the later entries fail by name.
  for (size_t i = 0; i < hooks.size(); ++i) EXPECT_EQ(hooks[i].second, hooks[0].second + long(i)) << hooks[i].first;
}

TEST_F(ImageData, SignalsAndSlotsCarryTheirNamesInOrder) {
  // Argument names are compared too: they are part of the meta-object, although connecting by name
  // uses the signature alone.
  struct Method {
    QMetaMethod::MethodType type;
    const char* signature;
    QList<QByteArray> names;
  };
  const std::vector<Method> expected = {
      {QMetaMethod::Signal, "updateView(QRect&)", {"rect"}},
      {QMetaMethod::Signal, "paramHistoryStatusChange(int)", {"histStatus"}},
      {QMetaMethod::Slot, "setRoi(QRect&)", {"rect"}},
      {QMetaMethod::Slot, "modeChange(QRect&,int)", {"rect", "mode"}},
      {QMetaMethod::Slot, "compute(int)", {"value"}},
      {QMetaMethod::Slot, "paramHistoryRequest(int)", {"type"}},
      {QMetaMethod::Slot, "requestUpdate(QRect&)", {"rect"}},
      {QMetaMethod::Slot, "doParamChanged(piParam*)", {"param"}},
      {QMetaMethod::Slot, "setInRectDec(QRect&,int)", {"rect", "dec"}},
      {QMetaMethod::Slot, "doPreviewModeChanged(QRect&,int,int)", {"rect", "mode", "brightness"}},
  };
  const QMetaObject& mo = KvImageData::staticMetaObject;
  // methodCount() includes the inherited methods, so the offset is taken off to leave the class's
  // own. A wrong count stops the test before the loop indexes past the end.
  ASSERT_EQ(mo.methodCount() - mo.methodOffset(), int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const QMetaMethod m = mo.method(mo.methodOffset() + int(i));
    EXPECT_EQ(m.methodType(), expected[i].type) << expected[i].signature;
    EXPECT_EQ(m.methodSignature().toStdString(), expected[i].signature);
    EXPECT_EQ(m.parameterNames(), expected[i].names) << expected[i].signature;
  }
}

TEST_F(ImageData, WindowAndCanvasConnectByName) {
  // The canvas is built on the view image, which does not exist before set-up.
  setUpImage(8, 6);
  WindowSide side;
  KvImage canvas(data->viewImage());
  // String-based connections are resolved at run time: a misspelt or changed signature still
  // compiles and just yields an invalid connection. Hence the check on the result.
  ASSERT_TRUE(QObject::connect(&side, SIGNAL(requestParamUndoRedo(int)), data.get(), SLOT(paramHistoryRequest(int))));
  ASSERT_TRUE(QObject::connect(data.get(), SIGNAL(paramHistoryStatusChange(int)), &side, SLOT(setEnableUndoReDo(int))));
  ASSERT_TRUE(QObject::connect(&canvas, SIGNAL(setRoi(QRect&)), data.get(), SLOT(setRoi(QRect&))));
  ASSERT_TRUE(QObject::connect(data.get(), SIGNAL(updateView(QRect&)), &canvas, SLOT(updateView(QRect&))));

  emit side.requestParamUndoRedo(1);
  emit side.requestParamUndoRedo(1);
  emit side.requestParamUndoRedo(2);
  // The first request of type 1 reports 0, the second 1, and the request of type 2 reports 2.
  EXPECT_EQ(side.statuses, (std::vector<int>{0, 1, 2}));

  // Spans columns 2 to 21 and rows 1 to 3. On the 8 x 6 image the right edge is cut to 7 while the
  // bottom edge stays.
  QRect selection(2, 1, 20, 3);
  emit canvas.setRoi(selection);
  EXPECT_EQ(data->roi(), QRect(QPoint(2, 1), QPoint(7, 3)));

  ViewRecorder views(data.get());
  QRect whole;
  data->requestUpdate(whole);
  EXPECT_EQ(views.count(), 1);
}

// Without an image the view calls must return quietly: no signal, and not even the opening trace
// line. The history request is the exception, as it answers with status 0 but creates nothing in
// the engine.
TEST_F(ImageData, BeforeSetUpNothingIsDrawnOrEmitted) {
  ViewRecorder views(data.get());
  StatusRecorder status(data.get());
  QRect r(0, 0, 4, 4);
  EXPECT_FALSE(data->makeViewImage(r, nullptr, false));
  data->requestUpdate(r);
  data->modeChange(r, 0);
  data->doPreviewModeChanged(r, 0, 0);
  EXPECT_EQ(views.count(), 0);
  EXPECT_FALSE(traced("KQ-KvImageData::makeViewImage()"));
  data->paramHistoryRequest(1);
  EXPECT_EQ(status.statuses, std::vector<int>{0});
  EXPECT_EQ(engine.created(), 0);
}

TEST_F(ImageData, SetUpViewsTheCallersPixelsAndFillsTheView) {
  setUpImage(6, 4);
  ASSERT_NE(data->image(), nullptr);
  EXPECT_EQ(data->image()->constBits(), source.constBits());  // not copied
  ASSERT_NE(data->viewImage(), nullptr);
  EXPECT_EQ(data->viewImage()->format(), QImage::Format_ARGB32);
  EXPECT_EQ(*data->viewImage(), source);  // mode 1 with no image: the source
  EXPECT_EQ(data->roi(), QRect(0, 0, 6, 4));
  EXPECT_NE(data->paramHistory(), nullptr);
  // One text with three lines, so begin, rectangle and end must be adjacent, with the rectangle
  // given as left, top, width, height.
  EXPECT_TRUE(traced("KQ-KvImageData::makeViewImage() - begin\n"
                     "KQ-KvImageData::makeViewImage(), rect - 0, 0, 6, 4\n"
                     "KQ-KvImageData::makeViewImage() - end\n"));

  // The before image is a copy.
  const QImage before = data->getBeforeImage();
  EXPECT_EQ(before, source);
  // constBits() does not detach, so differing pointers prove a real copy and not two images
  // sharing one buffer.
  EXPECT_NE(before.constBits(), source.constBits());

  // deallocImage keeps the view image.
  QImage* view = data->viewImage();
  data->deallocImage();
  EXPECT_EQ(data->image(), nullptr);
  EXPECT_EQ(data->paramHistory(), nullptr);
  // The same pointer as before, so a canvas that holds it stays valid after the source image is
  // released.
  EXPECT_EQ(data->viewImage(), view);
}

TEST_F(ImageData, MakeViewImageCopiesByViewMode) {
  setUpImage(6, 4);
  // Fetched once for the whole loop: makeViewImage() must draw into the existing image and not
  // replace it.
  QImage* view = data->viewImage();
  QImage overlay(2, 1, QImage::Format_ARGB32);
  overlay.fill(0xffff0000u);
  struct Case {
    int mode;
    QRect rect;
    bool withOverlay;
    QRect copied;  // view pixels that show the source
  } cases[] = {
      {0, QRect(QPoint(1, 1), QPoint(3, 2)), false, QRect(QPoint(1, 1), QPoint(3, 2))},
      {0, QRect(QPoint(4, 2), QPoint(-2, 9)), false, QRect(QPoint(0, 2), QPoint(4, 3))},  // normalised, clipped
      {1, QRect(QPoint(1, 1), QPoint(4, 3)), true, QRect(QPoint(1, 1), QPoint(4, 3))},
      {3, QRect(0, 0, 6, 4), true, QRect()},  // other modes copy nothing
  };
  for (const Case& c : cases) {
    // Cleared per case, so pixels left by the previous case cannot pass for a copy, and untouched
    // pixels read as 0.
    view->fill(0u);
    // Sets the mode alone, without the redraw and signal that modeChange() would bring.
    data->setViewModeDirect(c.mode);
    QRect r = c.rect;
    // The result is true even in mode 3, where nothing is copied: it tells that an image was
    // there, not that pixels changed.
    EXPECT_TRUE(data->makeViewImage(r, c.withOverlay ? &overlay : nullptr, false));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        // For mode 3 the expected area is a null rectangle, which contains no point, so the whole
        // view must stay 0 although an overlay was passed.
        QRgb want = c.copied.contains(x, y) ? source.pixel(x, y) : 0u;
        // The overlay's one row lands at the rectangle's top-left corner.
        if (c.withOverlay && c.mode == 1 && y == c.copied.top() && x >= c.copied.left() && x < c.copied.left() + 2)
          want = 0xffff0000u;
        EXPECT_EQ(view->pixel(x, y), want) << "mode " << c.mode << " at " << x << "," << y;
      }
  }
}

TEST_F(ImageData, RegionsAreClippedAndStalenessFollowsTheMode) {
  setUpImage(10, 8);
  struct Case {
    int mode;
    QRect rect;
    QRect stored;
    bool stale;
  } cases[] = {
      {0, QRect(-5, -5, 100, 100), QRect(0, 0, 10, 8), true},  // larger than the image
      {0, QRect(2, 3, 4, 2), QRect(2, 3, 4, 2), true},
      {1, QRect(2, 3, 4, 2), QRect(2, 3, 4, 2), false},
      {3, QRect(8, 6, 5, 5), QRect(QPoint(8, 6), QPoint(9, 7)), false},
      {5, QRect(2, 3, 4, 2), QRect(2, 3, 4, 2), false},
  };
  for (const Case& c : cases) {
    data->setViewModeDirect(c.mode);
    // Reset per case, so the flag seen afterwards comes from this call. Of the modes tried, 0 is
    // the one that marks the processed image stale.
    data->setNeedsUpd(false);
    QRect r = c.rect;
    data->setInRectDec(r, 3);
    // The stored region is the intersection with the image: 5 x 5 at (8, 6) would end at (12, 10)
    // and is cut to (9, 7) on the 10 x 8 image.
    EXPECT_EQ(data->inRect(), c.stored) << "mode " << c.mode;
    EXPECT_EQ(data->dec(), 3);
    EXPECT_EQ(data->needsUpd(), c.stale) << "mode " << c.mode;
  }
  // Columns 7 to 16 and rows -3 to 2, so this one is cut at the top and at the right.
  QRect roi(7, -3, 10, 6);
  data->setRoi(roi);
  EXPECT_EQ(data->roi(), QRect(QPoint(7, 0), QPoint(9, 2)));
}

TEST_F(ImageData, RequestUpdateTakesTheEmptyRectangleForTheWholeImage) {
  setUpImage(6, 4);
  ViewRecorder views(data.get());
  QRect empty;  // left 0, top 0, right -1, bottom -1
  data->requestUpdate(empty);  // mode 1: the preview region follows, and a run
  ASSERT_EQ(views.count(), 1);
  EXPECT_EQ(views.rects[0], QRect(0, 0, 6, 4));
  EXPECT_EQ(data->inRect(), QRect(0, 0, 6, 4));
  ASSERT_EQ(data->procParams.size(), 1u);
  // Compared by address: the run gets the window's own parameter block, not a copy.
  EXPECT_EQ(data->procParams[0], &window.params);

  data->setViewModeDirect(0);
  QRect part(1, 1, 2, 2);
  data->requestUpdate(part);
  ASSERT_EQ(views.count(), 2);
  EXPECT_EQ(views.rects[1], part);
  EXPECT_EQ(data->procParams.size(), 1u);  // no run in mode 0
}

TEST_F(ImageData, ModeChangeRunsWhenStaleAndShowsTheProcessedImageOtherwise) {
  setUpImage(6, 4);
  ViewRecorder views(data.get());
  QRect r(0, 0, 6, 4);
  data->modeChange(r, 1);  // the mode it already has
  EXPECT_EQ(views.count(), 0);

  // Leaving mode 1 redraws and emits at once, as mode 0 shows the source and needs no processing.
  data->modeChange(r, 0);
  EXPECT_EQ(views.count(), 1);
  EXPECT_TRUE(data->procParams.empty());

  data->modeChange(r, 1);  // stale: a run, no signal yet
  EXPECT_EQ(views.count(), 1);
  ASSERT_EQ(data->procParams.size(), 1u);
  EXPECT_EQ(data->procParams[0], &window.params);

  data->modeChange(r, 0);
  // Handed over below without a delete in the test: the image data object takes it over.
  auto* processed = new QImage(6, 4, QImage::Format_ARGB32);
  processed->fill(0xff00ff00u);
  data->setProcImage(processed);
  // Clearing the flag by hand stands for a finished run, so the next switch to mode 1 can show the
  // processed image directly.
  data->setNeedsUpd(false);
  data->modeChange(r, 1);
  // Two switches to mode 0 and the switch to a fresh mode 1 make three. The stale switch in
  // between emitted nothing.
  EXPECT_EQ(views.count(), 3);
  EXPECT_EQ(data->procParams.size(), 1u);
  // The far corner shows that the processed image reached the last row and column.
  EXPECT_EQ(data->viewImage()->pixel(5, 3), 0xff00ff00u);

  ViewRecorder more(data.get());
  data->doPreviewModeChanged(r, 7, 9);
  EXPECT_EQ(more.count(), 1);
}

TEST_F(ImageData, ParamHistoryRequestsAlwaysEmitTheStatus) {
  setUpImage(4, 4);
  StatusRecorder status(data.get());
  // The rows build on one another, so their order matters. Two requests of type 1 leave two live
  // objects, types 2 and 3 move the status between 2 and 1, and type 0 drops both, after which
  // type 2 can report only 0.
  struct Case {
    int request;
    int status;
    int alive;
  } cases[] = {
      {1, 0, 1}, {1, 1, 2}, {2, 2, 2}, {5, 2, 2}, {-1, 2, 2}, {3, 1, 2}, {0, 0, 0}, {2, 0, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Emptied per request, so an empty log for types 5 and -1 proves that the engine was not
    // touched, while the unchanged status is still sent.
    log.clear();
    data->paramHistoryRequest(c.request);
    // The counter grows before the comparison: exactly one emission per request, neither none nor
    // two.
    ASSERT_EQ(int(status.statuses.size()), ++i);
    EXPECT_EQ(status.statuses.back(), c.status) << "request " << c.request;
    EXPECT_EQ(engine.alive(), c.alive) << "request " << c.request;
    if (c.request == 5 || c.request == -1) {
      EXPECT_TRUE(log.isEmpty());
    }
  }
  EXPECT_EQ(engine.created(), 2);
}

TEST_F(ImageData, GetInRectDataTakesEveryDecThPixel) {
  // Interleaved 8-bit source: pixel (x, y) holds x, y, 7.
  const int w = 6, h = 6, rowBytes = 20;
  // Six pixels take 18 bytes and the row has 20. The two padding bytes hold 0xee, so stepping by
  // 18 instead of the row length would show up in the result.
  std::vector<uchar> src(size_t(rowBytes) * h, 0xee);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uchar* p = &src[size_t(y) * rowBytes + size_t(x) * 3];
      p[0] = uchar(x), p[1] = uchar(y), p[2] = 7;
    }
  QImage argb = coordImage(w, h);
  data->setup(w, h, argb.bits(), argb.bytesPerLine(), src.data(), rowBytes, 1);

  std::vector<uchar> out(64, 0xaa);
  // Columns 1 to 5 just fit the image. With step 2 the output has 5 / 2 = 2 pixels each way, taken
  // at x = 1, 3 and y = 0, 2. They need 6 bytes of each 8-byte output row.
  ASSERT_EQ(data->getInRectData(QRect(1, 0, 5, 5), 2, out.data(), 8, 0, 0), 1);
  const uchar expected[2][6] = {{1, 0, 7, 3, 0, 7}, {1, 2, 7, 3, 2, 7}};
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(std::memcmp(&out[size_t(j) * 8], expected[j], 6), 0) << "row " << j;
    EXPECT_EQ(out[size_t(j) * 8 + 6], 0xaa);  // past the copied pixels
  }
  EXPECT_EQ(out[16], 0xaa);  // no third row

  struct Bad {
    QRect rect;
    int dec;
    int outRowBytes;
  } bad[] = {
      {QRect(0, 0, 5, 5), 0, 8},    // decimation below 1
      {QRect(2, 0, 5, 5), 1, 64},   // right edge past the image
      {QRect(0, 2, 5, 5), 1, 64},   // bottom edge past the image
      {QRect(-1, 0, 4, 4), 1, 64},  // negative left
      {QRect(0, -2, 4, 4), 2, 64},  // negative top
      {QRect(0, 0, 4, 4), 1, 11},   // destination rows too short
  };
  for (const Bad& b : bad) {
    std::fill(out.begin(), out.end(), 0xaa);
    EXPECT_EQ(data->getInRectData(b.rect, b.dec, out.data(), b.outRowBytes, 0, 0), 0) << b.rect.x() << "," << b.dec;
    // A refused call must leave the buffer untouched, not partly filled: the 64 marker bytes are
    // still there.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xaa), 64);
  }
}

TEST_F(ImageData, GetInRectDataCopiesSixteenBitSamplesForType3) {
  const int w = 3, h = 3, rowBytes = 3 * 6;
  std::vector<uint16_t> src(size_t(w) * 3 * h);
  // Values above 255, so a copy that handled the samples as single bytes could not give the
  // expected numbers.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(1000 + i);
  QImage argb = coordImage(w, h);
  // Type 3 selects 16-bit samples. The row length stays in bytes: 3 pixels of 6 bytes are 18.
  data->setup(w, h, argb.bits(), argb.bytesPerLine(), reinterpret_cast<uchar*>(src.data()), rowBytes, 3);
  std::vector<uint16_t> out(6, 0);
  ASSERT_EQ(data->getInRectData(QRect(0, 0, 3, 3), 2, reinterpret_cast<uchar*>(out.data()), 6, 0, 0), 1);
  EXPECT_EQ(out, (std::vector<uint16_t>{1000, 1001, 1002, 0, 0, 0}));  // one pixel: 3 / 2 = 1 each way
}

TEST_F(ImageData, ThumbnailIsAScaledCopyTheCallerOwns) {
  setUpImage(6, 4);
  int factor = 2;
  std::unique_ptr<QImage> thumb(data->getImageForThumbnail(0, 0, 0, factor));
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->size(), QSize(3, 2));
  EXPECT_EQ(thumb->format(), QImage::Format_ARGB32);
  // Factors below 1 are refused, and so is 7, which exceeds the width of 6 and would scale it to 6
  // / 7 = 0 columns.
  for (int bad : {0, -1, 7}) {
    factor = bad;
    EXPECT_EQ(data->getImageForThumbnail(0, 0, 0, factor), nullptr) << bad;
  }
}

TEST_F(ImageData, CleanupTracesAndReleasesEverything) {
  setUpImage(6, 4);
  QRect r(2, 2, 3, 2);
  // Stored as corners (2, 2) and (4, 3), which matters for the region check after the clean-up.
  data->setInRectDec(r, 1);
  data->setProcImage(new QImage(2, 2, QImage::Format_ARGB32));
  data->cleanup();
  EXPECT_TRUE(traced("KQ-KvImageData::cleanup(), m_image_p - true\n"
                     "KQ-KvImageData::cleanup(), m_viewImage_p - true\n"
                     "KQ-KvImageData::cleanup(), m_paramHistory_p - true\n"
                     "KQ-KvImageData::cleanup(), m_procImage_p - true\n"));
  EXPECT_EQ(data->image(), nullptr);
  EXPECT_EQ(data->viewImage(), nullptr);
  EXPECT_EQ(data->paramHistory(), nullptr);
  EXPECT_EQ(data->procImage(), nullptr);
  // Left and top go back to 0 while right and bottom keep 4 and 3, so the region is not empty
  // after a clean-up but 5 x 4.
  EXPECT_EQ(data->inRect(), QRect(QPoint(0, 0), QPoint(4, 3)));
  // A second call must cope with the pointers already being null, and reports that as false.
  data->cleanup();
  EXPECT_TRUE(traced("KQ-KvImageData::cleanup(), m_image_p - false\n"));
}

TEST_F(ImageData, ParameterBlocksGoToTheWindowAndTheRun) {
  piParam block{};
  data->updateParams(&block);
  EXPECT_EQ(window.setParamsArg, &block);
  data->doParamChanged(&block);
  ASSERT_EQ(data->procParams.size(), 1u);
  // The block passed in drives the run, not the window's own parameters that the other runs use.
  EXPECT_EQ(data->procParams[0], &block);
}

}  // namespace
