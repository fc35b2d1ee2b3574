// The main window's widgets, actions, menu and connections, the status tip
// with its fixed tips, and the small commands behind the menu.

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "KvMainWindow.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImProc.h"
#include "mainwindow/KvMainWindowResources.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "presets/KVPresetPreviewWidget.h"
#include "presets/KvPresets.h"
#include "shell/KVVendor.h"
#include "shell/KvPreferencesDialog.h"
#include "shell/KvTrace.h"
#include "shell/KvUpdateManager.h"
#include "shell/KvWindowDelegate.h"
#include "kvimlib.h"

namespace {

// The name is shown in the About box, while the key goes with the product id when the vendor is
// asked for a web address.
const char kProductName[] = "Velto Ambrel 5";
const char kProductKey[] = "VeltoAmbrel";

// A style sheet of the resources; empty when it cannot be opened.
QString styleSheetFrom(const char* path) {
  // The path is a Qt resource path such as :/qss/okButton.qss. When it cannot be opened, the
  // caller sets an empty sheet and the widget keeps its ordinary look.
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// Makes OK, CANCEL and MENU alike in size and style, so that they differ in text, tip and shortcut
// alone.
QPushButton* barButton(const QString& text, const QString& tip, const char* shortcut, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFixedSize(118, 28);
  button->setToolTip(tip);
  // The shortcut must come after the text. Qt derives a button's shortcut from its text whenever
  // setText is called, so changing the label later would clear this one.
  button->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
  button->setStyleSheet(styleSheetFrom(":/qss/okButton.qss"));
  // Plain Return must never apply or cancel: only the shortcuts do.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// Icon and style may each be null and are then left unset: the split buttons get their look from
// the style sheet alone, undo and redo from their icon alone.
QToolButton* toolButton(const char* icon, const QString& tip, const char* style, QWidget* parent) {
  auto* button = new QToolButton(parent);
  if (icon) button->setIcon(QIcon(QString::fromLatin1(icon)));
  button->setToolTip(tip);
  if (style) button->setStyleSheet(styleSheetFrom(style));
  return button;
}

// A web page of the menu; without a browser the user gets its address.
void openLink(const QString& address, QWidget* window) {
  // A page without an address does nothing, not even a message.
  if (address.isEmpty()) return;
  kvOpenLink(QUrl(address), window);
}

}  // namespace

// ---- widgets -------------------------------------------------------------------

void KvMainWindow::setupUI(QImage* viewImage, QImage* previewImage) {
  // Builds the widgets and nests them from the inside out; most signals are wired later in
  // setupConnections. The engine should exist by now, as showFilters leaves the effects list empty
  // without it.
  kvTrace("KQ-MainWindow::setupUI()", "begin");
  // Comes before the first button, since the icons and style sheets below are read from resource
  // paths.
  kvInitMainWindowResources();

  // 1. The first view, the navigator and the presets panel.
  views[0] = new ImageView(viewImage, this);
  views[0]->setWhatsThis(tr("The Preview area displays the original and processed preview of the image. The view "
                            "tabs offer multiple ways to view your image in the Preview area."));
  navView = new NavView(previewImage, this);
  // Events of the navigator pass through the window's eventFilter first, as do those of the
  // buttons that get the same call below.
  navView->installEventFilter(this);
  presetsPanel = new KvPresets(previewImage, this);
  presetsPanel->setWhatsThis(
      tr("The Presets displays a list of pre-defined parameter settings that can be easily recalled and applied."));

  // 2. The button bar.
  buttonBar = new QFrame(this);
  buttonBar->setFrameShape(QFrame::StyledPanel);
  buttonBar->setMinimumWidth(640);
  // The bar spreads over the window's width but keeps its own height, so extra height goes to the
  // splitter above it.
  buttonBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* barLayout = new QHBoxLayout(buttonBar);
  barLayout->setContentsMargins(12, 3, 12, 3);
  okButton = barButton(tr("OK"), tr("(Ctrl-Enter) Close Velto plug-in and apply the result."), "Ctrl+Return", buttonBar);
  cancelButton =
      barButton(tr("CANCEL"), tr("(Esc) Cancel Velto plug-in and do not save changes."), "Esc", buttonBar);
  menuButton = barButton(tr("MENU") + QStringLiteral("..."), tr("More options"), "O", buttonBar);
  progressBar = new QProgressBar(buttonBar);
  progressBar->setMinimumWidth(200);
  // The bar's height must not depend on the progress bar: a bar that grew
  // when a render started and shrank when it ended resized the preview
  // under it, a repaint of the whole canvas each time.
  progressBar->setSizePolicy(progressBar->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  progressBar->hide();
  statusTip = new QLabel(buttonBar);
  barLayout->addWidget(menuButton);
  // One stretch on each side of the progress bar and the status text holds them in the middle,
  // with the menu at the left edge and CANCEL and OK at the right.
  barLayout->addStretch();
  barLayout->addWidget(progressBar);
  barLayout->addWidget(statusTip);
  barLayout->addStretch();
  barLayout->addWidget(cancelButton);
  barLayout->addWidget(okButton);
  for (QWidget* button : {static_cast<QWidget*>(okButton), static_cast<QWidget*>(cancelButton),
                          static_cast<QWidget*>(menuButton)})
    button->installEventFilter(this);

  // 3. The preview area: tool bar above the view grid.
  auto* previewArea = new QWidget(this);
  auto* previewLayout = new QVBoxLayout(previewArea);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->setSpacing(0);
  previewToolBar = new QFrame(previewArea);
  // A fixed height makes the view frame below it take all the height that is left in the preview
  // area.
  previewToolBar->setFixedHeight(31);
  previewToolBar->setStyleSheet(
      QStringLiteral("background-image: url(:/images/header-top-repeat-x.png);background-repeat: repeat-x;"));
  auto* toolBarLayout = new QHBoxLayout(previewToolBar);
  toolBarLayout->setContentsMargins(8, 0, 8, 0);

  leftPanelButton = toolButton(":/images/left-carrot.png", tr("Show/hide left panel"), ":/qss/thintoolbutton.qss",
                               previewToolBar);
  leftPanelButton->setFixedSize(16, 21);
  rightPanelButton = toolButton(":/images/right-carrot.png", tr("Show/hide right panel"),
                                ":/qss/thintoolbutton.qss", previewToolBar);
  rightPanelButton->setFixedSize(16, 21);

  singleViewButton = toolButton(nullptr, tr("Switch from split screen preview \nback to one screen view."),
                                ":/qss/unsplitbutton.qss", previewToolBar);
  // The window starts with one view, so the single-view button starts checked.
  singleViewButton->setCheckable(true);
  singleViewButton->setChecked(true);
  singleViewButton->setFixedSize(24, 21);
  splitViewButton = toolButton(nullptr, tr("Split the preview to two side-by-side views."), ":/qss/splitbutton.qss",
                               previewToolBar);
  splitViewButton->setCheckable(true);
  splitViewButton->setFixedSize(25, 21);
  // A button group is exclusive by default, so checking one split button releases the other. The
  // ids 0 and 1 are what doSplitView receives.
  splitButtonGroup = new QButtonGroup(this);
  splitButtonGroup->addButton(singleViewButton, 0);
  splitButtonGroup->addButton(splitViewButton, 1);
  auto* splitLayout = new QHBoxLayout();
  splitLayout->setSpacing(0);
  splitLayout->addWidget(singleViewButton);
  splitLayout->addWidget(splitViewButton);

  QFont tabFont = QApplication::font();
  tabFont.setPointSizeF(tabFont.pointSizeF() + 0.5);
  originalButton = new QPushButton(tr("ORIGINAL"), previewToolBar);
  originalButton->setToolTip(
      tr("(1) Click to view Original image.  Hint: You may also use Spacebar or Click-and-Hold anywhere on the image"));
  originalButton->setWhatsThis(tr("Displays the original image"));
  originalButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
  processedButton = new QPushButton(tr("PROCESSED"), previewToolBar);
  processedButton->setToolTip(tr("(2) Click to view the Processed result."));
  processedButton->setWhatsThis(tr("Displays the preview of the processed images"));
  processedButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
  // The ids given below are view mode numbers: 0 for the original and 3 for the processed image,
  // the number doViewChanged tests. They reach previewButtonPressed through the group's signal, so
  // changing an id changes the mode that is asked for.
  previewButtonGroup = new QButtonGroup(this);
  previewButtonGroup->setExclusive(false);
  int tabWidth = 80;
  for (QPushButton* tab : {originalButton, processedButton}) {
    tab->setStyleSheet(styleSheetFrom(":/qss/tabbutton.qss"));
    tab->setFont(tabFont);
    tab->setAutoDefault(false);
    tab->installEventFilter(this);
    // The style sheet and the font must be set before this, because both change the size hint.
    // With hints of 74 and 96 pixels both tabs become 96 wide; with 60 and 74 they stay at 80.
    tabWidth = std::max(tabWidth, tab->sizeHint().width());
  }
  // One width for both, as they take turns in one place: 80, or wider when
  // the font asks for it.
  for (QPushButton* tab : {originalButton, processedButton}) tab->setFixedSize(tabWidth, 21);
  previewButtonGroup->addButton(originalButton, 0);
  previewButtonGroup->addButton(processedButton, 3);
  // The tabs share one place, and ORIGINAL is the one on offer at the start.
  processedButton->hide();
  tabButtonLayout = new QHBoxLayout();
  tabButtonLayout->setSpacing(0);
  tabButtonLayout->setAlignment(Qt::AlignLeft);
  tabButtonLayout->addWidget(originalButton);
  tabButtonLayout->addWidget(processedButton);

  bgButton = toolButton(":/images/bulb.png", tr("Change preview background color"), ":/qss/toolbutton.qss",
                        previewToolBar);
  bgButton->setFixedSize(20, 20);

  toolBarLayout->addWidget(leftPanelButton);
  toolBarLayout->addLayout(splitLayout);
  toolBarLayout->addLayout(tabButtonLayout);
  toolBarLayout->addStretch();
  // Has to run before the next line, which puts zoomLayout into the tool bar.
  createZoomButtons();
  toolBarLayout->addLayout(zoomLayout);
  toolBarLayout->addWidget(bgButton);
  toolBarLayout->addWidget(rightPanelButton);
  for (QWidget* w : {static_cast<QWidget*>(leftPanelButton), static_cast<QWidget*>(rightPanelButton),
                     static_cast<QWidget*>(singleViewButton), static_cast<QWidget*>(splitViewButton),
                     static_cast<QWidget*>(bgButton)})
    w->installEventFilter(this);

  viewFrame = new QFrame(previewArea);
  viewFrame->setFrameShape(QFrame::StyledPanel);
  // A grid rather than a plain box leaves room for another view beside the one at row 0, column 0.
  viewGrid = new QGridLayout(viewFrame);
  viewGrid->setContentsMargins(0, 0, 0, 0);
  viewGrid->addWidget(views[0], 0, 0);
  previewLayout->addWidget(previewToolBar);
  previewLayout->addWidget(viewFrame);

  // The left panel: navigator above the presets panel.
  leftPanel = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(leftPanel);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto* navLayout = new QVBoxLayout();
  navLayout->setContentsMargins(0, 0, 0, 0);
  navLayout->addWidget(navView);
  auto* presetsLayout = new QVBoxLayout();
  presetsLayout->setContentsMargins(0, 0, 0, 0);
  presetsLayout->addWidget(presetsPanel);
  leftLayout->addLayout(navLayout);
  leftLayout->addLayout(presetsLayout);

  // 4. The parameter side.
  rightColumn = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(rightColumn);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  paramFrame = new QFrame(rightColumn);
  paramFrame->setFrameShape(QFrame::StyledPanel);
  // Low enough for the window to fit a 1280 x 800 screen; the panel scrolls.
  paramFrame->setMinimumHeight(300);
  auto* paramLayout = new QVBoxLayout(paramFrame);
  paramLayout->setContentsMargins(0, 0, 0, 0);
  paramLayout->setSpacing(0);

  paramHeader = new QFrame(paramFrame);
  // This fixed width counts in fitParameterColumn: together with the parameter frame's border it
  // sets a lower bound for the column's maximum width.
  paramHeader->setFixedSize(265, 31);
  paramHeader->setStyleSheet(QStringLiteral("background-image: url(:/images/header-left.png);"));
  auto* headerLayout = new QHBoxLayout(paramHeader);
  headerLayout->setContentsMargins(4, 0, 4, 0);
  headerLayout->setSpacing(2);
  resetButton = new QPushButton(tr("RESET"), paramHeader);
  resetButton->setFixedSize(73, 22);
  resetButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
  resetButton->setToolTip(tr("Reset all parameters of all effects."));
  resetButton->setStyleSheet(styleSheetFrom(":/qss/tabbutton.qss"));
  resetButton->setAutoDefault(false);
  randomButton = toolButton(":/images/dice.png", tr("Apply randomly generated parameters to the image."),
                            ":/qss/toolbutton.qss", paramHeader);
  applyButton = new QPushButton(tr("APPLY"), paramHeader);
  applyButton->setFixedSize(73, 22);
  applyButton->setToolTip(tr("(Ctrl-Alt-A) Permanently apply the effect to your image"));
  applyButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+A")));
  applyButton->setAutoDefault(false);
  undoButton = toolButton(":/images/icons/187Icons/BWIcons187_0000s_0027_ic_action_goleft.png", tr("(Ctrl-Z) Undo"),
                          nullptr, paramHeader);
  undoButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
  redoButton = toolButton(":/images/icons/187Icons/BWIcons187_0000s_0026_ic_action_goright.png",
                          tr("(Ctrl-Shift-Z) Redo"), nullptr, paramHeader);
  redoButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  for (QToolButton* b : {undoButton, redoButton}) {
    // Auto-raise draws the two buttons flat until the mouse is over them.
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    b->setIconSize(QSize(15, 15));
  }
  headerLayout->addWidget(resetButton);
  headerLayout->addWidget(randomButton);
  headerLayout->addWidget(applyButton);
  headerLayout->addStretch();
  headerLayout->addWidget(undoButton);
  headerLayout->addWidget(redoButton);
  // The row mixes push buttons and tool buttons. The casts give the braced list the single element
  // type that a range-based for needs.
  for (QWidget* w : {static_cast<QWidget*>(resetButton), static_cast<QWidget*>(randomButton),
                     static_cast<QWidget*>(applyButton), static_cast<QWidget*>(undoButton),
                     static_cast<QWidget*>(redoButton)})
    w->installEventFilter(this);

  panelScrollArea = new QScrollArea(paramFrame);
  // Without a horizontal scroll bar a row wider than the area would be cut off, so
  // fitParameterColumn gives the area a minimum width that fits the widest row.
  panelScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar is always shown so that its width can be counted in once; a bar that came and went
  // would change the room for the rows as groups open and close.
  panelScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  panelScrollArea->setWidgetResizable(true);
  // Made without a parent because setWidget below hands the container over to the scroll area,
  // which then owns it.
  panelContainer = new QWidget();
  // setupSelectedFilter nests the panel layout of each selected effect in this box, so the box
  // stays while the effect's panel is deleted and made again.
  auto* containerLayout = new QVBoxLayout(panelContainer);
  containerLayout->setContentsMargins(0, 0, 0, 0);
  containerLayout->setSpacing(3);
  containerLayout->setAlignment(Qt::AlignTop);
  panelContainer->setWhatsThis(tr("Displays the parameter controls that users can use to adjust the various effects."));
  panelScrollArea->setWidget(panelContainer);
  paramLayout->addWidget(paramHeader);
  paramLayout->addWidget(panelScrollArea);

  // The list has to exist before showFilters, which returns at once while effectsList is null.
  createFilterItems();
  showFilters();
  rightLayout->addLayout(effectsListLayout);
  rightLayout->addWidget(paramFrame);

  // 5. Right-hand column, splitter and the window's layout.
  fitParameterColumn();
  mainSplitter = new QSplitter(Qt::Horizontal, this);
  mainSplitter->addWidget(leftPanel);
  mainSplitter->addWidget(previewArea);
  mainSplitter->addWidget(rightColumn);
  // Factor 0 lets the left panel keep its width when the window is resized. The other two share
  // the change, but the right column stops at its maximum width and the preview takes the rest.
  mainSplitter->setStretchFactor(0, 0);
  mainSplitter->setStretchFactor(1, 1);
  mainSplitter->setStretchFactor(2, 1);
  auto* windowLayout = new QVBoxLayout(this);
  windowLayout->setContentsMargins(0, 0, 0, 0);
  windowLayout->setSpacing(2);
  // The splitter takes all extra height.
  windowLayout->addWidget(mainSplitter, 1);
  windowLayout->addWidget(buttonBar);
  kvTrace("KQ-MainWindow::setupUI()", "end");
}

namespace {

// The width a layout item takes with every widget in it shown: the panel
// keeps most of its rows hidden until their header opens.
int widthWithAllShown(QLayoutItem* item) {
  // Asks the widget itself, because a layout item reports an empty size for a hidden widget. The
  // hint is raised to the minimum and then cut to the maximum: a hint of 180 with a minimum of 200
  // gives 200.
  if (QWidget* w = item->widget())
    return std::min(std::max(w->sizeHint().width(), w->minimumWidth()), w->maximumWidth());
  QLayout* layout = item->layout();
  // Neither widget nor layout means a spacer, whose own hint is used.
  if (!layout) return item->sizeHint().width();
  auto* box = qobject_cast<QBoxLayout*>(layout);
  // Just a horizontal box adds up its parts; any other layout is measured as a column, by its
  // widest part.
  const bool row = box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
  int width = 0;
  for (int i = 0; i < layout->count(); ++i) {
    const int part = widthWithAllShown(layout->itemAt(i));
    // In a row with spacing 5, parts of 100 and 60 give 165; in a column they give 100. The
    // spacing is cut off at zero because Qt can report -1 for a layout without one common spacing.
    width = row ? width + part + (i > 0 ? std::max(0, layout->spacing()) : 0) : std::max(width, part);
  }
  // Margins are added at every level, so nested layouts count theirs too.
  const QMargins margins = layout->contentsMargins();
  return width + margins.left() + margins.right();
}

}  // namespace

// Sets the scroll area's minimum width and the column's maximum width from the current content.
// The tests let it be called while the parameter side is still incomplete; it then changes
// nothing.
void KvMainWindow::fitParameterColumn() {
  if (!rightColumn || !panelScrollArea || !panelContainer || !panelContainer->layout()) return;
  // The scroll bar's hint is used rather than its width, since the bar may not have been laid out
  // yet.
  const int panel = widthWithAllShown(panelContainer->layout()) +
                    panelScrollArea->verticalScrollBar()->sizeHint().width() + 2 * panelScrollArea->frameWidth();
  panelScrollArea->setMinimumWidth(panel);
  // The parameter frame's layout has no margins: its frame beside the
  // header and the scroll area.
  const int frame = 2 * paramFrame->frameWidth();
  const int list = effectsList ? effectsList->width() : 0;
  // The widest of four candidates wins. With a list of 250, borders of 1 pixel, a scroll bar of 17
  // and rows of 240, the panel needs 240 + 17 + 2 = 259; the candidates are 262, 250, 265 + 2 =
  // 267 and 259 + 2 = 261, so the maximum is 267.
  rightColumn->setMaximumWidth(std::max({262, list, paramHeader->width() + frame, panel + frame}));
}

// ---- actions and menu ------------------------------------------------------------

void KvMainWindow::createActions() {
  // One row for each action: the member that receives it, its text and the slot it triggers. The
  // member is given by address because the loop creates the action.
  struct Row {
    QAction** action;
    const char* text;
    const char* slot;
  };
  const Row rows[] = {
      {&preferencesAct, "Preferences...", SLOT(doPreferences())},
      {&checkForUpdateAct, "Check for Updates...", SLOT(checkForUpdate())},
      {&userGuideAct, "Users Guide...", SLOT(getUserGuide())},
      {&supportAct, "Tech Support...", SLOT(goToSupportUrl())},
      {&productInfoAct, "Product Info...", SLOT(goToProductUrl())},
      {&aboutAct, "About...", SLOT(doAbout())},
      {&startupGuideAct, "Startup Guide...", SLOT(focedShowFirstTimeUI())},
      {&galleryAct, "Gallery ...", SLOT(goToGalleryUrl())},
      {&forumAct, "MyVelto ...", SLOT(goToForumUrl())},
      {&tutorialAct, "Tutorials ...", SLOT(goToTutorialUrl())},
      {&clearTraceAct, "Clear Trace", SLOT(doClearTrace())},
      {&dumpTraceAct, "Dump Trace", SLOT(doDumpTrace())},
  };
  for (const Row& row : rows) {
    *row.action = new QAction(tr(row.text), this);
    // The slot is found by its name at run time. A name that does not match the declaration letter
    // for letter still compiles; Qt then prints a warning and the action does nothing.
    connect(*row.action, SIGNAL(triggered()), this, row.slot);
  }
}

void KvMainWindow::createMenu() {
  // Needs the actions from createActions and the menu button from setupUI, so both must have run
  // before.
  menu = new QMenu(this);
  menu->addAction(preferencesAct);
  menu->addAction(checkForUpdateAct);
  menu->addSeparator();
  // Starts Qt's "What's This?" mode, in which a click on a widget shows the text given to it with
  // setWhatsThis in setupUI.
  menu->addAction(QWhatsThis::createAction(menu));
  menu->addAction(userGuideAct);
  menu->addAction(supportAct);
  menu->addAction(productInfoAct);
  menu->addAction(galleryAct);
  menu->addAction(forumAct);
  menu->addAction(tutorialAct);
  menu->addAction(aboutAct);
  menu->addAction(startupGuideAct);
  // A push button with a menu opens it by itself when pressed, which is why setupConnections has
  // no clicked connection for this button.
  menuButton->setMenu(menu);
}

// ---- connections -----------------------------------------------------------------

void KvMainWindow::connectCanvas(KvImage* canvas) {
  // The points and rectangles travel as plain references, which Qt cannot copy into a queued call.
  // Canvas and receiver therefore have to live in the same thread.
  connect(canvas, SIGNAL(drawAlphaLine(QPoint&,QPoint&,int,int,int)), this,
          SLOT(drawAlphaLine(QPoint&,QPoint&,int,int,int)));
  connect(canvas, SIGNAL(drawAlphaFlood(QPoint&,int)), this, SLOT(drawAlphaFlood(QPoint&,int)));
  // The navigator and the window both follow the visible part; Qt calls them in the order of
  // connection, so the navigator is told first.
  connect(canvas, SIGNAL(viewRectChanged(QRect&,int,int)), navView, SLOT(displayImageRect(QRect&,int,int)));
  connect(canvas, SIGNAL(viewRectChanged(QRect&,int,int)), this, SLOT(viewRectChanged(QRect&,int,int)));
  connect(canvas, SIGNAL(brushModeChanged(int,int)), this, SLOT(doBrushModeChange(int,int)));
  connect(canvas, SIGNAL(viewChanged()), this, SLOT(doViewChanged()));
  connect(canvas, SIGNAL(positionSelected(QPoint&)), this, SLOT(onPositionSelected(QPoint&)));
  connect(canvas, SIGNAL(mousePressedOnImage(bool)), this, SLOT(doDisplayOriginal(bool)));
  // Brush dabs go straight to the image data without passing through the window, unlike lines and
  // fills, which reach the window's own slots.
  connect(canvas, SIGNAL(paintCircle(QPoint&,int,int,bool)), imageData, SLOT(onPaintCircle(QPoint&,int,int,bool)));
}

void KvMainWindow::setupConnections() {
  // Buttons and timers.
  connect(okButton, SIGNAL(clicked()), this, SLOT(okClicked()));
  // Needs the widgets, the timers, the image data and the engine in place, and must run once: Qt
  // does not merge equal connections, so a second run would call every slot twice for each signal.
  connect(cancelButton, SIGNAL(clicked()), this, SLOT(cancelClicked()));
  // Reacts to the press and not to the full click, so the view changes while the button is still
  // held down.
  connect(previewButtonGroup, SIGNAL(buttonPressed(int)), this, SLOT(previewButtonPressed(int)));
  // After the group's connection, so holding ORIGINAL shows the original.
  connect(originalButton, SIGNAL(pressed()), this, SLOT(showOriginal()));
  connect(originalButton, SIGNAL(released()), this, SLOT(showProcessed()));
  connect(undoButton, SIGNAL(clicked()), this, SLOT(undoToolButtonClicked()));
  connect(redoButton, SIGNAL(clicked()), this, SLOT(redoToolButtonClicked()));
  connect(resetButton, SIGNAL(clicked()), this, SLOT(doResetAll()));
  connect(randomButton, SIGNAL(clicked()), this, SLOT(doRandParams()));
  connect(applyButton, SIGNAL(clicked()), this, SLOT(doApplyEffect()));
  // The argument is the id from setupUI, 0 for one view and 1 for two.
  connect(splitButtonGroup, SIGNAL(buttonClicked(int)), this, SLOT(doSplitView(int)));
  connect(mainSplitter, SIGNAL(splitterMoved(int,int)), this, SLOT(handleMainSplitter(int,int)));
  connect(resizeTimer, SIGNAL(timeout()), this, SLOT(handleResizeTimerEvent()));
  // End of the debounce: the timer is started again by every request in filterItemSelectedFromFE.
  connect(filterSelectTimer, SIGNAL(timeout()), this, SLOT(handleFilterSelectedFromFETimer()));
  connect(leftPanelButton, SIGNAL(clicked()), this, SLOT(handleLeftPanelBtn()));
  connect(rightPanelButton, SIGNAL(clicked()), this, SLOT(handleRightPanelBtn()));
  connect(bgButton, SIGNAL(clicked()), this, SLOT(changePhotoBG()));

  // Views, navigator and image data.
  KvImage* canvas = views[0]->canvas();
  // These links and the gradient line below are made for the first view alone; the ones a canvas
  // needs in general are in connectCanvas.
  connect(views[0], SIGNAL(requestUpdate(QRect&)), imageData, SLOT(requestUpdate(QRect&)));
  connect(canvas, SIGNAL(setRoi(QRect&)), imageData, SLOT(setRoi(QRect&)));
  connect(canvas, SIGNAL(setRoi(QRect&)), navView, SLOT(setRoi(QRect&)));
  connectCanvas(canvas);
  connect(canvas, SIGNAL(drawGradientLine(QPoint&,QPoint&,int)), this,
          SLOT(onDrawGradientLine(QPoint&,QPoint&,int)));
  connect(imageData, SIGNAL(updateView(QRect&)), this, SLOT(updateView(QRect&)));
  connect(imageData, SIGNAL(updateActiveView(QRect&)), this, SLOT(updateActiveView(QRect&)));
  connect(this, SIGNAL(requestUpdate(QRect&)), imageData, SLOT(requestUpdate(QRect&)));
  // A round trip: the window asks the image data for another mode and carries on in doModeChanged
  // when the answer comes.
  connect(this, SIGNAL(modeChange(QRect&,int)), imageData, SLOT(modeChange(QRect&,int)));
  connect(imageData, SIGNAL(modeChanged(QRect&)), this, SLOT(doModeChanged(QRect&)));
  connect(navView, SIGNAL(moveOrig(QPoint&)), canvas, SLOT(updateOrigPositionWithOffset(QPoint&)));
  // The history lives in the image data. The window sends its requests there and learns from the
  // status signal which of its undo and redo controls to enable; the trimap history below has a
  // pair of its own.
  connect(imageData, SIGNAL(paramHistoryStatusChange(int)), this, SLOT(setEnableUndoReDo(int)));
  connect(this, SIGNAL(requestParamUndoRedo(int)), imageData, SLOT(paramHistoryRequest(int)));
  connect(imageData, SIGNAL(trimapHistoryStatusChange(int)), this, SLOT(setEnableTrimapUndoReDo(int)));
  connect(this, SIGNAL(requestTrimapUndoRedo(int)), imageData, SLOT(trimapHistoryRequest(int)));
  // The window listens to its own signal, so filterItemSelected and handleFilterUIChanged can ask
  // for an undo point in the same way as any other sender.
  connect(this, SIGNAL(requestUndoRedo(int,int)), this, SLOT(onUndoRedoRequest(int,int)));
  // Panning in the navigator ends like a change in the canvas itself, with a new render if a
  // processed view is open.
  connect(navView, SIGNAL(panningCompleted()), this, SLOT(doViewChanged()));
  connect(navView, SIGNAL(tabSelectionChanged(int)), this, SLOT(handeTabSelection(int)));
  // The request goes out by this signal and ends in one of the reports connected below, so the
  // window does not wait for a return value.
  connect(this, SIGNAL(compute(int)), imageData, SLOT(compute(int)));
  connect(imageData, SIGNAL(computeStarted(int)), this, SLOT(computeStarted(int)));
  connect(imageData, SIGNAL(computeCompleted(int)), this, SLOT(computeCompleted(int)));
  connect(imageData, SIGNAL(computeFailed(int)), this, SLOT(computeFailed(int)));
  connect(imageData, SIGNAL(filterDone()), this, SLOT(onFilterDone()));
  connect(imageData, SIGNAL(paintCirclesCompleted()), this, SLOT(onPaintCirclesCompleted()));

  // Presets panel and engine.
  connect(presetsPanel, SIGNAL(presetEntered(QString,int,QPixmap)), this, SLOT(previewPreset(QString,int,QPixmap)));
  connect(presetsPanel, SIGNAL(quickLookClicked(QString)), this, SLOT(handleQuickLook(QString)));
  connect(presetsPanel, SIGNAL(presetApplied()), this, SLOT(handlePresetItemApplied()));
  // The end of a render goes to the image data and not to the window, which hears of it through
  // filterDone.
  connect(engine, SIGNAL(filterProcessingDone(int)), imageData, SLOT(handleFilterDone(int)));
  connect(engine, SIGNAL(filterUIUpdated()), this, SLOT(handleFilterUIChanged()));
  connect(engine, SIGNAL(updateProgressBar(int,int)), this, SLOT(updateProgressBar(int,int)));
  connect(engine, SIGNAL(showUserInfo(QString)), this, SLOT(showUserInfo(QString)));
  connect(engine, SIGNAL(filterUISignaled(int,double,QString,QString)), this,
          SLOT(onFilterUISignaled(int,double,QString,QString)));
  // Opening or closing a parameter group is what switches the brush on or off, in
  // onFilterUIGroupChanged.
  connect(engine, SIGNAL(filterGroupClicked(QString,bool)), this, SLOT(onFilterUIGroupChanged(QString,bool)));
  connect(engine, SIGNAL(selectCenter(QString,QString)), this, SLOT(onSelectCenter(QString,QString)));
  connect(engine, SIGNAL(selectColor(QString,QString)), this, SLOT(onSelectColor(QString,QString)));
  // Leads to the debounced selection, not straight to filterItemSelected.
  connect(engine, SIGNAL(selectFilterItem(QString)), this, SLOT(onSelectFilterItem(QString)));
  connect(engine, SIGNAL(freeMask(int)), this, SLOT(onFreeMask(int)));
}

// ---- status tip ------------------------------------------------------------------

void KvMainWindow::provideTip(int tip) {
  QString text;
  // Numbers 0 to 3 are the four answers to two questions asked at selection: does the effect need
  // a depth map, and is there one. Needed but absent gives 0, needed and present 1, present but
  // not needed 2, neither 3.
  switch (tip) {
    case 0: text = tr("Selected effect needs a depth map, please create a map."); break;
    case 1: text = tr("Existing depth map will be used, you may adjust/re-create map."); break;
    case 2:
      text = tr("Selected effect does not require a depth map, existing map is retained but will be ignored when "
                "applying this effect");
      break;
    // Leaves the text empty, so the call after the switch wipes the tip of the effect chosen
    // before. An unknown number returns instead and lets the old tip stand.
    case 3: break;
    case 4: text = tr("Selected effect has been applied, you may continue to apply more effects to this result."); break;
    case 5: text = tr("All sliders/adjustments have been set to effect's default settings."); break;
    case 6: text = tr("Existing depth map mask has been cleared, you may create a new map now."); break;
    case 7:
      text = QStringLiteral(
          "Draw a gradient by drawing a line on the mask. Gradient will use the selected starting & ending values.");
      break;
    case 8: text = QStringLiteral("Click on a point on the depth-map/mask to choose a depth-value."); break;
    default: return;
  }
  updateStatusTip(text, true);
}

void KvMainWindow::updateStatusTip(QString text, bool show) {
  QFont font;
  font.setPointSize(12);
  font.setItalic(true);
  statusTip->setFont(font);
  statusTip->setText(text);
  // With show false the text changes but the label stays as visible or hidden as it was; nothing
  // here hides it.
  if (show) statusTip->setVisible(true);
}

void KvMainWindow::clearStatusTip() { statusTip->setText(QString()); }

void KvMainWindow::showUserInfo(QString text) { updateStatusTip(text, true); }

QFont KvMainWindow::getFont() {
  QFont font;
  font.setPointSize(10);
  return font;
}

// ---- menu commands and links ----------------------------------------------------

void KvMainWindow::doPreferences() {
  KvPreferencesDialog dialog(this);
  // exec blocks until the dialog is closed, so the dialog can live on the stack.
  dialog.exec();
}

void KvMainWindow::checkForUpdate() { updateManager->doUpdate(false); }

void KvMainWindow::forceOpenDefaluts() { delegate->forceOpenDefaults(engine); }

void KvMainWindow::doAbout() {
  // Both texts go into one arg call, which fills %1 and %2 in a single pass; a percent sign inside
  // an inserted text is not taken for a place marker.
  const QString text = QStringLiteral("<h3>%1 V5.1.0</h3><p>%2</p>")
                           .arg(QLatin1String(kProductName),
                                tr("Copyright Velto Labs. All rights reserved. This product is licensed, not sold, "
                                   "under the terms of its licence agreement."));
  QMessageBox::about(this, tr("About Velto Ambrel 5"), text);
}

// The guide's address comes from the delegate, while the web pages below are looked up through the
// vendor.
void KvMainWindow::getUserGuide() { openLink(delegate->userGuideUrl(), this); }

// The last argument picks the page: 0 for support, 1 for the product, 2 for the gallery, 4 for
// tutorials and 9 for the forum. The numbers are not consecutive, so a new page cannot simply take
// the next one.
void KvMainWindow::goToSupportUrl() { openLink(KVVendor::instance()->getURL(productId, kProductKey, 0), this); }

void KvMainWindow::goToProductUrl() { openLink(KVVendor::instance()->getURL(productId, kProductKey, 1), this); }

void KvMainWindow::goToGalleryUrl() { openLink(KVVendor::instance()->getURL(productId, kProductKey, 2), this); }

void KvMainWindow::goToTutorialUrl() { openLink(KVVendor::instance()->getURL(productId, kProductKey, 4), this); }

void KvMainWindow::goToForumUrl() { openLink(KVVendor::instance()->getURL(productId, kProductKey, 9), this); }

void KvMainWindow::doDumpTrace() {
  const char* text = getErrMsg();
  // The message text may be null and is then traced as an empty string. It is written before the
  // report is made, so it is already in the trace by then.
  kvTrace("KQ-MainWindow::doDumpTrace(), ImProc Trace", text ? text : "");
  if (gKvTrace_p) gKvTrace_p->reportError(1, QStringLiteral("Image Proc Error"), QStringLiteral("Image Proc Trace"));
}

void KvMainWindow::doClearTrace() { clearErrMsg(); }

// The arguments are not used; the call does no more than pass 0, 0 to the progress bar.
void KvMainWindow::setVFxColorHist(QString, QString, bool) { updateProgressBar(0, 0); }

bool KvMainWindow::isBuiltInCollection(const QString& name) { return delegate->isBuiltInCollection(name); }

void KvMainWindow::prophotoToDeviceOrSRGB(unsigned char* src, unsigned char* dst) {
  // Before the image data exists nothing is converted and dst keeps its former content.
  if (imageData) imageData->prophotoToDeviceOrSRGB(src, dst);
}

void KvMainWindow::setupPreviewAnimation() {
  // The preview widget is made on first use and kept. It has to exist before the animation below,
  // which is also made once and bound to it for good.
  if (!presetPreview) initPresetPreview();
  presetPreview->show();
  if (!previewAnimation) previewAnimation = new QPropertyAnimation(presetPreview, "geometry", this);
  // There is no active window while another application is in front; the height of this window is
  // used then.
  QWidget* active = QApplication::activeWindow();
  const int activeHeight = active ? active->height() : height();
  // Places the preview's lower edge at the top of the button bar: with heights of 900, 34 and 300
  // the top is 566.
  const int top = activeHeight - buttonBar->height() - presetPreview->height();
  const int panelWidth = presetsPanel->width();
  previewAnimation->setStartValue(QRect(200, top, presetPreview->width(), presetPreview->height()));
  previewAnimation->setEndValue(QRect(panelWidth, top, presetPreview->width() + panelWidth, presetPreview->height()));
  // One millisecond makes the move a jump in practice, so the preview appears at its end position
  // almost at once.
  previewAnimation->setDuration(1);
  previewAnimation->setEasingCurve(QEasingCurve::OutQuart);
  previewAnimation->setDirection(QAbstractAnimation::Forward);
  previewAnimation->start();
}
