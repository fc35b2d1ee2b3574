// Undo in the panel (back to the script's defaults, per group and for all
// groups) and the history list of applied effects.

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "panel/KVFilterCheckbox.h"
#include "panel/KVFilterColorPicker.h"
#include "panel/KVFilterPushButton.h"
#include "panel/KVFilterUICreator.h"
#include "panel/KvFilterGroupCombo.h"
#include "panel/KvSlider.h"
#include "panel_fixture.h"

namespace {

// Tests how a panel built from a script gets back to its defaults, and how its list of applied
// effects stays in step with the engine. A parameter's value lives in two places, the engine's
// record and the control, so the undo helpers write both and check both; a reset that misses one
// side fails. The history tests act on the rows of the list and then look at the engine's history
// files, their order and their enabled flags. Throughout, the run count shows whether an action
// started the effect.
QString undoScript() {
  // The numbers of a slider are its lowest, highest and default value, so Amount goes from 0 to 1
  // and starts at 0.5. For the colour the same three places hold red, green and blue.
  return QStringLiteral(
      "KV.addUICategory(\"1Main\", \"m\");\n"
      "KV.addUICategory(\"2More\", \"n\");\n"
      "KV.addUIGroup(\"1Main\", \"Tone\", \"t\");\n"
      "KV.addParameter(\"Tone\", \"Amount\", \"slider\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Amount\", 0, 1, 0.5, \"%3.2f\");\n"
      "KV.addParameter(\"Tone\", \"Gain\", \"Slider\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Gain\", 0, 10, 2, \"%3.2f\");\n"
      "KV.addParameter(\"Tone\", \"Sharpen\", \"checkbox\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Sharpen\", 0, 1, 0, \"\");\n"
      "KV.addParameter(\"Tone\", \"Use\", \"usagecheckbox\", \"\");\n"
      "KV.addParameter(\"Tone\", \"Method\", \"list\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Method\", [\"Fast\", \"Fine\"], \"Fine\", \"combobox\");\n"
      "KV.addParameter(\"Tone\", \"Lock\", \"list\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Lock\", [\"A\", \"B\"], \"A\", \"combobox\");\n"
      "KV.setSpecial(\"Tone\", \"Lock\", \"noreset\");\n"
      "KV.addParameter(\"Tone\", \"Tint\", \"colorbtn\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Tint\", 10, 20, 30, \"\");\n"
      "KV.addUIGroup(\"1Main\", \"Checks\", \"c\");\n"
      "KV.addParameter(\"Checks\", \"Flag\", \"checkbox\", \"\");\n"
      "KV.setParameter(\"Checks\", \"Flag\", 0, 1, 0, \"\");\n"
      "KV.addUIGroup(\"2More\", \"Far\", \"f\");\n"
      "KV.addParameter(\"Far\", \"Level\", \"slider\", \"\");\n"
      "KV.setParameter(\"Far\", \"Level\", 0, 100, 40, \"%3.0f\");\n");
}

// Groups are looked up with a number in front that counts them in the order they were added,
// across both categories: 1Tone, 2Checks, 3Far.
class PanelUndo : public paneltest::PanelTest {
 protected:
  void SetUp() override { start(undoScript()); }
  // The script does not name the undo buttons. They all carry the name "undo", so the group tells
  // them apart; widgets already deleted read as null and are passed over. Gives null when the
  // group has no such button.
  KVFilterPushButton* undoButton(const char* group) {
    for (const QPointer<QWidget>& w : p().panelWidgets)
      if (auto* b = qobject_cast<KVFilterPushButton*>(w.data()))
        if (b->name() == QLatin1String("undo") && b->group() == QLatin1String(group)) return b;
    return nullptr;
  }
  void setSlider(const char* group, const char* name, float v) {
    record(group, name).value = v;
    at<KvSlider>(group, name)->updateSlider(v);
  }
  void setList(const char* group, const char* name, const char* choice) {
    record(group, name).choice = QLatin1String(choice);
    auto* combo = at<KvFilterGroupCombo>(group, name);
    // The choice has to be one of the script's entries: findText gives -1 for others, and that
    // would clear the combo box.
    combo->setCurrentIndex(combo->findText(QLatin1String(choice)));
  }
  void setBox(const char* group, const char* name, bool on) {
    // setChecked emits no clicked signal, so the record is written by hand, with 1 for on and 0
    // for off.
    record(group, name).value = on ? 1.0f : 0.0f;
    at<KVFilterCheckbox>(group, name)->setChecked(on);
  }
  // Every control away from its default.
  void changeEverything() {
    setSlider("1Tone", "Amount", 0.8f);
    setSlider("1Tone", "Gain", 7.0f);
    setSlider("3Far", "Level", 90.0f);
    setBox("1Tone", "Sharpen", true);
    setBox("1Tone", "Use", true);
    setBox("2Checks", "Flag", true);
    setList("1Tone", "Method", "Fast");
    setList("1Tone", "Lock", "B");
    KVFilterParamDetails& tint = record("1Tone", "Tint");
    // A colour's record keeps red, green and blue in min, max and value. They must match the (200,
    // 100, 50) given to the picker below.
    tint.min = 200;
    tint.max = 100;
    tint.value = 50;
    at<KVFilterColorPicker>("1Tone", "Tint")->setColor(QColor(200, 100, 50));
    // Stops a run that the slider changes may have left waiting, which would otherwise add to the
    // runs a test counts.
    p().throttleTimer->stop();
  }
  void expectSlider(const char* group, const char* name, float v) {
    EXPECT_FLOAT_EQ(record(group, name).value, v) << name;
    // The slider holds a double and the record a float, so the value is narrowed before the two
    // are compared with the same number.
    EXPECT_FLOAT_EQ(float(at<KvSlider>(group, name)->value), v) << name;
  }
  void expectBox(const char* group, const char* name, bool on) {
    EXPECT_FLOAT_EQ(record(group, name).value, on ? 1.0f : 0.0f) << name;
    EXPECT_EQ(at<KVFilterCheckbox>(group, name)->isChecked(), on) << name;
  }
  void expectList(const char* group, const char* name, const char* choice) {
    EXPECT_EQ(record(group, name).choice, QLatin1String(choice)) << name;
    EXPECT_EQ(at<KvFilterGroupCombo>(group, name)->currentText(), QLatin1String(choice)) << name;
  }
  void expectTintDefault() {
    const KVFilterParamDetails& tint = record("1Tone", "Tint");
    EXPECT_FLOAT_EQ(tint.min, 10.0f);
    EXPECT_FLOAT_EQ(tint.max, 20.0f);
    EXPECT_FLOAT_EQ(tint.value, 30.0f);
    auto* picker = at<KVFilterColorPicker>("1Tone", "Tint");
    EXPECT_EQ(picker->color(), QColor(10, 20, 30));
    // The text is compared exactly, so even a changed space in the style sheet fails here.
    EXPECT_EQ(picker->styleSheet(), QStringLiteral("background-color: rgb(10,20,30);"));
  }
};

TEST_F(PanelUndo, AGroupsUndoResetsItsSlidersListsAndColoursButNotItsCheckBoxes) {
  changeEverything();
  KVFilterPushButton* undo = undoButton("1Tone");
  ASSERT_NE(undo, nullptr);
  undo->click();
  expectSlider("1Tone", "Amount", 0.5f);
  expectSlider("1Tone", "Gain", 2.0f);  // "Slider" is a slider in any letter case
  expectList("1Tone", "Method", "Fine");
  expectList("1Tone", "Lock", "A");  // "noreset" does not hold here
  expectTintDefault();
  expectBox("1Tone", "Sharpen", true);
  expectBox("1Tone", "Use", true);
  expectSlider("3Far", "Level", 90.0f);  // other groups stay
  // Two sliders, two lists and a colour were reset, yet the click makes one run, not one per
  // control.
  EXPECT_EQ(runs(), 1);
  QTest::qWait(KVFilterUI::kSliderThrottleMs + 40);  // sliders held back by the throttle find no change
  EXPECT_EQ(runs(), 1);

  // The global undo afterwards resets the check boxes too.
  h->engine().globalUndo(true);
  expectBox("1Tone", "Sharpen", false);
  expectBox("1Tone", "Use", false);
  EXPECT_EQ(runs(), 2);
}

TEST_F(PanelUndo, UndoButtonsRunOnlyForAGroupTheyCanReset) {
  setBox("2Checks", "Flag", true);
  undoButton("2Checks")->click();  // only check boxes: nothing to reset, no run
  expectBox("2Checks", "Flag", true);
  KVFilterPushButton* undo = undoButton("1Tone");
  // The button now names a group the engine does not have, so its click finds nothing to reset.
  // The zero below covers this click and the one on 2Checks.
  undo->setGroup(QStringLiteral("9Gone"));
  undo->click();
  EXPECT_EQ(runs(), 0);
}

TEST_F(PanelUndo, TheGlobalUndoResetsEveryGroupKeepsNoResetListsAndRunsWhenAsked) {
  KVPImage input{};
  // The engine is given the address of a local image, so the call at the end of the test takes it
  // away again before the image goes out of scope.
  h->engine().setupImageIO({&input}, {}, {});
  struct Case {
    bool run;
    int runs;
  };
  for (const Case c : {Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(c.run);
    changeEverything();
    // The curve is not among the things changeEverything alters. These points are off the
    // diagonal, so the straight line expected below can only come from the undo.
    p().curvePoints = {QPoint(0, 30), QPoint(255, 200)};
    // Cleared in each pass, so that the bit found afterwards was set by this undo and not left
    // over from the pass before.
    input.memFlags = 0;
    // Runs are counted from here, so the second pass does not depend on the first: false adds 0
    // and true adds 1.
    const int before = runs();
    h->engine().globalUndo(c.run);
    expectSlider("1Tone", "Amount", 0.5f);
    expectSlider("1Tone", "Gain", 2.0f);
    expectSlider("3Far", "Level", 40.0f);
    expectBox("1Tone", "Sharpen", false);
    expectBox("1Tone", "Use", false);
    expectBox("2Checks", "Flag", false);
    expectList("1Tone", "Method", "Fine");
    expectList("1Tone", "Lock", "B");  // "noreset" holds here
    expectTintDefault();
    EXPECT_EQ(p().controlPoints(), (QVector<QPoint>{QPoint(0, 0), QPoint(255, 255)}));
    EXPECT_TRUE(input.memFlags & KV_MEM_CHANGED);  // the next run recomputes from the input
    EXPECT_EQ(runs(), before + c.runs);
  }
  h->engine().setupImageIO({}, {}, {});
}

// ---- history -------------------------------------------------------------------------

class PanelHistory : public paneltest::PanelTest {
 protected:
  void SetUp() override {
    start(paneltest::threeCategories());
    // The list is missing until this call, so it has to come before the pointer is read. If the
    // check below fails in SetUp, the test body is not run.
    p().creator->addHistoryWidgets();
    list = p().historyList.data();
    ASSERT_NE(list, nullptr);
    selected = std::make_unique<QSignalSpy>(&h->engine(), &KVFiltersAndEffectsModule::selectFilterItem);
  }
  QStringList rows() {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }
  // Compares names without folders, in the engine's order.
  QStringList historyFiles() {
    QStringList names;
    for (const QFileInfo& f : h->engine().historyList) names << f.fileName();
    return names;
  }
  QListWidget* list = nullptr;
  std::unique_ptr<QSignalSpy> selected;
};

TEST_F(PanelHistory, ApplyAddsTheEffectOnceAsATickedRow) {
  EXPECT_TRUE(list->isHidden());
  p().applyButton->click();
  // Applying the same effect again must not add a second row or a second history entry.
  p().applyButton->click();
  ASSERT_EQ(rows(), QStringList({paneltest::kFilterName}));
  QListWidgetItem* row = list->item(0);
  EXPECT_EQ(row->checkState(), Qt::Checked);
  // Without the drop flag a row can be dragged to a place between others but cannot be dropped
  // onto another row.
  EXPECT_EQ(row->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
  EXPECT_FALSE(list->isHidden());
  EXPECT_EQ(historyFiles(), QStringList({"panel.js"}));
  EXPECT_TRUE(h->engine().historyEnabled.value(paneltest::kFilterName));
  // The second argument sets the tick, and the new row goes below the existing one.
  p().updateHistoryWidget(QStringLiteral("Off"), false);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(runs(), 0);
}

TEST_F(PanelHistory, ARowClickSelectsItsEffectAndABoxClickSwitchesItAndRuns) {
  p().historyClicked();
  QListWidgetItem* row = list->item(0);
  // A click on the text and one on the box arrive as the same signal. What differs is the row's
  // tick against the engine's enabled flag: here they agree, so the effect is selected and nothing
  // runs.
  emit list->itemClicked(row);  // on the text
  ASSERT_EQ(selected->count(), 1);
  EXPECT_EQ(selected->first().at(0).toString(), QString(paneltest::kFilterName));
  EXPECT_EQ(runs(), 0);

  // The tick changes before the signal, as with a real click. It now differs from the engine's
  // flag, so the flag follows it and the effect runs, with no new selection.
  row->setCheckState(Qt::Unchecked);  // on the box
  emit list->itemClicked(row);
  EXPECT_FALSE(h->engine().historyEnabled.value(paneltest::kFilterName));
  EXPECT_EQ(selected->count(), 1);
  EXPECT_EQ(runs(), 1);
  row->setCheckState(Qt::Checked);
  // A quick second click on the box arrives as a double click and has to switch the effect just
  // the same.
  emit list->itemDoubleClicked(row);
  EXPECT_TRUE(h->engine().historyEnabled.value(paneltest::kFilterName));
  EXPECT_EQ(runs(), 2);
}

TEST_F(PanelHistory, TheRowsOrderTheHistoryAndRowsWithoutAFileAreSkipped) {
  p().historyClicked();
  // "Other" gets a file entry by hand, as if it had been applied. "Ghost" below gets only a row,
  // so no file can be found for it.
  h->engine().historyFiles.insert(QStringLiteral("Other"), QFileInfo(QStringLiteral("/effects/other.js")));
  h->engine().historyList.append(QFileInfo(QStringLiteral("/effects/other.js")));
  p().updateHistoryWidget(QStringLiteral("Other"), true);
  p().updateHistoryWidget(QStringLiteral("Ghost"), true);
  // takeItem hands the row over to the caller and insertItem gives it back to the list. The rows
  // go from panel, Other, Ghost to Other, panel, Ghost.
  list->insertItem(0, list->takeItem(1));  // dragged to the top
  // The click makes the panel read the rows again, which carries their new order into the engine's
  // history.
  emit list->itemClicked(list->item(0));
  EXPECT_EQ(historyFiles(), QStringList({"other.js", "panel.js"}));
}

TEST_F(PanelHistory, RemoveDropsTheCurrentRowAndItsEntryAndDoesNothingWithoutOne) {
  p().historyClicked();
  // Removal goes by the current row, not by the tick, so a row must be made current first.
  list->setCurrentRow(0);
  p().removeAction->trigger();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_TRUE(h->engine().historyList.isEmpty());
  EXPECT_FALSE(h->engine().historyFiles.contains(paneltest::kFilterName));
  EXPECT_FALSE(h->engine().historyEnabled.contains(paneltest::kFilterName));
  // Removing an entry also sends one selection signal and makes one run, even though the list is
  // now empty.
  ASSERT_EQ(selected->count(), 1);
  EXPECT_EQ(runs(), 1);

  p().removeAction->trigger();  // no current row left
  EXPECT_EQ(selected->count(), 1);
  EXPECT_EQ(runs(), 1);
}

// Uses the harness without the history fixture, so addHistoryWidgets is not called and the panel
// has no list.
TEST(PanelHistoryWithoutList, WithoutTheListTheEnginesHistoryIsLeftAlone) {
  paneltest::PanelHarness h;
  h.build();
  // The effect still enters the engine's history although there is no list to show it in.
  h.panel().historyClicked();
  ASSERT_EQ(h.engine().historyList.size(), 1);
  // A missing list must not be taken for an empty one: rebuilding the history from no rows would
  // drop the single entry.
  h.panel().doUpdateHistFromUI();
  h.panel().handleRemoveFromHistory();
  EXPECT_EQ(h.engine().historyList.size(), 1);
  EXPECT_TRUE(h.steps().log.isEmpty());
}

}  // namespace
