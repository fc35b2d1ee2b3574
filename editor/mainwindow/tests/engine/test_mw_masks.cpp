// The masks the main window holds: the selective-brush masks and their
// records, fills and resets, the trimap reset, the mask thumbnail, freeing
// masks during the final apply, running out of memory, and the mask files.

#include <gtest/gtest.h>

#include <QDir>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "engine_test_support.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvCustomMaskLibrary.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvTrimapHist.h"
#include "mainwindow/MyImageData.h"
#include "panel/KvToolCodes.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

// Reads one byte per pixel straight from the scan lines, so it suits 8-bit images such as the
// masks and the stroke map. A missing or null image gives false, so a check for an empty mask
// fails when there is no mask at all.
bool allPixels(const QImage* image, int value) {
  if (!image || image->isNull()) return false;
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x)
      if (image->constScanLine(y)[x] != value) return false;
  return true;
}

// Calls the slot by name through the meta-object, which fails when no slot matches the name and
// argument types. The ASSERT leaves only this helper: the calling test goes on after such a
// failure.
void command(KvMainWindow& w, int code, double value = 0.0) {
  ASSERT_TRUE(QMetaObject::invokeMethod(&w, "onFilterUISignaled", Q_ARG(int, code), Q_ARG(double, value),
                                        Q_ARG(QString, QString()), Q_ARG(QString, QString())));
}

void invoke(KvMainWindow& w, const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(&w, slot)) << slot; }

// Every mask request the window sends to the image data's mask history.
struct MaskRequests {
  explicit MaskRequests(KvMainWindow& w) {
    // With ctx as the context object the connection ends when ctx does. The lambda keeps this, so
    // the recorder has to stay where it was constructed.
    QObject::connect(&w, &KvMainWindow::requestTrimapUndoRedo, &ctx, [this](int cmd) { seen << cmd; });
  }
  QList<int> seen;
  // Declared after seen and so destroyed before it: the connection is gone before the list it
  // writes to.
  QObject ctx;
};

// A 40 x 30 image in a window with a fake engine, so mask sizes are small and engine calls can be
// counted. fe and data are borrowed from the fixture and the window, and are not deleted here.
class WindowMasks : public testing::Test {
 protected:
  void SetUp() override {
    f.build();
    fe = f.useToolEffect();
    data = f.window->getImageData();
  }
  WindowFixture f{40, 30};
  FakeEngine* fe = nullptr;
  MyImageData* data = nullptr;
};

// ---- selective-brush masks ------------------------------------------------------------

TEST_F(WindowMasks, ASelectiveBrushGetsItsMaskOnceAndItsFirstHistoryPoint) {
  // Connected before the command, because the first history point is requested while the brush is
  // being chosen.
  MaskRequests requests(*f.window);
  command(*f.window, KvToolCode::KindColor);  // selective brush 3
  QImage* mask = Access::selAdjMask(*f.window, 3);
  KVPImage* record = Access::selAdjRecord(*f.window, 3);
  ASSERT_NE(mask, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(requests.seen, QList<int>{1});  // its own history, the empty mask recorded first
  EXPECT_EQ(data->trimapHist(), data->maskHistory(3));

  EXPECT_EQ(mask->size(), QSize(40, 30));
  EXPECT_EQ(mask->format(), QImage::Format_Indexed8);
  EXPECT_TRUE(allPixels(mask, 0));
  EXPECT_EQ(record->type, 65);
  EXPECT_EQ(record->numPlane, 1);
  // The record points at the mask's own pixels, not at a copy, so what is painted into the image
  // is what a run reads. Replacing or freeing the image means updating this pointer too.
  EXPECT_EQ(record->plane[0], mask->bits());
  // The pitch comes from the image because QImage pads rows to 4 bytes. At 40 pixels it equals the
  // width, so this size alone would not show a mix-up of the two.
  EXPECT_EQ(record->pitch, mask->bytesPerLine());
  EXPECT_EQ(record->width, 40);
  EXPECT_EQ(record->height, 30);
  // The mask counts as its own original, at full size: the record refers to itself and the
  // original's width and height repeat its own.
  EXPECT_EQ(record->origImage, record);
  EXPECT_EQ(record->origImInfo.dec, 1);
  EXPECT_EQ(record->origImInfo.width, 40);
  EXPECT_EQ(record->origImInfo.height, 30);
  EXPECT_EQ(record->memFlags, 2u);

  // The image data paints into it and every run gets all seven records.
  EXPECT_EQ(data->maskImage(), mask);
  EXPECT_EQ(data->maskRec(), record);
  ASSERT_EQ(data->masks().size(), 7);
  EXPECT_EQ(data->masks()[3], record);
  // The image data numbers the brushes differently from the window: here it holds 2 while the
  // window holds 3.
  EXPECT_EQ(data->m_selectiveBrush, 2);
  EXPECT_EQ(Access::selectiveBrush(*f.window), 3);
  EXPECT_TRUE(Access::maskDirty(*f.window));

  // Choosing it again, after another brush, reuses it and its history as
  // it was: the strokes on it can still be undone.
  const KvTrimapHist* history = data->trimapHist();
  command(*f.window, KvToolCode::KindBurn);
  EXPECT_EQ(data->trimapHist(), data->maskHistory(2));
  // Burn's first use may record a point of its own, so the list is emptied to leave only what the
  // return to the colour brush sends.
  requests.seen.clear();
  command(*f.window, KvToolCode::KindColor);
  EXPECT_EQ(Access::selAdjMask(*f.window, 3), mask);
  EXPECT_TRUE(requests.seen.isEmpty()) << "nothing recorded again";
  EXPECT_EQ(data->trimapHist(), history);

  // Every brush: the window deletes all records and images itself (the
  // sanitizer build sees a double or foreign free).
  for (int code = KvToolCode::KindColor; code <= KvToolCode::KindBrushOut; ++code) command(*f.window, code);
  for (int i = 1; i < 7; ++i) EXPECT_NE(Access::selAdjRecord(*f.window, i), nullptr) << i;
  // Destroys the window inside the test body, while the rest of the fixture is still there, so the
  // deletion of all masks belongs to this test.
  f.window.reset();
}

// A failed allocation must leave no half-made slot and no change of brush. One healthy brush is
// set up first, so there is a mask to stay on.
TEST_F(WindowMasks, OutOfMemoryForAMaskIsReportedOnceAndTheWindowGoesOn) {
  command(*f.window, KvToolCode::KindDodge);  // brush 1, healthy
  QImage* dodge = Access::selAdjMask(*f.window, 1);
  // Access hands out a reference to the window's allocation function, so it can be swapped and
  // later put back. The healthy one is copied before it is replaced.
  const auto healthy = Access::newMaskImage(*f.window);
  Access::newMaskImage(*f.window) = [](int, int) { return std::make_unique<QImage>(); };  // a null image

  EXPECT_NO_THROW(command(*f.window, KvToolCode::KindColor));
  EXPECT_EQ(f.reports(kvErrMemoryAllocation), 1);
  EXPECT_TRUE(f.trace.contents().contains("Memory Allocation Failure"));
  EXPECT_TRUE(f.trace.contents().contains("Fail to allocate memory for Selective Adjustment mask"));
  EXPECT_EQ(Access::selAdjMask(*f.window, 3), nullptr);
  EXPECT_EQ(Access::selAdjRecord(*f.window, 3), nullptr);
  // The brush stays on the mask the image data still paints into.
  EXPECT_EQ(Access::selectiveBrush(*f.window), 1);
  // The same image as before the failure, so strokes still land in brush 1's mask, in step with
  // the brush number the window keeps.
  EXPECT_EQ(data->maskImage(), dodge);

  // Memory back: the same command works.
  Access::newMaskImage(*f.window) = healthy;
  command(*f.window, KvToolCode::KindColor);
  EXPECT_NE(Access::selAdjMask(*f.window, 3), nullptr);
  EXPECT_EQ(Access::selectiveBrush(*f.window), 3);
  // Still the one report from the failed try: the successful one adds none.
  EXPECT_EQ(f.reports(kvErrMemoryAllocation), 1);
}

// The results match a value first limited to 0..255 and then stripped of its lowest bit: 300
// becomes 255, then 254, and 81 becomes 80. The order matters for 256, which stripped first would
// stay 256 and end at 255 instead of 254.
TEST_F(WindowMasks, FillsKeepLevelsEvenAndReachTheEngine) {
  const struct {
    int value, expected;
  } cases[] = {{-5, 0}, {127, 126}, {300, 254}, {0, 0}, {255, 254}, {256, 254}, {81, 80}};
  for (const auto& c : cases) {
    // Emptied for each case, so the push found below belongs to this fill and not to an earlier
    // one.
    fe->calls.clear();
    command(*f.window, KvToolCode::FillMask, c.value);
    EXPECT_TRUE(allPixels(data->maskImage(), c.expected)) << c.value;
    EXPECT_TRUE(allPixels(data->strokeMap(), 0)) << c.value;
    EXPECT_TRUE(fe->calls.contains(QStringLiteral("setMaskQImage 1Mask 40x30"))) << c.value;
  }
}

TEST_F(WindowMasks, AFillOverThePreviewRendersItOnce) {
  command(*f.window, KvToolCode::KindColor);
  // The filter has to run first: the fill is expected to render because the preview is on view.
  ASSERT_EQ(Access::callDoFilter(*f.window), 1);
  ASSERT_EQ(data->viewMode(), 3);  // the preview shown
  fe->calls.clear();
  command(*f.window, KvToolCode::FillMask, 200);
  // Exactly one run: the new mask and the refresh of the view must not each start a render.
  EXPECT_EQ(fe->previewRuns(), 1);
  EXPECT_TRUE(allPixels(data->maskImage(), 200));
  EXPECT_EQ(data->viewMode(), 3);
}

TEST_F(WindowMasks, ResetsEmptyTheMasksAndRecordAPoint) {
  command(*f.window, KvToolCode::KindColor);
  // Chosen last, so slot 1 is the current brush and slot 3 is the one the plain reset must leave
  // alone.
  command(*f.window, KvToolCode::KindDodge);
  Access::selAdjMask(*f.window, 3)->fill(200);
  Access::selAdjMask(*f.window, 1)->fill(100);
  // Connected after both brushes were chosen, so their first history points are not counted.
  MaskRequests requests(*f.window);

  // The reset command empties the current brush's mask only, and renders.
  fe->calls.clear();
  command(*f.window, KvToolCode::Reset);
  EXPECT_TRUE(allPixels(Access::selAdjMask(*f.window, 1), 0));
  EXPECT_TRUE(allPixels(Access::selAdjMask(*f.window, 3), 200));
  EXPECT_EQ(requests.seen, QList<int>{1});
  EXPECT_EQ(fe->previewRuns(), 1);

  // Reset all: every mask, the parameters, a render, and the original shown.
  Access::selAdjMask(*f.window, 1)->fill(100);
  requests.seen.clear();
  fe->calls.clear();
  invoke(*f.window, "doResetAll");
  for (int i : {0, 1, 3}) EXPECT_TRUE(allPixels(Access::selAdjMask(*f.window, i), 0)) << i;
  // Several masks are emptied, yet only one history point is requested.
  EXPECT_EQ(requests.seen, QList<int>{1});
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("globalUndo")));
  EXPECT_EQ(fe->previewRuns(), 1);
  EXPECT_EQ(Access::viewMode(*f.window, 0), 0);
  EXPECT_TRUE(f.trace.contents().contains("KQ-MainWindow::doResetAll() - end"));
}

// The depth map flag, the canvas's m_autoComp and the mask are first given values other than the
// expected ones, so a reset that skips one of them fails the test.
TEST_F(WindowMasks, TrimapResetFillsKeepAndClearsTheDepthMap) {
  Access::depthMapReady(*f.window) = true;
  Access::view(*f.window, 0)->canvas()->m_autoComp = 1;
  data->maskImage()->fill(1);
  invoke(*f.window, "resetTrimap");
  // The reset writes the full 255, unlike the fill command, which stops at 254.
  EXPECT_TRUE(allPixels(data->maskImage(), 255));
  EXPECT_FALSE(Access::depthMapReady(*f.window));
  EXPECT_EQ(Access::mouseMode(*f.window), int(KvImage::MM_BRUSH));
  EXPECT_EQ(Access::view(*f.window, 0)->canvas()->m_tmValue, 2);
  EXPECT_EQ(Access::view(*f.window, 0)->canvas()->m_autoComp, 0);
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("setMaskQImage 1Mask 40x30")));
  EXPECT_TRUE(Access::statusTip(*f.window)->text().startsWith(QStringLiteral("Existing depth map mask has been cleared")));
}

// ---- thumbnail -------------------------------------------------------------------------

TEST(WindowMaskThumbnail, LongerSideIs180AndNoSideIsEmpty) {
  // The longer side becomes 180 and the other is scaled along and cut to whole pixels: 641 x 480
  // gives 480 * 180 / 641 = 134.8, so 134. For 1 x 4000 the short side would come to 0 and is
  // raised to 1.
  const struct {
    int width, height;
    QSize expected;
  } cases[] = {{4000, 3000, {180, 135}}, {3000, 4000, {135, 180}}, {1, 4000, {1, 180}},
               {4000, 1, {180, 1}},      {180, 180, {180, 180}},   {641, 480, {180, 134}}};
  for (const auto& c : cases)
    EXPECT_EQ(KvMainWindow::maskThumbnailSize(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST_F(WindowMasks, TheThumbnailShowsTheCurrentMaskToTheEngine) {
  command(*f.window, KvToolCode::KindColor);
  command(*f.window, KvToolCode::FillMask, 200);
  fe->calls.clear();
  // Written past the fill command and different from its 200, so a grey of 90 in the thumbnail
  // shows that it was made from the mask's present pixels.
  data->maskImage()->fill(90);
  // A finished brush stroke: the thumbnail and a history point.
  MaskRequests requests(*f.window);
  invoke(*f.window, "onPaintCirclesCompleted");
  QImage* thumbnail = Access::maskThumbnail(*f.window);
  ASSERT_NE(thumbnail, nullptr);
  // A small mask is enlarged as well: 40 x 30 times 4.5.
  EXPECT_EQ(thumbnail->size(), QSize(180, 135));
  EXPECT_EQ(qGray(thumbnail->pixel(90, 60)), 90);
  // The engine is given the window's thumbnail itself, so that image has to live as long as the
  // engine may read it.
  EXPECT_EQ(fe->maskImage, thumbnail);
  EXPECT_TRUE(fe->calls.contains(QStringLiteral("setMaskQImage 1Mask 180x135")));
  EXPECT_EQ(requests.seen, QList<int>{1});
}

// ---- freeing during the final apply ------------------------------------------------------

TEST_F(WindowMasks, FreeingAMaskHappensOnlyDuringTheFinalApply) {
  command(*f.window, KvToolCode::KindBurn);  // brush 2
  QImage* burn = Access::selAdjMask(*f.window, 2);
  KVPImage* record = Access::selAdjRecord(*f.window, 2);
  // No final apply is running yet, so the request is accepted but the mask and its record stay as
  // they were.
  ASSERT_TRUE(QMetaObject::invokeMethod(f.window.get(), "onFreeMask", Q_ARG(int, 2)));
  EXPECT_EQ(Access::selAdjMask(*f.window, 2), burn);
  EXPECT_EQ(record->plane[0], burn->bits());

  Access::applying(*f.window) = true;
  ASSERT_TRUE(QMetaObject::invokeMethod(f.window.get(), "onFreeMask", Q_ARG(int, 2)));
  EXPECT_EQ(Access::selAdjMask(*f.window, 2), nullptr);
  // The record stays in every run's mask list, without its freed pixels.
  EXPECT_EQ(Access::selAdjRecord(*f.window, 2), record);
  EXPECT_EQ(record->plane[0], nullptr);
  // Brush 2 is the current one, so the image data has to let go of the freed mask too, or it would
  // keep a dangling pointer.
  EXPECT_EQ(data->maskImage(), nullptr);
  // Indices outside the seven slots change nothing.
  for (int id : {-1, 7}) EXPECT_TRUE(QMetaObject::invokeMethod(f.window.get(), "onFreeMask", Q_ARG(int, id)));
}

// ---- mask files ----------------------------------------------------------------------------

class WindowMaskFiles : public WindowMasks {
 protected:
  void SetUp() override {
    // Qt reads and writes TIFF through an image plug-in. Without it the saves would fail for a
    // reason these tests are not about.
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("tiff"));
    WindowMasks::SetUp();
    KvTrace::ReportSeam seam;
    // Stands in for the file dialogs: each call adds three strings to asked and returns answer,
    // where an empty answer is a cancelled dialog. It keeps this, so TearDown has to remove it.
    seam.chooseSaveFile = [this](const QString& caption, const QString& start, const QString& filter) {
      asked << caption << start << filter;
      return answer;
    };
    seam.chooseOpenFile = seam.chooseSaveFile;
    f.trace.setReportSeam(seam);
  }
  // Both settings would otherwise outlast the test: the seam refers to this fixture, and the
  // library folder is set through a free function, outside the fixture.
  void TearDown() override {
    f.trace.setReportSeam(KvTrace::ReportSeam());
    kvSetCustomMaskLibraryFolder(QString());
  }
  // Lines of message boxes in the (headless) trace.
  int boxes(const char* text) const { return f.trace.contents().count(QByteArray("Message - ") + text); }

  QStringList asked;
  QString answer;
};

TEST_F(WindowMaskFiles, SavingAsksForATiffOnTheDesktopAndReportsAFailure) {
  answer = f.dir.filePath(QStringLiteral("mask.tif"));
  data->maskImage()->fill(126);
  invoke(*f.window, "doSaveAlpha");
  EXPECT_EQ(asked, (QStringList{QStringLiteral("Save TriMap/Mask"), QDir::homePath() + QStringLiteral("/Desktop/untitled.tiff"),
                                QStringLiteral("Images (*.tiff *.tif)")}));
  QImage saved(answer);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(qGray(saved.pixel(3, 3)), 126);
  EXPECT_EQ(boxes("<h3>Failed To Save Trimap/Mask</h3>"), 0);

  // Saving an image does not create missing folders, so this path makes the write fail.
  answer = f.dir.filePath(QStringLiteral("no/such/folder/mask.tif"));
  invoke(*f.window, "doSaveAlpha");
  EXPECT_EQ(boxes("<h3>Failed To Save Trimap/Mask</h3><p>Failed to save the trimap/mask to local file."), 1);

  // A cancelled dialog does nothing.
  answer.clear();
  invoke(*f.window, "doSaveAlpha");
  // The count covers the whole trace, so 1 is the earlier failure and the cancelled dialog added
  // nothing.
  EXPECT_EQ(boxes("<h3>Failed To Save Trimap/Mask</h3>"), 1);
}

TEST_F(WindowMaskFiles, LoadingMarksTheMapReadyAlsoAfterAFailure) {
  answer = f.dir.filePath(QStringLiteral("mask.tif"));
  data->maskImage()->fill(254);
  invoke(*f.window, "doSaveAlpha");
  // Emptied after saving 254, so the mask's pixels tell whether a load really took place.
  data->maskImage()->fill(0);

  // No reader: the box, the mask as it was, and still a map.
  kvSetCustomMaskLibraryFolder(QStringLiteral(KV_MASKLIB_NOFUNC_DIR));
  // The save above has already added its three strings.
  asked.clear();
  fe->calls.clear();
  invoke(*f.window, "doLoadAlpha");
  EXPECT_EQ(asked, (QStringList{QStringLiteral("Load TriMap/Mask"), QDir::homePath() + QStringLiteral("/Desktop"),
                                QStringLiteral("Images (*.tiff *.tif)")}));
  EXPECT_EQ(boxes("<h3>TriMap/Mask Failed To Load</h3><p>Please make sure that the trimap or mask is for this image."), 1);
  EXPECT_TRUE(allPixels(data->maskImage(), 0));
  EXPECT_TRUE(Access::depthMapReady(*f.window));
  // The unchanged mask is still sent to the engine, once, even though the load failed.
  EXPECT_EQ(fe->calls.filter(QStringLiteral("setMaskQImage")), QStringList{QStringLiteral("setMaskQImage 1Mask 40x30")});

  kvSetCustomMaskLibraryFolder(QStringLiteral(KV_MASKLIB_DIR));
  // The failed load left the flag set. Cleared here, it can only be true again through the second
  // load.
  Access::depthMapReady(*f.window) = false;
  invoke(*f.window, "doLoadAlpha");
  EXPECT_TRUE(allPixels(data->maskImage(), 254));
  EXPECT_TRUE(Access::depthMapReady(*f.window));
  EXPECT_EQ(boxes("<h3>TriMap/Mask Failed To Load</h3>"), 1);
}

}  // namespace
