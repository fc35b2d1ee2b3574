// MyImageData's mask side: the mask list and fills, the mask history
// requests, brush dabs and their bounds, the brush timer's selective runs,
// gradient lines and the automatic first mask, all over the imaging
// library's real mask functions.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <dlfcn.h>

#include <set>

#include "kvimlibMask.h"
#include "mainwindow/KvTrimapHist.h"
#include "myimagedata_test_support.h"

using namespace myimgtest;

namespace {

// Counts emissions of one signal. The connection hangs on the member ctx, so it ends with the
// counter and the lambda's captured this cannot dangle.
template <typename... A>
struct SignalCount {
  int count = 0;
  QObject ctx;
  SignalCount(MyImageData* d, void (MyImageData::*signal)(A...)) {
    QObject::connect(d, signal, &ctx, [this](A...) { ++count; });
  }
};

// Keeps a copy of the rectangle from each redraw request, since the signal passes a reference. The
// cast picks the QRect& overload of updateView.
struct RectSpy {
  std::vector<QRect> rects;
  QObject ctx;
  explicit RectSpy(MyImageData* d) {
    QObject::connect(d, static_cast<void (MyImageData::*)(QRect&)>(&MyImageData::updateView), &ctx,
                     [this](QRect& r) { rects.push_back(r); });
  }
};

// Runs the event loop for at least the given time, which lets timers fire. A plain sleep would
// deliver no timer events.
void pumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Collects the distinct values inside r. QRect's right and bottom are inclusive, hence the <= in
// both loops; r must lie within the image, as nothing clips it.
std::set<int> valuesOf(const QImage& image, const QRect& r) {
  std::set<int> seen;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.constScanLine(y)[x]);
  return seen;
}

class Masks : public testing::Test, public ImageDataFixture {
 protected:
  void SetUp() override { setUp(100, 80); }
  // Sends one brush event. In these tests evId 0 starts a stroke, 1 continues it and 2 ends it.
  void paint(int x, int y, int radius, int evId) {
    QPoint p(x, y);
    data->onPaintCircle(p, radius, evId, false);
  }
};

TEST_F(Masks, MaskListKeepsSevenEntriesWithTheirNulls) {
  KVPImage a{}, b{}, c{};
  KVPImage* list[MyImageData::kMaskCount] = {&a, nullptr, &b, nullptr, nullptr, nullptr, &c};
  data->setMasks(&mask, &maskRecord, list);
  ASSERT_EQ(data->masks().size(), 7);
  EXPECT_EQ(data->masks()[2], &b);
  EXPECT_EQ(data->masks()[1], nullptr);
  EXPECT_EQ(data->masks()[6], &c);
  EXPECT_EQ(data->maskRec(), &maskRecord);
  // An effect's own list: shorter ones are padded with nulls, longer ones cut.
  QImage other(100, 80, QImage::Format_Indexed8);
  // The two entries land at 0 and 1, and entries 2 to 6 become null.
  data->setMask(&other, &a, QVector<KVPImage*>{&c, &b});
  ASSERT_EQ(data->masks().size(), 7);
  EXPECT_EQ(data->masks()[0], &c);
  EXPECT_EQ(data->masks()[2], nullptr);
  EXPECT_EQ(data->maskImage(), &other);
  data->setMask(&mask, &maskRecord, QVector<KVPImage*>(9, &a));
  EXPECT_EQ(data->masks().size(), 7);
}

TEST_F(Masks, SetAlphaFillsByKindRecordsAndRedraws) {
  const struct {
    int kind, value;
  } cases[] = {{1, 255}, {2, 126}, {7, 1}, {0, 1}};
  RectSpy updates(data.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // 40 is none of the expected fill values, so a fill that did nothing would be noticed.
    mask.fill(40);
    data->setAlpha(c.kind);
    EXPECT_EQ(valuesOf(mask, mask.rect()), std::set<int>{c.value});
    ASSERT_FALSE(updates.rects.empty());
    EXPECT_EQ(updates.rects.back(), QRect(0, 0, 100, 80));
  }
  // Every fill was recorded: the first is the base state to go back to.
  EXPECT_EQ(data->trimapHist()->status(), 1);
}

TEST_F(Masks, ResetFillsTheMaskAndClearsAStrokeMapOfTheImageSize) {
  data->resetMaskTo(40);
  EXPECT_EQ(valuesOf(mask, mask.rect()), std::set<int>{40});
  ASSERT_NE(data->strokeMap(), nullptr);
  EXPECT_EQ(data->strokeMap()->size(), QSize(100, 80));
  EXPECT_EQ(data->strokeMap()->depth(), 8);
  EXPECT_EQ(valuesOf(*data->strokeMap(), QRect(0, 0, 100, 80)), std::set<int>{0});
}

TEST_F(Masks, AdjustmentsAndTheMaskViewOnlyDraw) {
  QRect roi(10, 5, 30, 20);
  data->setRoi(roi);
  RectSpy updates(data.get());
  data->doMaskAdjustFeatherSize(3.f);
  data->doMaskAdjustStrength(0.5f);
  data->doMaskAdjustVignetteSize(9.f);
  ASSERT_EQ(updates.rects.size(), 3u);
  for (const QRect& r : updates.rects) EXPECT_EQ(r, roi);
  EXPECT_TRUE(log.filter("doFilter").isEmpty());

  // The mask as grey levels, exactly what the library's mode 5 draws.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) mask.scanLine(y)[x] = uchar((x * 3 + y) & 255);
  QImage out(100, 80, QImage::Format_ARGB32), want(100, 80, QImage::Format_ARGB32);
  // Both images start from the same bytes, so pixels that the drawing leaves alone compare equal
  // too.
  out.fill(0u);
  want.fill(0u);
  const uchar colour[3] = {100, 100, 100};
  kvShowImageAlpha(want.bits(), want.bytesPerLine(), 100, 80, mask.constBits(), mask.bytesPerLine(), 255, 0, 5,
                   colour);
  EXPECT_EQ(data->makeViewMask(&mask, &out), 0);
  EXPECT_EQ(out, want);
  // A target smaller than the mask is left alone.
  QImage small(50, 40, QImage::Format_ARGB32);
  small.fill(0xff123456u);
  data->makeViewMask(&mask, &small);
  EXPECT_EQ(small.pixel(10, 10), 0xff123456u);
}

// ---- history -------------------------------------------------------------------------

TEST_F(Masks, UndoRestoresReRunsOnceAndMarksTheMaskChanged) {
  // The status reads as two bits: 1 when an undo is possible, 2 when a redo is, 3 for both and 0
  // for neither.
  std::vector<int> statuses;
  QObject ctx;
  QObject::connect(data.get(), &MyImageData::trimapHistoryStatusChange, &ctx,
                   [&](int s) { statuses.push_back(s); });
  data->setAlpha(1);
  data->setAlpha(7);
  // Cleared first, so a changed flag seen during the run can come only from the undo.
  maskRecord.memFlags = 0;
  log.clear();
  uint32_t flagsSeen = 0;
  // The flag has to be read during the run, because it is already cleared again when the request
  // returns.
  engine.duringRun = [&] { flagsSeen = maskRecord.memFlags; };
  data->trimapHistoryRequest(2);
  // The hook holds a reference to a local, while the engine belongs to the fixture and outlives
  // this function.
  engine.duringRun = nullptr;
  EXPECT_EQ(valuesOf(mask, mask.rect()), std::set<int>{255});
  EXPECT_EQ(log.count("doFilter"), 1);
  EXPECT_TRUE(flagsSeen & KV_MEM_CHANGED) << "the run recomputes the blend of the restored mask";
  EXPECT_FALSE(maskRecord.memFlags & KV_MEM_CHANGED) << "the finished run has seen the change";
  EXPECT_TRUE(log.contains("progress 100000/100000")) << "the result went through handleFilterDone";
  EXPECT_EQ(statuses.back(), 2);
  // Redo goes forward again; nothing left to undo beyond the base state.
  data->trimapHistoryRequest(3);
  EXPECT_EQ(valuesOf(mask, mask.rect()), std::set<int>{1});
  EXPECT_EQ(log.count("doFilter"), 2);
  // Back to the base state, 255, which leaves the next undo nothing to restore.
  data->trimapHistoryRequest(2);
  log.clear();
  data->trimapHistoryRequest(2);
  EXPECT_EQ(log.count("doFilter"), 0) << "no state to restore: no run";
  EXPECT_EQ(statuses.back(), 2);
  // Clearing forgets every state.
  data->trimapHistoryRequest(0);
  EXPECT_EQ(statuses.back(), 0);
}

TEST_F(Masks, WithoutAHistoryRequestsDoNothing) {
  // Setting up the final run drops the history; recreateMaskHist below brings back an empty one.
  data->setupIOImagesForFinalApply(true);
  ASSERT_EQ(data->trimapHist(), nullptr);
  SignalCount<int> status(data.get(), &MyImageData::trimapHistoryStatusChange);
  log.clear();
  for (int type : {0, 1, 2, 3}) data->trimapHistoryRequest(type);
  EXPECT_EQ(status.count, 0);
  EXPECT_TRUE(log.filter("doFilter").isEmpty());
  data->recreateMaskHist();
  ASSERT_NE(data->trimapHist(), nullptr);
  data->trimapHistoryRequest(1);
  EXPECT_EQ(status.count, 1);
}

// ---- brush ---------------------------------------------------------------------------

TEST_F(Masks, DabBoundsGrowByTheRadiusAndAMarginClippedToTheImage) {
  data->m_brushHardness = 0.5f;
  paint(3, 3, 5, 0);
  // The dab reaches 15 pixels from its centre, radius 5 plus a margin of 10. Around 3 that is -12
  // to 18, clipped to 0 to 18.
  EXPECT_EQ(data->brushRect(), QRect(QPoint(0, 0), QPoint(18, 18)));
  EXPECT_TRUE(data->brushTimer()->isActive());
  EXPECT_GT(mask.scanLine(3)[3], 126) << "the dab painted towards keep";
  // The stroke goes on: the bounds only grow; the right edge is clipped.
  paint(97, 40, 5, 1);
  // 97 + 15 = 112 is clipped to the last column, 99, and 40 + 15 gives the bottom 55. Left and top
  // stay from the first dab.
  EXPECT_EQ(data->brushRect(), QRect(QPoint(0, 0), QPoint(99, 55)));
  // A new stroke starts with fresh bounds.
  paint(50, 50, 4, 0);
  // Radius 4 plus the margin of 10 reaches 14 either way, from 36 to 64.
  EXPECT_EQ(data->brushRect(), QRect(QPoint(36, 36), QPoint(64, 64)));
  EXPECT_TRUE(log.filter("doFilter").isEmpty()) << "dabs alone run nothing";
}

TEST_F(Masks, RefusedDabEndsThatEventOnly) {
  paint(30, 30, 5, 0);
  const QRect after = data->brushRect();
  const QImage before = mask.copy();
  paint(60, 60, 5, 7);  // the brush paints only phases 0 to 2
  EXPECT_EQ(data->brushRect(), after);
  EXPECT_EQ(mask, before);
  paint(60, 60, 5, 1);
  // The stroke carries on from the first dab: 30 - 15 = 15 to 60 + 15 = 75. The refused event left
  // no gap and no trace in the bounds.
  EXPECT_EQ(data->brushRect(), QRect(QPoint(15, 15), QPoint(75, 75)));
  EXPECT_NE(mask, before);
}

TEST_F(Masks, PressOutsideTheRegionPaintsNothingAndStartsNoTimer) {
  QRect roi(20, 20, 30, 30);
  data->setRoi(roi);
  const QImage before = mask.copy();
  // The region covers 20 to 49 both ways, so row 50 of the last point is the first one outside. A
  // dab of radius 6 there would reach into the region, yet the press decides by its centre.
  for (const QPoint& p : {QPoint(5, 5), QPoint(60, 30), QPoint(35, 50)}) {
    paint(p.x(), p.y(), 6, 0);
    EXPECT_FALSE(data->brushTimer()->isActive());
  }
  EXPECT_EQ(mask, before);
  EXPECT_TRUE(data->brushRect().isEmpty());
  // Inside the region the dab's bounds are clipped to it.
  paint(22, 22, 6, 0);
  // The reach is 6 + 10 = 16, so 6 to 38 is clipped at the region's edge to 20 to 38.
  EXPECT_EQ(data->brushRect(), QRect(QPoint(20, 20), QPoint(38, 38)));
  EXPECT_NE(mask, before);
}

TEST_F(Masks, StrokeEndStopsTheTimerAndShowsTheWholePreview) {
  QRect all(0, 0, 100, 80);
  data->setInRectDec(all, 1);
  paint(30, 30, 8, 0);
  SignalCount<> done(data.get(), &MyImageData::paintCirclesCompleted);
  log.clear();
  // The end event lies far from the dab at 30,30, and the run that follows still covers the whole
  // preview, not the brushed bounds.
  paint(0, 0, 8, 2);
  EXPECT_FALSE(data->brushTimer()->isActive());
  EXPECT_EQ(done.count, 1);
  const QStringList want = {"setupImageIO 1/7/1", "setROI 1,0,0,100,80", "doFilter"};
  ASSERT_GE(log.size(), 3);
  EXPECT_EQ(log.mid(0, 3), want);
  EXPECT_EQ(log.last(), "setInteractiveMode 0");
  EXPECT_EQ(data->viewMode(), 3);
}

TEST_F(Masks, TimerRunsTheBrushedRectangleInsideThePreviewRegion) {
  QRect visible(0, 0, 60, 80);
  data->setInRectDec(visible, 1);
  paint(50, 30, 5, 0);  // bounds (35, 15)-(65, 45)
  log.clear();
  data->onBrushTimerExpiry();
  // The bounds' columns 35 to 65 are cut at the preview's last column, 59, which leaves 25
  // columns; rows 15 to 45 give 31. Unlike at the stroke's end, the run is an interactive one.
  const QStringList want = {"setupImageIO 1/7/1 region 1,35,15,25,31", "setInteractiveMode 1", "doFilter"};
  ASSERT_GE(log.size(), 3);
  EXPECT_EQ(log.mid(0, 3), want);
  EXPECT_TRUE(data->brushTimer()->isActive()) << "fires again until the stroke ends";
  EXPECT_TRUE(log.filter("progress").isEmpty()) << "no progress update";
  EXPECT_EQ(data->viewMode(), 3);
}

TEST_F(Masks, RunThatPumpsEventsLongerThanThePeriodNeverNests) {
  QRect all(0, 0, 100, 80);
  data->setInRectDec(all, 1);
  paint(40, 40, 5, 0);
  int depth = 0, deepest = 0, runs = 0;
  // depth counts the runs now active and deepest keeps the highest count. The pumping lasts three
  // timer periods, so a tick has ample time to arrive while the run is still going.
  engine.duringRun = [&]() {
    ++runs;
    deepest = std::max(deepest, ++depth);
    if (depth == 1) pumpFor(3 * MyImageData::kBrushTimerMs);  // a nested run returns at once
    --depth;
  };
  // Called directly instead of waiting for the timer, so the first run starts at a known point.
  data->onBrushTimerExpiry();
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(data->brushTimer()->isActive()) << "restarted after the run";

  // A stroke that ends while a run pumps events is finished after it, once.
  SignalCount<> done(data.get(), &MyImageData::paintCirclesCompleted);
  runs = 0;
  bool ended = false;
  engine.duringRun = [&]() {
    ++runs;
    deepest = std::max(deepest, ++depth);
    // The stroke end causes a run of its own, which calls this hook again. Without the flag that
    // run would send another stroke end.
    if (!ended) {
      ended = true;
      paint(0, 0, 5, 2);
    }
    if (depth == 1) pumpFor(2 * MyImageData::kBrushTimerMs);
    --depth;
  };
  data->onBrushTimerExpiry();
  // The stroke end arrived during the run and was put off, so it has not completed when the tick
  // returns. The event loop below finishes it.
  EXPECT_EQ(done.count, 0);
  EXPECT_EQ(deepest, 1);
  pumpFor(4 * MyImageData::kBrushTimerMs);
  EXPECT_EQ(done.count, 1);
  EXPECT_EQ(runs, 2) << "the tick's run and the stroke end's run";
  EXPECT_EQ(deepest, 1);
  EXPECT_FALSE(data->brushTimer()->isActive());
}

// ---- gradient and first mask --------------------------------------------------------

TEST_F(Masks, GradientRampsAlongTheLineAndPutsTheRegionBack) {
  QRect roi(5, 5, 90, 70);
  data->setRoi(roi);
  data->resetMaskTo(126);
  RectSpy updates(data.get());
  QPoint p0(10, 40), p1(80, 40);
  // The line runs level along row 40 from column 10 to column 80, with levels from 0 to 255.
  data->computeGradient(p0, p1, 3, 0, 255);
  EXPECT_EQ(data->roi(), roi);
  EXPECT_TRUE(updates.rects.empty()) << "no redraw";
  EXPECT_EQ(data->trimapHist()->status(), 0) << "no history state";
  // Along the line the values climb from the start level to the end level.
  const uchar* row = mask.constScanLine(40);
  // An even ramp gives about 7 at column 12 (2/70 of 255) and about 248 at column 78. The limits
  // of 40 and 215 leave room for another ramp shape near the ends.
  EXPECT_LT(row[12], 40);
  EXPECT_GT(row[78], 215);
  for (int x = 12; x < 78; ++x) EXPECT_LE(row[x], row[x + 1]) << x;
  // Away from the band the mask is untouched.
  EXPECT_EQ(valuesOf(mask, QRect(0, 0, 100, 30)), std::set<int>{126});
  EXPECT_EQ(valuesOf(mask, QRect(0, 50, 100, 30)), std::set<int>{126});
}

TEST_F(Masks, FirstMaskKeepsTheTopAndCutsTheBottom) {
  // Looks the function up among the libraries already loaded, so the test also links and runs when
  // the library lacks it. In that case the mask must stay unchanged and no completion may be
  // signalled.
  if (!dlsym(RTLD_DEFAULT, "kvInit_Mask")) {
    // Without the library's smart-mask entry the mask stays as it was.
    const QImage before = mask.copy();
    SignalCount<int> completed(data.get(), &MyImageData::computeCompleted);
    data->initMask();
    EXPECT_EQ(mask, before);
    EXPECT_EQ(completed.count, 0);
    GTEST_SKIP() << "kvInit_Mask is not in the imaging library yet";
  }
  QRect all(0, 0, 100, 80);
  data->setInRectDec(all, 1);
  SignalCount<int> completed(data.get(), &MyImageData::computeCompleted);
  RectSpy updates(data.get());
  log.clear();
  data->initMask();
  ASSERT_EQ(completed.count, 1);
  EXPECT_TRUE(data->needsUpd());
  EXPECT_TRUE(log.contains("progress 100000/100000"));
  EXPECT_TRUE(log.contains("setupImageIO 1/7/1"));
  // The whole computation asks for one redraw, of the full image.
  ASSERT_EQ(updates.rects.size(), 1u);
  EXPECT_EQ(updates.rects[0], QRect(0, 0, 100, 80));
  // Rows 8 and 72 lie a tenth of the height from the top and the bottom, well away from the change
  // between keep and cut. The limits allow values five short of 255 and up to 5 at the other end.
  EXPECT_GE(mask.constScanLine(8)[50], 250);
  EXPECT_LE(mask.constScanLine(72)[50], 5);
  EXPECT_EQ(dialogs, 0);
}

}  // namespace
