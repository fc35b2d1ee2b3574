/*
 * Shows presets as a scrolling grid of thumbnail cells under a header of search and view controls.
 * The constructor builds a cell with a placeholder picture for each preset, then a timer starts
 * rePopulateImages, which swaps in thumbnails up to loadLimit. The scroll handlers raise that
 * limit and schedule another pass. One index addresses a preset, its thumbnail label and its grid
 * position, so presets and thumbLabels must grow and shrink together. New results go through
 * reCreateUI, which calls doClear first to drop the old grid and reset the fill's counters. The
 * flags loadingActive, searchRunning and populating decide whether a pass may start.
 */
#include "presets/KVQuickLookWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "presets/KVClickableLabel.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVPreviewCache.h"
#include "presets/KvPresetWindowInterface.h"
#include "presets/KvPresetsDatabase.h"
#include "presets/KvPresetsResources.h"
#include "presets/PresetItem.h"
#include "presetsdb/KVDBModule.h"
#include "presetsdb/KVDBModuleEffect.h"
#include "shell/KvTrace.h"

namespace {

const char kProductKey[] = "VeltoAmbrel";
// Entry 0 of the collection list, shown while no collection is chosen.
const char kSelectCollection[] = "Select Collection";
const char kFavouriteStar[] = ":/images/icons/140Icons/BWIcons140_0000s_0003_star_48.png";
const char kPlainStar[] = ":/images/icons/221Icons/BWIcons221_0000s_0003_star_48.png";
const char kPlaceholder[] = ":/images/defaultPreview.png";
constexpr int kMaxThumbSize = 575;
constexpr int kStarSide = 15;
constexpr int kFirstFillMs = 10;
constexpr int kScrollFillMs = 20;
// Upper bound on the scroll distance that triggers more loading, so large thumbnails don't delay
// it.
constexpr int kMaxScrollStep = 400;

const char kGrey[] = "color: rgb(190,190,190);";
const char kGreyOnDark[] = "color: rgb(190,190,190); background-color: rgb(70,70,70);";
const QColor kCellBorder(60, 60, 60);
const QColor kBackground(68, 73, 77);

// The static lives inside the function so that it is constructed on first use, whatever the order
// of other static initialisers. While it is empty, the constructor creates a KVDBModule instead.
KVQuickLookWidget::DatabaseFactory& databaseFactory() {
  static KVQuickLookWidget::DatabaseFactory factory;
  return factory;
}

// A file that can't be opened gives an empty string, and as a style sheet that leaves the button
// with its default look.
QString resourceText(const char* path) {
  QFile file(QString::fromLatin1(path));
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The preset's thumbnail, or null. A render that fails inside the main
// window must not leave the fill's slot: it counts as a missing thumbnail.
QPixmap* thumbnailOf(PresetItem* preset) {
  try {
    return preset->getThumbPixmap();
  } catch (...) {
    kvTrace("KQ-KVQuickLookWidget::rePopulateImages(), no thumbnail for", preset->name.toUtf8());
    return nullptr;
  }
}

}  // namespace

// Both sides are forced to kStarSide, so a picture that isn't square is stretched. A picture that
// can't be loaded gives a null pixmap, and the label then shows no star.
QPixmap KVQuickLookWidget::starPixmap(bool favourite) {
  const QImage image(QLatin1String(favourite ? kFavouriteStar : kPlainStar));
  return QPixmap::fromImage(image.scaled(kStarSide, kStarSide, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// Affects only browsers constructed afterwards, because the constructor consults the factory once.
void KVQuickLookWidget::setDatabaseFactory(DatabaseFactory factory) { databaseFactory() = std::move(factory); }

// ---- construction -------------------------------------------------------------------

KVQuickLookWidget::KVQuickLookWidget(QSize size, QVector<PresetItem*> items, QString collection, QString workflow,
                                     QWidget* parent)
    : QFrame(parent), windowSize(size.expandedTo(QSize(0, 0))), presets(std::move(items)) {
  kvInitQuickLookResources();
  // 1. Fixed to the main window's client size; nothing filled yet.
  setFixedSize(windowSize);
  loadLimit = initialLoadLimit();
  // Null when there is no parent or the parent lacks this interface. No database is opened in that
  // case, so every later use of either pointer needs a check.
  mainWindow = dynamic_cast<KvPresetWindowInterface*>(parent);

  // 2. Cells per row (at least one) and the thumbnail side.
  thumbsPerRow = std::max(1, QSettings().value(QStringLiteral("THUMBS_IN_A_ROW"), 4).toInt());
  // The 40 pixels leave room around each thumbnail. A width of 1200 with 4 per row gives 300 - 40
  // = 260; a width of 3000 gives 710, cut to 575; a width of 100 gives -15, raised to 1.
  thumbSize = windowSize.width() / thumbsPerRow - 40;
  if (thumbSize > kMaxThumbSize) thumbSize = kMaxThumbSize;
  // A window too narrow for a thumbnail still gets a one-pixel cell.
  thumbSize = std::max(thumbSize, 1);

  // 3. The header buttons' style and font.
  const QString maskStyle = resourceText(":/qss/maskbutton.qss");
  QFont headerFont = QApplication::font();
  // pointSize() is -1 for a font sized in pixels; such a font keeps its size.
  if (headerFont.pointSize() > 0) headerFont.setPointSizeF(headerFont.pointSize() + 0.5);

  // 4. The scrolling grid.
  scrollArea = new QScrollArea(this);
  scrollArea->setWidgetResizable(true);
  scrollArea->verticalScrollBar()->setTracking(true);
  connect(scrollArea->verticalScrollBar(), SIGNAL(valueChanged(int)), this, SLOT(handleScroll(int)));
  // Pressing the slider is handled separately because it needs no minimum distance to load more,
  // unlike valueChanged.
  connect(scrollArea->verticalScrollBar(), SIGNAL(sliderPressed()), this, SLOT(handleScrollSlider()));
  gridFrame = new QFrame(this);
  gridLayout = new QGridLayout();

  // 5. The browser's own database connection, in the main window's folder;
  // without a window none (an empty folder would put the file in the
  // working folder and point the stored database name at it).
  const QString folder = mainWindow ? mainWindow->presetsDatabaseFolder() : QString();
  const QString key = QLatin1String(kProductKey);
  // Whichever way it is created, the connection belongs to this widget and is deleted in the
  // destructor.
  if (mainWindow) db = databaseFactory() ? databaseFactory()(key, folder) : new KVDBModule(key, folder);

  // 6, 7. One cell per preset.
  for (int i = 0; i < presets.size(); ++i) addCell(presets[i], i, false);
  gridLayout->setAlignment(Qt::AlignCenter);
  // The cells were added while the layout had no parent; from here the frame owns the layout.
  gridFrame->setLayout(gridLayout);
  scrollArea->setWidget(gridFrame);

  // 8, 9. Header, layout and colours.
  buildHeader(collection, workflow, maskStyle, headerFont);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 1, 5, 1);
  layout->addWidget(toolbar);
  layout->addWidget(scrollArea);
  setFrameStyle(QFrame::Box);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kBackground);
  colours.setColor(QPalette::WindowText, kBackground);
  setPalette(colours);
  // Without this, a child widget doesn't paint its palette's Window colour.
  setAutoFillBackground(true);

  // 10. The first fill, once the caller's event has finished.
  loadingActive = true;
  // The pass returns at once unless loadingActive is already set. With this widget as the
  // receiver, the timer's call is dropped if the browser is deleted first.
  QTimer::singleShot(kFirstFillMs, this, SLOT(rePopulateImages()));
  hide();
}

KVQuickLookWidget::~KVQuickLookWidget() {
  // Deletes the filled grid and leaves a fresh empty one, which goes with the scroll area as an
  // ordinary child.
  doClear();
  // A deleted widget takes itself off its parent, so the toolbar won't delete these a second time.
  // A control that isn't listed, such as viewFilterCombo, goes with the toolbar.
  for (QWidget* control : std::initializer_list<QWidget*>{
           workflowsLabel, workflowCombo, collectionsLabel, collectionCombo, keywordsEdit, keywordsLabel,
           lastSearchButton, markedButton, favoritesButton, originalButton, historyButton, randomButton,
           closeButton, stopButton, colorPickButton, similarButton})
    delete control;
  delete db;
  delete origAnimation;
  // The presets belong to the presets cache or the presets panel.
}

// The limit is the highest index the first fill loads, not a count: 7 loads cells 0 to 7, two rows
// of four, and 11 loads three rows. A height of 799 still gives 7, and 800 gives 11.
int KVQuickLookWidget::initialLoadLimit() const { return windowSize.height() <= 799 ? 7 : 11; }

// ---- cells --------------------------------------------------------------------------

void KVQuickLookWidget::addCell(PresetItem* preset, int index, bool rebuilt) {
  // The index must equal the size of thumbLabels on entry, since the new label is appended there.
  // A null preset still gets a cell, with no name and a plain star, so that later indexes stay in
  // step.
  const QString name = preset ? preset->name : QString();

  const QString shownName = QCoreApplication::translate("QObject", name.toLocal8Bit().constData());
  auto* nameLabel = new QLabel(this);
  // A thumbnail side of 260 allows 98 pixels for the name; the rest of the line is for the star
  // and the palette.
  nameLabel->setMaximumWidth(int(thumbSize * 0.38));
  nameLabel->setAlignment(Qt::AlignBottom);
  nameLabel->setStyleSheet(QLatin1String(kGrey));
  // Must come before the text is set, because the shortening below measures with the label's
  // current font.
  if (!rebuilt) {
    QFont font = nameLabel->font();
    font.setPixelSize(12);
    nameLabel->setFont(font);
  }
  // A name wider than the label ends in "…" instead of being cut off; the
  // whole name is in the tool tip.
  nameLabel->setText(nameLabel->fontMetrics().elidedText(shownName, Qt::ElideRight, nameLabel->maximumWidth()));
  nameLabel->setToolTip(shownName);

  auto* star = new KVClickableLabel(this);
  connect(star, SIGNAL(labelClicked(KVClickableLabel*)), this, SLOT(handleFavClicked(KVClickableLabel*)));
  star->setToolTip(tr("Mark/unmark item as favorite"));
  // The slot receives just the label, so the ID carries the cell's index.
  star->setID(index);
  star->setFixedSize(kStarSide, kStarSide);
  // A rating of 1 still shows the plain star; the favourite star starts at 2.
  star->setPixmap(starPixmap(preset && preset->myRating > 1));

  auto* info = new QHBoxLayout();
  info->addWidget(star);
  info->addSpacing(8);
  info->addLayout(new QHBoxLayout());  // the palette's place
  info->addWidget(nameLabel);
  info->addStretch();
  info->setAlignment(Qt::AlignBottom);

  auto* thumbnail = new KVClickableLabel(gridFrame);
  thumbLabels.append(thumbnail);
  connect(thumbnail, SIGNAL(labelClicked(KVClickableLabel*)), this, SLOT(handleLabelClicked(KVClickableLabel*)));
  thumbnail->setName(shownName);
  thumbnail->setToolTip(shownName);
  thumbnail->setFixedSize(thumbSize, thumbSize);
  // Stays until a fill pass reaches this index, and remains if the preset yields no thumbnail.
  thumbnail->setPixmap(QPixmap(QLatin1String(kPlaceholder)));
  thumbnail->setAlignment(Qt::AlignCenter);

  auto* cellLayout = new QVBoxLayout();
  cellLayout->addWidget(thumbnail);
  cellLayout->addLayout(info);
  if (rebuilt) cellLayout->setAlignment(Qt::AlignCenter);

  auto* cell = new QFrame(gridFrame);
  cell->setFrameStyle(QFrame::Box | QFrame::Plain);
  cell->setLineWidth(1);
  QPalette border = cell->palette();
  // A Box frame with Plain shadow is drawn in the WindowText colour, so this sets the border and
  // not a text colour.
  border.setColor(QPalette::WindowText, kCellBorder);
  cell->setPalette(border);
  // Setting the layout makes the cell the parent of the star and the name label, which were
  // created under the browser. Deleting the grid frame therefore deletes them too.
  cell->setLayout(cellLayout);
  // Cells fill row by row: with 4 per row, index 9 lands in row 2, column 1, counting from 0.
  gridLayout->addWidget(cell, index / thumbsPerRow, index % thumbsPerRow);
  thumbnail->setVisible(true);
}

// ---- header -------------------------------------------------------------------------

QToolButton* KVQuickLookWidget::headerButton(const char* picture, QSize iconSize, const char* tip, const char* slot,
                                             const QString& style) {
  auto* button = new QToolButton(toolbar);
  button->setFixedSize(23, 23);
  button->setIcon(QIcon(QLatin1String(picture)));
  // A default QSize is invalid and keeps the style's own icon size; the close button relies on
  // that.
  if (iconSize.isValid()) button->setIconSize(iconSize);
  // The callers wrap the tip in QT_TR_NOOP so that the translation tools find the text, which is
  // translated only here.
  button->setToolTip(tr(tip));
  connect(button, SIGNAL(clicked()), this, slot);
  button->setStyleSheet(style);
  return button;
}

// Runs after the database is opened, because the collection list is read from it, and before the
// constructor puts the toolbar in its layout. The controls are created first as children of the
// toolbar and then placed from left to right at the end.
void KVQuickLookWidget::buildHeader(const QString& collection, const QString& workflow, const QString& maskStyle,
                                    const QFont& font) {
  toolbar = new QFrame(this);
  toolbar->setObjectName(QStringLiteral("quickLookHeader"));
  toolbar->setFixedHeight(31);
  // The object name limits the picture to the toolbar. QLabel derives from QFrame, so a plain
  // QFrame rule would paint the picture behind the captions as well.
  toolbar->setStyleSheet(QStringLiteral("QFrame#quickLookHeader { background-image: "
                                        "url(:/images/header-top-repeat-x.png); background-repeat: repeat-x; }"));
  KVPresetsCache* cache = KVPresetsCache::instance();

  historyButton = headerButton(":/images/view-previous.png", QSize(20, 20),
                               QT_TR_NOOP("Preview previously applied/selected presets (history)"),
                               SLOT(showHistoryItems()), maskStyle);
  historyButton->setEnabled(cache->anyApplied());
  historyButton->hide();
  lastSearchButton = headerButton(":/resources/undo.png", QSize(14, 14), QT_TR_NOOP("Use previous search criteria"),
                                  SLOT(gotoLastSearch()), maskStyle);
  lastSearchButton->setEnabled(!searchHistory.isEmpty());
  markedButton = headerButton(":/images/view-snapshots.png", QSize(20, 20), QT_TR_NOOP("Preview previously marked presets"),
                              SLOT(handleMarkedItems()), maskStyle);
  markedButton->setEnabled(cache->anySnapshots());
  markedButton->hide();
  favoritesButton = headerButton(":/images/view-favorited.png", QSize(20, 20), QT_TR_NOOP("Preview favorite presets"),
                                 SLOT(showFavorites()), maskStyle);
  favoritesButton->hide();

  originalButton = new QToolButton(toolbar);
  originalButton->setFixedSize(73, 21);
  originalButton->setText(QStringLiteral(" ") + tr("ORIGINAL") + QStringLiteral(" "));
  originalButton->setToolTip(tr("Show original image"));
  connect(originalButton, SIGNAL(clicked()), this, SLOT(showOriginalImage()));
  originalButton->setStyleSheet(resourceText(":/qss/tabbutton.qss"));
  originalButton->setFont(font);

  randomButton = headerButton(":/images/dice.png", QSize(17, 17), QT_TR_NOOP("Show randomly selected results"),
                              SLOT(searchRandom()), maskStyle);
  colorPickButton = headerButton(":/images/colorpicker.png", QSize(20, 20), QT_TR_NOOP("Pick a color for color search"),
                                 SLOT(pickColorToSearch()), maskStyle);
  colorPickButton->setCheckable(true);
  colorPickButton->hide();
  similarButton = headerButton(":/images/similar.png", QSize(20, 20),
                               QT_TR_NOOP("Select a preset to find other presets similar to it"),
                               SLOT(pickItemForSimilarSearch()), maskStyle);
  similarButton->setCheckable(true);
  similarButton->hide();
  closeButton = headerButton(":/images/back-arrow.png", QSize(), QT_TR_NOOP("Close Quick-look view and return to application view"),
                             SLOT(closeQuicklook()), maskStyle);
  stopButton = headerButton(":/images/stop2.png", QSize(17, 17), QT_TR_NOOP("Stop current result before completion"),
                            SLOT(doStop()), QStringLiteral("color: rgb(190,190,190); border: none;"));
  stopButton->hide();

  // The signal and slot are strings from the SIGNAL and SLOT macros, so a misspelt name shows up
  // only at run time, as a failed connection.
  auto combo = [&](const char* signal, const char* slot) {
    auto* box = new QComboBox(toolbar);
    box->setFixedHeight(23);
    box->setStyleSheet(QLatin1String(kGreyOnDark));
    box->setFont(font);
    connect(box, signal, this, slot);
    return box;
  };
  auto caption = [&](const char* text, QWidget* buddy) {
    auto* label = new QLabel(tr(text), toolbar);
    label->setBuddy(buddy);
    label->setStyleSheet(QLatin1String(kGrey));
    label->setFont(font);
    return label;
  };
  workflowCombo = combo(SIGNAL(textActivated(QString)), SLOT(searchByCollection(QString)));
  workflowCombo->hide();
  workflowsLabel = caption(QT_TR_NOOP("WORKFLOWS: "), workflowCombo);
  workflowsLabel->hide();

  // textActivated is emitted only when the user picks an entry, so filling the list and setting
  // the current index below start no search.
  collectionCombo = combo(SIGNAL(textActivated(QString)), SLOT(searchByCollection(QString)));
  collectionCombo->addItem(QLatin1String(kSelectCollection));
  if (db) collectionCombo->addItems(db->getAllCollectionsForWorkflow(workflow));
  const int current = collectionCombo->findText(QCoreApplication::translate("QObject", collection.toLocal8Bit().constData()),
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
  // findText gives -1 for an unknown collection, which falls back to the prompt at entry 0.
  collectionCombo->setCurrentIndex(current > 0 ? current : 0);
  collectionsLabel = caption(QT_TR_NOOP("COLLECTIONS: "), collectionCombo);

  viewFilterCombo = new QComboBox(toolbar);
  viewFilterCombo->addItem(QIcon(QPixmap(QStringLiteral(":/resources/options.png")).scaled(12, 12)), tr("Collection..."));
  viewFilterCombo->addItem(QIcon(QStringLiteral(":/images/view-favorited.png")), tr("Favorites"));
  viewFilterCombo->addItem(QIcon(QStringLiteral(":/images/view-snapshots.png")), tr("Snapshots"));
  viewFilterCombo->addItem(QIcon(QStringLiteral(":/images/view-previous.png")), tr("Applied"));
  // The slot receives the entry's position, so the order of the four entries above must agree with
  // what handleViewFilter expects.
  connect(viewFilterCombo, SIGNAL(activated(int)), this, SLOT(handleViewFilter(int)));

  keywordsEdit = new QLineEdit(toolbar);
  keywordsEdit->setMaxLength(120);
  keywordsEdit->setFixedSize(120, 23);
  keywordsEdit->setStyleSheet(QLatin1String(kGreyOnDark));
  keywordsEdit->setFont(font);
  // textEdited reports the user's typing but not setText, so code can change the text without
  // starting a search.
  connect(keywordsEdit, SIGNAL(textEdited(QString)), this, SLOT(searchByKeywords(QString)));
  keywordsLabel = caption(QT_TR_NOOP("KEYWORDS: "), keywordsEdit);

  // Hidden controls take no width, but the fixed spacings around them remain. The three stretches
  // share the spare width, which keeps ORIGINAL at the left edge and the close button at the
  // right.
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(5, 0, 5, 0);
  row->setSpacing(0);
  row->addWidget(originalButton);
  row->addStretch();
  row->addWidget(lastSearchButton);
  row->addSpacing(6);
  row->addWidget(collectionsLabel);
  row->addWidget(collectionCombo);
  row->addSpacing(10);
  row->addWidget(markedButton);
  row->addSpacing(6);
  row->addWidget(favoritesButton);
  row->addSpacing(6);
  row->addWidget(historyButton);
  row->addSpacing(10);
  row->addWidget(workflowsLabel);
  row->addWidget(workflowCombo);
  row->addSpacing(10);
  row->addWidget(viewFilterCombo);
  row->addStretch();
  row->addSpacing(150);
  row->addWidget(keywordsLabel);
  row->addWidget(keywordsEdit);
  row->addSpacing(10);
  row->addWidget(randomButton);
  row->addSpacing(6);
  row->addWidget(similarButton);
  row->addSpacing(6);
  row->addWidget(colorPickButton);
  row->addSpacing(6);
  row->addWidget(stopButton);
  row->addSpacing(10);
  row->addStretch();
  row->addWidget(closeButton);
}

// ---- rebuilding and clearing ----------------------------------------------------------

void KVQuickLookWidget::reCreateUI(QVector<KVDBModuleEffect*>& records) {
  // Empties presets as well, so the new cells are numbered from 0.
  doClear();
  KVPresetsCache* cache = KVPresetsCache::instance();
  for (int k = 0; k < records.size(); ++k) {
    const KVDBModuleEffect* record = records[k];
    // The cell index comes from presets.size(), so a skipped record leaves no hole: for A, null,
    // B, the preset for B goes into cell 1.
    if (!record) continue;
    // A preset already cached under this effect ID is reused and its fields are overwritten, so
    // one ID keeps one PresetItem.
    PresetItem* item = cache->getPresetItem(record->effectID);
    if (!item) {
      item = new PresetItem();
      cache->insertPreset(record->effectID, item);
    }
    item->mainWindow = mainWindow;
    item->listIndex = k;
    item->name = record->name;
    item->title = record->name;
    item->modifiable = true;
    // The conversion drops the fraction: an average of 1.9 is stored as 1 and gets the plain star.
    item->myRating = int(record->avgrating);
    item->sharedRating = int(record->avgrating);
    item->xml = record->xml;
    item->setColors(record->colorPalette);
    item->colorWeights = record->colorWeights;
    item->category = QStringLiteral("MyVelto");
    item->puid = record->effectID;
    item->colorModel = record->colorModel;
    item->workflow = record->forAppName;
    item->locale = record->locale;
    item->collection = record->genre;
    item->setParams(record->params);
    item->filePath = record->fileName;
    item->description = record->description;
    item->goodFor = record->keywords;
    item->author = record->creatorName;
    presets.append(item);
    addCell(item, presets.size() - 1, true);
    // doClear switched loading off; it comes back on only once there is a cell to fill. No pass is
    // started here.
    loadingActive = true;
  }
  // This method takes over the records: they are deleted and the caller's vector comes back empty.
  qDeleteAll(records);
  records.clear();
}

// Overwrites both pointers without deleting anything, so the old layout and frame must already be
// gone, as they are in doClear.
void KVQuickLookWidget::newGrid() {
  gridLayout = new QGridLayout();
  gridLayout->setAlignment(Qt::AlignCenter);
  gridFrame = new QFrame(this);
  gridFrame->setLayout(gridLayout);
  // The scroll area takes ownership of the frame, which already has its layout at this point.
  scrollArea->setWidget(gridFrame);
}

// Returns the browser to its state before any fill, with an empty grid in place. The presets are
// only dropped from the list, not deleted, because others own them.
void KVQuickLookWidget::doClear() {
  qDeleteAll(paletteLabels);
  paletteLabels.clear();
  presets.clear();
  // Deleted before the grid frame that contains them; each label leaves its parent as it goes, so
  // the frame doesn't delete it again.
  qDeleteAll(thumbLabels);
  thumbLabels.clear();
  searchPalette.clear();
  searchColor = QColor();
  missingThumbs.clear();
  // Off before the grid is replaced, so that scroll bar changes caused by the replacement are
  // ignored by handleScroll.
  loadingActive = false;

  delete gridLayout;
  // The no-match line goes with the grid.
  delete gridFrame;
  noMatchLabel = nullptr;
  newGrid();

  // -1 means that nothing is loaded, so the next pass starts at index 0.
  lastLoadedIndex = -1;
  searchRunning = false;
  lastScrollValue = 0;
  loadLimit = initialLoadLimit();
  populating = false;
  recordHistory = true;
  scrollArea->ensureVisible(0, 0, 50, 50);
}

void KVQuickLookWidget::clear() {}

void KVQuickLookWidget::closeQuicklook() {
  if (origLabel) origLabel->hide();
  // Ends a running pass at its next check and turns pending timer calls into no-ops.
  loadingActive = false;
  // Directly connected slots run before hide() below, so they must not delete the browser on the
  // spot; deleteLater() is the way to do it from there.
  emit quicklookClosed();
  hide();
}

// The cell and window sizes are fixed at construction, so a new window size closes the view
// instead of laying it out again.
void KVQuickLookWidget::handleWindowSizeChanged(QSize) { closeQuicklook(); }

void KVQuickLookWidget::setBeforeImage(QImage image) { beforeImage = image; }

// ---- the lazy fill --------------------------------------------------------------------

void KVQuickLookWidget::rePopulateImages() {
  // The populating check keeps passes from nesting: the events let through below can include
  // another timer call to this slot.
  if (!loadingActive || searchRunning || populating) return;
  // The pass lets events through, and one of them may delete the browser.
  const QPointer<KVQuickLookWidget> alive(this);
  // i trails the index being loaded by one. With a limit of 7 and 20 presets, i runs from -1 to 6
  // and cells 0 to 7 are loaded; with 5 presets the pass ends after cell 4.
  int i = lastLoadedIndex;
  while (i < presets.size() - 1 && i < loadLimit) {
    populating = true;
    ++lastLoadedIndex;
    if (PresetItem* preset = presets[lastLoadedIndex]) {
      // Rendering a thumbnail lets events through as well (its progress):
      // a resize of the window can replace this browser meanwhile.
      const QPixmap* cached = thumbnailOf(preset);
      if (!alive) return;
      // Copied before events are let through, so the pointer isn't used after other code has run.
      // QPixmap shares its data, so the copy is cheap.
      const QPixmap thumbnail = cached ? *cached : QPixmap();
      // Lets the window respond about once per row: with 4 per row this happens before cells 1, 5
      // and 9 get their pictures.
      if (i % thumbsPerRow == 0) {
        QCoreApplication::processEvents();
        if (!alive) return;
      }
      // The cell keeps its placeholder, and the index is noted for rePopulateMissingImages.
      if (!cached)
        missingThumbs.append(lastLoadedIndex);
      else if (lastLoadedIndex < thumbLabels.size())
        thumbLabels[lastLoadedIndex]->setPixmap(thumbnail);
    }
    ++i;
    // An event handled during the pass may have closed the view.
    if (!loadingActive) break;
  }
  populating = false;
}

void KVQuickLookWidget::rePopulateMissingImages() {
  if (!loadingActive || searchRunning || missingThumbs.isEmpty()) return;
  populating = true;
  const QPointer<KVQuickLookWidget> alive(this);
  // The loop runs over a copy, because events during a render may change missingThumbs.
  const QVector<int> missing = missingThumbs;
  for (int index : missing) {
    // value() gives null for an index beyond the list, which may have become shorter during a
    // render.
    PresetItem* preset = presets.value(index, nullptr);
    if (!preset) continue;
    // The preview cache's entry is removed before the preset is asked again.
    KVPreviewCache::instance()->remove(preset->puid);
    QPixmap* thumbnail = thumbnailOf(preset);
    if (!alive) return;  // replaced while the thumbnail rendered
    if (thumbnail && index < thumbLabels.size()) thumbLabels[index]->setPixmap(*thumbnail);
  }
  // Cleared whether or not the retry worked, so a preset that fails again keeps its placeholder
  // and isn't retried from this list.
  missingThumbs.clear();
  populating = false;
}

// ---- scrolling ------------------------------------------------------------------------

void KVQuickLookWidget::extendLoadLimit(int scrollValue) {
  // One row plus one cell: with 4 per row the limit goes from 7 to 12, and the next pass loads
  // cells 8 to 12.
  loadLimit += thumbsPerRow + 1;
  lastScrollValue = scrollValue;
  // The delay lets the scroll event finish first. Several calls may be pending at once; one that
  // finds the limit already reached loads nothing.
  QTimer::singleShot(kScrollFillMs, this, SLOT(rePopulateImages()));
}

void KVQuickLookWidget::handleScroll(int value) {
  if (!loadingActive || populating) return;
  // Only downward movement counts, measured from the last extension. With a thumbnail side of 260
  // and a last value of 0, 260 does nothing and 261 loads more; a side of 575 uses 400 instead.
  if (value > lastScrollValue + std::min(thumbSize, kMaxScrollStep)) extendLoadLimit(value);
}

void KVQuickLookWidget::handleScrollSlider() {
  if (!loadingActive || populating) return;
  const int value = scrollArea->verticalScrollBar()->value();
  // Any difference is enough here, even upward, since the press itself shows that the user is
  // about to scroll.
  if (value != lastScrollValue) extendLoadLimit(value);
}

// ---- events ---------------------------------------------------------------------------

void KVQuickLookWidget::resizeEvent(QResizeEvent*) {}

// The event stays accepted, so a click on an empty part of the browser stops here; the base class
// would pass it on to the parent.
void KVQuickLookWidget::mousePressEvent(QMouseEvent*) {}
