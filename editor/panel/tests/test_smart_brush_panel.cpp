// The smart brush tool panel: buttons, shortcuts and size slider and the
// codes they send; updateTool from outside.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "panel/KvSmartBrushWidget.h"
#include "tool_panel_test_support.h"

using tooltest::Sent;

namespace {

// Checks both directions of the smart brush panel: clicks, shortcuts and slider drags must come
// out as pairs of code and value, while updateTool must set the controls and send nothing. Each
// test gets a fresh panel, which is activated before the spy starts listening, and sent() turns
// what the spy caught into a list to compare.
class SmartBrushPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    curve_test::ensureApplication();
    panel = std::make_unique<KvSmartBrushWidget>(nullptr);
    tooltest::activate(panel.get());
    spy = std::make_unique<QSignalSpy>(panel.get(), &KvSmartBrushWidget::updated);
  }
  // Each call yields only what came since the call before: after W gave {1, 0}, the check after Q
  // expects {0, 0} alone.
  Sent sent() { return tooltest::sent(*spy, panel.get()); }

  std::unique_ptr<KvSmartBrushWidget> panel;
  // Declared after the panel and so destroyed before it.
  std::unique_ptr<QSignalSpy> spy;
};

}  // namespace

TEST_F(SmartBrushPanelTest, LayoutButtonsAndSlider) {
  EXPECT_TRUE(panel->getName().isEmpty());
  EXPECT_TRUE(panel->getGroup().isEmpty());
  EXPECT_EQ(panel->layout()->sizeConstraint(), QLayout::SetMinAndMaxSize);
  EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(panel->toolBox()->width(), 216);
  EXPECT_TRUE(panel->toolBox()->title().endsWith(QStringLiteral(" Smart Brush")));

  const struct {
    // The id doubles as the code the button sends: button 1 reports {1, 0}.
    int id;
    const char* text;
    const char* icon;
    const char* key;
  } buttons[] = {{0, "Brush", ":/resources/brush_white.png", "Q"}, {1, "Eraser", ":/resources/brush_black.png", "W"}};
  ASSERT_EQ(panel->buttonGroup()->buttons().size(), 2);
  for (const auto& b : buttons) {
    QToolButton* button = panel->button(b.id);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QLatin1String(b.text));
    EXPECT_EQ(button->toolTip(), QLatin1String(b.text));
    EXPECT_EQ(button->shortcut(), QKeySequence(QLatin1String(b.key)));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(button->size(), QSize(80, 22));
    // A path missing from the built-in resources loads as a null pixmap. The button's own icon is
    // not compared.
    EXPECT_FALSE(QPixmap(QLatin1String(b.icon)).isNull()) << b.icon;
  }

  KvSlider* size = panel->sizeSlider();
  EXPECT_EQ(size->paramName, QStringLiteral("Brush Size"));
  EXPECT_EQ(size->minValue, 3);
  EXPECT_EQ(size->maxValue, 255);
  EXPECT_EQ(size->value, 128);
  EXPECT_EQ(size->width(), 180);
  EXPECT_EQ(size->slider->toolTip(),
            QStringLiteral("Use smaller brush size for precision and larger sizes for convenience while erasing etc."));
}

TEST_F(SmartBrushPanelTest, UserActionsSendTheirCodes) {
  tooltest::pressShortcut(panel.get(), Qt::Key_W, *spy);
  EXPECT_EQ(sent(), (Sent{{1, 0}}));
  EXPECT_TRUE(panel->button(1)->isChecked());
  tooltest::pressShortcut(panel.get(), Qt::Key_Q, *spy);
  EXPECT_EQ(sent(), (Sent{{0, 0}}));
  QTest::mouseClick(panel->button(1), Qt::LeftButton);
  EXPECT_EQ(sent(), (Sent{{1, 0}}));

  // Two stops are given but one pair is expected, with the last value, 37, under code 8.
  tooltest::drag(panel->sizeSlider(), {40, 37});
  EXPECT_EQ(sent(), (Sent{{8, 37.0}}));
}

TEST_F(SmartBrushPanelTest, UpdateToolSetsButtonsAndSlider) {
  const struct {
    int code;
    double value;
    // The id of the checked button, or -1 for none. The rows build on each other: (1, 0) leaves
    // Brush checked, (0, 0) clears it, and the codes after that must not check anything.
    int checked;
  } cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {6, 1, -1}, {7, 1, -1},
               {6, 0, -1}, {2, 1, -1}, {3, 1, -1}, {16, 1, -1}, {42, 1, -1}};
  for (const auto& c : cases) {
    panel->updateTool(c.code, c.value);
    EXPECT_EQ(panel->buttonGroup()->checkedId(), c.checked) << c.code << " " << c.value;
  }
  EXPECT_TRUE(sent().empty());

  const struct {
    double value;
    // The range is 3 to 255. The value 2 follows a row that left 3 on the slider, so 128 shows
    // that a value out of range brings back the starting size and is neither clamped nor ignored.
    double shown;
  } sizes[] = {{37, 37}, {3, 3}, {2, 128}, {300, 128}};
  for (const auto& s : sizes) {
    panel->updateTool(8, s.value);
    EXPECT_DOUBLE_EQ(panel->sizeSlider()->value, s.shown) << s.value;
  }
  EXPECT_TRUE(sent().empty());
}
