// The window as a user first meets it, on an X server of the size the test
// is registered with: the real window, script and plug-in, the program's
// style, font and style sheet, the window opened as on a first start (filling
// the screen). With the panel's headers closed, then with every header open,
// and on each slide of the first-run guide, no visible text is wider than
// the part of its widget that shows text, and no widget reaches past the
// right edge of what holds it (the panel has no horizontal scroll bar). With
// KV_LAYOUT_SHOTS naming a folder, the screenshots of each state are saved
// there.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "engine_test_support.h"
#include "mainwindow/KVFirstTimeUI.h"
#include "panel/KvFilterGroupButton.h"
#include "shell/KvStartup.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kPhoto = QStringLiteral(KV_SHARE_DIR "/samples/sample.tif");

// A widget as the messages name it: class, object name and parent's class.
QString describe(const QWidget* w) {
  auto name = [](const QWidget* p) {
    QString part = QString::fromLatin1(p->metaObject()->className());
    if (!p->objectName().isEmpty()) part += QLatin1Char('#') + p->objectName();
    return part;
  };
  return w->parentWidget() ? name(w) + QStringLiteral(" in ") + name(w->parentWidget()) : name(w);
}

// The width a one-line text takes in a font: its widest line, without the
// mnemonic marks of buttons.
int textWidth(const QFontMetrics& fm, QString text) {
  text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

struct Fit {
  QString text;
  int needs = 0;  // pixels the text (and an icon beside it) takes
  int has = 0;    // pixels the widget gives it
};

// A label's text (plain or rich) against its contents, less its margin and
// indent. Word-wrapped labels and pictures have no single-line width.
bool labelFit(const QLabel* label, Fit& fit) {
  if (label->wordWrap() || label->text().isEmpty()) return false;
  const QRect room = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
  fit.text = label->text();
  fit.has = room.width() - std::max(0, label->indent());
  if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText) {
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->text());
    fit.needs = int(std::ceil(doc.idealWidth()));
  } else {
    fit.needs = textWidth(label->fontMetrics(), label->text());
  }
  return true;
}

// The icon and the text of a button side by side, as the styles lay them
// out (the icon, 4 pixels, the text).
int buttonContent(const QAbstractButton* b, bool iconBeside) {
  int needs = textWidth(b->fontMetrics(), b->text());
  if (iconBeside && !b->icon().isNull()) needs += b->iconSize().width() + 4;
  return needs;
}

bool pushButtonFit(const QPushButton* b, Fit& fit) {
  if (b->text().isEmpty()) return false;
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  opt.features = b->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
  if (b->menu()) opt.features |= QStyleOptionButton::HasMenu;
  QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
  if (b->menu()) room.adjust(0, 0, -b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b), 0);
  fit = {b->text(), buttonContent(b, true), room.width()};
  return true;
}

// A tool button's label area is what its style's size for no content leaves
// of its width.
bool toolButtonFit(const QToolButton* b, Fit& fit) {
  if (b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly) return false;
  QStyleOptionToolButton opt;
  opt.initFrom(b);
  opt.toolButtonStyle = b->toolButtonStyle();
  opt.subControls = QStyle::SC_ToolButton;
  if (b->menu() || b->popupMode() == QToolButton::MenuButtonPopup) opt.subControls |= QStyle::SC_ToolButtonMenu;
  opt.features = QStyleOptionToolButton::None;
  const int overhead = b->style()->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(0, 0), b).width();
  const bool beside = b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
  fit = {b->text(), buttonContent(b, beside), b->width() - overhead};
  return true;
}

bool checkFit(const QAbstractButton* b, QStyle::SubElement element, Fit& fit) {
  if (b->text().isEmpty()) return false;
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  const QRect room = b->style()->subElementRect(element, &opt, b);
  fit = {b->text(), textWidth(b->fontMetrics(), b->text()), room.width()};
  return true;
}

// A combo box draws its icon, 4 pixels and its text in its edit field, the
// text a few pixels in from either end (the style sheet's drawing clips the
// last ones).
bool comboFit(const QComboBox* c, Fit& fit) {
  if (c->currentText().isEmpty()) return false;
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.editable = c->isEditable();
  opt.currentText = c->currentText();
  opt.subControls = QStyle::SC_All;
  const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
  int needs = textWidth(c->fontMetrics(), c->currentText()) + 4;
  if (!c->itemIcon(c->currentIndex()).isNull()) needs += c->iconSize().width() + 4;
  fit = {c->currentText(), needs, room.width()};
  return true;
}

bool fitOf(const QWidget* w, Fit& fit) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return labelFit(label, fit);
  if (auto* push = qobject_cast<const QPushButton*>(w)) return pushButtonFit(push, fit);
  if (auto* tool = qobject_cast<const QToolButton*>(w)) return toolButtonFit(tool, fit);
  if (auto* check = qobject_cast<const QCheckBox*>(w)) return checkFit(check, QStyle::SE_CheckBoxContents, fit);
  if (auto* radio = qobject_cast<const QRadioButton*>(w)) return checkFit(radio, QStyle::SE_RadioButtonContents, fit);
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return comboFit(combo, fit);
  return false;
}

// Whether the parent may show w partly, as scroll areas with a horizontal
// scroll bar do.
bool scrollsSideways(const QWidget* w) {
  const QWidget* viewport = w->parentWidget();
  auto* area = viewport ? qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
  return area && area->viewport() == viewport && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// What does not fit in the visible widgets of top and their children.
QStringList misfits(QWidget* top) {
  QStringList out;
  QList<QWidget*> all = top->findChildren<QWidget*>();
  all.prepend(top);
  for (QWidget* w : all) {
    if (!w->isVisible()) continue;
    Fit fit;
    if (fitOf(w, fit) && fit.needs > fit.has)
      out << QStringLiteral("%1 \"%2\": the text takes %3 px, the widget shows %4")
                 .arg(describe(w), fit.text.simplified())
                 .arg(fit.needs)
                 .arg(fit.has);
    if (auto* bar = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabRect(i).right() > bar->width() - 1 || bar->tabRect(i).left() < 0)
          out << QStringLiteral("%1 tab \"%2\" (x %3 to %4) reaches past the bar (width %5)")
                     .arg(describe(bar), bar->tabText(i))
                     .arg(bar->tabRect(i).left())
                     .arg(bar->tabRect(i).right())
                     .arg(bar->width());
    }
    QWidget* parent = w->parentWidget();
    if (w != top && parent && !w->isWindow() && !scrollsSideways(w) &&
        (w->geometry().right() > parent->width() - 1 || w->x() < 0))
      out << QStringLiteral("%1 (x %2 to %3) reaches past %4 (width %5)")
                 .arg(describe(w))
                 .arg(w->x())
                 .arg(w->geometry().right())
                 .arg(describe(parent))
                 .arg(parent->width());
  }
  return out;
}

void saveShot(QWidget* top, const QString& name) {
  const QString folder = qEnvironmentVariable("KV_LAYOUT_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  QScreen* screen = top->screen();
  const QSize size = screen->size();
  screen->grabWindow(0, 0, 0, size.width(), size.height())
      .save(QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
}

// Opens every closed category and group header of the panel, as the user's
// clicks do.
void openEveryHeader(KvMainWindow& w) {
  for (int round = 0; round < 2; ++round)  // group headers show once their category is open
    for (KvFilterGroupButton* header : w.findChildren<KvFilterGroupButton*>())
      if (header->isVisible() && !header->isChecked()) {
        header->click();
        settle(30);
      }
  settle(300);
}

TEST(WindowLayout, NoTextWiderThanItsWidgetAtTheFirstWindowSize) {
  ensureApp();
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "runs on an X server of a given size (the editor_mainwindow_layout_* tests)";
  ASSERT_TRUE(mainEffectBuilt() && QFileInfo(kPhoto).exists());
  kvstartup::setIdentity(*qApp);
  QApplication::setFont(kvstartup::applicationFont(kvstartup::userFontSize()));
  qApp->setStyleSheet(kvstartup::styleSheet());

  WindowFixture f;  // a private data root, so the guide and the presets start fresh
  const QString edited = f.dir.filePath(QStringLiteral("photo.tif"));
  ASSERT_TRUE(QFile::copy(kPhoto, edited));
  bool ran = false;
  runEditor(edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    const QRect screen = w.screen()->availableGeometry();
    settle(500);
    ASSERT_TRUE(waitFor([&] { return w.frameGeometry().size() == screen.size() || w.size() == screen.size(); }))
        << "the first window covers the screen: " << w.width() << " x " << w.height() << " (at least "
        << w.minimumSizeHint().width() << " x " << w.minimumSizeHint().height() << ") on " << screen.width() << " x "
        << screen.height();
    const QString global = QStringLiteral("1   G L O B A L   A D J U S T M E N T S");
    ASSERT_TRUE(waitFor([&] { return Access::panelWidget(w, global) != nullptr; }));

    // The guide comes a second after the start.
    KVFirstTimeUI* guide = nullptr;
    ASSERT_TRUE(waitFor([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* g = qobject_cast<KVFirstTimeUI*>(top); g && g->isVisible()) guide = g;
      return guide != nullptr;
    }));
    for (int slide = 1; slide <= 7; ++slide) {
      settle(100);
      EXPECT_EQ(misfits(guide), QStringList()) << "guide, slide " << slide;
      if (slide == 1 || slide == 7) saveShot(guide, QStringLiteral("guide-%1").arg(slide));
      if (slide < 7) guide->nextButton()->click();
    }
    guide->close();
    settle(200);

    EXPECT_EQ(misfits(&w), QStringList()) << "headers closed";
    saveShot(&w, QStringLiteral("window"));
    openEveryHeader(w);
    EXPECT_EQ(misfits(&w), QStringList()) << "every header open";
    saveShot(&w, QStringLiteral("window-open"));
    ran = true;
  });
  EXPECT_TRUE(ran);
}

}  // namespace
