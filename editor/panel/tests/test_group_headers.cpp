// Collapsible headers and the list combo: a category with two groups, opened
// and closed by click and by program, what each reports, and the combo's
// report of every activation.

#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QStringList>

#include <initializer_list>
#include <memory>

#include "curve_editor_test_support.h"
#include "panel/KvFilterGroupButton.h"
#include "panel/KvFilterGroupCombo.h"
#include "panel/KvPanelResources.h"

namespace {

// Exercises collapsible headers, whose open state decides whether their registered widgets are
// shown, and a combo that reports activations together with itself. The fixture connects each
// header's clicked signal to doClicked, so a simulated click first toggles the button and then
// runs the opening or closing, while forceDynClick is the way in for changes by program.
// Sub-groups report before their category, and the shared log keeps that order. A group also
// remembers whether a user's click opened it, which decides what a click on the category restores.
// Arrows are compared as 10 x 10 renderings because QIcon has no equality operator.
QImage iconImage(const QIcon& icon) { return icon.pixmap(10, 10).toImage(); }

// A category header over the group headers g1 and g2, each with one
// control; every report goes into log as "+name" or "-name".
class HeaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { curve_test::ensureApplication(); }

  void SetUp() override {
    frame = std::make_unique<QWidget>();
    category = header("Cat", true);
    g1 = header("1Tone", false);
    g2 = header("2Colour", false);
    c1 = new QLabel("control 1", frame.get());
    c2 = new QLabel("control 2", frame.get());
    // Groups and controls begin hidden, the state in which a closed category leaves them.
    for (QWidget* w : std::initializer_list<QWidget*>{g1, g2, c1, c2}) w->hide();
    // The two registrations differ: add makes the category show and hide the header itself,
    // addSubGroup makes it open and close the header's own contents as well.
    category->add(g1);
    category->addSubGroup(g1);
    category->add(g2);
    category->addSubGroup(g2);
    g1->add(c1);
    g2->add(c2);
  }

  KvFilterGroupButton* header(const QString& name, bool topLevel) {
    auto* h = new KvFilterGroupButton(frame.get());
    h->setName(name);
    h->setTopLevel(topLevel);
    h->setCheckable(true);
    QObject::connect(h, &KvFilterGroupButton::clicked, h, &KvFilterGroupButton::doClicked);
    QObject::connect(h, &KvFilterGroupButton::expanded, [this](KvFilterGroupButton* b) { log << "+" + b->getName(); });
    QObject::connect(h, &KvFilterGroupButton::collapsed,
                     [this](KvFilterGroupButton* b) { log << "-" + b->getName(); });
    return h;
  }

  // A user's click: the button toggles, then reports clicked(bool).
  static void click(KvFilterGroupButton* h) { h->click(); }

  // isHidden reads the widget's own state. isVisible would be false for everything here, because
  // the frame around the widgets is never shown.
  static bool shown(QWidget* w) { return !w->isHidden(); }

  // Checked state and arrow must agree; a header where they differ counts as neither open nor
  // closed, so both helpers would fail on it.
  static bool isOpen(KvFilterGroupButton* h) {
    const QImage down = iconImage(QIcon(KvFilterGroupButton::kOpenIcon));
    return h->isChecked() && iconImage(h->icon()) == down;
  }
  static bool isClosed(KvFilterGroupButton* h) {
    const QImage right = iconImage(QIcon(KvFilterGroupButton::kClosedIcon));
    return !h->isChecked() && iconImage(h->icon()) == right;
  }

  // Parent of the headers and labels, which it deletes with itself; the raw pointers below own
  // nothing.
  std::unique_ptr<QWidget> frame;
  KvFilterGroupButton* category = nullptr;
  KvFilterGroupButton* g1 = nullptr;
  KvFilterGroupButton* g2 = nullptr;
  QLabel* c1 = nullptr;
  QLabel* c2 = nullptr;
  QStringList log;
};

TEST_F(HeaderTest, ArrowPicturesAreCompiledIn) {
  kvInitPanelResources();
  EXPECT_TRUE(QFile::exists(KvFilterGroupButton::kOpenIcon));
  EXPECT_TRUE(QFile::exists(KvFilterGroupButton::kClosedIcon));
  // Were the two pictures equal, or both missing, the arrow comparison in isOpen and isClosed
  // would prove nothing.
  EXPECT_NE(iconImage(QIcon(KvFilterGroupButton::kOpenIcon)), iconImage(QIcon(KvFilterGroupButton::kClosedIcon)));
}

TEST_F(HeaderTest, RegistrationInsertsAtTheFront) {
  // g2 was added last and stands first, which is why 2Colour comes before 1Tone in the logs of the
  // other tests.
  EXPECT_EQ(category->registeredWidgets(), (QList<QWidget*>{g2, g1}));
  EXPECT_EQ(category->subGroups(), (QList<KvFilterGroupButton*>{g2, g1}));
  EXPECT_FALSE(category->isUserOpenedGrp());
  EXPECT_TRUE(category->getGroup().isEmpty());
}

TEST_F(HeaderTest, ReopeningByClickRestoresOnlyTheGroupTheUserOpened) {
  click(category);
  // No group has been opened by the user yet, so both are told to close and report it although
  // they were closed already.
  EXPECT_EQ(log, QStringList({"-2Colour", "-1Tone", "+Cat"}));
  EXPECT_TRUE(isOpen(category));
  EXPECT_TRUE(shown(g1) && shown(g2));
  EXPECT_FALSE(shown(c1) || shown(c2));
  EXPECT_FALSE(category->isUserOpenedGrp());  // a category never counts

  click(g1);
  EXPECT_TRUE(isOpen(g1));
  EXPECT_TRUE(g1->isUserOpenedGrp());
  EXPECT_TRUE(shown(c1));
  EXPECT_EQ(category->iconSize(), QSize(20, 20));

  log.clear();
  click(category);  // closes: every group closes with it
  EXPECT_EQ(log, QStringList({"-2Colour", "-1Tone", "-Cat"}));
  EXPECT_TRUE(isClosed(category) && isClosed(g1) && isClosed(g2));
  EXPECT_FALSE(shown(g1) || shown(g2) || shown(c1) || shown(c2));
  // Closing through the category keeps the flag, and the next click on the category relies on it
  // to reopen g1 alone.
  EXPECT_TRUE(g1->isUserOpenedGrp());

  log.clear();
  click(category);
  EXPECT_EQ(log, QStringList({"-2Colour", "+1Tone", "+Cat"}));
  EXPECT_TRUE(isOpen(g1));
  EXPECT_TRUE(isClosed(g2));
  EXPECT_TRUE(shown(c1));
  EXPECT_FALSE(shown(c2));

  // A click that closes a group clears its flag.
  click(g1);
  EXPECT_FALSE(g1->isUserOpenedGrp());
  EXPECT_FALSE(shown(c1));
}

TEST_F(HeaderTest, ForcedOpeningLeavesSeveralSubGroupsAlone) {
  // These three clicks leave g1 closed but still flagged, the state in which another click on the
  // category would reopen it.
  click(category);
  click(g1);
  click(category);
  log.clear();

  category->forceDynClick(true);
  EXPECT_EQ(log, QStringList({"+Cat"}));
  EXPECT_TRUE(isOpen(category));
  EXPECT_TRUE(shown(g1) && shown(g2));
  EXPECT_FALSE(shown(c1) || shown(c2));  // both groups stay closed
  EXPECT_TRUE(isClosed(g1));
  EXPECT_EQ(category->iconSize(), QSize(20, 20));  // left as the clicks set it

  // Closing by program closes the groups.
  click(g1);
  log.clear();
  category->forceDynClick(false);
  EXPECT_EQ(log, QStringList({"-2Colour", "-1Tone", "-Cat"}));
  EXPECT_FALSE(shown(c1) || shown(g1));
  EXPECT_TRUE(g1->isUserOpenedGrp());  // program clicks leave the flag
}

TEST_F(HeaderTest, ForcedOpeningRestoresASingleSubGroup) {
  KvFilterGroupButton* single = header("Single", true);
  single->add(g1);
  single->addSubGroup(g1);
  // Opens the header by a direct call, so that the click on g1 can set its flag. The forced
  // closing that follows hides g1's control but keeps the flag.
  single->doClicked(true);
  click(g1);
  single->forceDynClick(false);
  ASSERT_FALSE(shown(c1));
  log.clear();

  single->forceDynClick(true);
  // With exactly one sub-group the forced opening does restore it, unlike the case of two groups
  // above.
  EXPECT_EQ(log, QStringList({"+1Tone", "+Single"}));
  EXPECT_TRUE(isOpen(g1));
  EXPECT_TRUE(shown(g1) && shown(c1));
  EXPECT_EQ(single->iconSize(), QSize(20, 20));
}

TEST_F(HeaderTest, OnlyOneLevelOfSubGroupsIsWalked) {
  KvFilterGroupButton* inner = header("Inner", false);
  QLabel* deep = new QLabel("deep", frame.get());
  deep->show();
  inner->add(deep);
  g1->addSubGroup(inner);
  // Inner hangs below g1, two levels under the category. Opening and closing the category reaches
  // g1 but goes no further, so Inner reports nothing and its label stays shown.
  click(category);
  click(category);
  EXPECT_TRUE(shown(deep));
  EXPECT_FALSE(log.contains("-Inner"));

  // Without sub-groups there is nothing to do.
  log.clear();
  c1->show();
  g2->showHideSubGroups(false);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_TRUE(shown(c1));
}

TEST_F(HeaderTest, AWidgetDeletedElsewhereDropsOut) {
  delete c1;
  c1 = nullptr;
  click(category);
  click(g1);
  // The entry of a deleted widget stays in the list as null and the count remains one, so code
  // that walks the list must check each pointer before using it.
  EXPECT_EQ(g1->registeredWidgets(), QList<QWidget*>{nullptr});
  EXPECT_TRUE(isOpen(g1));
}

TEST(GroupCombo, ReportsEveryActivationWithItself) {
  curve_test::ensureApplication();
  KvFilterGroupCombo combo;
  EXPECT_TRUE(combo.name().isEmpty());
  EXPECT_TRUE(combo.group().isEmpty());
  combo.setName("Mode");
  combo.setGroup("3Look");
  combo.addItems({"Soft", "Hard"});
  QSignalSpy spy(&combo, &KvFilterGroupCombo::choiceMade);

  combo.setCurrentIndex(1);
  combo.setCurrentIndex(0);
  EXPECT_EQ(spy.count(), 0);  // a change by program is no activation
  // "Soft" is current after the two changes by program, so the key moves to "Hard" and gives the
  // first report. The repeated pick below gives the second with the same text.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(&combo, &down);
  // The list reports a pick of the entry already shown as well.
  emit combo.textActivated(combo.currentText());
  ASSERT_EQ(spy.count(), 2);
  for (const QList<QVariant>& args : spy) {
    EXPECT_EQ(args.at(0).toString(), "Hard");
    EXPECT_EQ(args.at(1).value<KvFilterGroupCombo*>(), &combo);
  }
  EXPECT_EQ(combo.name(), "Mode");
  EXPECT_EQ(combo.group(), "3Look");
}

}  // namespace
