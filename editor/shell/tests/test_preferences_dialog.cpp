// The preferences dialog: what it shows of the stored settings, what OK
// writes (and in which types), and that Cancel writes nothing.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include "shell/KvPreferencesDialog.h"
#include "startup_test_util.h"

namespace {

// Builds the preferences dialog, finds its widgets by type or visible text, clicks its buttons
// from code and compares the result with the stored settings. Values have to be stored before a
// dialog is constructed, since each test expects the new dialog to show them. The tests also count
// on an empty store at the start: one expects the defaults, another lists exactly the keys it
// wrote itself.
class Preferences : public ::testing::Test {
 protected:
  // The text must match the label exactly; a wrong one records a failure that names it.
  QCheckBox* box(KvPreferencesDialog& d, const char* text) {
    for (QCheckBox* b : d.findChildren<QCheckBox*>())
      if (b->text() == QLatin1String(text)) return b;
    ADD_FAILURE() << "no check box " << text;
    return nullptr;
  }
  // The search goes by type alone, so it relies on the dialog having a single spin box.
  QSpinBox* spin(KvPreferencesDialog& d) { return d.findChild<QSpinBox*>(); }
  QPushButton* button(KvPreferencesDialog& d, QDialogButtonBox::StandardButton which) {
    return d.findChild<QDialogButtonBox*>()->button(which);
  }

  startuptest::SettingsScope settings;
};

// The order matters: it is compared with the order of the dialog's children, and index 0 is the
// one box that is off by default.
const char* const kBoxes[] = {"Enable Interactive Sliders", "Enable Tooltips", "Enable Auto-Update",
                              "Show preset pop-up previews", "Auto hide preset previews"};

TEST_F(Preferences, FormAndDefaults) {
  // The window passes itself as parent; the dialog stays a window of its own.
  QWidget window;
  KvPreferencesDialog d(&window);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Preferences"));
  EXPECT_EQ(d.findChild<QGroupBox*>()->title(), QStringLiteral("Misc."));
  EXPECT_TRUE(d.isModal());
  // The window type bits are masked out and the rest compared exactly, so an extra hint, such as
  // one for a close button, fails the test.
  EXPECT_EQ(d.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  EXPECT_TRUE(d.isWindow());
  QStringList texts;
  for (QCheckBox* b : d.findChildren<QCheckBox*>()) texts << b->text();
  EXPECT_EQ(texts, (QStringList{kBoxes[0], kBoxes[1], kBoxes[2], kBoxes[3], kBoxes[4]}));

  EXPECT_FALSE(box(d, kBoxes[0])->isChecked());
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(box(d, kBoxes[i])->isChecked()) << kBoxes[i];
  EXPECT_EQ(spin(d)->value(), 4);
  EXPECT_EQ(spin(d)->minimum(), 2);
  EXPECT_EQ(spin(d)->maximum(), 5);
  EXPECT_EQ(d.findChild<QLabel*>()->text(), QStringLiteral("Items per row (in grid view):"));
  EXPECT_EQ(d.findChild<QLabel*>()->buddy(), spin(d));
  EXPECT_EQ(button(d, QDialogButtonBox::Ok)->minimumSize(), QSize(60, 22));
}

TEST_F(Preferences, StoredValuesShowAsTheirTypesSay) {
  struct Case {
    const char* name;
    QVariant tooltip, thumbs;
    bool tooltipChecked;
    int thumbsShown;
  };
  // Tooltips count as on only for 1, as a number or as text; 2 and the text "true" show as off.
  // The row count is held within 2 to 5: 9 shows as 5, and 1 and -4 show as 2.
  const Case cases[] = {
      {"one", 1, 3, true, 3},
      {"two is not on", 2, 9, false, 5},
      {"zero", 0, 1, false, 2},
      {"text one", QStringLiteral("1"), QStringLiteral("5"), true, 5},
      {"a bool is not the integer 1", QStringLiteral("true"), -4, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings().setValue(QStringLiteral("ENABLE_TOOLTIP"), c.tooltip);
    QSettings().setValue(QStringLiteral("THUMBS_IN_A_ROW"), c.thumbs);
    KvPreferencesDialog d;
    EXPECT_EQ(box(d, "Enable Tooltips")->isChecked(), c.tooltipChecked);
    EXPECT_EQ(spin(d)->value(), c.thumbsShown);
  }
}

TEST_F(Preferences, OkWritesIntegersForTheTwoSwitchesAndBoolsForTheRest) {
  // Both values lie outside what the form can show, so OK is expected to store the displayed state
  // instead: 2 becomes 0 and 9 becomes 5.
  QSettings().setValue(QStringLiteral("ENABLE_TOOLTIP"), 2);
  QSettings().setValue(QStringLiteral("THUMBS_IN_A_ROW"), 9);
  {
    KvPreferencesDialog d;
    // click() runs the button's handlers before it returns, so the result can be read without
    // running the dialog's own event loop.
    button(d, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
  }
  QSettings s;
  EXPECT_EQ(s.value(QStringLiteral("ENABLE_TOOLTIP")), QVariant(0));
  EXPECT_EQ(s.value(QStringLiteral("ENABLE_AUTOUPD")), QVariant(1));
  EXPECT_EQ(s.value(QStringLiteral("THUMBS_IN_A_ROW")), QVariant(5));
  EXPECT_EQ(s.value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS")), QVariant(false));
  EXPECT_EQ(s.value(QStringLiteral("SHOW_PRESET_PREVIEWS")), QVariant(true));

  {
    KvPreferencesDialog d;
    // This dialog starts from what the first one saved, and flipping each box reverses it: the
    // tooltip value goes from 0 to 1, the auto-update value from 1 to 0.
    for (const char* text : kBoxes) box(d, text)->setChecked(!box(d, text)->isChecked());
    spin(d)->setValue(2);
    button(d, QDialogButtonBox::Ok)->click();
  }
  QSettings after;
  EXPECT_EQ(after.value(QStringLiteral("ENABLE_TOOLTIP")), QVariant(1));
  EXPECT_EQ(after.value(QStringLiteral("ENABLE_AUTOUPD")), QVariant(0));
  EXPECT_EQ(after.value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS")), QVariant(true));
  EXPECT_EQ(after.value(QStringLiteral("SHOW_PRESET_PREVIEWS")), QVariant(false));
  EXPECT_EQ(after.value(QStringLiteral("AUTO_HIDE_PREVIEW")), QVariant(false));
  EXPECT_EQ(after.value(QStringLiteral("THUMBS_IN_A_ROW")), QVariant(2));
}

TEST_F(Preferences, CancelKeepsEveryStoredValue) {
  QSettings().setValue(QStringLiteral("ENABLE_TOOLTIP"), 2);
  QSettings().setValue(QStringLiteral("THUMBS_IN_A_ROW"), 9);
  KvPreferencesDialog d;
  // Everything is changed first, so that a write on Cancel couldn't go unnoticed.
  for (const char* text : kBoxes) box(d, text)->setChecked(!box(d, text)->isChecked());
  spin(d)->setValue(3);
  button(d, QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(d.result(), int(QDialog::Rejected));
  QSettings s;
  // No further key may appear, which also rules out defaults being written when the dialog opens.
  EXPECT_EQ(s.allKeys(), (QStringList{QStringLiteral("ENABLE_TOOLTIP"), QStringLiteral("THUMBS_IN_A_ROW")}));
  // The raw 2 and 9 must survive, although the form showed them as off and 5.
  EXPECT_EQ(s.value(QStringLiteral("ENABLE_TOOLTIP")), QVariant(2));
  EXPECT_EQ(s.value(QStringLiteral("THUMBS_IN_A_ROW")), QVariant(9));
}

}  // namespace
