// The history of applied filters: replay order, chained inputs, the set-up of
// the current filter again, skipped entries, duplicates and the stored masks.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "engine_test_support.h"

using enginetest::EngineHarness;
using enginetest::makeImage;

namespace {

// Fixture with three filters and a few images that tests tell apart by address or width. A test
// fills the history through addEntry(), makes one filter current, hands over the images and calls
// doFilter(); the harness's step recorder then shows which filters ran, in which order, and with
// what input and masks.
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    a = h.addFilter("A");
    b = h.addFilter("B");
    c = h.addFilter("C");
  }

  // Sets name's filter up and adds it to the history with the masks given.
  void addEntry(const QFileInfo& file, const KVPImageList& masks) {
    // The set-up has to come first, since addToHistory() takes no file and stores the current
    // filter. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(h.engine().setupFilter(file), KVFE_RESULT_OK);
    // Hands the engine its own input and output lists back, so only the masks change.
    h.engine().setupImageIO(h.engine().inputImages(), masks, h.engine().outputImages());
    h.engine().addToHistory();
  }

  EngineHarness h;
  QFileInfo a, b, c;
  KVPImage in = makeImage(100), out = makeImage(0);
  KVPImage maskA = makeImage(1), maskNow = makeImage(2);
};

TEST_F(History, EnabledEntriesRunFirstEachOnTheOutputBefore) {
  addEntry(a, {&maskA});
  addEntry(b, {});
  ASSERT_EQ(h.engine().setupFilter(c), KVFE_RESULT_OK);
  h.engine().setupImageIO({&in}, {&maskNow}, {&out});
  // Only C fails, so the result checked below can come from no other run: doFilter() returns the
  // status of the current filter, which runs last.
  h.steps().statusFor["C"] = KVSTEP_LIB_ERROR;
  // addEntry() and setupFilter() have already recorded set-ups; clearing them leaves those
  // doFilter() makes itself.
  h.steps().setups.clear();
  QSignalSpy settings(&h.engine(), &KVFiltersAndEffectsModule::loadLastUserSettings);

  EXPECT_EQ(h.engine().doFilter(c), KVSTEP_LIB_ERROR);

  EXPECT_EQ(h.steps().runOrder(), QStringList({"A", "B", "C"}));
  EXPECT_EQ(h.steps().setups, QStringList({"A", "B", "C"}));
  // A on the given input, B on A's output (run 1), C on B's (run 2).
  EXPECT_EQ(h.steps().runs[0].input, &in);
  EXPECT_EQ(h.steps().runs[0].inputWidth, 100);
  EXPECT_EQ(h.steps().runs[1].inputWidth, 1);
  EXPECT_EQ(h.steps().runs[2].inputWidth, 2);
  // The replay leaves the output image as the engine's input. A caller that wants to start from
  // the original picture again has to pass it through setupImageIO() once more.
  EXPECT_EQ(h.engine().inputImages(), KVPImageList({&out}));
  // History filters get the mask stored with them; B stored none.
  EXPECT_EQ(h.steps().runs[0].masks, KVPImageList({&maskA}));
  EXPECT_EQ(h.steps().runs[1].masks, KVPImageList({&maskNow}));
  EXPECT_EQ(h.steps().runs[2].masks, KVPImageList({&maskNow}));

  ASSERT_EQ(settings.size(), 3);
  EXPECT_EQ(settings[0].at(0).toString(), "A");
  EXPECT_EQ(settings[1].at(0).toString(), "B");
  EXPECT_EQ(settings[2].at(0).toString(), "C");
  EXPECT_EQ(h.engine().currentFilter(), c);
  EXPECT_EQ(h.engine().filterName(), "C");
}

TEST_F(History, ACurrentFilterInTheHistoryRunsOnceInItsPlace) {
  addEntry(a, {});
  addEntry(b, {});
  ASSERT_EQ(h.engine().setupFilter(a), KVFE_RESULT_OK);
  h.engine().setupImageIO({&in}, {}, {&out});
  // Both entries fail, yet doFilter() returns KVFE_RESULT_OK and B still runs after A. The status
  // of a replayed entry neither stops the replay nor reaches the caller, unlike that of a current
  // filter outside the history, as C in the test above.
  h.steps().statusFor["A"] = KVSTEP_LIB_ERROR;
  h.steps().statusFor["B"] = KVSTEP_LIB_ERROR;

  EXPECT_EQ(h.engine().doFilter(a), KVFE_RESULT_OK);
  EXPECT_EQ(h.steps().runOrder(), QStringList({"A", "B"}));
  EXPECT_EQ(h.engine().currentFilter(), a);  // set up again after the replay
}

TEST_F(History, ADisabledEntryIsSkippedUnlessCurrent) {
  addEntry(a, {});
  addEntry(b, {});
  // With both entries off, B still runs because it is the current filter, while A is left out.
  h.engine().historyEnabled["A"] = false;
  h.engine().historyEnabled["B"] = false;
  ASSERT_EQ(h.engine().setupFilter(b), KVFE_RESULT_OK);
  h.engine().setupImageIO({&in}, {}, {&out});
  EXPECT_EQ(h.engine().doFilter(b), KVFE_RESULT_OK);
  EXPECT_EQ(h.steps().runOrder(), QStringList({"B"}));

  h.steps().runs.clear();
  ASSERT_EQ(h.engine().setupFilter(c), KVFE_RESULT_OK);
  // C is not in the history, so it runs after a replay that skips both entries. The images set
  // above still apply, as setupFilter() keeps them.
  EXPECT_EQ(h.engine().doFilter(c), KVFE_RESULT_OK);
  EXPECT_EQ(h.steps().runOrder(), QStringList({"C"}));
}

TEST_F(History, AFileIsAddedOnceWithItsRowAndMask) {
  ASSERT_EQ(h.engine().setupFilter(a), KVFE_RESULT_OK);
  h.engine().setupImageIO({&in}, {&maskA, &maskNow}, {&out});
  h.engine().addToHistory();
  // The second add of the same file changes nothing: the list keeps one row and the panel is told
  // once.
  h.engine().addFilter(a);
  EXPECT_EQ(h.engine().historyList, QList<QFileInfo>({a}));
  EXPECT_EQ(h.engine().historyFiles.value("A"), a);
  EXPECT_TRUE(h.engine().historyEnabled.value("A"));
  // Two masks were passed, but the entry keeps just the first.
  EXPECT_EQ(h.engine().historyMasks.value("A"), &maskA);
  EXPECT_EQ(h.panel().calls.filter("updateHistoryWidget").size(), 1);
  EXPECT_TRUE(h.panel().calls.contains("updateHistoryWidget A 1"));

  // An entry added without masks stores none.
  ASSERT_EQ(h.engine().setupFilter(b), KVFE_RESULT_OK);
  h.engine().setupImageIO({&in}, {}, {&out});
  h.engine().addToHistory();
  // value() also gives null for a key that isn't there, so contains() is needed to show that B has
  // an entry holding null.
  ASSERT_TRUE(h.engine().historyMasks.contains("B"));
  EXPECT_EQ(h.engine().historyMasks.value("B"), nullptr);
}

TEST_F(History, InputMasksPreferTheStoredMaskOfTheCurrentFilter) {
  ASSERT_EQ(h.engine().setupFilter(a), KVFE_RESULT_OK);
  h.engine().setupImageIO({&in}, {&maskNow}, {&out});
  EXPECT_EQ(h.engine().inputMasks(), KVPImageList({&maskNow}));  // empty history
  h.engine().setupImageIO({&in}, {&maskA}, {&out});
  h.engine().addToHistory();
  h.engine().setupImageIO({&in}, {&maskNow}, {&out});
  // A is current and has a stored mask, so maskA wins over the maskNow just passed in. Once C,
  // which has no entry, is current, the passed mask is used again.
  EXPECT_EQ(h.engine().inputMasks(), KVPImageList({&maskA}));
  ASSERT_EQ(h.engine().setupFilter(c), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().inputMasks(), KVPImageList({&maskNow}));
}

TEST_F(History, AnEntryRemovedByThePanelDuringARunIsWalkedToTheEnd) {
  addEntry(a, {});
  addEntry(b, {});
  ASSERT_EQ(h.engine().setupFilter(c), KVFE_RESULT_OK);
  h.engine().setupImageIO({&in}, {}, {&out});
  // The first replayed filter's run removes B's row, as the panel would.
  QObject::connect(&h.engine(), &KVFiltersAndEffectsModule::loadLastUserSettings, [this](const QString& name) {
    // The signal arrives in the middle of doFilter()'s walk, and the lambda is called directly.
    // The list therefore shrinks from two rows to one under the loop, which must neither run B nor
    // step past the end.
    if (name == "A") {
      h.engine().historyList.removeAll(b);
      h.engine().historyFiles.remove("B");
      h.engine().historyEnabled.remove("B");
    }
  });
  EXPECT_EQ(h.engine().doFilter(c), KVFE_RESULT_OK);
  EXPECT_EQ(h.steps().runOrder(), QStringList({"A", "C"}));
}

}  // namespace
