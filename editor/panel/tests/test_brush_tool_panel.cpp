// The brush tool panel: history and brush boxes, the codes its buttons and
// sliders send (released and moving), updateTool and the brush kinds.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "panel/KvBrushToolWidget.h"
#include "tool_panel_test_support.h"

using tooltest::Sent;

namespace {

// Gives each test a new, activated panel and a spy on its updated signal. The spy is attached
// after activation, so nothing emitted while the panel comes up counts as sent. The tests rely on
// sent() returning only the code and value pairs since its previous call.
class BrushPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    curve_test::ensureApplication();
    panel = std::make_unique<KvBrushToolWidget>(nullptr);
    tooltest::activate(panel.get());
    spy = std::make_unique<QSignalSpy>(panel.get(), &KvBrushToolWidget::updated);
  }
  Sent sent() { return tooltest::sent(*spy, panel.get()); }
  // Reads the Active group's Light role of button 0, which the tests compare with the colour of
  // the brush kind.
  QColor light() const { return panel->button(0)->palette().color(QPalette::Active, QPalette::Light); }

  std::unique_ptr<KvBrushToolWidget> panel;
  std::unique_ptr<QSignalSpy> spy;
};

}  // namespace

TEST_F(BrushPanelTest, LayoutButtonsAndSliders) {
  EXPECT_EQ(panel->layout()->sizeConstraint(), QLayout::SetMinAndMaxSize);
  EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(panel->historyBox()->size(), QSize(216, 32));
  EXPECT_EQ(panel->brushBox()->width(), 216);

  // Undo and redo start disabled because a new panel has no history; reset and fill need none.
  const struct {
    QToolButton* button;
    const char* icon;
    const char* tip;
    bool enabled;
  } history[] = {
      {panel->undoButton(), ":/images/icons/187Icons/BWIcons187_0000s_0027_ic_action_goleft.png",
       "Undo the last brush operation", false},
      {panel->redoButton(), ":/images/icons/187Icons/BWIcons187_0000s_0026_ic_action_goright.png",
       "Redo the last brush operation", false},
      {panel->resetButton(), ":/resources/reset_button.png", "Reset the mask", true},
      {panel->fillButton(), ":/resources/drink_green.png", "Fill the whole mask", true},
  };
  for (const auto& h : history) {
    EXPECT_EQ(h.button->toolTip(), QLatin1String(h.tip));
    EXPECT_EQ(h.button->isEnabled(), h.enabled) << h.tip;
    EXPECT_EQ(h.button->size(), QSize(22, 22));
    EXPECT_TRUE(h.button->styleSheet().startsWith(QStringLiteral("image: url(:/images/blank-neutral.png) 1;")));
    // A path missing from the resources gives a null pixmap, so this catches an icon that was not
    // built in.
    EXPECT_FALSE(QPixmap(QLatin1String(h.icon)).isNull()) << h.icon;
  }

  // The ids in the button group are also the codes sent on a click: 0 for the brush, 1 for the
  // eraser, 19 for the gradient.
  QToolButton* brush = panel->button(0);
  QToolButton* eraser = panel->button(1);
  QToolButton* gradient = panel->button(19);
  ASSERT_NE(gradient, nullptr);
  EXPECT_EQ(brush->text(), QStringLiteral("Dodge"));  // the kind shown from the start
  EXPECT_EQ(brush->toolTip(), QStringLiteral("Brush"));
  EXPECT_EQ(light(), QColor(Qt::white));
  EXPECT_EQ(eraser->text(), QStringLiteral("Eraser"));
  EXPECT_EQ(brush->shortcut(), QKeySequence(QStringLiteral("Q")));
  EXPECT_EQ(eraser->shortcut(), QKeySequence(QStringLiteral("W")));
  // The gradient beside them, its icon only: the three fit the box.
  EXPECT_EQ(gradient->toolTip(), QStringLiteral("Gradient"));
  EXPECT_EQ(gradient->shortcut(), QKeySequence(QStringLiteral("E")));
  // The three buttons take 80 + 80 + 30 = 190 pixels, which leaves 26 of the box's 216 for margins
  // and spacing.
  EXPECT_EQ(brush->size(), QSize(80, 22));
  EXPECT_EQ(eraser->size(), QSize(80, 22));
  EXPECT_EQ(gradient->size(), QSize(30, 22));
  EXPECT_FALSE(QPixmap(QStringLiteral(":/resources/gradient.png")).isNull());
  EXPECT_TRUE(brush->styleSheet().contains(QStringLiteral("QToolTip")));
  EXPECT_FALSE(QPixmap(QStringLiteral(":/images/eraser.png")).isNull());

  const struct {
    KvSlider* slider;
    const char* name;
    double min, max, def;
    const char* format;
  } sliders[] = {{panel->sizeSlider(), "Brush Size", 10, 1000, 100, "%3.0f"},
                 {panel->valueSlider(), "Brush Value", 0, 255, 0, "%3.0f"},
                 {panel->opacitySlider(), "Opacity", 0, 1, 0.25, "%5.2f"},
                 {panel->hardnessSlider(), "Hardness", 0, 1, 0.25, "%5.2f"},
                 {panel->edgeSlider(), "Edge Aware", 0, 1, 0.2, "%5.2f"}};
  for (const auto& s : sliders) {
    EXPECT_EQ(s.slider->paramName, QLatin1String(s.name));
    EXPECT_DOUBLE_EQ(s.slider->minValue, s.min) << s.name;
    EXPECT_DOUBLE_EQ(s.slider->maxValue, s.max) << s.name;
    // No slider has moved yet, so its value must still be the default.
    EXPECT_DOUBLE_EQ(s.slider->value, s.def) << s.name;
    EXPECT_EQ(s.slider->format, QLatin1String(s.format));
    EXPECT_EQ(s.slider->width(), 180);
  }
  // isVisible() is also false while a parent is hidden. The visible opacity slider shows that the
  // panel is up and the value slider itself is hidden.
  EXPECT_FALSE(panel->valueSlider()->isVisible());
  EXPECT_TRUE(panel->opacitySlider()->isVisible());
}

TEST_F(BrushPanelTest, UserActionsSendTheirCodes) {
  tooltest::pressShortcut(panel.get(), Qt::Key_W, *spy);
  EXPECT_EQ(sent(), (Sent{{1, 0}}));
  tooltest::pressShortcut(panel.get(), Qt::Key_Q, *spy);
  EXPECT_EQ(sent(), (Sent{{0, 0}}));

  // A disabled button ignores clicks, so codes 6 and 7 first switch undo and redo on. These two
  // calls must send nothing themselves, as the list checked below begins with the clicks.
  panel->updateTool(6, 1);
  panel->updateTool(7, 1);
  QTest::mouseClick(panel->undoButton(), Qt::LeftButton);
  QTest::mouseClick(panel->redoButton(), Qt::LeftButton);
  QTest::mouseClick(panel->resetButton(), Qt::LeftButton);
  QTest::mouseClick(panel->fillButton(), Qt::LeftButton);
  // Fill is the one click here that carries a value other than 0: it sends 255 with code 17.
  EXPECT_EQ(sent(), (Sent{{6, 0}, {7, 0}, {16, 0}, {17, 255}}));
  // The gradient is switched on; the brush switches it off again.
  tooltest::pressShortcut(panel.get(), Qt::Key_E, *spy);
  EXPECT_EQ(sent(), (Sent{{19, 1}}));
  EXPECT_EQ(panel->buttonGroup()->checkedId(), 19);

  // Size and hardness report while they move, then once on release; the
  // others only on release.
  tooltest::drag(panel->sizeSlider(), {200, 300});
  Sent size = sent();
  // Two moves and a release make at least three reports. The moves use code 21 and the release
  // code 8, and the last move already carries the final 300.
  ASSERT_GE(size.size(), 3u);
  EXPECT_EQ(size.back(), (std::pair<int, double>(8, 300)));
  size.pop_back();
  for (const auto& s : size) EXPECT_EQ(s.first, 21);
  EXPECT_EQ(size.back().second, 300);

  // Positions on the sliders from 0 to 1 are hundredths, so 60 arrives as 0.6. For size and value
  // the position is the value itself.
  tooltest::drag(panel->hardnessSlider(), {40, 60});
  Sent hardness = sent();
  ASSERT_GE(hardness.size(), 3u);
  EXPECT_EQ(hardness.back(), (std::pair<int, double>(13, 0.6)));
  hardness.pop_back();
  for (const auto& s : hardness) EXPECT_EQ(s.first, 22);

  tooltest::drag(panel->opacitySlider(), {10, 50});
  // The stop at 10 must leave no report, only the released 0.5.
  EXPECT_EQ(sent(), (Sent{{15, 0.5}}));
  tooltest::drag(panel->edgeSlider(), {70});
  EXPECT_EQ(sent(), (Sent{{14, 0.7}}));
  tooltest::drag(panel->valueSlider(), {128});
  EXPECT_EQ(sent(), (Sent{{9, 128}}));
}

TEST_F(BrushPanelTest, UpdateToolSetsButtonsSlidersAndHistory) {
  // The rows run in order on one panel, so each expects what the earlier ones left. For example, 6
  // with 1 enables undo, 7 with 2 adds redo (a value above 1 also counts as on), and 6 with 0 then
  // disables undo while redo stays. A checked id of -1 means that no button is checked, and the
  // last five rows must change nothing.
  const struct {
    int code;
    double value;
    int checked;
    bool undo, redo;
  } cases[] = {{1, 1, 1, false, false},  {0, 1, 0, false, false}, {0, 0, -1, false, false},
               {6, 1, -1, true, false},  {7, 2, -1, true, true},  {6, 0, -1, false, true},
               {7, 0, -1, false, false}, {16, 1, -1, false, false}, {2, 1, -1, false, false},
               {3, 1, -1, false, false}, {29, 1, -1, false, false}, {-4, 1, -1, false, false}};
  for (const auto& c : cases) {
    panel->updateTool(c.code, c.value);
    EXPECT_EQ(panel->buttonGroup()->checkedId(), c.checked) << c.code << " " << c.value;
    EXPECT_EQ(panel->undoButton()->isEnabled(), c.undo) << c.code << " " << c.value;
    EXPECT_EQ(panel->redoButton()->isEnabled(), c.redo) << c.code << " " << c.value;
  }
  EXPECT_FALSE(panel->resetButton()->isChecked());
  // The brush kinds use codes 23 to 28, so 29, just past them, must not have relabelled the
  // button.
  EXPECT_EQ(panel->button(0)->text(), QStringLiteral("Dodge"));

  // Each slider first gets a value inside its range, which moves it off its default, and then one
  // outside. The second must bring back the default, not the nearest limit: size 5 is below the
  // minimum of 10 and shows 100, and hardness 1.5 shows 0.25.
  const struct {
    int code;
    KvSlider* slider;
    double value, shown;
  } sliders[] = {{8, panel->sizeSlider(), 500, 500},     {8, panel->sizeSlider(), 5, 100},
                 {9, panel->valueSlider(), 128, 128},    {9, panel->valueSlider(), 300, 0},
                 {13, panel->hardnessSlider(), 0.8, 0.8}, {13, panel->hardnessSlider(), 1.5, 0.25},
                 {14, panel->edgeSlider(), 0.4, 0.4},     {14, panel->edgeSlider(), -0.1, 0.2},
                 {15, panel->opacitySlider(), 1, 1},      {15, panel->opacitySlider(), 2, 0.25}};
  for (const auto& s : sliders) {
    panel->updateTool(s.code, s.value);
    EXPECT_DOUBLE_EQ(s.slider->value, s.shown) << s.code << " " << s.value;
  }
  // Updates from outside must not be sent back as if the user had made them.
  EXPECT_TRUE(sent().empty());
}

TEST_F(BrushPanelTest, BrushKindsRelabelAndRecolourButtonZero) {
  // Dodge comes last because the panel starts with it; in first place it would pass without any
  // change.
  const struct {
    int code;
    const char* text;
    QColor light;  // invalid: the Color kind's picture
  } kinds[] = {{23, "Color", QColor()},           {25, "Burn", QColor(Qt::black)},
               {26, "Detail", QColor(26, 71, 170)}, {27, "Smooth", QColor(128, 128, 0)},
               {28, "Brush Out", QColor(0, 128, 0)}, {24, "Dodge", QColor(Qt::white)}};
  for (const auto& k : kinds) {
    panel->updateTool(k.code, 0);
    QToolButton* first = panel->button(0);
    EXPECT_EQ(first->text(), QLatin1String(k.text));
    // Setting a button's text in Qt also replaces its shortcut, so Q has to be set again after
    // each relabelling.
    EXPECT_EQ(first->shortcut(), QKeySequence(QStringLiteral("Q"))) << k.text;
    EXPECT_EQ(panel->button(1)->text(), QStringLiteral("Eraser"));
    EXPECT_FALSE(panel->valueSlider()->isVisible());
    // Burn follows Color in the table, so this also checks that the filled background is switched
    // off again.
    if (k.light.isValid()) {
      EXPECT_FALSE(first->autoFillBackground()) << k.text;
      EXPECT_EQ(light(), k.light) << k.text;
    } else {
      EXPECT_TRUE(first->autoFillBackground());
      // The Color kind shows its picture as the texture of the Button brush, which needs the
      // automatic background fill.
      EXPECT_FALSE(first->palette().brush(QPalette::Active, QPalette::Button).texture().isNull());
    }
  }
  EXPECT_TRUE(sent().empty());
}
