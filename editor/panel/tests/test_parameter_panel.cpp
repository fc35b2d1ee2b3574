// The parameter panel against the real engine: what the engine makes, the
// rebuilds, header tracking and forced headers, running the effect and the
// report of each result, the warning boxes and the plug-in's feedback image.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include "curve_editor_test_support.h"
#include "panel/KVFilterCurveWidget.h"
#include "panel/KVFilterUICreator.h"
#include "panel/KVVisualFeedbackFrame.h"
#include "panel/KvFilterGroupButton.h"
#include "panel_test_support.h"

namespace {

using paneltest::PanelHarness;

// The widget map hands out its keys in sorted order, which lets tests compare them with a fixed
// list.
QStringList keys(const KVFilterUI& panel) { return panel.widgetMap.keys(); }

TEST(ParameterPanel, TheEngineMakesThePanelWithItsStartingValues) {
  PanelHarness h;
  ASSERT_NE(dynamic_cast<KVFilterUI*>(h.engine().filterUI()), nullptr);
  KVFilterUI& p = h.panel();
  // Without a QObject parent the panel is not deleted through Qt's object tree; the engine that
  // made it destroys it.
  EXPECT_EQ(p.parent(), nullptr);
  EXPECT_EQ(p.engine, &h.engine());
  ASSERT_NE(p.creator, nullptr);
  EXPECT_EQ(p.creator->panel, &p);
  EXPECT_EQ(p.creator->parent(), nullptr);
  EXPECT_TRUE(p.noGroupOpen);
  EXPECT_TRUE(p.noCategoryOpen);
  EXPECT_FALSE(p.hasVisualFeedback || p.hasMaskPreview || p.colorDialogOpen);
  EXPECT_TRUE(p.radioReclickEnabled);
  EXPECT_TRUE(p.openCategoryButton.isNull());
  EXPECT_TRUE(p.feedbackFrame.isNull());
  EXPECT_EQ(p.curveWidget, nullptr);
  EXPECT_EQ(p.histogramImage, nullptr);
  // The group headers take this colour on their buttons once a panel is built.
  EXPECT_EQ(p.headerColor, QColor(26, 71, 170, 255));
  EXPECT_EQ(p.curvePoints, (QVector<QPoint>{QPoint(0, 0), QPoint(255, 255)}));
  EXPECT_EQ(p.controlPoints(), p.curvePoints);
  ASSERT_NE(p.throttleTimer, nullptr);
  // Single shot, so one start of the throttle leads to one timeout at most.
  EXPECT_TRUE(p.throttleTimer->isSingleShot());
  EXPECT_EQ(p.throttleTimer->parent(), &p);
  EXPECT_FALSE(p.throttleTimer->isActive());
  EXPECT_TRUE(p.widgetMap.isEmpty());
  // The engine asks the panel.
  EXPECT_TRUE(h.engine().isBusy());
  p.noCategoryOpen = false;
  EXPECT_FALSE(h.engine().isBusy());
}

TEST(ParameterPanel, ABuildStopsAtTheInfoRowWithoutTuningOrCategories) {
  struct Case {
    const char* name;
    bool allowTuning;
    bool categories;
    bool infoLabel;
    int keys;     // headers and the Amount slider
    int widgets;  // besides the info label: keyed widgets and the four groups' undo buttons
  };
  // The 8 keys of the full build are 3 categories, 4 groups and the Amount slider. The 4 undo
  // buttons have no key and appear in the widget list alone, which makes 12.
  const Case cases[] = {
      {"no tuning", false, true, true, 0, 0},
      {"no categories", true, false, false, 0, 0},
      {"full", true, true, false, 8, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelHarness h(c.allowTuning, c.categories ? paneltest::threeCategories() : QString());
    h.build();
    const KVFilterUI& p = h.panel();
    EXPECT_EQ(p.groupWidth, 205);
    EXPECT_EQ(p.categoryWidth, 245);
    EXPECT_EQ(p.panelLayout, h.layout());
    EXPECT_EQ(p.widgetMap.size(), c.keys);
    // The info label is recorded for deletion with the other widgets but gets no key, so it adds
    // one here and nothing to the map.
    EXPECT_EQ(p.panelWidgets.size(), c.widgets + (c.infoLabel ? 1 : 0));
    // The info row is the layout's first item.
    QLayout* info = h.layout()->itemAt(0)->layout();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->count(), c.infoLabel ? 1 : 0);
    if (c.infoLabel) {
      auto* label = qobject_cast<QLabel*>(info->itemAt(0)->widget());
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), "<a style=\"text-decoration:underline;\">Fine tuning not available for mUI filter!</a>");
    }
  }
}

TEST(ParameterPanel, HeadersAreBuiltPerCategoryAndGroup) {
  PanelHarness h;
  h.build();
  // Categories are keyed with their number, groups by the bare name, and a control by the numbered
  // group followed by its own key, as in "1Tone0Amount".
  EXPECT_EQ(keys(h.panel()), QStringList({"1Light", "1Tone0Amount", "2Colour", "3Finish", "Detail", "Grain",
                                          "Simplify Mode", "Tone"}));

  KvFilterGroupButton* light = h.header("1Light");
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(light->isTopLevel());
  EXPECT_EQ(light->getName(), "1Light");
  EXPECT_EQ(light->text(), "Light");
  EXPECT_EQ(h.header("3Finish")->text(), "Abschluss");  // translated, digits removed
  EXPECT_EQ(light->toolTip(), "Light tip");
  EXPECT_EQ(light->width(), 245);
  EXPECT_EQ(light->height(), 30);
  EXPECT_TRUE(light->isCheckable());
  EXPECT_FALSE(light->isChecked());
  EXPECT_FALSE(light->isHidden());
  EXPECT_EQ(light->parentWidget(), h.frame());

  KvFilterGroupButton* tone = h.header("Tone");
  ASSERT_NE(tone, nullptr);
  EXPECT_FALSE(tone->isTopLevel());
  // The key of this header is "Tone", but its name keeps the number; the open and close reports
  // use the numbered form.
  EXPECT_EQ(tone->getName(), "1Tone");
  EXPECT_EQ(tone->text(), "Tone");
  EXPECT_EQ(tone->width(), 205);
  EXPECT_EQ(tone->height(), 20);
  // A group header stays hidden until its category is opened.
  EXPECT_TRUE(tone->isHidden());
  EXPECT_EQ(tone->palette().color(QPalette::Button), QColor(26, 71, 170));
  // Sub-groups are listed by name, not by number, so "2Detail" comes before "1Tone". The close
  // reports in the tests below follow the same order.
  EXPECT_EQ(light->subGroups(), (QList<KvFilterGroupButton*>{h.header("Detail"), tone}));
  // "Simplify Mode" never shows its header.
  EXPECT_TRUE(h.header("2Colour")->subGroups().isEmpty());
  EXPECT_TRUE(h.header("2Colour")->registeredWidgets().isEmpty());
  // The header object exists and can be looked up even though its category does not list it.
  EXPECT_EQ(h.header("Simplify Mode")->getName(), "3Simplify Mode");
}

TEST(ParameterPanel, ARebuildStartsAfresh) {
  PanelHarness h;
  h.build();
  // Remembered to show that a rebuild replaces the rows instead of adding a second set below the
  // first.
  const int items = h.layout()->count();
  QPointer<KvFilterGroupButton> old = h.header("1Light");
  h.click("1Light");
  EXPECT_FALSE(h.panel().isBusy());
  // Set by hand, as this panel has no feedback control; the rebuild has to clear it.
  h.panel().hasVisualFeedback = true;
  // Empties the list, so the check after the rebuild sees just what the rebuild itself reported,
  // which must be nothing.
  h.takeReports();

  h.build();
  // The old header is already gone when the build returns, so its deletion does not wait for the
  // event loop.
  EXPECT_TRUE(old.isNull());
  EXPECT_TRUE(h.panel().isBusy());
  EXPECT_TRUE(h.panel().noGroupOpen);
  EXPECT_FALSE(h.panel().hasVisualFeedback);
  EXPECT_EQ(h.panel().widgetMap.size(), 8);
  // The emptied rows of the first panel went with it.
  EXPECT_EQ(h.layout()->count(), items);
  EXPECT_EQ(h.panel().panelLayouts.size(), items);
  EXPECT_TRUE(h.takeReports().isEmpty());

  // The first expansion reports only that category, not the one remembered
  // from the first panel.
  h.click("2Colour");
  // Had the old "1Light" still been remembered, a "1Light false" would come first here.
  EXPECT_EQ(h.takeReports(), QStringList({"2Colour true"}));
}

TEST(ParameterPanel, OpeningAnotherCategoryReportsTheFirstClosed) {
  PanelHarness h;
  h.build();
  h.click("1Light");
  h.click("2Colour");
  // Opening a category also closes its groups, which report themselves.
  EXPECT_EQ(h.takeReports(),
            QStringList({"2Detail false", "1Tone false", "1Light true", "1Light false", "2Colour true"}));
  // Reported closed, but still open on screen.
  EXPECT_TRUE(h.header("1Light")->isChecked());
  EXPECT_FALSE(h.header("Tone")->isHidden());
  // The panel remembers one open category, the latest, however many are still expanded on screen.
  EXPECT_EQ(h.panel().openCategoryButton, h.header("2Colour"));
}

TEST(ParameterPanel, GroupsAreTrackedAndACollapsedGroupStaysRemembered) {
  PanelHarness h;
  h.build();
  h.click("1Light");
  h.takeReports();
  h.click("Tone");
  h.click("Detail");
  // Opening Detail reports Tone closed, but Tone stays expanded on screen. That is why the later
  // click on it collapses it and gives another "1Tone false".
  EXPECT_EQ(h.takeReports(), QStringList({"1Tone true", "1Tone false", "2Detail true"}));
  h.click("Detail");
  h.click("Tone");
  EXPECT_EQ(h.takeReports(), QStringList({"2Detail false", "1Tone false"}));
  // Collapsing a group does not clear the remembered one, so Detail is still noted although both
  // are closed.
  EXPECT_EQ(h.panel().openGroupButton, h.header("Detail"));
  // The group remembered as open is reported closed once more.
  h.click("Tone");
  EXPECT_EQ(h.takeReports(), QStringList({"2Detail false", "1Tone true"}));
}

TEST(ParameterPanel, CollapsingCategoriesClosesTheOpenOneOnce) {
  PanelHarness h;
  h.build();
  // With no category remembered there is nothing to collapse, and the call must cope with the
  // empty pointer.
  h.panel().forceCollapseCategories();  // nothing opened since the build
  EXPECT_TRUE(h.takeReports().isEmpty());

  h.click("1Light");
  h.click("Tone");
  KvFilterGroupButton* light = h.header("1Light");
  // A colour no header normally has, so the check below can tell that collapsing put the base
  // palette back.
  light->setPalette(QPalette(Qt::red));
  h.takeReports();

  // The engine's resetUI collapses the open category but keeps the widgets, unlike the panel's own
  // resetUI, which deletes them. Detail reports itself closed although it was never opened.
  h.engine().resetUI();
  EXPECT_EQ(h.takeReports(), QStringList({"2Detail false", "1Tone false", "1Light false"}));
  EXPECT_FALSE(light->isChecked());
  EXPECT_TRUE(h.header("Tone")->isHidden());
  EXPECT_TRUE(h.header("Detail")->isHidden());
  EXPECT_FALSE(h.header("Tone")->isChecked());
  EXPECT_EQ(light->palette().color(QPalette::Button), h.panel().basePalette.color(QPalette::Button));
  EXPECT_TRUE(h.panel().isBusy());

  // The first collapse also forgot the category, so a second one finds nothing to report.
  h.panel().forceCollapseCategories();
  EXPECT_TRUE(h.takeReports().isEmpty());
}

TEST(ParameterPanel, AForcedHeaderIsForcedOnceMoreThanThereAreCategories) {
  PanelHarness h;
  h.build();
  for (const char* name : {"Tone", "1Light"}) {
    SCOPED_TRACE(name);
    QSignalSpy opened(h.header(name), &KvFilterGroupButton::expanded);
    h.engine().forceOpen(name, true);
    // Three categories and one more make four signals for a single call. A listener on a header
    // must therefore put up with repeated signals for the same state.
    EXPECT_EQ(opened.count(), 4);
    EXPECT_TRUE(h.header(name)->isChecked());
  }
  // Grain was never opened, yet forcing it closed signals as often as forcing a header open.
  QSignalSpy closed(h.header("Grain"), &KvFilterGroupButton::collapsed);
  h.engine().forceOpen("Grain", false);
  EXPECT_EQ(closed.count(), 4);
  h.takeReports();

  // Unknown names change nothing.
  h.engine().forceOpen("No Such Group", true);
  h.panel().forceOpenGroup("", false);
  EXPECT_TRUE(h.takeReports().isEmpty());
}

// The answer depends on the group's name and the kind of control together. The name must match
// exactly: "simplify mode" in lower case gets no special treatment, and neither does a slider in
// the real group.
TEST(ParameterPanel, SpecialHandlingOfGroups) {
  PanelHarness h;
  struct Case {
    const char* group;
    const char* kind;
    const char* result;
  };
  const Case cases[] = {
      {"Simplify Mode", "radio button", "noheading"}, {"Simplify Mode", "group button", "dontshow"},
      {"Simplify Mode", "slider", ""},                {"Tone", "radio button", ""},
      {"simplify mode", "group button", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(h.panel().specialHandling(c.group, c.kind), c.result) << c.group << " / " << c.kind;
}

TEST(ParameterPanel, ResultCodesGetTheirMessages) {
  PanelHarness h;
  struct Case {
    int code;
    const char* text;  // null: no message
  };
  // Code 14 is not in the table because it moves the engine's state, while every row here must
  // leave the state alone. The last five rows are results the panel passes over without a message.
  const Case cases[] = {
      {3, "Effect Plugin not found"},
      {4, "Unable to load Image Proc DLL"},
      {5, "Unable to resolve Image Proc function"},
      {6, "Error occurred in Image Proc function"},
      {7, "Image Proc DLL - No Memory"},
      {17, "Error detected while processing filter"},
      {0, nullptr},
      {2, nullptr},
      {13, nullptr},
      {15, nullptr},
      {-6, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Cleared for each row, so the count below belongs to this code alone.
    h.messages.clear();
    const int state = h.engine().feState();
    h.panel().handlePluginError(c.code);
    EXPECT_EQ(h.engine().feState(), state);
    if (!c.text) {
      EXPECT_TRUE(h.messages.empty());
      continue;
    }
    // Stops the test here if no message came, before the first entry is read.
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].first, paneltest::kFilterName);
    EXPECT_EQ(h.messages[0].second, c.text);
  }
}

// A failure the effect object knows the reason of is reported with it; a
// report of another code leaves the reason out.
TEST(ParameterPanel, AFailureWithAReasonIsReportedWithIt) {
  PanelHarness h;
  // The reason is stored together with its code, and the panel adds it after a colon when the
  // reported code is the same. Reporting 6 must not pick up the reason kept for 3.
  h.engine().effect()->fail(3, "/opt/lib/libkvAmbrelPlugin.so is missing");
  h.panel().handlePluginError(3);
  h.panel().handlePluginError(6);
  ASSERT_EQ(h.messages.size(), 2u);
  EXPECT_EQ(h.messages[0].second, "Effect Plugin not found: /opt/lib/libkvAmbrelPlugin.so is missing");
  EXPECT_EQ(h.messages[1].second, "Error occurred in Image Proc function");
}

TEST(ParameterPanel, ACancelledRunIsAcknowledgedSilently) {
  PanelHarness h;
  ASSERT_EQ(h.engine().feState(), KVFE_STATE_READY);
  // Code 14 needs a run that has been asked to stop, so the state is brought there by the two
  // events and checked before the call.
  h.engine().updateFEState(KVFE_EVENT_START);
  h.engine().updateFEState(KVFE_EVENT_CANCEL);
  ASSERT_EQ(h.engine().feState(), KVFE_STATE_CANCEL_ASKED);
  // This call is what brings the engine back to ready; without it the state would stay at cancel
  // asked.
  h.panel().handlePluginError(14);
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);
  EXPECT_TRUE(h.messages.empty());
}

TEST(ParameterPanel, TheDefaultSinkShowsAPlainWarningBoxOrTracesItHeadless) {
  PanelHarness h;
  // An empty sink replaces the harness's recording one and brings back the panel's default, which
  // reports through the trace.
  h.panel().setMessageSink(KVPanelMessageSink());
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool noDefault = false;
  bool noParent = false;
  bool modal = false;
  KvTrace::ReportSeam seam;
  // Takes the place of showing the box, so the test does not block on a modal window. The
  // properties are copied out while the box exists, since the checks come after the call has
  // returned. Returning null stands for no button pressed.
  seam.runBox = [&](QMessageBox& box) -> QAbstractButton* {
    h.traceBoxes.emplace_back(box.windowTitle(), box.text());
    icon = box.icon();
    buttons = box.standardButtons();
    noDefault = box.defaultButton() == nullptr;
    noParent = box.parentWidget() == nullptr;
    modal = box.windowModality() == Qt::ApplicationModal;
    return nullptr;
  };
  h.trace().setReportSeam(seam);

  h.panel().handlePluginError(5);
  ASSERT_EQ(h.traceBoxes.size(), 1u);
  EXPECT_EQ(h.traceBoxes[0], std::make_pair(QString(paneltest::kFilterName),
                                            QString("Unable to resolve Image Proc function")));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_TRUE(noDefault);
  EXPECT_TRUE(noParent);
  EXPECT_TRUE(modal);

  // Headless: nothing is shown; the trace keeps the text.
  h.trace().setHeadless(true);
  // The replacement for showing boxes is still installed, so a count that stays at 1 proves no box
  // was even tried.
  h.panel().handlePluginError(7);
  EXPECT_EQ(h.traceBoxes.size(), 1u);
  EXPECT_TRUE(h.trace().contents().contains("Panel Test - Image Proc DLL - No Memory"));
}

TEST(ParameterPanel, DoFilterRunsTheEffectAndReportsItsResult) {
  PanelHarness h;
  QObject* plugin = paneltest::fakePlugin();
  ASSERT_NE(plugin, nullptr);
  QSignalSpy done(&h.engine(), &KVFiltersAndEffectsModule::filterProcessingDone);
  QStringList order;
  // Notes how many steps had been applied when the signal came. The second run gives "after 1
  // steps", so the update is announced before that run's own step, and a run with false does not
  // announce it at all.
  QObject::connect(&h.engine(), &KVFiltersAndEffectsModule::filterUIUpdated,
                   [&] { order << QStringLiteral("updated after %1 steps").arg(plugin->property("applied").toInt()); });

  EXPECT_EQ(h.panel().doFilter(false), 1);
  EXPECT_TRUE(order.isEmpty());
  EXPECT_EQ(plugin->property("applied").toInt(), 1);
  EXPECT_EQ(h.steps().log, QStringList({"step in state 2"}));
  ASSERT_EQ(done.count(), 1);
  // 1 is the result of a successful run, both as the return value and in the engine's signal.
  EXPECT_EQ(done.at(0).at(0).toInt(), 1);
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);

  EXPECT_EQ(h.panel().doFilter(true), 1);
  EXPECT_EQ(order, QStringList({"updated after 1 steps"}));
  EXPECT_EQ(plugin->property("applied").toInt(), 2);
  EXPECT_TRUE(h.messages.empty());

  // A failing step: the engine reports the run's status, and the panel its
  // run's result.
  plugin->setProperty("result", 6);
  EXPECT_EQ(h.panel().doFilter(false), 6);
  EXPECT_EQ(done.last().at(0).toInt(), 6);
  // Two messages for one failure are expected, one for the engine's report and one for the panel's
  // own result.
  ASSERT_EQ(h.messages.size(), 2u);
  for (const auto& m : h.messages) EXPECT_EQ(m.second, "Error occurred in Image Proc function");
  // A failed run has to end in the ready state as well, or the next request would be refused.
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);
}

TEST(ParameterPanel, ARunAskedForDuringARunAsksItToStopAndIsRefused) {
  PanelHarness h;
  // Makes the step call doFilter on the same panel while the outer run is still going.
  h.steps().reenter = &h.panel();
  // The outer run still ends with 1: the request to stop is noted in the state, but this step
  // finishes its work.
  EXPECT_EQ(h.panel().doFilter(false), 1);
  // The nested request asked the running effect to stop and was refused.
  EXPECT_EQ(h.steps().nestedResult, KVFE_RESULT_BUSY);
  EXPECT_EQ(h.steps().stateAfterNested, KVFE_STATE_CANCEL_ASKED);
  // Neither the refusal nor the request to stop is a failure to tell the user about.
  EXPECT_TRUE(h.messages.empty());
  EXPECT_EQ(h.engine().feState(), KVFE_STATE_READY);
}

// ---- feedback image --------------------------------------------------------------

class FeedbackTest : public testing::Test {
 protected:
  void SetUp() override {
    h = std::make_unique<PanelHarness>();
    plugin = paneltest::fakePlugin();
    // A failed assertion in SetUp keeps the test body from running, so the tests can use the
    // pointer without checking it.
    ASSERT_NE(plugin, nullptr);
    h->build();
  }

  // A feedback frame as the builder makes it for "visualfeedback".
  KVVisualFeedbackFrame* addFrame() {
    // To be called after a build, because building clears the feedback flag. The panel's widget
    // list has to hold the frame too, so that a reset deletes it along with the other controls.
    auto* frame = new KVVisualFeedbackFrame(h->frame(), 33, 33);
    h->panel().panelWidgets.append(frame);
    h->panel().feedbackFrame = frame;
    h->panel().hasVisualFeedback = true;
    return frame;
  }

  // A property that was never set reads as 0, so this also works before the first call.
  int calls() const { return plugin->property("feedbackCalls").toInt(); }

  std::unique_ptr<PanelHarness> h;
  QObject* plugin = nullptr;
};

// Neither a run nor a direct request may reach the plug-in while the panel has no frame to show an
// image in.
TEST_F(FeedbackTest, APanelWithoutAFeedbackFrameNeverAsks) {
  h->panel().doFilter(false);
  h->panel().doVisualFeedback();
  EXPECT_EQ(calls(), 0);
}

TEST_F(FeedbackTest, TheImageIsFetchedAfterEachSuccessfulRun) {
  KVVisualFeedbackFrame* frame = addFrame();
  h->panel().doFilter(false);
  // Once by the engine's report of the run, once by the panel's, once after.
  EXPECT_EQ(calls(), 3);
  EXPECT_EQ(plugin->property("seenWidth").toInt(), 101);
  EXPECT_EQ(plugin->property("seenHeight").toInt(), 101);
  EXPECT_EQ(plugin->property("seenType").toInt(), 68);
  // 404 bytes are 101 pixels of 4 bytes each, without padding at the end of a line.
  EXPECT_EQ(plugin->property("seenBytesPerLine").toInt(), 404);
  EXPECT_EQ(frame->image().size(), QSize(101, 101));
  EXPECT_FALSE(frame->isHidden());
}

TEST_F(FeedbackTest, WhatThePlugInReportsDecidesTheFrame) {
  struct Case {
    const char* name;
    int result;
    int width, height;  // 0: the plug-in leaves the caller's size
    bool hidden;
    QSize image;
  };
  // The buffer measures 101 by 101, so 102 in one direction is already too much. The last row
  // reports a size that would fit, to show that a failed result hides the frame whatever the size
  // says.
  const Case cases[] = {
      {"smaller image", 1, 40, 30, false, QSize(40, 30)},
      {"full buffer", 1, 0, 0, false, QSize(101, 101)},
      {"larger than the buffer", 1, 120, 120, true, QSize(0, 0)},
      {"larger in one direction", 1, 50, 102, true, QSize(0, 0)},
      {"failure", 6, 40, 30, true, QSize(0, 0)},
  };
  // The step prepared the stand-in's effect.
  h->panel().doFilter(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new frame for each row, so a hidden state or an image from the row before cannot decide
    // the outcome. The earlier frames stay in the panel's widget list.
    KVVisualFeedbackFrame* frame = addFrame();
    plugin->setProperty("feedbackResult", c.result);
    plugin->setProperty("feedbackWidth", c.width);
    plugin->setProperty("feedbackHeight", c.height);
    h->panel().doVisualFeedback();
    EXPECT_EQ(frame->isHidden(), c.hidden);
    // A rejected image is not kept in part: the frame's image stays empty.
    EXPECT_EQ(frame->image().size(), c.image);
    if (!c.image.isEmpty()) {
      // Red and blue differ, so reading the channels in the wrong order would give 10, 20, 30 and
      // fail.
      EXPECT_EQ(frame->image().pixel(0, 0), qRgb(30, 20, 10));
      EXPECT_TRUE(frame->fit());
    }
  }
}

TEST_F(FeedbackTest, WithoutAPlugInOrAVisibleWidthTheFrameIsLeftAlone) {
  KVVisualFeedbackFrame* frame = addFrame();
  // No step ran yet: the current effect has no plug-in.
  h->panel().doVisualFeedback();
  EXPECT_EQ(calls(), 0);
  EXPECT_FALSE(frame->isHidden());

  h->panel().doFilter(false);
  // The run has fetched images itself, so the check compares with this count instead of 0.
  const int before = calls();
  // A frame without width has nothing to show, so the plug-in is not asked.
  frame->setFixedWidth(0);
  h->panel().doVisualFeedback();
  EXPECT_EQ(calls(), before);
}

// ---- discarding panels ---------------------------------------------------------------

TEST(ParameterPanel, ResetDiscardsWidgetsGroupsAndKeys) {
  PanelHarness h;
  h.build();
  KVFilterUI& p = h.panel();
  // The group has no parent, so nothing but the panel's list can lead to its deletion.
  QPointer<QButtonGroup> group = new QButtonGroup;
  p.buttonGroups.append(group.data());
  QPointer<QWidget> header = p.widgetMap.value("Tone");
  p.hasMaskPreview = true;
  p.colorDialogOpen = true;
  // A curve control that outlives the panel's widgets: resetUI forgets it.
  KVFilterCurveWidget curve(nullptr, KVCurveSingle);
  // The curve lives on the stack, so the panel may drop its pointer but must not delete the
  // object.
  p.curveWidget = &curve;

  p.resetUI();
  EXPECT_TRUE(group.isNull());
  // Guarded pointers turn null when their object dies, so these checks prove that both were
  // deleted, not just taken off the lists.
  EXPECT_TRUE(header.isNull());
  EXPECT_TRUE(p.panelWidgets.isEmpty());
  EXPECT_TRUE(p.buttonGroups.isEmpty());
  EXPECT_TRUE(p.widgetMap.isEmpty());
  EXPECT_FALSE(p.hasMaskPreview || p.colorDialogOpen);
  EXPECT_EQ(p.curveWidget, nullptr);
  EXPECT_TRUE(p.isBusy());
}

TEST(ParameterPanel, ACallersFrameThatWentFirstIsNotDeletedAgain) {
  PanelHarness h;
  h.build();
  h.click("1Light");
  // Deleting the frame takes its child widgets with it. The panel's list keeps its entries, but
  // each one is now null, and the remembered category is null as well.
  h.dropFrame();
  for (const QPointer<QWidget>& w : h.panel().panelWidgets) EXPECT_TRUE(w.isNull());
  h.engine().resetUI();  // the remembered category is gone
  // The key may still be asked for after its widget has died, so forcing a header has to check the
  // pointer behind it.
  h.engine().forceOpen("Tone", true);

  h.newFrame();
  h.build();
  EXPECT_EQ(h.panel().widgetMap.size(), 8);
  // Dropped a second time, so that the final clean-up also meets widgets that are already gone.
  h.dropFrame();
  // The harness then destroys the engine and with it the panel.
}

}  // namespace
