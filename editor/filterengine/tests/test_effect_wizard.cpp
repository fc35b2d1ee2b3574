// The "Create Effect" dialog and the engine's execEffectWizard, which runs
// it modally and keeps nothing of it.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "engine_test_support.h"
#include "filterengine/KvEffectWizard.h"

using enginetest::EngineHarness;

namespace {

// Compares the form with fixed values, so a change of title, size, label text or field length has
// to be made here too.
TEST(EffectWizard, FormOfTwoThirtyCharacterFields) {
  enginetest::ensureApplication();
  KvEffectWizard w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Create Effect"));
  EXPECT_EQ(w.size(), QSize(410, 320));
  EXPECT_TRUE(w.isModal());
  // WindowType_Mask strips the window type bits, leaving the hints. Because the comparison is
  // exact, an added close or system menu hint fails it as well.
  EXPECT_EQ(w.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  QStringList labels;
  for (QLabel* label : w.findChildren<QLabel*>()) labels << label->text();
  EXPECT_EQ(labels, (QStringList{QStringLiteral("Effect Name:"), QStringLiteral("Created By:")}));
  for (QLineEdit* edit : {w.effectNameEdit(), w.authorEdit()}) {
    EXPECT_EQ(edit->minimumWidth(), 310);
    EXPECT_EQ(edit->maximumWidth(), 310);
    EXPECT_EQ(edit->maxLength(), 30);
    edit->setFocus();
    // insert() works at the cursor like typing, and maxLength cuts the 40 characters to 30.
    edit->insert(QString(40, QLatin1Char('x')));
    EXPECT_EQ(edit->text(), QString(30, QLatin1Char('x')));
  }
  EXPECT_EQ(w.findChildren<QLabel*>()[0]->buddy(), w.effectNameEdit());
  EXPECT_EQ(w.findChildren<QLabel*>()[1]->buddy(), w.authorEdit());
}

TEST(EffectWizard, OkAcceptsAndCancelRejects) {
  enginetest::ensureApplication();
  for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
    KvEffectWizard w;
    w.show();
    // click() runs the connected slots before it returns, so the result can be read without an
    // event loop.
    w.findChild<QDialogButtonBox*>()->button(which)->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), which == QDialogButtonBox::Ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
  }
}

TEST(EffectWizard, EngineRunsItModallyAndShowsNothingHeadless) {
  EngineHarness h;
  int seen = 0;
  // Counts a call only when a wizard is the active modal widget, so seen tells whether a dialog
  // really opened.
  auto answer = [&] {
    auto* wizard = qobject_cast<KvEffectWizard*>(QApplication::activeModalWidget());
    if (!wizard) return;
    ++seen;
    wizard->effectNameEdit()->setText(QStringLiteral("Glow"));
    wizard->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  };
  // Queued before the call because execEffectWizard() blocks until the dialog closes; the timer
  // fires inside the dialog's own loop.
  QTimer::singleShot(0, answer);
  h.engine().execEffectWizard();
  EXPECT_EQ(seen, 1);

  h.capture().trace().setHeadless(true);
  QTimer::singleShot(0, answer);
  h.engine().execEffectWizard();  // returns without a modal loop
  // Lets the second timer fire while seen and h still exist. It finds no dialog, so seen stays at
  // 1.
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, 1);
}

}  // namespace
