// The presets panel's construction, layout, menus, connections and
// destruction, and its info box.

#include "presets/KvPresets.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "presets/KVPresetItemWidget.h"
#include "presets/KVPresetsCache.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresetsDatabase.h"
#include "presets/KvPresetsResources.h"
#include "presetsdb/KVDBModule.h"
#include "shell/KvWindowDelegate.h"

namespace {

constexpr const char* kHeaderStyle = "background-image: url(:/images/header-left.png);";
// Both header strips are 265 x 31. The title labels in setupUi derive their widths from these
// values and kToolButtonSide, so changing one shifts the room left for the combo box and the
// buttons.
constexpr int kHeaderWidth = 265;
constexpr int kHeaderHeight = 31;
constexpr int kToolButtonSide = 22;

// The tool buttons' shared style sheet; empty when the resource is missing.
QString toolButtonStyle() {
  // The file closes itself when it leaves scope. setupUi calls this once and hands the same text
  // to its buttons, so the resource is read a single time per panel.
  QFile file(QStringLiteral(":/qss/toolbutton.qss"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(file.readAll());
}

// InstantPopup opens the menu on the press itself, so the button needs no clicked connection.
// setMenu does not take ownership: the menu must have an owner of its own, here the panel, and
// outlive the button's use of it.
QToolButton* makeMenuButton(QWidget* parent, const QString& toolTip, QMenu* menu, const QString& style) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(kToolButtonSide, kToolButtonSide);
  button->setIcon(QIcon(QStringLiteral(":/resources/options.png")));
  button->setIconSize(QSize(12, 12));
  button->setToolTip(toolTip);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setMenu(menu);
  button->setStyleSheet(style);
  return button;
}

QFrame* makeHeader(QWidget* parent) {
  auto* header = new QFrame(parent);
  header->setFixedSize(kHeaderWidth, kHeaderHeight);
  header->setStyleSheet(QString::fromLatin1(kHeaderStyle));
  return header;
}

}  // namespace

// The order of the calls matters. The resources come first because setupMenus and setupUi load
// pictures and the style sheet from ":/" paths; the menus precede the widgets because setupUi
// attaches presetOptionsMenu to a button; the connections come last because they need the finished
// widgets. The image argument is ignored.
KvPresets::KvPresets(QImage* /*image*/, QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
  kvInitPresetsResources();
  setObjectName(QStringLiteral("KvPresets"));
  // Previews count as switched on until the user's settings hold a value for the key.
  showPreviews = QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool();
  setupMenus();
  setupUi();
  setupConnections();
  presetCount = 0;
  selectedIndex = 0;
  // The panel takes keyboard focus by Tab as well as by a click.
  setFocusPolicy(Qt::StrongFocus);
}

// Frees what Qt's parent-child tree does not: the database and the saved parameter groups. The
// widgets, menus and actions are children of the panel and go later, in the QWidget destructor.
KvPresets::~KvPresets() {
  // Snapshot records last only as long as the panel.
  removeSnapshotsFromDB();
  // Only after the snapshot removal above, which deletes its records through this pointer. With a
  // null database that removal does nothing and the delete is harmless.
  delete database;
  database = nullptr;
  qDeleteAll(savedParamGroups);
}

// Creates the actions and the two preset menus. The lambda makes each action a child of the panel
// and connects it to a slot without arguments, dropping triggered's checked flag. A menu does not
// own the actions added to it, so one action could sit in several menus.
void KvPresets::setupMenus() {
  auto action = [this](const QString& label, const char* icon, void (KvPresets::*slot)()) {
    auto* a = new QAction(QIcon(QString::fromLatin1(icon)), label, this);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  saveAction = action(tr("Save..."), ":/images/plus.png", &KvPresets::doSavePreset);
  deleteAction = action(tr("Delete..."), ":/images/trash.png", &KvPresets::doDeletePreset);
  importAction = action(tr("Import..."),
                        ":/images/icons/187Icons/BWIcons187_0000s_0024_ic_action_import.png",
                        &KvPresets::doImportPreset);
  exportAction = action(tr("Export..."),
                        ":/images/icons/187Icons/BWIcons187_0000s_0028_ic_action_export.png",
                        &KvPresets::doExportPreset);
  editAction = action(tr("Edit..."), ":/images/edit.png", &KvPresets::doEditPreset);

  presetOptionsMenu = new QMenu(this);
  presetOptionsMenu->addAction(saveAction);
  presetOptionsMenu->addAction(deleteAction);
  presetOptionsMenu->addAction(editAction);
  presetOptionsMenu->addSeparator();
  presetOptionsMenu->addAction(importAction);
  presetOptionsMenu->addAction(exportAction);

  showFavoritesAction =
      action(tr("Show Favotire Presets"), ":/images/view-favorited.png", &KvPresets::showFavorites);
  showAppliedAction =
      action(tr("Show Applied Presets"), ":/images/view-previous.png", &KvPresets::showPreviouslyApplied);
  showSnapshotsAction =
      action(tr("Show Snapshots"), ":/images/view-snapshots.png", &KvPresets::showSnapshots);
  presetViewMenu = new QMenu(this);
  presetViewMenu->addAction(showFavoritesAction);
  presetViewMenu->addAction(showAppliedAction);
  presetViewMenu->addAction(showSnapshotsAction);
}

// Creates the widgets from the bottom bar upwards, but their place on screen comes from the order
// in which mainLayout receives them at the end. Many start as children of the panel and are
// reparented when a layout of another widget takes them in.
void KvPresets::setupUi() {
  const QString buttonStyle = toolButtonStyle();

  // Bottom bar: options on the left, snapshot on the right.
  presetOptionsButton = makeMenuButton(this, tr("Preset options"), presetOptionsMenu, buttonStyle);
  presetOptionsButton->setObjectName(QStringLiteral("presetOptionsButton"));

  snapshotButton = new QToolButton(this);
  snapshotButton->setObjectName(QStringLiteral("snapshotButton"));
  snapshotButton->setFixedSize(kToolButtonSide, kToolButtonSide);
  snapshotButton->setIcon(QIcon(QStringLiteral(":/images/Camera.png")));
  snapshotButton->setIconSize(QSize(15, 15));
  snapshotButton->setToolTip(tr("(S) Capture a snapshot of the current settings."));
  // The shortcut acts as a click on the button and so reaches addSnapshot through the clicked
  // connection. The key goes through tr, so a translation can change it. Calling setText on the
  // button later would clear the shortcut.
  snapshotButton->setShortcut(QKeySequence(tr("S")));
  snapshotButton->setStyleSheet(buttonStyle);

  bottomBar = new QGroupBox(this);
  bottomBar->setFixedHeight(30);
  bottomBar->setStyleSheet(QStringLiteral(
      "background: rgb(66,69,73);border-color: rgb(0,0,0);border-width: 1px;border-style: solid;"));
  auto* bottomLayout = new QHBoxLayout(bottomBar);
  bottomLayout->setContentsMargins(10, 0, 10, 0);
  bottomLayout->setSizeConstraint(QLayout::SetMaximumSize);
  bottomLayout->addWidget(presetOptionsButton);
  // The stretch takes the free width and so holds the two buttons at opposite ends of the bar.
  bottomLayout->addStretch();
  bottomLayout->addWidget(snapshotButton);

  QFont headerFont;
  headerFont.setBold(true);
  headerFont.setPointSize(QApplication::font().pointSize() + 2);

  // Presets header: title, view chooser, grid-view button.
  QFrame* presetsHeader = makeHeader(this);
  presetsHeader->setObjectName(QStringLiteral("presetsHeader"));
  auto* presetsTitle = new QLabel(QStringLiteral("   ") + tr("PRESETS"), presetsHeader);
  presetsTitle->setFont(headerFont);
  // Leaves room for five button places of 1.75 button widths each: 22 * 1.75 * 5 = 192.5, and 265
  // - 192.5 = 72.5, which the cast cuts to 72 pixels.
  presetsTitle->setFixedSize(static_cast<int>(kHeaderWidth - kToolButtonSide * 1.75 * 5), kHeaderHeight);

  quickViewButton = new QToolButton(presetsHeader);
  quickViewButton->setObjectName(QStringLiteral("quickViewButton"));
  quickViewButton->setFixedSize(kToolButtonSide, kToolButtonSide);
  quickViewButton->setIcon(
      QIcon(QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0018_ic_action_tiles_small.png")));
  quickViewButton->setIconSize(QSize(22, 22));
  quickViewButton->setToolTip(tr("Click to view all presets in this collection in a grid view"));
  quickViewButton->setStyleSheet(buttonStyle);

  viewCombo = new QComboBox(presetsHeader);
  viewCombo->setObjectName(QStringLiteral("viewCombo"));
  QFont comboFont = viewCombo->font();
  comboFont.setPixelSize(11);
  viewCombo->setFont(comboFont);
  // handleViewFilter is connected to the signal that carries the index, so the positions have a
  // meaning: 0 collection, 1 favorites, 2 snapshots, 3 applied. Inserting or reordering entries,
  // or translating their texts into another order, must keep this numbering in step with the slot.
  viewCombo->addItem(QIcon(QPixmap(QStringLiteral(":/resources/options.png")).scaled(15, 15)),
                     tr("Collection..."));
  viewCombo->addItem(QIcon(QStringLiteral(":/images/view-favorited.png")), tr("Favorites"));
  viewCombo->addItem(QIcon(QStringLiteral(":/images/view-snapshots.png")), tr("Snapshots"));
  viewCombo->addItem(QIcon(QStringLiteral(":/images/view-previous.png")), tr("Applied"));

  auto* presetsHeaderLayout = new QHBoxLayout(presetsHeader);
  presetsHeaderLayout->setContentsMargins(0, 0, 10, 0);
  presetsHeaderLayout->addWidget(presetsTitle);
  presetsHeaderLayout->addStretch();
  auto* comboLayout = new QHBoxLayout();
  comboLayout->setSpacing(5);
  comboLayout->addWidget(viewCombo, 0, Qt::AlignRight);
  presetsHeaderLayout->addLayout(comboLayout);
  presetsHeaderLayout->addWidget(quickViewButton, 0, Qt::AlignRight);

  // Collection list.
  collectionList = new QListWidget(this);
  collectionList->setObjectName(QStringLiteral("collectionList"));
  collectionList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  collectionList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // With tracking on, the list gets mouse moves while no button is held, which hover reactions
  // depend on.
  collectionList->setMouseTracking(true);
  // The delegate's factor scales a base of 200 pixels: a factor of 1.5 gives 300. The fixed height
  // overrides the expanding vertical policy set above, so the list does not grow with the panel.
  collectionList->setFixedHeight(static_cast<int>(KvWindowDelegate::Inst()->collectionPanelHeight() * 200));
  collectionList->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

  // Collections header: title and options.
  QFrame* collectionsHeader = makeHeader(this);
  collectionsHeader->setObjectName(QStringLiteral("collectionsHeader"));
  auto* collectionsTitle = new QLabel(QStringLiteral("  ") + tr("COLLECTIONS"), collectionsHeader);
  collectionsTitle->setFont(headerFont);
  collectionsTitle->setStyleSheet(QStringLiteral("background: transparent;"));
  // The title takes the strip less one button side: 265 - 22 = 243 pixels.
  collectionsTitle->setFixedSize(kHeaderWidth - kToolButtonSide, kHeaderHeight);
  collectionsTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  collectionMenu = new QMenu(this);
  // Unlike the helper in setupMenus, this one also adds the action to collectionMenu, so the menu
  // must exist before the first call and the order of the calls is the order of the entries.
  auto collectionAction = [this](const QString& label, const QString& tip, void (KvPresets::*slot)()) {
    auto* a = new QAction(label, this);
    a->setStatusTip(tip);
    connect(a, &QAction::triggered, this, slot);
    collectionMenu->addAction(a);
    return a;
  };
  newCollectionAction =
      collectionAction(tr("New Collection"), tr("Add a new collection."), &KvPresets::doAddNewCollection);
  deleteCollectionAction = collectionAction(tr("Delete Collection"), tr("Delete the selected collection."),
                                            &KvPresets::doRemoveCollection);
  renameCollectionAction = collectionAction(tr("Rename Collection"), tr("Rename the selected collection."),
                                            &KvPresets::doRenameCollection);
  collectionOptionsButton = makeMenuButton(collectionsHeader, tr("Collection options"), collectionMenu, buttonStyle);
  collectionOptionsButton->setObjectName(QStringLiteral("collectionOptionsButton"));

  auto* collectionsHeaderLayout = new QHBoxLayout(collectionsHeader);
  collectionsHeaderLayout->setContentsMargins(5, 0, 10, 0);
  collectionsHeaderLayout->addWidget(collectionsTitle, 0, Qt::AlignLeft);
  collectionsHeaderLayout->addWidget(collectionOptionsButton, 0, Qt::AlignRight);

  // Has to run before the main layout is filled, because it creates the presetScrollArea added
  // there.
  setupPresetsUi();

  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 4);
  mainLayout->setSpacing(0);
  mainLayout->addWidget(collectionsHeader);
  mainLayout->addSpacing(2);
  mainLayout->addWidget(collectionList);
  mainLayout->addWidget(presetsHeader);
  mainLayout->addSpacing(3);
  // The one entry with a stretch factor: the preset list receives the height left over by the
  // headers, the collection list and the bottom bar.
  mainLayout->addWidget(presetScrollArea, 1);
  mainLayout->addWidget(bottomBar);

  // A disabled button emits no clicked, so doQuickView cannot be started from it until it is
  // enabled.
  quickViewButton->setEnabled(false);
}

// Builds the scrolling column that holds the preset entries: a transparent frame with a vertical
// layout, placed inside the scroll area.
void KvPresets::setupPresetsUi() {
  // Created without a parent because setWidget, at the end, gives the frame to the scroll area,
  // which then owns it.
  presetEntryFrame = new QFrame();
  presetEntryFrame->setObjectName(QStringLiteral("presetEntryFrame"));
  presetEntryFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  presetEntryFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  presetEntryFrame->setStyleSheet(QStringLiteral(
      "background-color: transparent;border-color: transparent;border-width: 0px;border-style: solid;\t"));
  presetEntryLayout = new QVBoxLayout(presetEntryFrame);
  presetEntryLayout->setSpacing(0);
  presetEntryLayout->setContentsMargins(0, 0, 0, 0);
  // Keeps a short list packed at the top instead of spreading its entries over the height of the
  // area.
  presetEntryLayout->setAlignment(Qt::AlignTop);

  presetScrollArea = new QScrollArea(this);
  presetScrollArea->setObjectName(QStringLiteral("presetScrollArea"));
  presetScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  presetScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The frame follows the width of the viewport, which suits the horizontal scroll bar being
  // switched off.
  presetScrollArea->setWidgetResizable(true);
  presetScrollArea->setAlignment(Qt::AlignTop);
  presetScrollArea->setMinimumWidth(200);
  // Called once the frame has its layout; Qt requires that order for the content to be sized and
  // shown properly.
  presetScrollArea->setWidget(presetEntryFrame);
}

// activated fires only when the user picks an entry, even the current one again, and not when code
// sets the index. currentItemChanged also fires when code changes the current row or empties the
// list, so filling the list can reach doCollectionChanged unless its signals are blocked.
void KvPresets::setupConnections() {
  connect(viewCombo, QOverload<int>::of(&QComboBox::activated), this, &KvPresets::handleViewFilter);
  connect(snapshotButton, &QToolButton::clicked, this, &KvPresets::addSnapshot);
  connect(quickViewButton, &QToolButton::clicked, this, &KvPresets::doQuickView);
  connect(collectionList, &QListWidget::currentItemChanged, this, &KvPresets::doCollectionChanged);
}

// The captions and values are created as children of the panel and move into infoBox when the grid
// takes them; infoTitleLabel is not in the grid and stays outside the box. The value labels start
// empty.
void KvPresets::setupInfoBox() {
  QFont smallFont;
  smallFont.setPointSize(10);
  auto label = [&](const QString& text) {
    auto* l = new QLabel(text, this);
    l->setFont(smallFont);
    return l;
  };
  infoTitleLabel = new QLabel(tr("Preset Info"), this);
  infoBox = new QFrame(this);
  infoBox->setFixedSize(200, 200);
  infoBox->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  nameCaption = label(tr("Name:"));
  nameLabel = label(QString());
  createdByCaption = label(tr("Created By:"));
  createdByLabel = label(QString());
  categoryCaption = label(tr("Category:"));
  categoryLabel = label(QString());
  descriptionCaption = label(tr("Description:"));
  descriptionText = new QTextEdit(this);
  descriptionText->setFont(smallFont);
  descriptionText->setReadOnly(true);
  descriptionText->setFixedSize(180, 48);
  descriptionText->setFrameStyle(QFrame::NoFrame);

  auto* grid = new QGridLayout(infoBox);
  grid->setSpacing(3);
  grid->setAlignment(Qt::AlignLeft);
  grid->addWidget(nameCaption, 0, 0);
  grid->addWidget(nameLabel, 0, 1);
  grid->addWidget(createdByCaption, 1, 0);
  grid->addWidget(createdByLabel, 1, 1);
  grid->addWidget(categoryCaption, 2, 0);
  grid->addWidget(categoryLabel, 2, 1);
  // The description spans both columns, its caption in row 3 and the text below it in row 4, since
  // 180 pixels of text do not fit beside a caption in a box 200 wide.
  grid->addWidget(descriptionCaption, 3, 0, 1, 2);
  grid->addWidget(descriptionText, 4, 0, 1, 2);
}

void KvPresets::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

// The collection name is ignored: the result is the items of the entries the panel holds now, in
// their order. The vector is new, but its pointers are the entries' own items, so the caller must
// not delete them.
QVector<PresetItem*> KvPresets::getPresetItems(const QString& /*collection*/) {
  QVector<PresetItem*> items;
  items.reserve(presetWidgets.size());
  for (KVPresetItemWidget* entry : presetWidgets) items.append(entry->presetItem());
  return items;
}

// Bounds-checked access: with three entries, 0 to 2 give a widget, while -1 and 3 give null.
// Callers must test the result.
KVPresetItemWidget* KvPresets::entryAt(int index) const {
  return index >= 0 && index < presetWidgets.size() ? presetWidgets.at(index) : nullptr;
}

// Marks the entry through its own quiet selection; selectedIndex is not written here.
void KvPresets::setCurrentPreset(int index) {
  // An index outside the list selects nothing.
  if (KVPresetItemWidget* entry = entryAt(index)) entry->setSelectedQuietly();
}

// The panel opens no grid view itself; it only announces the current collection to whoever is
// connected.
void KvPresets::doQuickView() { emit quickLookClicked(currentCollection); }

KvPresetsDatabase* KvPresets::createDatabase(const QString& key) {
  // The file lives in the main window's presets-database folder.
  if (!mainWindow) return nullptr;
  // The caller owns the new object; this method does not store it in the database member.
  return new KVDBModule(key, mainWindow->presetsDatabaseFolder());
}

// Without a database this does nothing, so callers need no check of their own.
void KvPresets::removeRecordFromDB(int puid) {
  if (database) database->removeRecordFromLocalDB(puid);
}

// The cache supplies the PUIDs and only the database records are removed here. The destructor
// calls this, so the cache instance must still be usable when the panel is destroyed.
void KvPresets::removeSnapshotsFromDB() {
  for (int puid : KVPresetsCache::instance()->getSnapshotPUIDs()) removeRecordFromDB(puid);
}
