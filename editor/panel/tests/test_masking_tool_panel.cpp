// The masking tool panel: its buttons, shortcuts and size slider and the
// codes they send; updateTool from outside.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "panel/KvMaskingToolWidget.h"
#include "tool_panel_test_support.h"

using tooltest::Sent;

namespace {

// Operates the masking panel as a user would, by shortcut, click and drag, and from outside
// through updateTool, and compares the code and value pairs it sends. Each user action sends one
// pair: a button its own id with 0, the size slider code 8 with the size. The spy is attached
// after the panel is built and activated, so only later signals count. sent() also empties the
// spy, since each check expects just what happened after the previous one. Calls to updateTool are
// mostly silent, with code 2 as the exception.
class MaskingPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    curve_test::ensureApplication();
    panel = std::make_unique<KvMaskingToolWidget>(nullptr);
    // Shortcuts reach a button only while its window is active, so the key tests depend on this
    // step.
    tooltest::activate(panel.get());
    spy = std::make_unique<QSignalSpy>(panel.get(), &KvMaskingToolWidget::updated);
  }
  Sent sent() { return tooltest::sent(*spy, panel.get()); }

  std::unique_ptr<KvMaskingToolWidget> panel;
  std::unique_ptr<QSignalSpy> spy;
};

}  // namespace

TEST_F(MaskingPanelTest, LayoutButtonsAndSlider) {
  EXPECT_TRUE(panel->getName().isEmpty());
  EXPECT_TRUE(panel->getGroup().isEmpty());
  panel->setName(QStringLiteral("3Mask"));
  panel->setGroup(QStringLiteral("1Cut"));
  EXPECT_EQ(panel->getName(), QStringLiteral("3Mask"));
  EXPECT_EQ(panel->getGroup(), QStringLiteral("1Cut"));

  EXPECT_EQ(panel->layout()->sizeConstraint(), QLayout::SetMinAndMaxSize);
  EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(panel->toolBox()->width(), 216);
  EXPECT_TRUE(panel->toolBox()->title().isEmpty());
  EXPECT_TRUE(panel->toolBox()->toolTip().startsWith(
      QStringLiteral("<p>The basic brushes allow you to select the elements in the image that you want to keep, "
                     "cut, and compute.</p><p>")));
  // Exclusive, so checking one tool releases the others. Qt then also refuses a plain
  // setChecked(false) on the checked button, which matters for the unchecking rows of the
  // updateTool test.
  EXPECT_TRUE(panel->buttonGroup()->exclusive());

  // The id is also the code that the button sends when it is used.
  const struct {
    int id;
    const char* icon;
    const char* tip;
    const char* key;
  } buttons[] = {{0, ":/resources/brush_green.png", "Foreground brush", "Q"},
                 {1, ":/resources/brush_red.png", "Foreground Eraser", "W"},
                 {2, ":/resources/brush_blue.png", "Background Brush", "E"},
                 {3, ":/resources/drink_green.png", "(R) Flood Fill to KEEP", "R"}};
  ASSERT_EQ(panel->buttonGroup()->buttons().size(), 4);
  for (const auto& b : buttons) {
    QToolButton* button = panel->button(b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->toolTip(), QLatin1String(b.tip));
    EXPECT_EQ(button->shortcut(), QKeySequence(QLatin1String(b.key)));
    EXPECT_EQ(button->size(), QSize(32, 22));
    EXPECT_EQ(button->iconSize(), QSize(20, 16));
    EXPECT_TRUE(button->autoRaise());
    EXPECT_TRUE(button->isCheckable());
    // Loads the resource separately because a QIcon made from a missing file is still not null;
    // the icon check alone would not notice a wrong path.
    EXPECT_FALSE(QPixmap(QLatin1String(b.icon)).isNull()) << b.icon;
    EXPECT_FALSE(button->icon().isNull());
  }

  KvSlider* size = panel->sizeSlider();
  EXPECT_EQ(size->paramName, QStringLiteral("Brush Size"));
  EXPECT_EQ(size->minValue, 10);
  EXPECT_EQ(size->maxValue, 255);
  // The starting size equals the minimum, which is also where out-of-range sizes end up later.
  EXPECT_EQ(size->value, 10);
  EXPECT_EQ(size->format, QStringLiteral("%3.0f"));
  EXPECT_TRUE(size->tracking);
  EXPECT_EQ(size->width(), 180);
  EXPECT_EQ(size->slider->toolTip(), QStringLiteral("Use this slider to adjust the size of a brush."));
}

TEST_F(MaskingPanelTest, UserActionsSendTheirCodes) {
  const struct {
    Qt::Key key;
    int id;
  } keys[] = {{Qt::Key_W, 1}, {Qt::Key_Q, 0}, {Qt::Key_R, 3}, {Qt::Key_E, 2}};
  // Every key picks a button other than the one before it, so each press has to move the check
  // mark as well as send its code.
  for (const auto& k : keys) {
    tooltest::pressShortcut(panel.get(), k.key, *spy);
    EXPECT_EQ(sent(), (Sent{{k.id, 0}})) << k.id;
    EXPECT_TRUE(panel->button(k.id)->isChecked()) << k.id;
  }
  QTest::mouseClick(panel->button(1), Qt::LeftButton);
  EXPECT_EQ(sent(), (Sent{{1, 0}}));

  // The size goes out once, on release, as a whole number.
  tooltest::drag(panel->sizeSlider(), {20, 30, 37});
  EXPECT_EQ(sent(), (Sent{{8, 37}}));

  // The slots without a button.
  panel->onUndoClicked();
  panel->onRedoClicked();
  panel->onResetClicked();
  panel->onComputeClicked();
  // The pairs come out in call order, each with value 0.
  EXPECT_EQ(sent(), (Sent{{6, 0}, {7, 0}, {16, 0}, {18, 0}}));
}

TEST_F(MaskingPanelTest, UpdateToolSetsButtonsAndSlider) {
  const struct {
    int code;
    double value;
    int checked;  // the checked button afterwards, -1 for none
    // The rows share one panel, so each starts from the state the previous one left and their
    // order matters. Any nonzero value checks a button, as 2.5 does for code 1, and 0 unchecks it.
    // Codes without a button change neither the selection nor the signals.
    Sent sent;
  } cases[] = {
      {0, 1, 0, {}},         {3, 1, 3, {}},         {3, 0, -1, {}},         {1, 2.5, 1, {}},
      {0, 0, 1, {}},         // unchecking another button leaves the checked one
      {2, 1, 2, {{2, 0}}},   // chosen as if clicked
      {2, 0, -1, {}},        {2, 0, -1, {}},        {6, 1, -1, {}},         {7, 1, -1, {}},
      {16, 1, -1, {}},       {18, 1, -1, {}},       {4, 1, -1, {}},         {99, 1, -1, {}},
      {-1, 1, -1, {}},
  };
  for (const auto& c : cases) {
    panel->updateTool(c.code, c.value);
    EXPECT_EQ(sent(), c.sent) << c.code << " " << c.value;
    EXPECT_EQ(panel->buttonGroup()->checkedId(), c.checked) << c.code << " " << c.value;
  }

  const struct {
    double value;
    double shown;
  } sizes[] = {{37, 37}, {255, 255}, {256, 10}, {9, 10}, {-5, 10}, {120.7, 120.7}};
  // The range is 10 to 255 with both ends included. Anything outside becomes the default 10, so
  // 256 does not stop at 255. A fraction survives: 120.7 is kept although the track holds whole
  // units.
  for (const auto& s : sizes) {
    panel->updateTool(8, s.value);
    EXPECT_DOUBLE_EQ(panel->sizeSlider()->value, s.shown) << s.value;
    EXPECT_TRUE(sent().empty());
  }
}
