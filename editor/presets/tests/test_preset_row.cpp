// The preset row, the clickable label and the floating preview.

#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "presets/KVClickableLabel.h"
#include "presets/KVPresetItemWidget.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/PresetItem.h"
#include "widgets_test_support.h"

using presetstest::pressOn;
using presetstest::ScopedSetting;
using presetstest::sendPlain;

// QSignalSpy keeps signal arguments as QVariant. The declaration lets the tests take the pointer
// back out with value<PresetItem*>() and compare it with the item they passed in.
Q_DECLARE_METATYPE(PresetItem*)

namespace {

// QIcon has no equality operator, so two icons are compared through the images they render at 16
// by 16.
QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// The item is a fixture member, so a row created in a test body is destroyed before the item it
// points to. Tests change the item first and create the row afterwards.
class PresetRowTest : public ::testing::Test {
 protected:
  // The application object must exist before the first widget, since Qt aborts when a QWidget is
  // created without one. The run-time registration is what allows QSignalSpy to record PresetItem*
  // arguments.
  void SetUp() override {
    presetstest::ensureWidgetApp();
    qRegisterMetaType<PresetItem*>();
  }

  // A row of the panel's width 200 (250 pixels) over item.
  std::unique_ptr<KVPresetItemWidget> makeRow(PresetItem* shown, bool previewAvailable = false) {
    return std::make_unique<KVPresetItemWidget>(200, QStringLiteral("Warm Glow"), 3, shown, nullptr,
                                                previewAvailable);
  }

  // Gives colour i the value (40i, 100, 200 - 30i), so three colours are (0,100,200), (40,100,170)
  // and (80,100,140), and a swatch can be recognised by its colour. A count above 7 would break
  // this: i = 7 gives a red of 280, outside QColor's range. The weights text is stored whatever
  // the count is.
  static void givePalette(PresetItem& target, const QString& weights, int count) {
    for (int i = 0; i < count; ++i) target.paletteColors.append(QColor(40 * i, 100, 200 - 30 * i));
    target.colorWeights = weights;
  }

  PresetItem item;
};

// A name with "&" shows it, not a shortcut mark.
TEST_F(PresetRowTest, AnAmpersandInTheNameShowsAsItself) {
  PresetItem shown;
  KVPresetItemWidget row(200, QStringLiteral("Trips & \u00E9t\u00E9"), 0, &shown, nullptr, false);
  auto* name = row.findChild<QToolButton*>(QStringLiteral("nameButton"));
  ASSERT_NE(name, nullptr);
  // Button text needs "&&" to draw one "&", so the doubling belongs to the button alone. The
  // name() of the row must still return the single ampersand. The leading blank is part of the
  // button text too.
  EXPECT_EQ(name->text(), QStringLiteral(" Trips && \u00E9t\u00E9"));
  EXPECT_EQ(row.name(), QStringLiteral("Trips & \u00E9t\u00E9"));
}

// Equal minimum and maximum widths pin the row at 250 pixels. Without a palette the name's 226 and
// the star's 24 add up to exactly 250; with one the name is 36 pixels narrower.
TEST_F(PresetRowTest, GeometryWithAndWithoutPalette) {
  struct Case {
    const char* label;
    int paletteSize;
    int nameWidth;
  };
  const Case cases[] = {{"no palette", 0, 226}, {"palette", 3, 190}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PresetItem shown;
    // The weights text is set even when the palette size is 0. That case therefore shows that an
    // empty palette is enough to get the wide name and no swatches, even with weights present.
    givePalette(shown, QStringLiteral("0.5 0.3 0.2"), c.paletteSize);
    auto row = makeRow(&shown);
    EXPECT_EQ(row->rowWidth(), 250);
    EXPECT_EQ(row->minimumWidth(), 250);
    EXPECT_EQ(row->maximumWidth(), 250);
    auto* name = row->findChild<QToolButton*>(QStringLiteral("nameButton"));
    auto* star = row->findChild<QToolButton*>(QStringLiteral("favoriteButton"));
    auto* dot = row->findChild<QLabel*>(QStringLiteral("previewDot"));
    // Stops the test before the null pointers would be used below. An ASSERT returns from the
    // whole test, so the remaining cases are not run either.
    ASSERT_TRUE(name && star && dot);
    EXPECT_EQ(name->minimumWidth(), c.nameWidth);
    EXPECT_EQ(name->maximumWidth(), c.nameWidth);
    EXPECT_EQ(name->maximumHeight(), 24);
    EXPECT_EQ(name->text(), QStringLiteral(" Warm Glow"));
    EXPECT_EQ(star->maximumSize(), QSize(24, 24));
    EXPECT_EQ(star->iconSize(), QSize(13, 13));
    EXPECT_EQ(star->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(dot->maximumSize(), QSize(6, 6));
    // One clickable label per palette colour: none for the first case, three for the second.
    EXPECT_EQ(row->findChildren<KVClickableLabel*>().size(), c.paletteSize);
    EXPECT_EQ(row->styleSheet(), QStringLiteral("background-color: rgb(68,73,77);margin: 0; padding: 0 8px;"));
    // The star icon is kept but not shown until setIcon.
    EXPECT_TRUE(star->icon().isNull());
    auto* divider = row->findChild<QLabel*>(QStringLiteral("divider"));
    ASSERT_TRUE(divider);
    // Qt::ReturnByValue selects the QLabel overload that returns a QPixmap instead of a pointer.
    // The line picture is 40 pixels wider than the row.
    EXPECT_EQ(divider->pixmap(Qt::ReturnByValue).size(), QSize(290, 1));
  }
}

// Each width is the weight times the row's 250 pixels: 0.2 gives 50, 0.3 gives 75 and 0.5 gives
// 125, which together fill the row. The weights are listed in descending order, so swatch 0 takes
// the last palette colour and swatch 2 the first. A colour has to move together with its weight
// when they are sorted.
TEST_F(PresetRowTest, SwatchesFollowWeightsInAscendingOrder) {
  givePalette(item, QStringLiteral("0.5 0.3 0.2"), 3);
  auto row = makeRow(&item);
  const int widths[] = {50, 75, 125};
  const QColor colours[] = {item.paletteColors[2], item.paletteColors[1], item.paletteColors[0]};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto* swatch = row->findChild<KVClickableLabel*>(QStringLiteral("swatch%1").arg(i));
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->id(), i);
    EXPECT_EQ(swatch->maximumSize(), QSize(widths[i], 6));
    EXPECT_EQ(swatch->bgColor(), colours[i]);
    // QColor::name() returns the colour as #rrggbb, the form the style sheet is expected to hold.
    EXPECT_EQ(swatch->styleSheet(), QStringLiteral("background-color: ") + colours[i].name() + ";");
  }
}

// A weight of 0 does not drop the swatch. It sorts first, so swatch0 exists with width 0 and still
// carries palette colour 0, and the numbering of the others does not shift.
TEST_F(PresetRowTest, ZeroWeightGivesZeroWidthSwatch) {
  givePalette(item, QStringLiteral("0 0.6 0.4"), 3);
  auto row = makeRow(&item);
  auto* lightest = row->findChild<KVClickableLabel*>(QStringLiteral("swatch0"));
  ASSERT_TRUE(lightest);
  EXPECT_EQ(lightest->maximumSize(), QSize(0, 6));
  EXPECT_EQ(lightest->bgColor(), item.paletteColors[0]);
}

// Selection outranks hover in the row's look, while the hover signal is sent in both states. The
// steps build on each other: the counts of the spy run on through the whole test.
TEST_F(PresetRowTest, StylesFollowHoverAndSelection) {
  auto row = makeRow(&item);
  QSignalSpy entered(row.get(), &KVPresetItemWidget::presetHoverEntered);
  const QString normal = KVPresetItemWidget::normalStyle();
  const QString hover = KVPresetItemWidget::hoveredStyle();
  const QString chosen = KVPresetItemWidget::selectedStyle();

  sendPlain(row.get(), QEvent::Enter);
  EXPECT_EQ(row->styleSheet(), hover);
  sendPlain(row.get(), QEvent::Enter);  // no leave in between
  // The second Enter arrives while the row is already hovered and is not reported again. The Leave
  // that follows is what makes the next Enter count, which is why the total reaches 2 further
  // down.
  EXPECT_EQ(entered.count(), 1);
  EXPECT_EQ(entered.at(0).at(0).value<PresetItem*>(), &item);
  sendPlain(row.get(), QEvent::Leave);
  EXPECT_EQ(row->styleSheet(), normal);
  EXPECT_EQ(entered.count(), 1);

  row->setSelected();
  EXPECT_EQ(row->styleSheet(), chosen);
  sendPlain(row.get(), QEvent::Enter);  // the selected row keeps its look, still reports
  EXPECT_EQ(row->styleSheet(), chosen);
  EXPECT_EQ(entered.count(), 2);
  sendPlain(row.get(), QEvent::Leave);
  EXPECT_EQ(row->styleSheet(), chosen);

  // The row is hovered and selected here. Unselecting goes straight to the normal look, not to the
  // hover look, and setUnHovered() then has nothing left to change.
  sendPlain(row.get(), QEvent::Enter);
  row->setUnSelected();  // normal look also with the mouse over the row
  EXPECT_FALSE(row->isSelected());
  EXPECT_EQ(row->styleSheet(), normal);
  row->setUnHovered();
  EXPECT_EQ(row->styleSheet(), normal);
}

// A selection is reported when it changes the row from unselected to selected. Exceptions are
// setSelectedViaKeyPress(), which reports even on a selected row, and setSelectedQuietly(), which
// does not report.
TEST_F(PresetRowTest, PressesAndKeySelection) {
  auto row = makeRow(&item);
  row->resize(250, 40);
  QSignalSpy clicked(row.get(), &KVPresetItemWidget::presetClicked);

  pressOn(row.get(), QPoint(10, 10));  // inside the star's square
  // The last pixel of a 24 by 24 square that starts at the row's corner. Presses there must
  // neither select the row nor report, and the same holds for a right press outside the square.
  pressOn(row.get(), QPoint(23, 23));
  pressOn(row.get(), QPoint(120, 30), Qt::RightButton);
  EXPECT_FALSE(row->isSelected());
  EXPECT_EQ(clicked.count(), 0);

  pressOn(row.get(), QPoint(120, 30));
  EXPECT_TRUE(row->isSelected());
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).value<PresetItem*>(), &item);

  pressOn(row.get(), QPoint(120, 30));  // already selected
  // Three ways of selecting are tried on a row that is selected already: a press, the setter and
  // the name button. The count must stay at 1 after all of them.
  row->setSelected();
  row->findChild<QToolButton*>(QStringLiteral("nameButton"))->click();
  EXPECT_EQ(clicked.count(), 1);

  row->setSelectedViaKeyPress();  // always reports
  EXPECT_EQ(clicked.count(), 2);
  EXPECT_EQ(row->styleSheet(), QString(KVPresetItemWidget::selectedStyle()));

  // The row is unselected first, so that isSelected() below proves the quiet call did the
  // selecting. The count stays at the 2 reached before.
  row->setUnSelected();
  row->setSelectedQuietly();
  EXPECT_TRUE(row->isSelected());
  EXPECT_EQ(row->styleSheet(), QString(KVPresetItemWidget::selectedStyle()));
  EXPECT_EQ(clicked.count(), 2);
}

TEST_F(PresetRowTest, NameButtonAndSwatchSelect) {
  givePalette(item, QStringLiteral("0.5 0.3 0.2"), 3);
  auto byName = makeRow(&item);
  // A second row over the same item is needed because a selected row does not report another
  // click. With one row the name button's click would hide whether the swatch works.
  auto bySwatch = makeRow(&item);
  QSignalSpy nameClicks(byName.get(), &KVPresetItemWidget::presetClicked);
  QSignalSpy swatchClicks(bySwatch.get(), &KVPresetItemWidget::presetClicked);
  byName->findChild<QToolButton*>(QStringLiteral("nameButton"))->click();
  // The click goes to the swatch itself, and a clickable label does not pass its press on to its
  // parent. The row therefore cannot learn of it through its own press handling.
  QTest::mouseClick(bySwatch->findChild<KVClickableLabel*>(QStringLiteral("swatch1")), Qt::LeftButton);
  EXPECT_EQ(nameClicks.count(), 1);
  EXPECT_EQ(swatchClicks.count(), 1);
  EXPECT_TRUE(byName->isSelected());
  EXPECT_TRUE(bySwatch->isSelected());
}

TEST_F(PresetRowTest, StarShowsIconByRatingAndReports) {
  const QIcon star221(QStringLiteral(":/images/icons/221Icons/BWIcons221_0000s_0003_star_48.png"));
  const QIcon star140(QStringLiteral(":/images/icons/140Icons/BWIcons140_0000s_0003_star_48.png"));
  // These checks keep the comparisons below meaningful. If the resources were not loaded, both
  // icons would render as null images and would compare as equal for every rating.
  ASSERT_FALSE(star221.pixmap(16, 16).isNull());
  ASSERT_FALSE(star140.pixmap(16, 16).isNull());
  ASSERT_NE(iconImage(star221), iconImage(star140));

  struct Case {
    int rating;
    const QIcon* icon;
  };
  // A rating of 1 shows the first icon. 0 and 5 both show the second, so a high rating does not
  // count as a marked star here.
  const Case cases[] = {{1, &star221}, {0, &star140}, {5, &star140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rating);
    item.myRating = c.rating;
    auto row = makeRow(&item);
    QSignalSpy starred(row.get(), &KVPresetItemWidget::icon1Clicked);
    // The click has to come before the icon is compared, because the star of a fresh row has no
    // icon yet, as the geometry test checks.
    row->findChild<QToolButton*>(QStringLiteral("favoriteButton"))->click();
    ASSERT_EQ(starred.count(), 1);
    EXPECT_EQ(starred.at(0).at(0).value<PresetItem*>(), &item);
    EXPECT_EQ(iconImage(row->findChild<QToolButton*>(QStringLiteral("favoriteButton"))->icon()),
              iconImage(*c.icon));
    EXPECT_FALSE(row->isSelected());  // the star does not select
  }
}

// A row just listed (never hovered nor selected) paints its dot: the row's
// first style sheet, which pads its children, once hid it.
TEST_F(PresetRowTest, AFreshRowPaintsItsDot) {
  for (bool applied : {false, true}) {
    SCOPED_TRACE(applied);
    auto row = makeRow(&item);
    row->showApplied(applied);
    row->show();
    // Lets the pending show and layout events run, so that the dot has its final place before the
    // row is grabbed and its geometry is read.
    QCoreApplication::processEvents();
    auto* dot = row->findChild<QLabel*>(QStringLiteral("previewDot"));
    ASSERT_NE(dot, nullptr);
    // grab() renders the row together with its children. The check thus sees what is painted,
    // which a look at the label's pixmap alone would not tell.
    const QImage painted = row->grab().toImage();
    const QImage picture = QPixmap(QLatin1String(applied ? ":/images/available.png" : ":/images/unavailable.png"))
                               .scaled(6, 6)
                               .toImage();
    const QPoint centre = dot->geometry().center();
    EXPECT_EQ(QColor(painted.pixel(centre)), QColor(picture.pixel(3, 3))) << "the dot is not painted";
  }
}

TEST_F(PresetRowTest, PreviewDotFollowsSetting) {
  const QImage available = QPixmap(QStringLiteral(":/images/available.png")).scaled(6, 6).toImage();
  const QImage unavailable = QPixmap(QStringLiteral(":/images/unavailable.png")).scaled(6, 6).toImage();
  ASSERT_FALSE(available.isNull());
  // If both pictures were equal, the checks below could not tell the two states of the dot apart.
  ASSERT_NE(available, unavailable);
  auto dotImage = [](KVPresetItemWidget& row) {
    return row.findChild<QLabel*>(QStringLiteral("previewDot"))->pixmap(Qt::ReturnByValue).toImage();
  };
  {
    auto row = makeRow(&item);
    EXPECT_EQ(dotImage(*row), unavailable);
    row->showPreviewAvailable();
    EXPECT_EQ(dotImage(*row), available);
    // The temporary row lives until the end of the full expression, and the lambda returns the
    // image by value, so nothing refers to the row after it is gone.
    EXPECT_EQ(dotImage(*makeRow(&item, true)), available);
  }
  {
    // The setting is in place before the row is built. With previews switched off the dot has no
    // picture, neither from the constructor's flag nor from a later showPreviewAvailable().
    ScopedSetting off(QStringLiteral("SHOW_PRESET_PREVIEWS"), false);
    auto row = makeRow(&item, true);
    EXPECT_TRUE(dotImage(*row).isNull());
    row->showPreviewAvailable();
    EXPECT_TRUE(dotImage(*row).isNull());
  }
}

// Counts the presses that reach it from its children.
class PressCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  // Qt offers a mouse press to the parent when the child ignores it. A count above 0 therefore
  // means that the label let a press through.
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(ClickableLabelTest, LeftPressOnlyAndNotPassedOn) {
  presetstest::ensureWidgetApp();
  PressCounter parent;
  // The parent owns the label and deletes it, so the label needs no delete of its own.
  auto* label = new KVClickableLabel(&parent);
  EXPECT_EQ(label->id(), -1);
  EXPECT_FALSE(label->bgColor().isValid());
  EXPECT_TRUE(label->name().isEmpty());
  label->setID(7);
  label->setName(QStringLiteral("Sepia"));
  label->setBGColor(Qt::red);
  EXPECT_EQ(label->id(), 7);
  EXPECT_EQ(label->name(), QStringLiteral("Sepia"));
  EXPECT_EQ(label->bgColor(), QColor(Qt::red));
  // setBGColor() just stores the colour. The style sheet a swatch has in a row must be applied
  // separately.
  EXPECT_TRUE(label->styleSheet().isEmpty());

  QSignalSpy clicked(label, &KVClickableLabel::labelClicked);
  QTest::mouseClick(label, Qt::RightButton);
  QTest::mouseClick(label, Qt::MiddleButton);
  EXPECT_EQ(clicked.count(), 0);
  QTest::mouseClick(label, Qt::LeftButton);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).value<KVClickableLabel*>(), label);
  // The count covers all three clicks: the right and middle presses do not send the signal, but
  // they are kept from the parent as well.
  EXPECT_EQ(parent.presses, 0);
}

// Without a hover picture the label leaves its cursor alone, shown by the cross surviving both
// events. With one, Enter sets a 15 by 15 bitmap cursor whose hot spot (7, 7) is its middle pixel,
// and Leave goes back to the arrow.
TEST(ClickableLabelTest, HoverCursor) {
  presetstest::ensureWidgetApp();
  KVClickableLabel plain;
  plain.setCursor(Qt::CrossCursor);
  sendPlain(&plain, QEvent::Enter);
  EXPECT_EQ(plain.cursor().shape(), Qt::CrossCursor);
  sendPlain(&plain, QEvent::Leave);
  EXPECT_EQ(plain.cursor().shape(), Qt::CrossCursor);

  KVClickableLabel pointing;
  pointing.setCursorIconForHover(QStringLiteral(":/images/plus.png"));
  sendPlain(&pointing, QEvent::Enter);
  EXPECT_EQ(pointing.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(pointing.cursor().pixmap().size(), QSize(15, 15));
  EXPECT_EQ(pointing.cursor().hotSpot(), QPoint(7, 7));
  sendPlain(&pointing, QEvent::Leave);
  EXPECT_EQ(pointing.cursor().shape(), Qt::ArrowCursor);
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { presetstest::ensureWidgetApp(); }
  // The timer is reached through its object name, since these tests have no accessor for it. A
  // renamed timer would make this return null.
  static QTimer* timerOf(KVPresetPreviewWidget& w) { return w.findChild<QTimer*>(QStringLiteral("hideTimer")); }
};

TEST_F(PreviewTest, SizesAndStyles) {
  struct Case {
    bool infoBelow;
    bool framed;
    QMargins margins;
    const char* style;
  };
  // The margin of 6 is on the side of the text: at the bottom when the info is below the picture,
  // otherwise at the top. The style text is compared exactly, including the tab at its end.
  const Case cases[] = {
      {true, false, QMargins(25, 20, 20, 6),
       "background-color: #272727;border-color: rgb(190,190,190);border-width: 0px;border-style: solid;\t"},
      {false, true, QMargins(20, 6, 20, 20),
       "background-color: #272727;border-color: rgb(190,190,190);border-width: 1px;border-style: double;\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framed);
    KVPresetPreviewWidget preview(500, nullptr, c.infoBelow, c.framed);
    EXPECT_EQ(preview.minimumSize(), QSize(500, 500));
    EXPECT_EQ(preview.maximumSize(), QSize(500, 500));
    EXPECT_EQ(preview.layout()->contentsMargins(), c.margins);
    EXPECT_EQ(preview.styleSheet(), QString::fromLatin1(c.style));
    EXPECT_TRUE(preview.autoFillBackground());
    auto* image = preview.findChild<QLabel*>(QStringLiteral("imageLabel"));
    auto* info = preview.findChild<QLabel*>(QStringLiteral("infoLabel"));
    ASSERT_TRUE(image && info);
    EXPECT_EQ(image->maximumSize(), QSize(450, 450));
    EXPECT_EQ(image->alignment(), Qt::AlignCenter);
    // A style sheet without a selector also applies to child widgets. The info label needs a
    // border width of its own, or it would take on the frame of the preview.
    EXPECT_EQ(info->styleSheet(), QStringLiteral("border-width: 0px;"));
    EXPECT_TRUE(preview.name().isEmpty());
  }
}

TEST_F(PreviewTest, SetInfoRestartsTheRepeatingTimer) {
  KVPresetPreviewWidget preview(500, nullptr, true, false);
  QTimer* timer = timerOf(preview);
  ASSERT_TRUE(timer);
  // The timer does not run from construction on. The first setInfo() starts it.
  EXPECT_FALSE(timer->isActive());
  preview.setInfo(QStringLiteral("Warm Glow"));
  EXPECT_EQ(preview.name(), QStringLiteral("Warm Glow"));
  EXPECT_EQ(preview.findChild<QLabel*>(QStringLiteral("infoLabel"))->text(), QStringLiteral("Warm Glow"));
  EXPECT_TRUE(timer->isActive());
  EXPECT_FALSE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 3000);

  // Coarse timers may shift by 5 % of the interval; the wait is well beyond.
  // A restart gives the time back, however long the machine took meanwhile.
  QTest::qWait(600);
  // After 600 of 3000 ms about 2400 remain. Adding the coarse timer's 5 %, which is 150 ms, gives
  // 2550 at most, below the limit of 2650.
  const int before = timer->remainingTime();
  EXPECT_LT(before, 2650);
  preview.setInfo(QStringLiteral("Cool Fade"));
  EXPECT_GT(timer->remainingTime(), before);

  preview.setDelayHidingFactor(2);
  EXPECT_EQ(timer->interval(), 3000);  // only at the next setInfo
  // The same text as before still restarts the timer, now with the factor applied: 2 times 3000 is
  // 6000 ms.
  preview.setInfo(QStringLiteral("Cool Fade"));
  EXPECT_EQ(timer->interval(), 6000);
}

TEST_F(PreviewTest, TimeoutHidesOnlyWhenAutoHideIsSet) {
  struct Case {
    const char* label;
    QVariant setting;  // invalid: the key is not set
    bool hidden;
  };
  const Case cases[] = {{"unset", QVariant(), true}, {"true", true, true}, {"false", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Held by pointer because the unset case must not create a setting at all. It is declared
    // before the preview and so outlives it in each round.
    std::unique_ptr<ScopedSetting> setting;
    if (c.setting.isValid())
      setting = std::make_unique<ScopedSetting>(QStringLiteral("AUTO_HIDE_PREVIEW"), c.setting);
    KVPresetPreviewWidget preview(300, nullptr, true, false);
    // A window that was never shown already counts as hidden, so it must be shown first for
    // isHidden() to say anything about the timeout.
    preview.show();
    preview.setInfo(QStringLiteral("Warm Glow"));
    // Emits the timer's signal by name at once instead of waiting three seconds. The timer itself
    // is not touched by this.
    QMetaObject::invokeMethod(timerOf(preview), "timeout");
    EXPECT_EQ(preview.isHidden(), c.hidden);
    // The timer keeps running after hiding; a further timeout changes nothing.
    EXPECT_TRUE(timerOf(preview)->isActive());
  }
}

TEST_F(PreviewTest, PressHidesAndPixmapIsShown) {
  KVPresetPreviewWidget preview(300, nullptr, true, false);
  preview.show();
  QPixmap picture(40, 30);
  picture.fill(Qt::blue);
  preview.setPixmap(picture);
  auto* image = preview.findChild<QLabel*>(QStringLiteral("imageLabel"));
  // The picture keeps its 40 by 30 pixels: a smaller one is not scaled up to the label.
  EXPECT_EQ(image->pixmap(Qt::ReturnByValue).size(), QSize(40, 30));
  EXPECT_FALSE(image->isHidden());
  // Uses the right button to show that hiding does not depend on a left press.
  pressOn(&preview, QPoint(5, 5), Qt::RightButton);
  EXPECT_TRUE(preview.isHidden());
}

}  // namespace
