// The control handlers of the panel: check boxes, colour buttons, the colour
// dialog and colours picked in the image, combo boxes and the mask file,
// requests passed on to the main window, and the effect's two links.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include "curve_editor_test_support.h"
#include "panel/KVFilterCheckbox.h"
#include "panel/KVFilterColorPicker.h"
#include "panel/KvBrushToolWidget.h"
#include "panel/KvFilterGroupCombo.h"
#include "panel/KvMaskingToolWidget.h"
#include "panel/KvSmartBrushWidget.h"
#include "panel_fixture.h"

namespace {

// Registers two groups, which the tests address as 1Look and 2Paint. The values that matter later
// are Sharpen, which starts at 1, and Tint, whose three numbers 10, 20 and 30 land in the record's
// min, max and value as red, green and blue.
QString handlersScript() {
  return QStringLiteral(
      "KV.addUICategory(\"1Main\", \"m\");\n"
      "KV.addUIGroup(\"1Main\", \"Look\", \"l\");\n"
      "KV.addParameter(\"Look\", \"Use\", \"usagecheckbox\", \"\");\n"
      "KV.addParameter(\"Look\", \"Sharpen\", \"checkbox\", \"\");\n"
      "KV.setParameter(\"Look\", \"Sharpen\", 0, 1, 1, \"\");\n"
      "KV.addParameter(\"Look\", \"Tint\", \"colorbtn\", \"\");\n"
      "KV.setParameter(\"Look\", \"Tint\", 10, 20, 30, \"\");\n"
      "KV.addParameter(\"Look\", \"Source\", \"list\", \"\");\n"
      "KV.setParameter(\"Look\", \"Source\", [\"None\", \"Load Mask\"], \"None\", \"combobox\");\n"
      "KV.addParameter(\"Look\", \"Pick\", \"colorpicker\", \"\");\n"
      "KV.addParameter(\"Look\", \"Tool\", \"toolcolour\", \"\");\n"
      "KV.addParameter(\"Look\", \"Mask\", \"fileselect\", \"\");\n"
      "KV.addParameter(\"Look\", \"From Image\", \"colorselectfromimage\", \"\");\n"
      "KV.addParameter(\"Look\", \"Centre\", \"centerselect\", \"\");\n"
      "KV.addUIGroup(\"1Main\", \"Paint\", \"p\");\n"
      "KV.addParameter(\"Paint\", \"Brush\", \"brushtool\", \"\");\n"
      "KV.addParameter(\"Paint\", \"Smart\", \"smartmasktool\", \"\");\n"
      "KV.addParameter(\"Paint\", \"Masking\", \"masktools\", \"\");\n");
}

// The file dialog as the panel sees it: records what it was asked and
// answers like the real one (the path, or empty for a cancel).
struct FileDialogDouble {
  QString answer;
  int calls = 0;
  QString caption, folder, filter;
  // The returned function holds a pointer to this object, so the double must stay alive and in
  // place for as long as the panel may ask for a file.
  KVPanelFileChooser chooser() {
    return [this](const QString& c, const QString& d, const QString& f) {
      ++calls;
      caption = c;
      folder = d;
      filter = f;
      return answer;
    };
  }
};

class ControlHandlers : public paneltest::PanelTest {
 protected:
  void SetUp() override {
    start(handlersScript());
    // Set before any test body acts, so a Load Mask choice or the mask button reaches the double
    // and no real dialog blocks the run.
    p().setFileChooser(dialog.chooser());
  }
  void TearDown() override {
    // The colour dialog has no parent, so no other widget takes a dialog down with it when a test
    // ends early. Rejecting it here keeps it from being counted by the next test.
    for (QColorDialog* d : curve_test::openColorDialogs()) d->reject();
    // No event loop runs in these tests, so deletions queued with deleteLater() have to be
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Returns the first button in the panel's list with exactly this text, or null. The list holds
  // QPointers, so a widget that was already deleted reads as null, fails the cast and is skipped.
  QPushButton* buttonWithText(const QString& text) {
    for (const QPointer<QWidget>& w : p().panelWidgets)
      if (auto* b = qobject_cast<QPushButton*>(w.data()))
        if (b->text() == text) return b;
    return nullptr;
  }
  // Clears the record and the box together. useTicked() asks for both, so a handler that updates
  // just one of them is caught.
  void untickUse() {
    record("1Look", "Use").value = 0.0f;
    at<KVFilterCheckbox>("1Look", "Use")->setChecked(false);
  }
  bool useTicked() { return record("1Look", "Use").value == 1.0f && at<KVFilterCheckbox>("1Look", "Use")->isChecked(); }

  FileDialogDouble dialog;
};

// The cases run in table order on the same two controls, and each expects the state the one before
// it left. Sharpen goes 1, 0, 1, 0 and then stays 0; Tint keeps 10, 20, 30 until the colour case
// writes 255, 128, 0. Moving a case means reworking the expected values after it.
TEST_F(ControlHandlers, CheckBoxesAndColourButtonsStoreTheirStateAndRun) {
  auto* sharpen = at<KVFilterCheckbox>("1Look", "Sharpen");
  auto* tint = at<KVFilterColorPicker>("1Look", "Tint");
  ASSERT_TRUE(sharpen && tint);
  const QString tintStyle = tint->styleSheet();
  struct Case {
    const char* name;
    std::function<void()> act;
    float sharpen;
    float tint[3];
    bool usageTicked;
    const char* style;  // the colour button's style afterwards; null: unchanged
    bool cacheCleared;  // check boxes drop the cached step outputs
  };
  const Case cases[] = {
      {"uncheck", [&] { sharpen->click(); }, 0.0f, {10, 20, 30}, false, nullptr, true},
      {"check", [&] { sharpen->click(); }, 1.0f, {10, 20, 30}, false, nullptr, true},
      {"partly checked counts as off", [&] {
         // A click moves a plain check box between on and off only, so the partial state is set
         // directly and the control's signal is sent by hand.
         sharpen->setCheckState(Qt::PartiallyChecked);
         emit sharpen->checkboxChecked(sharpen);
       }, 0.0f, {10, 20, 30}, false, nullptr, true},
      {"check box without its record still runs", [&] {
         // The handler finds the record by the control's name. Under a name without a record the
         // box is ticked but Sharpen keeps the 0 of the case before, and the effect still runs
         // once.
         sharpen->setName(QStringLiteral("Gone"));
         sharpen->setCheckState(Qt::Checked);
         emit sharpen->checkboxChecked(sharpen);
         sharpen->setName(QStringLiteral("Sharpen"));
       }, 0.0f, {10, 20, 30}, false, nullptr, true},
      {"colour", [&] { tint->handleColorSelected(QColor(255, 128, 0)); }, 0.0f, {255, 128, 0}, true,
       "background-color: rgb(255,128,0);", false},
      {"colour button without its record still runs", [&] {
         // The name matches no record, so neither the stored colour nor the button's style takes
         // 1, 2, 3; both keep the values of the case before. The usage box is still ticked and the
         // effect still runs.
         tint->setName(QStringLiteral("Gone"));
         tint->handleColorSelected(QColor(1, 2, 3));
         tint->setName(QStringLiteral("Tint"));
       }, 0.0f, {255, 128, 0}, true, "background-color: rgb(255,128,0);", false},
  };
  KVPImage input{};
  // The engine gets a pointer to this local image, whose flags show whether a handler marked the
  // input as changed.
  h->engine().setupImageIO({&input}, {}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    untickUse();
    // Cleared for each case, so that a flag seen afterwards can only come from this case's action.
    input.memFlags = 0;
    const int before = runs();
    c.act();
    EXPECT_EQ((input.memFlags & KV_MEM_CHANGED) != 0, c.cacheCleared);
    EXPECT_FLOAT_EQ(record("1Look", "Sharpen").value, c.sharpen);
    const KVFilterParamDetails& colour = record("1Look", "Tint");
    EXPECT_FLOAT_EQ(colour.min, c.tint[0]);
    EXPECT_FLOAT_EQ(colour.max, c.tint[1]);
    EXPECT_FLOAT_EQ(colour.value, c.tint[2]);
    EXPECT_EQ(useTicked(), c.usageTicked);  // colour buttons tick the group's usage box, check boxes do not
    EXPECT_EQ(tint->styleSheet(), c.style ? QLatin1String(c.style) : tintStyle);
    // Exactly one more run: a handler that ran the effect twice for one action would fail here as
    // well as one that did not run it.
    EXPECT_EQ(runs(), before + 1);
    EXPECT_EQ(announced->count(), runs());
  }
  // Takes the local image away from the engine before it goes out of scope; otherwise the engine
  // would keep a dangling pointer.
  h->engine().setupImageIO({}, {}, {});
}

// An unknown group stops a handler earlier than an unknown name does: nothing is stored, no file
// is asked for even on Load Mask, and there is no run. A check box or colour button with just its
// name missing still runs the effect.
TEST_F(ControlHandlers, ControlsOfAGroupTheEngineDoesNotKnowChangeNothing) {
  auto* sharpen = at<KVFilterCheckbox>("1Look", "Sharpen");
  auto* tint = at<KVFilterColorPicker>("1Look", "Tint");
  auto* source = at<KvFilterGroupCombo>("1Look", "Source");
  sharpen->setGroup(QStringLiteral("9Gone"));
  tint->setGroup(QStringLiteral("9Gone"));
  source->setGroup(QStringLiteral("9Gone"));
  sharpen->click();
  tint->handleColorSelected(QColor(1, 2, 3));
  emit source->choiceMade(QStringLiteral("Load Mask"), source);
  EXPECT_FLOAT_EQ(record("1Look", "Sharpen").value, 1.0f);
  EXPECT_FLOAT_EQ(record("1Look", "Tint").min, 10.0f);
  EXPECT_EQ(record("1Look", "Source").choice, QStringLiteral("None"));
  EXPECT_EQ(dialog.calls, 0);
  EXPECT_EQ(runs(), 0);
}

TEST_F(ControlHandlers, TheColourDialogOpensOnceAndItsColourGoesToTheToolRecord) {
  QPushButton* select = buttonWithText(QStringLiteral("Select Color"));
  ASSERT_NE(select, nullptr);
  select->click();
  // The second click comes while the first dialog is open and must not open another.
  select->click();
  QList<QColorDialog*> dialogs = curve_test::openColorDialogs();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(p().colorDialogOpen);
  EXPECT_TRUE(dialogs.first()->isModal());
  EXPECT_TRUE(dialogs.first()->testOption(QColorDialog::DontUseNativeDialog));
  EXPECT_EQ(dialogs.first()->parent(), nullptr);

  untickUse();
  dialogs.first()->setCurrentColor(QColor(255, 255, 255));
  dialogs.first()->accept();
  // The reference is read again at the end of the test, where it shows what a colour picked in the
  // image writes into the same record.
  const KVFilterParamDetails& tool = record("1Look", "Tool");
  // Each 8-bit part is scaled by 128.49 before it is stored, so white gives 255 * 128.49 =
  // 32764.95 in all three fields. The colour buttons store the plain 0 to 255 values instead.
  EXPECT_FLOAT_EQ(tool.min, 32764.95f);
  EXPECT_FLOAT_EQ(tool.max, 32764.95f);
  EXPECT_FLOAT_EQ(tool.value, 32764.95f);
  EXPECT_TRUE(useTicked());
  EXPECT_FALSE(p().colorDialogOpen);
  EXPECT_EQ(runs(), 1);
  // The closed dialog waits for a deferred deletion; without this call it would still be there at
  // the next check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(curve_test::openColorDialogs().isEmpty());

  // A cancel frees the button for the next dialog.
  select->click();
  ASSERT_EQ(curve_test::openColorDialogs().size(), 1);
  curve_test::openColorDialogs().first()->reject();
  EXPECT_FALSE(p().colorDialogOpen);
  EXPECT_EQ(runs(), 1);

  // A colour picked in the image goes to the same record.
  h->engine().setColorForPoint(QPoint(3, 4), 0x00FF8000u);
  // The pixel 0x00FF8000 has red 255, green 128 and blue 0. Scaled by 128.49 they become 32764.95,
  // 16446.72 and 0, stored as min, max and value.
  EXPECT_FLOAT_EQ(tool.min, float(255 * 128.49));
  EXPECT_FLOAT_EQ(tool.max, float(128 * 128.49));
  EXPECT_FLOAT_EQ(tool.value, 0.0f);
  EXPECT_EQ(runs(), 2);
}

// The harness is built without a script, so no picker group exists to take the colour. The flag is
// set by hand to show that a picked colour clears it even when there is nowhere to store the
// result, and the empty log shows that no step ran.
TEST(ControlHandlersWithoutPicker, AnImageColourWithoutAPickerGroupChangesNothing) {
  paneltest::PanelHarness h;
  h.build();
  h.panel().colorDialogOpen = true;
  h.engine().setColorForPoint(QPoint(1, 1), 0x00FFFFFFu);
  EXPECT_FALSE(h.panel().colorDialogOpen);
  EXPECT_TRUE(h.steps().log.isEmpty());
}

TEST_F(ControlHandlers, ACombosChoiceIsStoredAndLoadMaskAsksForAFile) {
  auto* source = at<KvFilterGroupCombo>("1Look", "Source");
  ASSERT_NE(source, nullptr);
  // None is already the stored choice, so the ticked usage box and the run below show that
  // choosing the same entry again is handled like a new choice.
  untickUse();
  emit source->choiceMade(QStringLiteral("None"), source);
  EXPECT_EQ(record("1Look", "Source").choice, QStringLiteral("None"));
  EXPECT_TRUE(useTicked());
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(dialog.calls, 0);

  // Cancelled: the choice is kept, nothing runs.
  emit source->choiceMade(QStringLiteral("Load Mask"), source);
  EXPECT_EQ(record("1Look", "Source").choice, QStringLiteral("Load Mask"));
  EXPECT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.caption, QStringLiteral("Select 8-bit Mask"));
  EXPECT_EQ(dialog.folder, h->engine().masksPath());
  EXPECT_EQ(dialog.filter, QStringLiteral("*.*"));
  // The fake plug-in keeps what it receives as properties, and an invalid value means the property
  // was never set: a cancelled dialog hands nothing over, not even an empty path.
  EXPECT_FALSE(plugin("maskFile").isValid());
  EXPECT_EQ(runs(), 1);

  // A chosen file goes to the plug-in, then the effect runs.
  dialog.answer = QStringLiteral("/masks/sky.png");
  emit source->choiceMade(QStringLiteral("Load Mask"), source);
  EXPECT_EQ(plugin("maskFile").toString(), QStringLiteral("/masks/sky.png"));
  EXPECT_EQ(runs(), 2);
  // So does the "Select Saved Mask ..." button.
  dialog.answer = QStringLiteral("/masks/tree.png");
  buttonWithText(QStringLiteral("Select Saved Mask ..."))->click();
  EXPECT_EQ(plugin("maskFile").toString(), QStringLiteral("/masks/tree.png"));
  EXPECT_EQ(runs(), 3);

  // A combo whose record is missing stores nothing and runs nothing.
  source->setName(QStringLiteral("Gone"));
  emit source->choiceMade(QStringLiteral("None"), source);
  // Still the choice of the earlier steps, not None. Unlike a check box without its record, such a
  // combo does not start a run either.
  EXPECT_EQ(record("1Look", "Source").choice, QStringLiteral("Load Mask"));
  EXPECT_EQ(runs(), 3);
}

TEST(ControlHandlersWithoutPlugin, AChosenMaskFileWithoutAPluginChangesNothing) {
  paneltest::PanelHarness h(true, handlersScript());  // no run yet: no plug-in serves the current effect
  h.build();
  FileDialogDouble dialog;
  dialog.answer = QStringLiteral("/masks/sky.png");
  h.panel().setFileChooser(dialog.chooser());
  // The file is still asked for, but the answer has no plug-in to go to: the property stays unset
  // and no step runs.
  h.panel().handleMaskSelectBtn();
  EXPECT_EQ(dialog.calls, 1);
  EXPECT_FALSE(paneltest::fakePlugin()->property("maskFile").isValid());
  EXPECT_TRUE(h.steps().log.isEmpty());
}

// These controls hand their work to the main window, so the test checks the signals and their
// arguments and that no run is started or announced. The tool panels send a code, a value, the
// group key and the parameter key.
TEST_F(ControlHandlers, ToolPanelsAndPositionButtonsPassRequestsOnWithoutARun) {
  auto* brush = at<KvBrushToolWidget>("2Paint", "Brush");
  auto* smart = at<KvSmartBrushWidget>("2Paint", "Smart");
  auto* masking = at<KvMaskingToolWidget>("2Paint", "Masking");
  ASSERT_TRUE(brush && smart && masking);
  struct Case {
    const char* name;
    std::function<void()> act;
    int code;
    double value;
    const char* param;
  };
  const Case cases[] = {
      {"brush size", [&] { emit brush->updated(brush, 8, 120.0); }, 8, 120.0, "Brush"},
      {"smart brush", [&] { emit smart->updated(smart, 21, 30.5); }, 21, 30.5, "Smart"},
      {"masking panel", [&] { emit masking->updated(masking, 18, 1); }, 18, 1.0, "Masking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that a count of 1 and the first entry belong to this case's action
    // alone.
    signaled->clear();
    c.act();
    ASSERT_EQ(signaled->count(), 1);
    const QList<QVariant> args = signaled->first();
    EXPECT_EQ(args.at(0).toInt(), c.code);
    EXPECT_DOUBLE_EQ(args.at(1).toDouble(), c.value);
    EXPECT_EQ(args.at(2).toString(), QStringLiteral("2Paint"));
    EXPECT_EQ(args.at(3).toString(), pkey(c.param));  // the panel's name is its parameter key
  }

  // The centre request names its group and parameter, while the colour request below carries two
  // empty strings.
  QSignalSpy centre(&h->engine(), &KVFiltersAndEffectsModule::selectCenter);
  QSignalSpy colour(&h->engine(), &KVFiltersAndEffectsModule::selectColor);
  untickUse();
  at<QPushButton>("1Look", "Centre")->click();
  ASSERT_EQ(centre.count(), 1);
  EXPECT_EQ(centre.first().at(0).toString(), QStringLiteral("1Look"));
  EXPECT_EQ(centre.first().at(1).toString(), QStringLiteral("Centre"));
  EXPECT_TRUE(useTicked());
  // The Centre click ticked the box, so it has to be cleared again for the next check to say
  // anything about the colour button.
  untickUse();
  at<QPushButton>("1Look", "From Image")->click();
  ASSERT_EQ(colour.count(), 1);
  EXPECT_EQ(colour.first().at(0).toString(), QString());
  EXPECT_EQ(colour.first().at(1).toString(), QString());
  EXPECT_TRUE(useTicked());
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(announced->count(), 0);
}

// ---- the effect's links -------------------------------------------------------------------

// Stands in for the desktop's handlers of the schemes it registers for.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  explicit UrlCatcher(const QStringList& schemes) : m_schemes(schemes) {
    // Qt calls the handler by its slot name, so open() must remain a slot with this name and the
    // class needs Q_OBJECT.
    for (const QString& s : m_schemes) QDesktopServices::setUrlHandler(s, this, "open");
  }
  ~UrlCatcher() override {
    // The handlers are registered for the whole process. Left in place, they would lead later
    // links to a destroyed object.
    for (const QString& s : m_schemes) QDesktopServices::unsetUrlHandler(s);
  }
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }

 private:
  QStringList m_schemes;
};

TEST(EffectLinks, OnlyWebLinksOpenAndTheAddressStaysTheMailPath) {
  paneltest::PanelHarness h;
  // The schemes that must be refused are registered too: a link opened by mistake is then counted
  // here instead of starting a desktop program.
  UrlCatcher catcher({"http", "https", "file", "javascript", "mailto", "ftp"});
  KVEffect* effect = h.engine().effect();
  struct Case {
    const char* link;
    bool opens;
  };
  // Upper-case HTTPS opens because QUrl puts the scheme in lower case. The last link has the right
  // scheme but no host, and is refused like the empty one.
  const Case cases[] = {
      {"https://www.example.com/effects", true}, {"http://example.com", true},  {"HTTPS://example.com/a", true},
      {"file:///etc/passwd", false},            {"javascript:alert(1)", false}, {"ftp://example.com/x", false},
      {"", false},                               {"https://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    catcher.opened.clear();
    effect->setProviderURL(QLatin1String(c.link));
    h.panel().handleURLClicked();
    ASSERT_EQ(catcher.opened.size(), c.opens ? 1 : 0);
    if (c.opens) {
      EXPECT_EQ(catcher.opened.first(), QUrl(QLatin1String(c.link)));
    }
  }

  catcher.opened.clear();
  // The text after the question mark must not turn into mail headers. It has to stay in the path,
  // so the question mark is encoded as %3F, while = and & may stand in a path as they are.
  effect->setProviderEmailAddr(QStringLiteral("a@b.c?attach=file.txt&body=x"));
  h.panel().handleEmailClicked();
  ASSERT_EQ(catcher.opened.size(), 1);
  const QUrl mail = catcher.opened.first();
  EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
  EXPECT_FALSE(mail.hasQuery());
  EXPECT_EQ(mail.path(), QStringLiteral("a@b.c?attach=file.txt&body=x"));
  EXPECT_EQ(mail.toEncoded(), QByteArray("mailto:a@b.c%3Fattach=file.txt&body=x"));
  // A plain address is left as it is; no address opens nothing.
  catcher.opened.clear();
  effect->setProviderEmailAddr(QStringLiteral("info@example.com"));
  h.panel().handleEmailClicked();
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.first().toEncoded(), QByteArray("mailto:info@example.com"));
  catcher.opened.clear();
  effect->setProviderEmailAddr(QString());
  h.panel().handleEmailClicked();
  EXPECT_TRUE(catcher.opened.isEmpty());
}

}  // namespace

#include "test_control_handlers.moc"
