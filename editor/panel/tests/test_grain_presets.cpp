// Film-stock presets of the list "Grain" and the preview frame.

#include <gtest/gtest.h>

#include <QImage>

#include "panel/KVVisualFeedbackFrame.h"
#include "panel/KvFilterGroupCombo.h"
#include "panel/KvSlider.h"
#include "panel_fixture.h"

namespace {

// Checks that choosing a film stock in the list named "Grain" writes a matching contrast and size
// into the group's records and sliders, and that the engine's previews end up in the preview
// frame. Each test builds a panel from the script put together here, whose two flags decide
// whether the group has a size slider and a preview. A choice is then made by emitting the combo's
// own signal, and its effect is read back from the records, the widgets and the run counter.
QString grainScript(bool withSize, bool withPreview) {
  QString s = QStringLiteral(
      "KV.addUICategory(\"1Main\", \"m\");\n"
      "KV.addUIGroup(\"1Main\", \"Film\", \"f\");\n"
      "KV.addParameter(\"Film\", \"Grain\", \"list\", \"\");\n"
      "KV.setParameter(\"Film\", \"Grain\", [\"Ilford Delta 3200\", \"Efke KB 25\"], \"Efke KB 25\", \"combobox\");\n"
      "KV.addParameter(\"Film\", \"Grain Type\", \"list\", \"\");\n"
      "KV.setParameter(\"Film\", \"Grain Type\", [\"Efke KB 25\"], \"Efke KB 25\", \"combobox\");\n"
      "KV.addParameter(\"Film\", \"Grain Contrast\", \"slider\", \"\");\n"
      "KV.setParameter(\"Film\", \"Grain Contrast\", 0, 5, 0.5, \"%3.2f\");\n");
  if (withSize)
    s += QStringLiteral(
        "KV.addParameter(\"Film\", \"Grain Size\", \"slider\", \"\");\n"
        "KV.setParameter(\"Film\", \"Grain Size\", 0, 100, 10, \"%3.2f\");\n");
  if (withPreview) s += QStringLiteral("KV.addParameter(\"Film\", \"Preview\", \"maskpreview\", \"\");\n");
  return s;
}

class GrainPresets : public paneltest::PanelTest {
 protected:
  // Emitting the signal by hand lets a test pass a text that the list does not hold. A failed
  // assertion leaves only this helper, so the calling test carries on.
  void choose(const char* list, const char* text) {
    auto* combo = at<KvFilterGroupCombo>("1Film", list);
    ASSERT_NE(combo, nullptr);
    emit combo->choiceMade(QLatin1String(text), combo);
  }
};

TEST_F(GrainPresets, AStockSetsTheGroupsContrastAndSize) {
  start(grainScript(true, false));
  struct Case {
    const char* list;
    const char* choice;
    float size;      // -1: left alone
    float contrast;  // -1: left alone
  };
  const Case cases[] = {
      {"Grain", "Ilford Delta 3200", 45.0f, 1.75f},
      {"Grain", "Efke KB 25", 22.0f, 1.0f},
      {"Grain", "Kodak TMaxPro 100", 32.5f, 1.25f},  // a stock the list does not show
      {"Grain", "ilford delta 3200", 40.0f, 1.5f},   // exact text only
      {"Grain Type", "Efke KB 25", -1.0f, -1.0f},    // only the list named "Grain"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.choice);
    // The seed values 7.0 and 0.7 belong to no stock in the table, so a value left over from the
    // row before cannot pass for a new one.
    record("1Film", "Grain Size").value = 7.0f;
    record("1Film", "Grain Contrast").value = 0.7f;
    at<KvSlider>("1Film", "Grain Size")->updateSlider(7.0);
    at<KvSlider>("1Film", "Grain Contrast")->updateSlider(0.7);
    // A run still waiting on this timer would otherwise be counted as the effect of the choice.
    p().throttleTimer->stop();
    const int before = runs();
    choose(c.list, c.choice);
    // A negative expectation stands for the seed: the "Grain Type" row must still read 7.0 and 0.7
    // afterwards.
    const float size = c.size < 0 ? 7.0f : c.size;
    const float contrast = c.contrast < 0 ? 0.7f : c.contrast;
    EXPECT_FLOAT_EQ(record("1Film", "Grain Size").value, size);
    EXPECT_FLOAT_EQ(record("1Film", "Grain Contrast").value, contrast);
    EXPECT_FLOAT_EQ(float(at<KvSlider>("1Film", "Grain Size")->value), size);
    EXPECT_FLOAT_EQ(float(at<KvSlider>("1Film", "Grain Contrast")->value), contrast);
    EXPECT_EQ(record("1Film", c.list).choice, QLatin1String(c.choice));
    // The choice must cause a run even where neither slider moves; more than one is accepted.
    EXPECT_GE(runs(), before + 1);
  }
}

TEST_F(GrainPresets, AGroupWithoutGrainSizeStillGetsItsContrast) {
  start(grainScript(false, false));
  // The size has nowhere to go in this group, and that must not keep the contrast from being set.
  choose("Grain", "Ilford Delta 3200");
  EXPECT_FLOAT_EQ(record("1Film", "Grain Contrast").value, 1.75f);
  EXPECT_EQ(record("1Film", "Grain").choice, QStringLiteral("Ilford Delta 3200"));
  EXPECT_GE(runs(), 1);
}

TEST_F(GrainPresets, PreviewsGoToTheMaskPreviewFrame) {
  start(grainScript(true, true));
  // The map's key is the parameter's type, "maskpreview", not its name "Preview". The cast gives
  // null for a missing entry as well as for a widget of another class.
  auto* frame = qobject_cast<KVVisualFeedbackFrame*>(p().widgetMap.value(QStringLiteral("maskpreview")).data());
  ASSERT_NE(frame, nullptr);
  QImage grain(90, 60, QImage::Format_RGB32);
  grain.fill(Qt::gray);
  h->engine().setMaskQImage(&grain, QString());  // a grain sample: the middle third, unscaled
  EXPECT_EQ(frame->image().size(), QSize(90, 60));
  EXPECT_FALSE(frame->fit());
  QImage mask(40, 40, QImage::Format_Grayscale8);
  mask.fill(200);
  h->engine().setMaskQImage(&mask, QStringLiteral("mask"));  // a mask: fitted
  EXPECT_EQ(frame->image().size(), QSize(40, 40));
  EXPECT_TRUE(frame->fit());
  // Previews only change the picture; none of them may start a run.
  EXPECT_EQ(runs(), 0);

  // Both need the panel to hold a preview parameter.
  p().hasMaskPreview = false;
  // With the flag off the 90 x 60 sample is dropped, so the frame still holds the 40 x 40 mask.
  h->engine().setMaskQImage(&grain, QString());
  EXPECT_EQ(frame->image().size(), QSize(40, 40));
  // A preview arriving for a panel without the frame is ignored.
  paneltest::PanelHarness plain(true, grainScript(true, false));
  plain.build();
  // The flag is forced on so that the missing frame, not the flag, is what stops the preview.
  plain.panel().hasMaskPreview = true;
  plain.engine().setMaskQImage(&grain, QString());
  plain.engine().setMaskQImage(&mask, QStringLiteral("mask"));
  EXPECT_FALSE(plain.panel().widgetMap.contains(QStringLiteral("maskpreview")));
}

}  // namespace
