// The choice buttons of "radio button" lists: painting tool modes, the sides
// of an edge effect, the stored choice and the delayed repeat of a tool
// button.

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "panel/KVFilterPushButton.h"
#include "panel/KvBrushToolWidget.h"
#include "panel/KvSlider.h"
#include "panel/KvToolCodes.h"
#include "panel_fixture.h"

namespace {

QString toolScript() {
  return QStringLiteral(
      "KV.addUICategory(\"1Main\", \"m\");\n"
      "KV.addUIGroup(\"1Main\", \"Brush\", \"b\");\n"
      "KV.addParameter(\"Brush\", \"Mode\", \"list\", \"\");\n"
      "KV.setParameter(\"Brush\", \"Mode\", [\"Dodge\", \"Burn\", \"Color\", \"Detail\", \"Smooth\", \"Brush Out\", "
      "\"Dodge and Burn\", \"Colorize\", \"Plain\"], \"Plain\", \"radio button\");\n"
      "KV.addParameter(\"Brush\", \"Overall Strength\", \"slider\", \"\");\n"
      "KV.setParameter(\"Brush\", \"Overall Strength\", 0, 1, 0.5, \"%3.2f\");\n"
      "KV.addParameter(\"Brush\", \"Mask Tools\", \"brushtool\", \"\");\n"
      "KV.addUIGroup(\"1Main\", \"Edges\", \"e\");\n"
      "KV.addParameter(\"Edges\", \"Side\", \"list\", \"\");\n"
      "KV.setParameter(\"Edges\", \"Side\", [\"Left\", \"Top Left\", \"Top\", \"Bottom\", \"Right\"], \"Right\", "
      "\"radio button\");\n"
      "KV.addParameter(\"Edges\", \"Edge Size\", \"slider\", \"\");\n"
      "KV.setParameter(\"Edges\", \"Edge Size\", 0, 100, 10, \"%3.0f\");\n"
      "KV.addParameter(\"Edges\", \"Edge Exposure\", \"slider\", \"\");\n"
      "KV.setParameter(\"Edges\", \"Edge Exposure\", -100, 100, 0, \"%3.0f\");\n"
      "KV.addParameter(\"Edges\", \"Edge Transition\", \"slider\", \"\");\n"
      "KV.setParameter(\"Edges\", \"Edge Transition\", 0, 100, 50, \"%3.0f\");\n"
      "KV.addUIGroup(\"1Main\", \"Bare\", \"x\");\n"
      "KV.addParameter(\"Bare\", \"Kind\", \"list\", \"\");\n"
      "KV.setParameter(\"Bare\", \"Kind\", [\"Burn\", \"Plain\"], \"Plain\", \"radio button\");\n");
}

// Longer than the repeat's delay: time for a repeat that should not come.
void settle() { QTest::qWait(45); }

class ToolModes : public paneltest::PanelTest {
 protected:
  void SetUp() override { start(toolScript()); }
  KVFilterPushButton* button(const char* group, const char* choice) {
    return qobject_cast<KVFilterPushButton*>(
        p().widgetMap.value(QLatin1String(group) + QLatin1String(choice)).data());
  }
  // Until filterUISignaled was heard n times since the last takeCodes (a
  // loaded machine may deliver the repeat late: at most 30 s).
  bool heard(int n) {
    return QTest::qWaitFor([&] { return signaled->count() >= n; }, 30000);
  }
  // The codes of filterUISignaled since the last call.
  QList<int> takeCodes() {
    QList<int> codes;
    for (const QList<QVariant>& args : *signaled) codes << args.at(0).toInt();
    signaled->clear();
    return codes;
  }
};

TEST_F(ToolModes, AToolWordSwitchesTheBrushRefreshesTheStrengthSliderAndRepeatsOnce) {
  struct Case {
    const char* choice;
    const char* special;  // stored before the click; null: never stored
    float stored;
    double shown;          // on the strength slider
    const char* background;  // null: unchanged
    bool visible;
    float strength;  // the slider's record afterwards (replayed rows take the shown value)
    int code;
    double sent;
    const char* kind;  // the brush panel's first button
  };
  const Case cases[] = {
      {"Dodge", nullptr, 0, 0.2, "whitebg", true, 0.2f, KvToolCode::KindDodge, 1, "Dodge"},
      {"Burn", "Burn", 0.6f, 0.6, "blackbg", true, 0.6f, KvToolCode::KindBurn, 2, "Burn"},
      {"Smooth", "Smooth", 0.0f, 0.2, "yellowbg", true, 0.2f, KvToolCode::KindSmooth, 5, "Smooth"},
      {"Detail", nullptr, 0, 0.0, "custombluebg", true, 0.5f, KvToolCode::KindDetail, 4, "Detail"},
      {"Detail", "Details", 0.7f, 0.7, "custombluebg", true, 0.5f, KvToolCode::KindDetail, 4, "Detail"},
      {"Color", "Color", 0.3f, 0.3, nullptr, false, 0.5f, KvToolCode::KindColor, 3, "Color"},
      {"Colorize", "Color", 0.4f, 0.4, nullptr, false, 0.5f, KvToolCode::KindColor, 3, "Color"},
      {"Brush Out", "Brush Out", 0.35f, 0.35, nullptr, false, 0.5f, KvToolCode::KindBrushOut, 6, "Brush Out"},
      {"Dodge and Burn", "Dodge", 0.9f, 0.9, "whitebg", true, 0.9f, KvToolCode::KindDodge, 1, "Dodge"},
  };
  auto* strength = at<KvSlider>("1Brush", "Overall Strength");
  auto* tools = at<KvBrushToolWidget>("1Brush", "Mask Tools");
  ASSERT_TRUE(strength && tools);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + (c.special ? " stored" : ""));
    if (c.special) effect()->storeSpecialValue(QLatin1String(c.special), c.stored);
    strength->setColorBG(QStringLiteral("lightgraybg"));
    strength->show();
    strength->updateSlider(0.5);
    record("1Brush", "Overall Strength").value = 0.5f;
    p().throttleTimer->stop();
    takeCodes();
    const int before = runs();

    KVFilterPushButton* b = button("1Brush", c.choice);
    ASSERT_NE(b, nullptr);
    b->click();

    ASSERT_EQ(signaled->count(), 1);
    const QList<QVariant> args = signaled->first();
    EXPECT_EQ(args.at(0).toInt(), c.code);
    EXPECT_DOUBLE_EQ(args.at(1).toDouble(), c.sent);
    EXPECT_EQ(args.at(2).toString(), QStringLiteral("1Brush"));
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("Mode"));
    EXPECT_NEAR(strength->value, c.shown, 1e-6);
    EXPECT_EQ(strength->colorBG, QLatin1String(c.background ? c.background : "lightgraybg"));
    EXPECT_EQ(!strength->isHidden(), c.visible);
    EXPECT_FLOAT_EQ(record("1Brush", "Overall Strength").value, c.strength);
    EXPECT_EQ(tools->button(KvToolCode::Brush)->text(), QLatin1String(c.kind));
    EXPECT_EQ(record("1Brush", "Mode").choice, QLatin1String(c.choice));
    EXPECT_GE(runs(), before + 1);

    EXPECT_TRUE(heard(2));  // the whole handler once more, then no third time
    EXPECT_EQ(takeCodes(), QList<int>({c.code, c.code}));
    settle();
    EXPECT_TRUE(takeCodes().isEmpty());
    EXPECT_TRUE(p().radioReclickEnabled);
  }
}

TEST_F(ToolModes, AnEdgeWordRefreshesTheGroupsEdgeSlidersFromItsSide) {
  const char* sides[] = {"Left", "Top", "Bottom", "Right"};
  const char* sliders[] = {"Edge Size", "Edge Exposure", "Edge Transition"};
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 3; ++k)
      effect()->storeSpecialValue(QStringLiteral("%1 %2").arg(QLatin1String(sides[s]), QLatin1String(sliders[k])),
                                  float(10 * (s + 1) + k + 1));
  struct Case {
    const char* choice;
    int side;  // index into sides
  };
  const Case cases[] = {{"Left", 0}, {"Top Left", 0}, {"Top", 1}, {"Bottom", 2}, {"Right", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    p().throttleTimer->stop();
    const int before = runs();
    button("2Edges", c.choice)->click();
    for (int k = 0; k < 3; ++k) {
      const float expected = float(10 * (c.side + 1) + k + 1);
      EXPECT_FLOAT_EQ(record("2Edges", sliders[k]).value, expected) << sliders[k];
      EXPECT_DOUBLE_EQ(at<KvSlider>("2Edges", sliders[k])->value, expected) << sliders[k];
    }
    EXPECT_EQ(record("2Edges", "Side").choice, QLatin1String(c.choice));
    EXPECT_GE(runs(), before + 1);
    settle();
    EXPECT_EQ(signaled->count(), 0);  // no tool: the main window hears nothing, nothing repeats
  }
}

TEST_F(ToolModes, MissingControlsAreSkippedAndAMissingGroupStoresAndRunsNothing) {
  // No strength slider and no brush panel in this group: the rest happens.
  KVFilterPushButton* burn = button("3Bare", "Burn");
  ASSERT_NE(burn, nullptr);
  burn->click();
  EXPECT_EQ(takeCodes(), QList<int>({KvToolCode::KindBurn}));
  EXPECT_EQ(record("3Bare", "Kind").choice, QStringLiteral("Burn"));
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(heard(1));
  EXPECT_EQ(takeCodes(), QList<int>({KvToolCode::KindBurn}));
  EXPECT_EQ(runs(), 2);

  // A button of a group the engine does not know signals, stores nothing,
  // runs nothing and is not repeated.
  KVFilterPushButton* dodge = button("1Brush", "Dodge");
  dodge->setGroup(QStringLiteral("9Gone"));
  dodge->click();
  EXPECT_EQ(takeCodes(), QList<int>({KvToolCode::KindDodge}));
  EXPECT_EQ(record("1Brush", "Mode").choice, QStringLiteral("Plain"));
  EXPECT_EQ(runs(), 2);
  settle();
  EXPECT_TRUE(takeCodes().isEmpty());

  // A report from a button that is not toggled on does nothing.
  KVFilterPushButton* plain = button("1Brush", "Plain");
  plain->setChecked(false);
  emit plain->btnClicked(plain);
  EXPECT_TRUE(takeCodes().isEmpty());
  EXPECT_EQ(runs(), 2);
}

TEST_F(ToolModes, ARebuildWithinTheDelayDropsTheRepeat) {
  button("1Brush", "Dodge")->click();
  EXPECT_EQ(takeCodes(), QList<int>({KvToolCode::KindDodge}));
  h->build();  // the button is deleted
  const int before = runs();
  settle();
  EXPECT_TRUE(takeCodes().isEmpty());
  EXPECT_EQ(runs(), before);
  EXPECT_TRUE(p().pendingRadioButton.isNull());
}

TEST_F(ToolModes, ARepeatArrivingDuringARunStartsNoSecondEffect) {
  button("1Brush", "Burn")->click();
  takeCodes();
  QSignalSpy done(&h->engine(), &KVFiltersAndEffectsModule::filterProcessingDone);
  const int applied = pluginCount("applied");
  // The run pumps events (as its progress callback does) past the delay.
  h->steps().during = [this] { heard(1); };
  EXPECT_EQ(p().doFilter(false), 1);
  EXPECT_EQ(takeCodes(), QList<int>({KvToolCode::KindBurn}));  // the repeat ran its handler
  EXPECT_EQ(pluginCount("applied"), applied + 1);               // but the effect ran once
  ASSERT_GE(done.count(), 2);
  EXPECT_EQ(done.first().at(0).toInt(), KVFE_RESULT_BUSY);  // the repeat's run was refused
  EXPECT_EQ(done.last().at(0).toInt(), 1);
}

}  // namespace
