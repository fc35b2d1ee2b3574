// The parameter history and the main window's history: one sequence table
// run through both, the depth limit, who gets which state on undo and redo,
// and the release of snapshot groups.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "filterengine/KVFilterParams.h"
#include "imagedata_test_support.h"
#include "mainwindow/KvHistory.h"
#include "mainwindow/ParamHistory.h"

using namespace imgdatatest;

namespace {

enum class Op { Add, Undo, Redo, ClearAll };

struct Step {
  Op op;
  bool result;           // what undo or redo returns (add: ignored)
  int status;            // status afterwards
  const char* restored;  // state handed back by this undo or redo ("" for none)
};

// Steps numbered adds "s1", "s2", ... in order.
const Step kSequence[] = {
    {Op::Add, true, 0, ""},       // base state alone: nothing to undo
    {Op::Add, true, 1, ""},       // s2
    {Op::Undo, true, 2, "s1"},    // back to s1, s2 can be redone
    {Op::Redo, true, 1, "s2"},
    {Op::Undo, true, 2, "s1"},
    {Op::Add, true, 1, ""},       // s3 after an undo: the redo of s2 is gone
    {Op::Redo, false, 1, ""},
    {Op::Undo, true, 2, "s1"},
    {Op::Undo, false, 2, ""},     // the base state is never undone
    {Op::Redo, true, 1, "s3"},
    {Op::ClearAll, true, 0, ""},
    {Op::Undo, false, 0, ""},
};

// One history behind a common face, so the table runs through both.
struct Subject {
  std::function<void()> add;
  std::function<bool()> undo;
  std::function<bool()> redo;
  std::function<void()> clearAll;
  std::function<int()> status;
  std::function<QString()> lastRestored;  // cleared by each read
};

void runSequence(const Subject& s, const char* name) {
  int index = 0;
  for (const Step& step : kSequence) {
    SCOPED_TRACE(testing::Message() << name << " step " << index++);
    bool result = true;
    switch (step.op) {
      case Op::Add: s.add(); break;
      case Op::Undo: result = s.undo(); break;
      case Op::Redo: result = s.redo(); break;
      case Op::ClearAll: s.clearAll(); break;
    }
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(s.status(), step.status);
    EXPECT_EQ(s.lastRestored().toStdString(), step.restored);
  }
}

struct ParamFixture {
  QStringList log;
  FakeEngine engine{&log};
  FakeWindow window{&engine};
  std::unique_ptr<TestImageData> data;
  std::unique_ptr<ParamHistory> history;

  ParamFixture() {
    ensureApp();
    data = std::make_unique<TestImageData>(&window, &log);
    history = std::make_unique<ParamHistory>(data.get(), &window);
  }
  Subject subject() {
    return {[this] { history->add(engine.uiGroupsSnapshot()); },
            [this] { return history->undo(); },
            [this] { return history->redo(); },
            [this] { history->clearAll(); },
            [this] { return history->status(); },
            [this] {
              QString name;
              for (const QString& line : log)
                if (line.startsWith("update:")) name = line.mid(7);
              log.clear();
              return name;
            }};
  }
};

struct MainFixture {
  FakeWindow window;
  KvHistory history{&window};
  int adds = 0;

  Subject subject() {
    return {[this] { history.add({0, QString("s%1").arg(++adds), 0}); },
            [this] { return history.undo(); },
            [this] { return history.redo(); },
            [this] { history.clearAll(); },
            [this] { return history.status(); },
            [this] {
              QString name;
              if (!window.undone.empty()) name = window.undone.back().effect;
              if (!window.redone.empty()) name = window.redone.back().effect;
              window.undone.clear();
              window.redone.clear();
              return name;
            }};
  }
};

TEST(UndoHistories, SequenceTableGivesStatusAndRestoredStates) {
  ParamFixture p;
  runSequence(p.subject(), "ParamHistory");
  MainFixture m;
  runSequence(m.subject(), "KvHistory");
}

TEST(UndoHistories, ParamUndoWritesThePanelBetweenGroupSwitchesThenRenders) {
  ParamFixture f;
  f.history->add(f.engine.uiGroupsSnapshot());
  f.history->add(f.engine.uiGroupsSnapshot());
  f.log.clear();
  ASSERT_TRUE(f.history->undo());
  EXPECT_EQ(f.log, QStringList({"enable:0", "update:s1", "enable:1", "doFilter:/filters/current.kvs"}));
  f.log.clear();
  ASSERT_TRUE(f.history->redo());
  EXPECT_EQ(f.log, QStringList({"enable:0", "update:s2", "enable:1", "doFilter:/filters/current.kvs"}));
  // Refused steps touch neither panel nor preview.
  f.log.clear();
  EXPECT_FALSE(f.history->redo());
  EXPECT_TRUE(f.log.isEmpty());
}

TEST(UndoHistories, ParamHistoryReleasesEachDroppedSnapshotOnce) {
  ParamFixture f;
  for (int i = 0; i < 3; ++i) f.history->add(f.engine.uiGroupsSnapshot());
  EXPECT_EQ(f.engine.alive(), 3);
  f.history->undo();
  f.history->undo();
  EXPECT_EQ(f.engine.alive(), 3);  // moved to the redo stack, still held
  f.history->add(f.engine.uiGroupsSnapshot());
  EXPECT_EQ(f.engine.alive(), 2);  // s2 and s3 dropped with the redo stack
  EXPECT_EQ(f.history->undoCount(), 2);
  EXPECT_EQ(f.history->redoCount(), 0);

  // Null entries are skipped.
  f.engine.addNullEntry = true;
  f.history->add(f.engine.uiGroupsSnapshot());
  f.history->clearUndo();
  EXPECT_EQ(f.engine.alive(), 0);
  f.history->add(f.engine.uiGroupsSnapshot());
  f.history.reset();  // the destructor clears everything
  EXPECT_EQ(f.engine.alive(), 0);
}

TEST(UndoHistories, DepthLimitStoresNothingMoreAndReleasesTheRefusedSnapshot) {
  ParamFixture p;
  MainFixture m;
  Subject subjects[] = {p.subject(), m.subject()};
  for (const Subject& s : subjects) {
    for (int i = 0; i < 1000; ++i) s.add();  // s1 .. s1000
    EXPECT_EQ(s.status(), 1);
    ASSERT_TRUE(s.undo());                   // back to s999, s1000 redoable
    EXPECT_EQ(s.lastRestored(), "s999");
    EXPECT_EQ(s.status(), 3);
    s.add();                                 // s1001: redo dropped, stored as the 1000th
    EXPECT_EQ(s.status(), 1);
    s.add();                                 // s1002: full, redo stack still cleared first
    EXPECT_EQ(s.status(), 1);
    ASSERT_TRUE(s.undo());                   // s1002 was never stored: back from s1001
    EXPECT_EQ(s.lastRestored(), "s999");
  }
  EXPECT_EQ(p.history->undoCount() + p.history->redoCount(), 1000);
  EXPECT_EQ(p.engine.created(), 1002);
  EXPECT_EQ(p.engine.alive(), 1000);  // s1000 (redo) and s1002 (refused) are deleted
  EXPECT_EQ(m.history.undoStack().size() + m.history.redoStack().size(), 1000);
}

TEST(UndoHistories, MainUndoHandsTheWindowTheRecordBelow) {
  FakeWindow window;
  KvHistory history(&window);
  history.add({0, "Effect A", 0});
  history.add({0, "Effect B", 0});
  history.add({1, "Effect B", 3});
  ASSERT_TRUE(history.undo());
  ASSERT_EQ(window.undone.size(), 1u);
  EXPECT_EQ(window.undone.back(), (kvHistData{0, "Effect B", 0}));
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(window.undone.back(), (kvHistData{0, "Effect A", 0}));  // effect A selected again
  ASSERT_TRUE(history.redo());
  ASSERT_EQ(window.redone.size(), 1u);
  EXPECT_EQ(window.redone.back(), (kvHistData{0, "Effect B", 0}));  // the record it moved back
  ASSERT_TRUE(history.redo());
  EXPECT_EQ(window.redone.back(), (kvHistData{1, "Effect B", 3}));
  EXPECT_FALSE(history.redo());
  EXPECT_EQ(window.redone.size(), 2u);
}

// Mask steps whose mask states are gone become steps of the parameters
// alone: beyond a brush's newest ones on the undo stack, or all of them.
TEST(UndoHistories, MaskStepsWhoseStatesAreGoneBecomeParameterSteps) {
  FakeWindow window;
  KvHistory history(&window);
  const kvHistData records[] = {{0, "E", 0}, {1, "E", 3}, {1, "E", 2}, {1, "E", 3}, {0, "E", 0}, {1, "E", 3}};
  for (const kvHistData& r : records) history.add(r);
  ASSERT_TRUE(history.undo());  // the last brush-3 edit waits on the redo stack
  history.keepMaskSteps(3, 1);
  QString kinds;
  for (const kvHistData& r : history.undoStack()) kinds += QString::number(r.kind);
  EXPECT_EQ(kinds, QStringLiteral("00110")) << "brush 3: only its newest edit on the undo stack stays";
  EXPECT_EQ(history.undoStack()[1], (kvHistData{0, "E", 0}));
  EXPECT_EQ(history.redoStack().last(), (kvHistData{1, "E", 3}));
  history.forgetMaskSteps();
  for (const kvHistData& r : history.undoStack()) EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(history.redoStack().last(), (kvHistData{0, "E", 0}));
}

TEST(UndoHistories, SnapshotsOfTheParameterModelAreFreedOnceByTheHistory) {
  // The model hands its snapshot groups over: the history deleting them and
  // the model going away afterwards must not free them twice.
  auto model = std::make_unique<KVFilterParamModel>();
  model->addGroup("Adaptive Exposure", QString(), true, true);
  model->addParameter("Adaptive Exposure", "Regions", "slider", QString());
  auto history = std::make_unique<ParamHistory>(nullptr, nullptr);
  history->add(model->groupsSnapshot());
  history->add(model->groupsSnapshot());
  ASSERT_TRUE(history->undo());
  model->addGroup("Details", QString(), true, true);
  history->add(model->groupsSnapshot());  // drops the undone snapshot
  model.reset();                          // the held snapshots outlive the model
  EXPECT_EQ(history->undoCount(), 2);
  history.reset();
}

}  // namespace
