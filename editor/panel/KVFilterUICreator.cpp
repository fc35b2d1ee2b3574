/*
 * Builds the panel's collapsible headers, group rows, undo buttons and history widgets from the
 * current effect. dynamicAddGroups drives the main path: it makes a category header, then for each
 * non-null group a header and row, and hands both to addParameter through a ParamContext. Both
 * kinds of header pass through setUpHeader, and rows come from addRow or are recorded the same
 * way. The shared state lives in the panel, whose lists hold QPointers, so an entry turns null
 * when its widget or layout is deleted. The panel's engine and effect must exist before building
 * starts, since names, tooltips and groups are read from them.
 */
#include "KVFilterUICreator.h"

#include <QAction>
#include <QBrush>
#include <QListWidget>
#include <QPushButton>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QVBoxLayout>

#include "KVFilterPushButton.h"
#include "KVFilterUI.h"
#include "KvFilterGroupButton.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

const char kCategoryStyle[] = "background-image: url(:/images/header-right2.png);border-width: 0 px;border-style: solid;";
const char kGroupStyle[] = "background-image: url(:/images/header-right3.png);border-width: 0 px;border-style: solid;";

// Settings both kinds of header share.
void setUpHeader(KvFilterGroupButton* header, QFrame* frame, const QString& text, const QString& key, int width,
                 int height, const QString& tooltip, const char* style) {
  // The frame sees the header's events before the header does, so it has to be a live object at
  // this point.
  header->installEventFilter(frame);
  header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header->setIcon(QIcon(QLatin1String(KvFilterGroupButton::kClosedIcon)));
  header->setIconSize(QSize(10, 10));
  header->setText(text);
  header->setName(key);
  header->setFixedWidth(width);
  header->setFixedHeight(height);
  // A checkable button flips its checked state before it emits clicked, so doClicked runs with the
  // new state already set.
  header->setCheckable(true);
  header->setStyleSheet(QLatin1String(style));
  header->setToolTip(tooltip);
  QObject::connect(header, &KvFilterGroupButton::clicked, header, &KvFilterGroupButton::doClicked);
}

// A name written letter-spaced ("G L O B A L   A D J U S T M E N T S": its
// letters a blank apart, its words three) is shown as its words, with the
// header's font spacing the letters: as widely as a blank, or less where the
// header, its arrow opened, would not hold it.
void foldLetterSpacing(KvFilterGroupButton* header) {
  // Matches only single characters one blank apart, in words of at least two letters separated by
  // exactly three blanks. "T O N E   M A P" matches; "Tone", "A" and "T O N E  M A P" (two blanks)
  // do not, and such headers keep their text and font.
  const QRegularExpression spaced(QStringLiteral("^\\S( \\S)+(   \\S( \\S)+)*$"));
  const QString name = header->text().trimmed();
  if (!spaced.match(name).hasMatch()) return;
  // The split on three blanks must come before the single blanks are removed, or the word
  // boundaries would be lost: "T O N E   M A P" gives "T O N E" and "M A P", then "TONE MAP".
  QStringList words = name.split(QStringLiteral("   "));
  for (QString& word : words) word.remove(QLatin1Char(' '));
  const QString text = words.join(QLatin1Char(' '));

  QStyleOptionToolButton opt;
  opt.initFrom(header);
  opt.toolButtonStyle = header->toolButtonStyle();
  opt.subControls = QStyle::SC_ToolButton;
  // Asking the style for the size of an empty content yields just the frame and padding it adds
  // around a button, here taken as the width the text cannot use.
  const int overhead = header->style()->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(0, 0), header).width();
  constexpr int kOpenIcon = 20;  // the arrow once opened, then 4 pixels before the text
  // With a header 200 wide and an overhead of 6, the text gets 200 - 6 - 20 - 4 = 170 pixels.
  const int room = header->width() - overhead - kOpenIcon - 4;
  QFont font = header->font();
  // The first spacing is measured before any spacing is set on the font, then shrinks by half a
  // pixel until the text fits. A blank 4 pixels wide is tried as 4, 3.5 and so on down to 0.5.
  for (qreal spacing = QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')); spacing > 0; spacing -= 0.5) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
  }
  // The loop can end without a fit, leaving the font at the last spacing tried, so the width is
  // measured again and the spacing dropped to 0. Text too wide even then is still set.
  if (QFontMetrics(font).horizontalAdvance(text) > room) font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  header->setFont(font);
  header->setText(text);
}

}  // namespace

// It has no QObject parent, so whoever creates it must delete it. The panel pointer must be
// non-null and outlive every call.
KVFilterUICreator::KVFilterUICreator(KVFilterUI* panel_) : QObject(nullptr), panel(panel_) {}

KVFilterUICreator::~KVFilterUICreator() = default;

QString KVFilterUICreator::translation(const QString& text) const {
  return panel->engine->effect()->getTranslationFor(text);
}

QHBoxLayout* KVFilterUICreator::addRow(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  panel->panelLayouts.append(QPointer<QBoxLayout>(row));
  layout->addLayout(row, 0);
  return row;
}

void KVFilterUICreator::addInfoWidgets(QVBoxLayout* layout) {
  auto* info = new QVBoxLayout;
  info->setContentsMargins(0, 0, 0, 0);
  info->setAlignment(Qt::AlignLeft);
  panel->panelLayouts.append(QPointer<QBoxLayout>(info));
  // The info layout is added in either case and simply stays empty when the effect allows tuning.
  if (!panel->engine->effect()->getAllowTuning()) {
    auto* label = new QLabel(QLatin1String(kNoTuningText));
    panel->panelWidgets.append(QPointer<QWidget>(label));
    info->addWidget(label);
  }
  layout->addLayout(info);
}

void KVFilterUICreator::dynamicAddGroups(QFrame* frame, QVBoxLayout* layout) {
  const KVFilterParamCategoryMap categories = panel->engine->effect()->categories();
  const bool interactive = QSettings().value(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), false).toBool();
  for (auto cat = categories.constBegin(); cat != categories.constEnd(); ++cat) {
    // A null category is skipped together with its groups, because their headers need a category
    // header to attach to.
    if (!cat.value()) continue;
    KvFilterGroupButton* category =
        addCategoryHeader(frame, layout, cat.key(), cat.value()->name, cat.value()->tooltip);
    const KVFilterParamGroupMap& groups = cat.value()->groups;
    for (auto group = groups.constBegin(); group != groups.constEnd(); ++group) {
      if (!group.value()) continue;
      // A fresh context per group keeps the header, row and shown flag of one group from leaking
      // into the next.
      ParamContext ctx;
      ctx.frame = frame;
      ctx.layout = layout;
      ctx.groupKey = group.key();
      ctx.groupName = group.value()->name;
      ctx.category = category;
      ctx.interactiveSliders = interactive;
      // This call also fills ctx.header and ctx.shown, so it must run before the parameters are
      // added.
      ctx.row = addGroupHeader(frame, layout, category, group.key(), *group.value(), &ctx.header, &ctx.shown);
      const auto& params = group.value()->params;
      for (auto p = params.constBegin(); p != params.constEnd(); ++p) addParameter(ctx, p.key(), p.value());
    }
  }
}

void KVFilterUICreator::registerControl(QWidget* w, KvFilterGroupButton* header) {
  panel->panelWidgets.append(QPointer<QWidget>(w));
  if (header) header->add(w);
  // Hiding explicitly matters in Qt: a child hidden this way stays hidden when its parent is
  // shown, until something shows it by itself.
  w->hide();
}

void KVFilterUICreator::addHistoryWidgets() {
  QVBoxLayout* layout = panel->panelLayout;
  auto* apply = new QPushButton(QStringLiteral("A P P L Y"));
  apply->setIcon(QIcon(QStringLiteral(":/resources/branch_element.png")));
  panel->applyButton = apply;
  panel->panelWidgets.append(QPointer<QWidget>(apply));
  connect(apply, &QPushButton::clicked, panel, &KVFilterUI::historyClicked);

  auto* list = new QListWidget;
  panel->historyList = list;
  panel->panelWidgets.append(QPointer<QWidget>(list));
  list->setDragEnabled(true);
  list->setAcceptDrops(true);
  list->setDropIndicatorShown(true);
  // Move as the default action makes a drag within the list reorder entries instead of duplicating
  // them, and sorting stays off so that the dropped order is kept.
  list->setDefaultDropAction(Qt::MoveAction);
  list->setSortingEnabled(false);
  list->setDragDropMode(QAbstractItemView::DragDrop);
  list->hide();
  connect(list, &QListWidget::itemClicked, panel, &KVFilterUI::handleHistListUpdated);
  // A double click also emits itemClicked, so the handler runs more than once for it and must
  // tolerate repeats.
  connect(list, &QListWidget::itemDoubleClicked, panel, &KVFilterUI::handleHistListUpdated);

  auto* remove = new QAction(QStringLiteral("Remove"), list);
  panel->removeAction = remove;
  list->addAction(remove);
  // With this policy a right click on the list pops up the actions added to it, here Remove. The
  // list is the action's parent and deletes it.
  list->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(remove, &QAction::triggered, panel, &KVFilterUI::handleRemoveFromHistory);
  // Without a panel layout the button and list are still created, connected and recorded, but
  // placed nowhere.
  if (layout) {
    layout->addWidget(apply);
    layout->addWidget(list);
  }

  const auto& history = panel->engine->historyFiles;
  const auto& flags = panel->engine->historyEnabled;
  // A history entry with no stored flag is passed on as disabled.
  for (auto e = history.constBegin(); e != history.constEnd(); ++e)
    panel->updateHistoryWidget(e.key(), flags.value(e.key(), false));
}

void KVFilterUICreator::addAdjustmentsTitle(QVBoxLayout* layout) {
  auto* label = new QLabel(QStringLiteral("<a style=\"text-decoration:underline;\">Filter Fine Tuning</a>"));
  panel->panelWidgets.append(QPointer<QWidget>(label));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  panel->panelLayouts.append(QPointer<QBoxLayout>(row));
  row->setAlignment(Qt::AlignHCenter);
  row->addWidget(label);
  layout->addLayout(row, 0);
}

KvFilterGroupButton* KVFilterUICreator::addCategoryHeader(QFrame* frame, QVBoxLayout* layout, const QString& key,
                                                          const QString& name, const QString& tooltip) {
  auto* header = new KvFilterGroupButton(frame);
  header->setTopLevel(true);
  panel->panelWidgets.append(QPointer<QWidget>(header));
  panel->widgetMap.insert(key, QPointer<QWidget>(header));
  // Digits order the categories; the header does not show them.
  const QString text = translation(name).remove(QRegularExpression(QStringLiteral("[0-9]")));
  setUpHeader(header, frame, text, key, panel->categoryWidth, 30, translation(tooltip), kCategoryStyle);
  // Must follow setUpHeader, since it reads the text, fixed width, button style and style sheet
  // set there. Group headers do not go through it.
  foldLetterSpacing(header);
  connect(header, &KvFilterGroupButton::expanded, panel, &KVFilterUI::trackExpandedCategory);
  header->setChecked(false);

  QHBoxLayout* row = addRow(layout);
  row->setSpacing(0);
  row->setAlignment(Qt::AlignLeft);
  row->addWidget(header, 0);
  return header;
}

QHBoxLayout* KVFilterUICreator::addGroupHeader(QFrame* frame, QVBoxLayout* layout, KvFilterGroupButton* category,
                                               const QString& key, const KVFilterParamGroup& group,
                                               KvFilterGroupButton** headerOut, bool* shownOut) {
  // An empty answer from specialHandling means the group is shown normally.
  const bool shown = panel->specialHandling(group.name, QStringLiteral("group button")).isEmpty();

  auto* header = new KvFilterGroupButton(frame);
  panel->panelWidgets.append(QPointer<QWidget>(header));
  // The map entry uses the group's declared name, while the header's own name is the group key;
  // category headers use their key for both.
  panel->widgetMap.insert(group.name, QPointer<QWidget>(header));
  setUpHeader(header, frame, translation(group.name), key, panel->groupWidth, 20, translation(group.tooltip),
              kGroupStyle);
  QPalette palette;
  palette.setBrush(QPalette::Button, QBrush(panel->headerColor));
  header->setPalette(palette);
  connect(header, &KvFilterGroupButton::expanded, panel, &KVFilterUI::trackExpandedGroup);
  connect(header, &KvFilterGroupButton::collapsed, panel, &KVFilterUI::handleGroupCollapse);
  header->hide();
  // A group kept out of view still gets its header, rows and controls, so lookups by name find
  // them. Left unattached, its header is not among those the category manages.
  if (shown) {
    category->add(header);
    category->addSubGroup(header);
  }

  QHBoxLayout* row = addRow(layout);
  row->setAlignment(Qt::AlignLeft);
  row->addWidget(header);
  // Each group takes two rows: the left-aligned one with the header, which is returned, and this
  // right-aligned one, which gets no widget here.
  addRow(layout)->setAlignment(Qt::AlignRight);

  if (group.needsUndo) {
    auto* undo = new KVFilterPushButton(nullptr);
    undo->setIcon(QIcon(QStringLiteral(":/resources/reset_button.png")));
    undo->setIconSize(QSize(12, 12));
    // The button carries the group key rather than the declared name, which identifies the group
    // it belongs to.
    undo->setGroup(key);
    undo->setName(QStringLiteral("undo"));
    // Registering with the group header ties the button's visibility to that header, so it starts
    // hidden even though it shares the header's row.
    registerControl(undo, header);
    connect(undo, &KVFilterPushButton::clicked, undo, &KVFilterPushButton::onClicked);
    connect(undo, &KVFilterPushButton::btnClicked, panel, &KVFilterUI::handleUndoButton);
    undo->setFixedSize(20, 20);
    undo->setStyleSheet(QStringLiteral(
        "image: url(:/images/blank-neutral.png) 1;border-width: 0 px;color: rgb(221,221,221);background: transparent;"));
    row->addWidget(undo);
  }
  *headerOut = header;
  *shownOut = shown;
  return row;
}
