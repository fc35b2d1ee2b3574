// MyImageData's five runs: what the engine receives and in which order,
// the guards of the preview run, preset-thumbnail decimation, and outputs
// that cannot be shown.

#include <gtest/gtest.h>

#include <QPixmap>

#include <functional>

#include "mainwindow/KvTrimapHist.h"
#include "kvimlib.h"
#include "myimagedata_test_support.h"
#include "presets/PresetItem.h"

using namespace myimgtest;

namespace {

class Runs : public testing::Test, public ImageDataFixture {
 protected:
  // Log entries from index `from` on.
  QStringList since(int from) const { return log.mid(from); }

  // From inside the engine's next run (once), a preview and a thumbnail
  // run are asked for, as a pumped event would; their results land in
  // inner and innerThumb, then check runs there.
  void askForRunsFromInside(std::function<void()> check = nullptr) {
    engine.duringRun = [this, check] {
      if (entered) return;
      entered = true;
      inner = data->doFilter(QFileInfo("/e.kvs"));
      innerThumb = data->procPresetThumbView(&innerItem);
      if (check) check();
    };
  }
  int inner = -1;
  QImage innerThumb{1, 1, QImage::Format_ARGB32};
  PresetItem innerItem;
  bool entered = false;
};

// ---- run table ------------------------------------------------------------------

struct RunCase {
  const char* name;
  // Set up and run; the log from before the call is checked.
  std::function<void(MyImageData&)> run;
  QStringList calls;
  KVROI inputInfo;    // origImInfo {dec, x, y, ...} of the input the engine saw
  bool inputIsOrig;   // the source record itself
};

TEST_F(Runs, EachRunHandsOneInputAndOneOutputAndTheMasksInOrder) {
  const int W = 320, H = 200;
  PresetItem item;
  const std::vector<RunCase> cases = {
      {"preview",
       [](MyImageData& d) {
         QRect r(40, 20, 200, 120);
         d.setInRectDec(r, 4);
         d.doFilter(QFileInfo("/e.kvs"));
       },
       {"setupImageIO 1/7/1", "doFilter", "canvas", "progress 100000/100000", "setupImageIO 1/7/1"},
       KVROI{4, 40, 20, W, H},
       false},
      {"selective adjustment",
       [](MyImageData& d) {
         QRect r(0, 0, 320, 200);
         d.setInRectDec(r, 2);
         QRect brushed(10, 12, 30, 40);
         d.setupIOImagesForSelAdj(brushed);
         d.engine()->setInteractiveMode(true);
         d.engine()->doFilter(QFileInfo("/e.kvs"));
       },
       {"setupImageIO 1/7/1 region 1,10,12,30,40", "setInteractiveMode 1", "doFilter"},
       KVROI{2, 0, 0, W, H},
       false},
      {"thumbnail",
       [&item](MyImageData& d) { EXPECT_FALSE(d.procPresetThumbView(&item).isNull()); },
       // The user's parameters come back after the preset's run, and the
       // engine holds the preview's records again.
       {"setupImageIO 1/7/1", "setThumbnailMode 1", "reReadPreset", "doFilterForThumb", "setThumbnailMode 0",
        "restoreParams", "setupImageIO 1/7/1"},
       KVROI{2, 0, 0, W, H},  // max(320, 200) / 200 + 0.9 -> 2
       false},
      {"loupe without a preset",
       [](MyImageData& d) {
         d.setupIOImagesLoupe(QRect(50, 10, MyImageData::kLoupeWidth, MyImageData::kLoupeHeight), 1);
         QPixmap pix;
         EXPECT_EQ(d.doFilterForLoupe(QFileInfo("/e.kvs"), nullptr, &pix, true), 1);
         EXPECT_EQ(pix.size(), QSize(240, 180));
       },
       {"setupImageIO 1/7/1", "setThumbnailMode 1", "doFilterForThumb", "setThumbnailMode 0"},
       KVROI{1, 50, 10, W, H},
       false},
      {"final",
       [](MyImageData& d) {
         d.setupIOImagesForFinalApply(true);
         d.engine()->setFinal();
         d.engine()->doFilter(QFileInfo("/e.kvs"));
       },
       {"setROI 1,0,0,320,200", "setupImageIO 1/7/1", "setFinal", "doFilter"},
       KVROI{1, 0, 0, W, H},
       true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    setUp(W, H);
    // Mark the records as changed: a set-up that cuts its input afresh, and
    // the final set-up, clear the bit.
    data->origRec()->memFlags |= KV_MEM_CHANGED;
    data->previewInRec()->memFlags |= KV_MEM_CHANGED;
    const int from = log.size();
    c.run(*data);
    EXPECT_EQ(since(from), c.calls);
    ASSERT_EQ(engine.inputs.size(), 1);
    ASSERT_EQ(engine.outputs.size(), 1);
    EXPECT_EQ(data->inputs(), engine.inputs);
    EXPECT_EQ(data->outputs(), engine.outputs);
    // The masks pass through untouched: the window's seven entries.
    ASSERT_EQ(engine.masks.size(), MyImageData::kMaskCount);
    EXPECT_EQ(engine.masks[0], &maskRecord);
    for (int i = 1; i < MyImageData::kMaskCount; ++i) EXPECT_EQ(engine.masks[i], nullptr);
    EXPECT_EQ(engine.seenFlags & KV_MEM_CHANGED, 0u);
    EXPECT_EQ(engine.seenInfo.dec, c.inputInfo.dec);
    EXPECT_EQ(engine.seenInfo.x, c.inputInfo.x);
    EXPECT_EQ(engine.seenInfo.y, c.inputInfo.y);
    EXPECT_EQ(engine.inputs[0] == data->origRec(), c.inputIsOrig);
    EXPECT_NE(engine.outputs[0], data->origRec());
    data.reset();
    log.clear();
  }
}

TEST_F(Runs, SourceRecordBorrowsTheCallersPlanes) {
  setUp(64, 48);
  const KVPImage* rec = data->origRec();
  EXPECT_EQ(rec->type, IMTYPE_16S);
  EXPECT_EQ(rec->numPlane, 3);
  EXPECT_EQ(rec->pitch, planes->rowBytes());
  EXPECT_EQ(rec->plane[0], planes->plane(0));
  EXPECT_EQ(rec->plane[2], planes->plane(2));
  EXPECT_EQ(rec->origImage, rec);
  EXPECT_EQ(rec->origImInfo.dec, 1);
  EXPECT_EQ(rec->origImInfo.width, 64);
  EXPECT_EQ(rec->memFlags, 0u);
  // The source screen image shows the planes (16-bit values >> 7, BGRA).
  const QRgb p = data->image()->pixel(5, 3);
  EXPECT_EQ(qRed(p), planes->at(0, 5, 3) >> 7);
  EXPECT_EQ(qBlue(p), planes->at(2, 5, 3) >> 7);
  ASSERT_NE(data->trimapHist(), nullptr);
  EXPECT_EQ(data->trimapHist()->width(), 64);
  EXPECT_EQ(data->viewImage(), &view);
}

TEST_F(Runs, ThumbnailAndLoupeRecordsAreMadeAnewEachTime) {
  setUp(120, 80);
  PresetItem item;
  ASSERT_FALSE(data->procPresetThumbView(&item).isNull());
  ASSERT_GT(data->thumbOutRec()->width, 0);
  data->setupIOImagesLoupe(QRect(0, 0, 60, 40), 1);
  // A fresh output: the engine has not filled it yet.
  EXPECT_EQ(data->thumbOutRec()->width, 0);
  EXPECT_EQ(data->thumbOutRec()->memFlags, 0u);
  EXPECT_EQ(data->thumbInRec()->width, 60);
  EXPECT_EQ(data->thumbInRec()->origImage, data->origRec());
}

// The preview input is cut from the source once per region: every run must
// still see the region, decimation and source asked for, never the copy of
// an earlier one.
TEST_F(Runs, PreviewInputFollowsTheRegionTheDecimationAndTheSource) {
  setUp(64, 48);
  Planes other(64, 48);
  for (std::vector<int16_t>& p : other.data)
    for (int16_t& s : p) s = int16_t(32767 - s);
  struct Step {
    const char* name;
    QRect region;
    int dec;
    bool newSource;  // the image set up again over other planes first
  };
  const Step steps[] = {
      {"first", QRect(8, 4, 32, 24), 1, false},
      {"the same again", QRect(8, 4, 32, 24), 1, false},
      {"moved", QRect(20, 10, 32, 24), 1, false},
      {"halved", QRect(20, 10, 32, 24), 2, false},
      {"back to the first", QRect(8, 4, 32, 24), 1, false},
      {"a new source", QRect(8, 4, 32, 24), 1, true},
  };
  const Planes* source = planes.get();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.newSource) {
      data->setup(other.plane(0), other.plane(1), other.plane(2), other.rowBytes(), 3, 64, 48, &view);
      data->m_engine = &engine;
      data->setMasks(&mask, &maskRecord, maskList);
      source = &other;
    }
    QRect r = s.region;
    data->setInRectDec(r, s.dec);
    ASSERT_EQ(data->doFilter(QFileInfo("/e.kvs")), 1);
    EXPECT_EQ(engine.seenInfo.dec, s.dec);
    EXPECT_EQ(engine.seenInfo.x, r.x());
    EXPECT_EQ(engine.seenInfo.y, r.y());
    const KVPImage* out = data->previewOutRec();
    ASSERT_EQ(out->width, r.width() / s.dec);
    ASSERT_EQ(out->height, r.height() / s.dec);
    if (s.dec != 1) continue;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < out->height; ++y) {
        const auto* row = reinterpret_cast<const int16_t*>(static_cast<const char*>(out->plane[p]) + y * out->pitch);
        for (int x = 0; x < out->width; ++x)
          ASSERT_EQ(row[x], int16_t(32767 - source->at(p, r.x() + x, r.y() + y))) << p << " " << x << "," << y;
      }
  }
}

// An effect keeps one result per slot and tells a new run from the one it
// kept only by the input's place, the parameters and the input's changed
// bit. A preview run after a run on other records (which may have had the
// preview's place), or after the engine marked new settings on the preview
// input, must see its input changed; a finished preview run has seen it.
TEST_F(Runs, APreviewAfterARunOnOtherRecordsOrNewSettingsSeesItsInputChanged) {
  setUp(320, 200);
  QRect all(0, 0, 320, 200);
  data->setInRectDec(all, 2);
  const QFileInfo effect("/e.kvs");
  PresetItem item;
  QPixmap loupe;
  const struct {
    const char* before;
    std::function<void()> run;
    bool seesChanged;
  } cases[] = {
      {"a preview", [&] { data->doFilter(effect); }, false},
      {"a preset's thumbnail", [&] { data->procPresetThumbView(&item); }, true},
      {"the loupe", [&] { data->renderLoupe(QRect(0, 0, 240, 180), effect, nullptr, &loupe); }, true},
      {"the full-size run",
       [&] {
         data->setupIOImagesForFinalApply(false);
         data->doFinalFilter(effect);
         data->recreateMaskHist();
         data->setupIOImages();
       },
       true},
      // What the engine's clearCache does on a settings change.
      {"new settings", [&] { engine.inputs.first()->memFlags |= KV_MEM_CHANGED; }, true},
      {"new settings, then a cancelled preview",
       [&] {
         engine.inputs.first()->memFlags |= KV_MEM_CHANGED;
         engine.result = 14;
         data->doFilter(effect);
         engine.result = 1;
       },
       true},
  };
  ASSERT_EQ(data->doFilter(effect), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    c.run();
    ASSERT_EQ(data->doFilter(effect), 1);
    EXPECT_EQ(engine.seenInfo.dec, 2);
    EXPECT_EQ((engine.seenFlags & KV_MEM_CHANGED) != 0, c.seesChanged);
    ASSERT_EQ(data->doFilter(effect), 1);
    EXPECT_EQ(engine.seenFlags & KV_MEM_CHANGED, 0u) << "the run before has seen the change";
  }
}

TEST_F(Runs, FinalSetUpReleasesViewsOrClearsTheMaskHistory) {
  for (bool releaseViews : {true, false}) {
    SCOPED_TRACE(releaseViews);
    setUp(40, 30);
    QRect all(0, 0, 40, 30);
    data->setInRectDec(all, 1);
    EXPECT_EQ(data->doFilter(QFileInfo("/e.kvs")), 1);
    ASSERT_NE(data->procImage(), nullptr);
    data->setupIOImagesForFinalApply(releaseViews);
    EXPECT_EQ(data->trimapHist(), nullptr);
    EXPECT_EQ(data->procImage() == nullptr, releaseViews);
    ASSERT_NE(data->finalOutRec(), nullptr);
    EXPECT_EQ(data->finalOutRec()->width, 0);
    EXPECT_EQ(data->outputs().first(), data->finalOutRec());
    data->recreateMaskHist();
    EXPECT_NE(data->trimapHist(), nullptr);
    data.reset();
  }
}

// ---- guards of the preview run ------------------------------------------------------

struct GuardCase {
  const char* name;
  int result;
  int dialogs;
};

TEST_F(Runs, FailedRunsKeepThePictureAndOnlyLibraryErrorsOpenTheDialog) {
  const std::vector<GuardCase> cases = {
      {"library error", 6, 1}, {"busy", 13, 0}, {"cancelled", 14, 0}, {"script error", 17, 0}, {"other", 3, 0}};
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    setUp(48, 32);
    const QImage before = view.copy();
    dialogs = 0;
    engine.result = c.result;
    EXPECT_EQ(data->doFilter(QFileInfo("/e.kvs")), c.result);
    EXPECT_EQ(dialogs, c.dialogs);
    if (c.dialogs) {
      EXPECT_TRUE(dialogTexts.last().contains("Image Proc Error"));
    }
    EXPECT_EQ(view, before);
    EXPECT_EQ(data->viewMode(), 0);
    EXPECT_EQ(lines("KQ-MyImageData::doFilter() - Error  - "), 1);
    EXPECT_EQ(lines("KQ-MyImageData::doFilter(), ImProc Trace"), 1);
    EXPECT_FALSE(data->busy());
    data.reset();
  }
}

TEST_F(Runs, SuppressedRunTracesOnlyItsBeginAndRunsNothing) {
  setUp(48, 32);
  data->m_filterSuppressed = true;
  const int from = log.size();
  const QByteArray before = trace.contents();
  EXPECT_EQ(data->doFilter(QFileInfo("/e.kvs")), 0);
  EXPECT_EQ(trace.contents().mid(before.size()), QByteArray("KQ-MyImageData::doFilter() - begin\n"));
  EXPECT_TRUE(since(from).isEmpty());
}

TEST_F(Runs, ReentryFromInsideTheEngineIsBlocked) {
  setUp(48, 32);
  askForRunsFromInside();
  EXPECT_EQ(data->doFilter(QFileInfo("/e.kvs")), 1);
  EXPECT_EQ(inner, 0);
  EXPECT_TRUE(innerThumb.isNull());
  EXPECT_EQ(lines("KQ-MyImageData::doFilter(), end - reentry blocked"), 1);
  EXPECT_EQ(lines("KQ-MyImageData::procPresetThumbView(), end - reentry blocked"), 1);
  EXPECT_EQ(log.count("doFilter"), 1);
  EXPECT_EQ(log.count("doFilterForThumb"), 0);
  EXPECT_FALSE(data->busy());
}

// The full-size run lets events through too; a preview or thumbnail run
// asked for meanwhile is refused and leaves the final records in the
// engine, so the result lands where the hand-back looks for it.
TEST_F(Runs, AFinalRunRefusesPreviewAndThumbnailRunsAndKeepsItsRecords) {
  setUp(64, 48);
  data->setupIOImagesForFinalApply(true);
  const KVPImageList finalInputs = engine.inputs, finalOutputs = engine.outputs;
  askForRunsFromInside([&] {
    EXPECT_EQ(engine.inputs, finalInputs);
    EXPECT_EQ(engine.outputs, finalOutputs);
  });
  EXPECT_EQ(data->doFinalFilter(QFileInfo("/e.kvs")), 1);
  EXPECT_EQ(inner, 0);
  EXPECT_TRUE(innerThumb.isNull());
  EXPECT_EQ(log.count("doFilter"), 1);
  EXPECT_EQ(log.count("setFinal"), 1);
  EXPECT_FALSE(data->busy());
}

// ---- preview output ----------------------------------------------------------------

TEST_F(Runs, PreviewOutputIsScaledIntoItsPlaceInTheView) {
  setUp(160, 100);
  QRect r(16, 8, 120, 80);
  data->setInRectDec(r, 4);
  int done = 0;
  QObject::connect(data.get(), &MyImageData::filterDone, [&] { ++done; });
  ASSERT_EQ(data->doFilter(QFileInfo("/e.kvs")), 1);
  EXPECT_EQ(done, 1);
  // 120 x 80 at 4 -> 30 x 20 output at (16, 8): right 16 + 4 * 30 - 1.
  EXPECT_EQ(data->lastOutRect(), QRect(QPoint(16, 8), QPoint(135, 87)));
  ASSERT_NE(data->procImage(), nullptr);
  EXPECT_EQ(data->procImage()->size(), QSize(30, 20));
  EXPECT_EQ(data->viewMode(), 3);
  EXPECT_FALSE(data->needsUpd());
  // Outside the rectangle the view is untouched; inside it shows the
  // inverted image (the fake effect), not the fill colour.
  // (set-up drew the source into the view, mode 0).
  EXPECT_EQ(view.pixel(0, 0), data->image()->pixel(0, 0));
  EXPECT_EQ(view.pixel(136, 88), data->image()->pixel(136, 88));
  const QRgb inside = view.pixel(60, 40);
  const QRgb source = data->image()->pixel(60, 40);
  EXPECT_NEAR(qRed(inside), 255 - qRed(source), 40);
  // The preview records were re-armed for the next run.
  EXPECT_EQ(log.last(), "setupImageIO 1/7/1");
  EXPECT_EQ(data->getOrigImageInfo(), QRect(0, 0, 160, 100));
}

struct OutputCase {
  const char* name;
  Output output;
  int dialogs;
};

TEST_F(Runs, OutputsThatCannotBeShownShowNothingAndNeverThrow) {
  const std::vector<OutputCase> cases = {{"no size", Output::Emptied, 0},
                                         {"larger than the image", Output::TooLarge, 0},
                                         {"conversion fails", Output::Unconvertible, 1}};
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    setUp(48, 32);
    QRect all(0, 0, 48, 32);
    data->setInRectDec(all, 2);
    engine.output = Output::Effect;
    // A first good run puts a picture on the screen.
    ASSERT_EQ(data->doFilter(QFileInfo("/e.kvs")), 1);
    const QImage shown = view.copy();
    dialogs = 0;
    engine.output = c.output;
    int done = 0;
    QObject::connect(data.get(), &MyImageData::filterDone, [&] { ++done; });
    EXPECT_NO_THROW(EXPECT_EQ(data->doFilter(QFileInfo("/e.kvs")), 1));
    EXPECT_EQ(view, shown);
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(done, 1);
    if (c.output != Output::Unconvertible) {
      EXPECT_EQ(lines("KQ-MyImageData::handleFilterDone(), empty output"), 1);
    }
    // The slot the engine's signal reaches copes too.
    EXPECT_NO_THROW(data->handleFilterDone(6));
    data.reset();
  }
}

// ---- preset thumbnails -------------------------------------------------------------------

struct DecCase {
  int width, height, preview, dec;
};

TEST(PresetThumbDecimation, LongerSideFitsAboutTwiceThePreview) {
  const std::vector<DecCase> cases = {
      {1000, 600, 100, 5}, {150, 100, 100, 1}, {6000, 4000, 500, 6}, {600, 1000, 100, 5},
      {1100, 600, 100, 6},  // 5.5 + 0.9
      {10, 10, 100, 1}};
  for (const DecCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.preview);
    EXPECT_EQ(MyImageData::thumbDecimation(c.width, c.height, c.preview), c.dec);
  }
}

TEST_F(Runs, PresetThumbnailRunsOnTheWholeImageAtItsDecimation) {
  setUp(1000, 600);
  PresetItem item;
  const QImage thumb = data->procPresetThumbView(&item);
  EXPECT_EQ(data->thumbInRec()->origImInfo.dec, 5);
  EXPECT_EQ(thumb.size(), QSize(200, 120));
  EXPECT_EQ(lines("KQ-MyImageData::procPresetThumbView() - start"), 1);
  EXPECT_EQ(lines("KQ-MyImageData::procPresetThumbView() - end"), 1);
}

TEST_F(Runs, CancelledOrFailedThumbnailGivesANullPictureWithoutThrowing) {
  const std::vector<GuardCase> cases = {{"cancelled", 14, 0}, {"library error", 6, 1}, {"busy", 13, 0}};
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    setUp(150, 100);
    dialogs = 0;
    engine.result = c.result;
    PresetItem item;
    QImage thumb(1, 1, QImage::Format_ARGB32);
    EXPECT_NO_THROW(thumb = data->procPresetThumbView(&item));
    EXPECT_TRUE(thumb.isNull());
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({"setThumbnailMode 0", "restoreParams", "setupImageIO 1/7/1"}));
    EXPECT_FALSE(data->busy());
    data.reset();
    log.clear();
  }
}

TEST_F(Runs, ThumbnailWithAnUnusableOutputGivesANullPicture) {
  for (Output o : {Output::Untouched, Output::Unconvertible, Output::TooLarge}) {
    setUp(150, 100);
    engine.output = o;
    PresetItem item;
    QImage thumb;
    EXPECT_NO_THROW(thumb = data->procPresetThumbView(&item));
    EXPECT_TRUE(thumb.isNull());
    QPixmap pix(3, 3);
    data->setupIOImagesLoupe(QRect(0, 0, 60, 40), 1);
    EXPECT_NO_THROW(EXPECT_EQ(data->doFilterForLoupe(QFileInfo(), &item, &pix, true), 0));
    EXPECT_EQ(pix.size(), QSize(3, 3));
    EXPECT_EQ(dialogs, 0);
    data.reset();
  }
}

// ---- set-up failures ----------------------------------------------------------------------

TEST_F(Runs, SetUpThrowsTheTextsTheStartUpReports) {
  // An image whose screen image cannot be had (rows too long for a
  // screen image: refused before anything is allocated).
  {
    MyImageData d(&window);
    int16_t dummy[3] = {};
    uchar* p = reinterpret_cast<uchar*>(dummy);
    try {
      d.setup(p, p, p, 2, 3, 70000000, 1, nullptr);
      FAIL() << "no throw";
    } catch (const KvImageDataError& e) {
      EXPECT_STREQ(e.what(), "Memory allocation failure - Image size too big");
    }
  }
  // A first conversion that fails: the library's text is traced and thrown.
  {
    window.badProfile = true;
    Planes p(16, 8);
    MyImageData d(&window);
    clearErrMsg();
    try {
      d.setup(p.plane(0), p.plane(1), p.plane(2), p.rowBytes(), 3, 16, 8, nullptr);
      FAIL() << "no throw";
    } catch (const KvImageDataError& e) {
      EXPECT_NE(std::string(e.what()), "");
      EXPECT_TRUE(trace.contents().contains(QByteArray("KQ-MyImageData::setup(), kvKVPImage2QImage - ") + e.what()));
    }
    window.badProfile = false;
  }
}

}  // namespace
