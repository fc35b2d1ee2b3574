// The image data's one busy guard, seen from the window: a loupe click that
// arrives while OK's full-size run lets events through is refused (the run
// keeps its records and hands its result back), and a run that throws
// leaves the guard down, so later previews, loupes and OK still run. The
// fake engine's hooks stand for what a real run's progress lets through.

#include <gtest/gtest.h>

#include <QTabWidget>

#include <stdexcept>

#include "engine_test_support.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "presets/PresetItem.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

class BusyGuard : public testing::Test {
 public:
  void SetUp() override {
    f = std::make_unique<WindowFixture>(400, 300);
    f->build();
    fe = f->useFakeEngine({WindowFixture::mainEffect()});
    ASSERT_TRUE(f->window->doPreProcessing(1));
  }
  KvMainWindow& w() { return *f->window; }
  MyImageData* data() { return w().getImageData(); }
  void showLoupe() {
    w().getNavView()->tabWidget()->setCurrentIndex(1);
    ASSERT_TRUE(Access::loupeMode(w()));
  }
  // OK, and the planes then hold the full-size run's result: the fake
  // effect's inverted samples, every one.
  void okSavesTheRun() {
    w().okClicked();
    EXPECT_EQ(w().resultCode, 0) << f->trace.contents().toStdString();
    EXPECT_EQ(f->reports(kvErrApplyFailed), 0);
    bool inverted = true;
    for (int p = 0; p < 3; ++p)
      for (size_t i = 0; i < f->original[p].size(); ++i)
        inverted = inverted && f->planes->data[p][i] == int16_t(32767 - f->original[p][i]);
    EXPECT_TRUE(inverted) << "the planes do not hold the full-size run's result";
  }

  std::unique_ptr<WindowFixture> f;
  FakeEngine* fe = nullptr;
};

TEST_F(BusyGuard, ALoupeClickDuringOksRunIsRefusedAndOkSavesTheRun) {
  showLoupe();
  const int loupes = fe->thumbRuns();
  int clicks = 0;
  fe->duringRun = [&](bool final) {
    if (!final) return;
    EXPECT_TRUE(data()->busy());
    // The click in the preview that places the loupe, and the loupe's
    // refresh after a change.
    Access::positionSelected(w(), QPoint(30, 280));
    ASSERT_TRUE(QMetaObject::invokeMethod(&w(), "redoLoupe"));
    ++clicks;
  };
  okSavesTheRun();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(fe->thumbRuns(), loupes) << "a loupe ran inside the full-size run";
}

// A run that throws (a conversion that runs out of memory, say) must not
// leave the guard up: every run after it would be refused.
TEST_F(BusyGuard, ARunThatThrowsLeavesLaterRunsFree) {
  struct Case {
    const char* what;
    std::function<void(BusyGuard&)> run;
  };
  const Case cases[] = {
      {"a preset thumbnail", [](BusyGuard& t) {
         PresetItem item;
         item.name = QStringLiteral("Look");
         EXPECT_TRUE(t.w().procPresetThumbView(&item).isNull());
       }},
      {"the loupe", [](BusyGuard& t) {
         t.showLoupe();
         QPoint at(200, 150);
         Access::setLoupeAt(t.w(), at, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fe->duringThumb = [] { throw std::runtime_error("out of memory"); };
    c.run(*this);
    fe->duringThumb = nullptr;
    EXPECT_FALSE(data()->busy());
    // A preview and a loupe after it run.
    const int previews = fe->previewRuns(), loupes = fe->thumbRuns();
    EXPECT_EQ(Access::callDoFilter(w()), 1);
    EXPECT_EQ(fe->previewRuns(), previews + 1);
    QPoint at(100, 100);
    Access::setLoupeAt(w(), at, false);
    EXPECT_EQ(fe->thumbRuns(), loupes + 1);
  }
  okSavesTheRun();
}

// A preview asked for while a run is under way (the engine's own, from its
// panel) is rendered once it is over: the preview ends on the settings'
// render.
TEST_F(BusyGuard, APreviewRefusedWhileARunIsUnderWayIsRenderedAfterIt) {
  int asked = 0;
  fe->duringRun = [&](bool final) {
    if (final || asked++) return;
    // A second change while this run is under way.
    EXPECT_EQ(Access::callDoFilter(w()), 0);
  };
  const int previews = fe->previewRuns();
  EXPECT_EQ(Access::callDoFilter(w()), 1);
  ASSERT_TRUE(waitFor([&] { return fe->previewRuns() == previews + 2; }));
  settle(50);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(fe->previewRuns(), previews + 2) << "rendered once more, and only once";
}

}  // namespace
