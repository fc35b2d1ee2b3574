// The builder's controls per parameter kind, built from a small script.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include "panel/KVFilterCheckbox.h"
#include "panel/KVFilterColorPicker.h"
#include "panel/KVFilterPushButton.h"
#include "panel/KVFilterUICreator.h"
#include "panel/KvFilterGroupButton.h"
#include "panel/KvFilterGroupCombo.h"
#include "panel/KvSlider.h"
#include "panel_test_support.h"

namespace {

using paneltest::PanelHarness;

// Runs a small script through the harness and checks which widgets the builder makes, where it
// puts them and when they show. The script declares categories, then groups inside them, then
// parameters, whose settings follow their declaration. The tests find the results in the panel's
// widgetMap, mostly under a group key such as 1Tone, 2Layout or 3Simplify Mode followed by the
// parameter's key, or by the choice text for radio buttons. Visibility is then driven by clicking
// category headers.
QString builderScript() {
  // Several entries are there for edge cases. "List" and "list" both work as a kind, "wobble" is
  // no known kind and "dropdown" no known list format. Grid has nine choices so that rows of four
  // leave one over, Pick offers a choice with the name of the parameter Amount, and the last line
  // declares a second group called Tone in another category.
  return QStringLiteral(
      "KV.addUICategory(\"2Basic\", \"b\");\n"
      "KV.addUICategory(\"10Extra\", \"e\");\n"
      "KV.addUICategory(\"3Mode\", \"m\");\n"
      "KV.addUIGroup(\"2Basic\", \"Tone\", \"t\");\n"
      "KV.addUIGroup(\"10Extra\", \"Layout\", \"l\");\n"
      "KV.addUIGroup(\"3Mode\", \"Simplify Mode\", \"s\");\n"
      "KV.addParameter(\"Tone\", \"Amount\", \"slider\", \"Amount tip\");\n"
      "KV.setParameter(\"Tone\", \"Amount\", 0, 100, 50, \"%d\");\n"
      "KV.addParameter(\"Tone\", \"Sharpen\", \"checkbox\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Sharpen\", 0, 1, 1, \"\");\n"
      "KV.addParameter(\"Tone\", \"Use\", \"usagecheckbox\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Use\", 0, 1, 1, \"\");\n"
      "KV.addParameter(\"Tone\", \"Tint\", \"colorbtn\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Tint\", 255, 128.7, 0, \"\");\n"
      "KV.addParameter(\"Tone\", \"Method\", \"List\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Method\", [\"Fast\", \"Fine\"], \"Fine\", \"combobox\");\n"
      "KV.addParameter(\"Tone\", \"Shape\", \"list\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Shape\", [\"Round\", \"Square\", \"Flat\"], \"Square\", \"radio button\");\n"
      "KV.addParameter(\"Tone\", \"Wobble\", \"wobble\", \"\");\n"
      "KV.addParameter(\"Tone\", \"Odd\", \"list\", \"\");\n"
      "KV.setParameter(\"Tone\", \"Odd\", [\"A\", \"B\"], \"A\", \"dropdown\");\n"
      "KV.addParameter(\"Tone\", \"Centre\", \"centerselect\", \"\");\n"
      "KV.addParameter(\"Layout\", \"Grid\", \"list\", \"\");\n"
      "KV.setParameter(\"Layout\", \"Grid\", [\"c0\",\"c1\",\"c2\",\"c3\",\"c4\",\"c5\",\"c6\",\"c7\",\"c8\"], "
      "\"c4\", \"radio button\");\n"
      "KV.setSpecial(\"Layout\", \"Grid\", \"horizontal4\");\n"
      "KV.addParameter(\"Layout\", \"Pick\", \"list\", \"\");\n"
      "KV.setParameter(\"Layout\", \"Pick\", [\"Amount\", \"Other\"], \"Other\", \"radio button\");\n"
      "KV.addParameter(\"Simplify Mode\", \"Enable\", \"usagecheckbox\", \"\");\n"
      "KV.addParameter(\"Simplify Mode\", \"Mode\", \"list\", \"\");\n"
      "KV.setParameter(\"Simplify Mode\", \"Mode\", [\"Easy\", \"Full\"], \"Easy\", \"radio button\");\n"
      "KV.addUIGroup(\"10Extra\", \"Tone\", \"second\");\n");
}

// Builds a fresh panel from the whole script for each test, so clicks and added widgets do not
// carry over.
class PanelBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removed before the harness is created, so a setting stored by an earlier run cannot
    // influence the build.
    QSettings().remove(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"));
    h = std::make_unique<PanelHarness>(true, builderScript());
    h->build();
  }
  // A key that is not in the map gives a null pointer and adds no entry, so tests can use this to
  // show that a control is absent.
  QWidget* at(const QString& key) { return h->panel().widgetMap.value(key).data(); }
  // The group key must carry its digit, as in "1Tone"; only the parameter part is looked up in the
  // engine.
  QString key(const QString& group, const QString& param) {
    return group + h->engine().effect()->getKeyForParam(param);
  }
  // Row and column of w in the grid layout that holds it.
  static std::pair<int, int> gridCell(QWidget* w) {
    // Widgets in a nested layout still belong to the surrounding widget, and layouts are QObject
    // children too, so the search from the parent reaches every grid below it. A grid that does
    // not hold w answers -1 and is skipped.
    for (QGridLayout* grid : w->parentWidget()->findChildren<QGridLayout*>()) {
      const int i = grid->indexOf(w);
      if (i < 0) continue;
      int row = 0, col = 0, rs = 0, cs = 0;
      grid->getItemPosition(i, &row, &col, &rs, &cs);
      return {row, col};
    }
    // No grid holds the widget; real cells are never negative.
    return {-1, -1};
  }
  std::unique_ptr<PanelHarness> h;
};

TEST_F(PanelBuilder, EachKindGetsItsControlKeyedAndHidden) {
  struct Case {
    const char* param;
    const char* className;
    int width;  // 0: not fixed
  };
  // The class names are compared exactly, so a derived or base class would fail. Centre is
  // expected to be a plain QPushButton.
  const Case cases[] = {
      {"Amount", "KvSlider", 205},        {"Sharpen", "KVFilterCheckbox", 0},
      {"Use", "KVFilterCheckbox", 0},     {"Tint", "KVFilterColorPicker", 0},
      {"Method", "KvFilterGroupCombo", 136}, {"Centre", "QPushButton", 186},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    QWidget* w = at(key(QStringLiteral("1Tone"), QLatin1String(c.param)));
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), c.className);
    // Controls start out hidden and appear only once a header is clicked.
    EXPECT_TRUE(w->isHidden());
    if (c.width) {
      EXPECT_EQ(w->maximumWidth(), c.width);
    }
  }
  // Unknown kinds and list formats create nothing.
  EXPECT_EQ(at(key(QStringLiteral("1Tone"), QStringLiteral("Wobble"))), nullptr);
  EXPECT_EQ(at(key(QStringLiteral("1Tone"), QStringLiteral("Odd"))), nullptr);
  // A list with an unknown format makes no buttons for its choices either; choice A would have had
  // this key.
  EXPECT_FALSE(h->panel().widgetMap.contains(QStringLiteral("1ToneA")));

  auto* slider = qobject_cast<KvSlider*>(at(key(QStringLiteral("1Tone"), QStringLiteral("Amount"))));
  EXPECT_EQ(slider->groupName, QStringLiteral("1Tone"));
  EXPECT_DOUBLE_EQ(slider->value, 50.0);
  EXPECT_TRUE(qobject_cast<QCheckBox*>(at(key(QStringLiteral("1Tone"), QStringLiteral("Sharpen"))))->isChecked());
  // The panel remembers which group and parameter the centre button belongs to, besides creating
  // the button.
  EXPECT_EQ(h->panel().centerSelectGroup, QStringLiteral("1Tone"));
  EXPECT_EQ(h->panel().centerSelectParam, QStringLiteral("Centre"));
}

TEST_F(PanelBuilder, HeadersShowCategoriesWithoutDigitsAndTheLastGroupOfAName) {
  KvFilterGroupButton* basic = h->header(QStringLiteral("2Basic"));
  ASSERT_NE(basic, nullptr);
  // The leading digits serve for ordering and are left out of the visible text.
  EXPECT_EQ(basic->text(), QStringLiteral("Basic"));
  EXPECT_FALSE(basic->isHidden());
  EXPECT_EQ(basic->maximumSize(), QSize(245, 30));
  // Two groups named "Tone": categories are built in text key order
  // ("10Extra" first), so the header built last, 2Basic's 1Tone, holds the name.
  EXPECT_EQ(h->header(QStringLiteral("Tone"))->getName(), QStringLiteral("1Tone"));
  // Group headers start hidden, while the category headers above them are visible from the start.
  EXPECT_TRUE(h->header(QStringLiteral("Tone"))->isHidden());
  // Keys in text order: "10Extra" is built before "2Basic".
  const auto& widgets = h->panel().panelWidgets;
  // Text order compares the first characters, so "10Extra" comes before "2Basic" although 10 is
  // the larger number.
  EXPECT_LT(widgets.indexOf(QPointer<QWidget>(h->header(QStringLiteral("10Extra")))), widgets.indexOf(QPointer<QWidget>(basic)));
}

TEST_F(PanelBuilder, ComboListsTranslatedChoicesAndSelectsTheExactText) {
  auto* combo = qobject_cast<KvFilterGroupCombo*>(at(key(QStringLiteral("1Tone"), QStringLiteral("Method"))));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 2);
  // Each entry carries its position in the list as data, so a choice can be identified without its
  // displayed text.
  EXPECT_EQ(combo->itemData(1).toInt(), 1);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Fine"));
  EXPECT_FALSE(combo->isEditable());
  // One report per activation, not two.
  QSignalSpy spy(combo, &KvFilterGroupCombo::choiceMade);
  // Emits the signal directly, which runs the connected slots once without opening the list. A
  // second connection would raise the count to 2.
  emit combo->textActivated(QStringLiteral("Fast"));
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(PanelBuilder, RadioButtonsTakeGridCellsAndWidths) {
  // horizontal4, 9 choices: 0-3 in row 1, 4-7 in row 2, 8 in row 3; 51 wide.
  const std::pair<int, int> expected[] = {{1, 0}, {1, 3}, {2, 0}, {2, 3}, {3, 0}};
  const int choices[] = {0, 3, 4, 7, 8};
  // Samples the first and last column of the full rows and the leftover choice. The cell is row 1
  // + n / 4 and column n % 4, so choice 7 lands in row 2, column 3.
  for (int n = 0; n < 5; ++n) {
    QWidget* w = at(QStringLiteral("2Layoutc%1").arg(choices[n]));
    ASSERT_NE(w, nullptr) << choices[n];
    EXPECT_EQ(gridCell(w), expected[n]) << choices[n];
    EXPECT_EQ(w->maximumWidth(), 51);
  }
  // c4 is the default given in the script.
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(at(QStringLiteral("2Layoutc4")))->isChecked());
  // Plain radio buttons: directly in the panel layout, 68 wide.
  QWidget* square = at(QStringLiteral("1ToneSquare"));
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->maximumWidth(), 68);
  // An index of 0 or more means that the button is an item of the outer layout itself; one placed
  // in a nested grid would give -1.
  EXPECT_GE(h->layout()->indexOf(square), 0);
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(square)->isChecked());
  // A choice named like a declared parameter is keyed by that parameter's key.
  auto* amount = qobject_cast<KVFilterPushButton*>(at(h->engine().effect()->getKeyForParam(QStringLiteral("Amount"))));
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->btnName(), QStringLiteral("Amount"));
  // Other is not a declared parameter, so it follows the usual rule of group key plus choice text.
  EXPECT_NE(at(QStringLiteral("2LayoutOther")), nullptr);
}

TEST_F(PanelBuilder, ColourButtonTakesWholeComponents) {
  auto* picker = qobject_cast<KVFilterColorPicker*>(at(key(QStringLiteral("1Tone"), QStringLiteral("Tint"))));
  ASSERT_NE(picker, nullptr);
  // The script passes 128.7 for green; the fraction is dropped, giving 128 rather than 129.
  EXPECT_EQ(picker->defaultColor(), QColor(255, 128, 0));
  EXPECT_TRUE(picker->styleSheet().contains(QStringLiteral("rgb(255,128,0)")));
}

TEST_F(PanelBuilder, SimplifyModeShowsChoicesWithTheCategoryButNeverItsUsageBox) {
  QWidget* usage = at(key(QStringLiteral("3Simplify Mode"), QStringLiteral("Enable")));
  QWidget* easy = at(QStringLiteral("3Simplify ModeEasy"));
  ASSERT_NE(usage, nullptr);
  ASSERT_NE(easy, nullptr);
  // One click on the category is enough to show the choices. The group's header stays hidden, so
  // no second click is available or needed.
  h->click(QStringLiteral("3Mode"));
  EXPECT_FALSE(easy->isHidden());
  // The usage box of an ordinary group does appear with its category, as the next test shows; this
  // group is the exception.
  EXPECT_TRUE(usage->isHidden());
  EXPECT_TRUE(h->header(QStringLiteral("Simplify Mode"))->isHidden());
  // No heading label: no label has the list's name.
  for (QLabel* label : h->frame()->findChildren<QLabel*>()) EXPECT_NE(label->text(), QStringLiteral("Mode"));
}

TEST_F(PanelBuilder, GroupControlsOpenWithTheirHeaderAndTheUsageBoxWithTheCategory) {
  QWidget* usage = at(key(QStringLiteral("1Tone"), QStringLiteral("Use")));
  QWidget* slider = at(key(QStringLiteral("1Tone"), QStringLiteral("Amount")));
  // Opens the category only. The usage box appears at this level, while the slider stays hidden
  // because the group header has not been clicked.
  h->click(QStringLiteral("2Basic"));
  EXPECT_FALSE(usage->isHidden());
  EXPECT_TRUE(slider->isHidden());
}

TEST_F(PanelBuilder, UnusedHistoryAndTitleBuilders) {
  // Called directly on the creator after the build; the apply button, history list and remove
  // action are checked right afterwards.
  h->panel().creator->addHistoryWidgets();
  ASSERT_NE(h->panel().applyButton.data(), nullptr);
  EXPECT_EQ(h->panel().applyButton->text(), QStringLiteral("A P P L Y"));
  EXPECT_TRUE(h->panel().historyList->isHidden());
  EXPECT_EQ(h->panel().removeAction->text(), QStringLiteral("Remove"));
  // Counted after the history widgets are added, so the difference of 1 belongs to the title
  // alone.
  const int before = h->panel().panelWidgets.size();
  h->panel().creator->addAdjustmentsTitle(h->layout());
  EXPECT_EQ(h->panel().panelWidgets.size(), before + 1);
}

}  // namespace
