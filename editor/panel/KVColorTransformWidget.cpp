/*
 * Builds a curve editor around one graph widget; the code here adds the controls and wires them to
 * it. The constructor creates the graph, the Reset button and the layout, then setupControls
 * builds the optional rows from the configuration flags, and does so again when a setShows slot
 * changes one. Choices go from the controls straight to the graph, and the graph's mode signals
 * come back to check the matching radio button. Curve getters and setters are passed on to the
 * graph.
 */
#include "KVColorTransformWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "KVGraphWidget.h"

namespace {

// Colours the label through the WindowText role. Pure red, green and blue already have full
// brightness, so lighter(150) takes the excess off the saturation instead: red turns into a pale
// red of roughly (255, 127, 127).
QRadioButton* channelButton(const char* text, Qt::GlobalColor color, QWidget* parent) {
  auto* button = new QRadioButton(QString::fromLatin1(text), parent);
  QPalette palette = button->palette();
  palette.setColor(QPalette::WindowText, QColor(color).lighter(150));
  button->setPalette(palette);
  return button;
}

}  // namespace

// The graph and the layout must exist before setupControls runs, since it connects controls to the
// one and inserts rows into the other.
KVColorTransformWidget::KVColorTransformWidget(float scale, QWidget* parent, bool showsChannelsCombo,
                                               bool showsLinearLogarithmic, bool showsCurveFreehand,
                                               bool threeChannelMode, bool histogramOnlyMode)
    : QFrame(parent),
      showsChannelsCombo(showsChannelsCombo),
      showsLinearLogarithmic(showsLinearLogarithmic),
      showsCurveFreehand(showsCurveFreehand),
      threeChannelMode(threeChannelMode),
      histogramOnlyMode(histogramOnlyMode) {
  setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

  // Created without a parent; setLayout below makes it a child of this editor. The modes are set
  // before the connection, so nothing the graph emits meanwhile is passed on.
  graphWidget = new KVGraphWidget(scale, nullptr);
  graphWidget->setThreeChannelMode(threeChannelMode);
  graphWidget->setHistogramOnlyMode(histogramOnlyMode);
  connect(graphWidget, &KVGraphWidget::colorTransformationChanged, this,
          &KVColorTransformWidget::colorTransformationChanged);

  // Owned by this editor also while it is not in the layout (histogram-only mode).
  resetButton = new QPushButton(tr("Reset"), this);
  resetButton->hide();
  connect(resetButton, &QPushButton::clicked, graphWidget, &KVGraphWidget::resetCurrentCurve);

  mainLayout = new QVBoxLayout;
  mainLayout->addWidget(graphWidget);
  setLayout(mainLayout);

  setupControls();
}

// Both are guarded pointers, so one whose object is already gone reads as null and its delete does
// nothing. Deleting a child also takes it out of its parent, so Qt does not delete it a second
// time.
KVColorTransformWidget::~KVColorTransformWidget() {
  delete graphWidget;
  delete channelsCombo;
}

// Throws the optional rows away and builds them anew in the order channel buttons, Reset, options.
// The old rows are deleted at once, not later, so this must not be reached from a signal that one
// of their own controls is still emitting. On the first call the frame pointers are null.
void KVColorTransformWidget::setupControls() {
  delete optionsFrame;  // the channel list goes with it
  delete channelFrame;
  // Taken out although it is kept: it has to be inserted again below the new channel row, and must
  // not count in the height measured next.
  mainLayout->removeWidget(resetButton);
  resetButton->hide();

  // With the optional rows gone this covers the graph and the margins; each row built below adds
  // its own height, and the sum becomes the height limit.
  int h = mainLayout->sizeHint().height();

  if (threeChannelMode) {
    channelFrame = new QFrame(this);
    channelFrame->setFrameShape(QFrame::Panel);
    channelFrame->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(channelFrame);
    QRadioButton* red = channelButton(kRedChannelText, Qt::red, channelFrame);
    QRadioButton* green = channelButton(kGreenChannelText, Qt::green, channelFrame);
    QRadioButton* blue = channelButton(kBlueChannelText, Qt::blue, channelFrame);
    red->setChecked(true);
    grid->addWidget(red, 0, 0, Qt::AlignCenter);
    grid->addWidget(green, 0, 1, Qt::AlignCenter);
    grid->addWidget(blue, 0, 2, Qt::AlignCenter);
    auto* group = new QButtonGroup(channelFrame);
    group->setExclusive(true);
    group->addButton(red);
    group->addButton(green);
    group->addButton(blue);
    // setChecked does not emit buttonClicked, so checking red above tells the graph nothing; it
    // hears of clicks alone.
    connect(group, qOverload<QAbstractButton*>(&QButtonGroup::buttonClicked), graphWidget,
            &KVGraphWidget::setColorModeWithButton);
    mainLayout->addWidget(channelFrame);
    h += channelFrame->sizeHint().height();
  }

  if (!histogramOnlyMode) {
    mainLayout->addWidget(resetButton, 0, Qt::AlignHCenter);
    resetButton->show();
    h += resetButton->sizeHint().height();
  }

  if (showsChannelsCombo || showsCurveFreehand || showsLinearLogarithmic) {
    optionsFrame = new QFrame(this);
    optionsFrame->setFrameShape(QFrame::NoFrame);
    auto* grid = new QGridLayout(optionsFrame);
    // Next free grid row: with the channel list and the curve pair shown, the linear/logarithmic
    // pair lands in row 2; without them, in row 0.
    int row = 0;
    if (showsChannelsCombo) {
      channelsCombo = new QComboBox(optionsFrame);
      // Filled before the connection is made, because adding the first item already changes the
      // current text and would call setColorMode. Alpha is listed to begin with; setHasAlpha can
      // drop it afterwards.
      setChannelsComboItems(true);
      connect(channelsCombo, &QComboBox::currentTextChanged, graphWidget, &KVGraphWidget::setColorMode);
      auto* label = new QLabel(QStringLiteral("Channel"), optionsFrame);
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(label, 0, 0, Qt::AlignRight);
      grid->addWidget(channelsCombo, 0, 1, Qt::AlignLeft);
      row = 1;
    }
    if (showsCurveFreehand) {
      addCurvesButtonsToLayout(grid, row);
      ++row;
    }
    if (showsLinearLogarithmic) addLogarthmicButtonsToLayout(grid, row);
    mainLayout->addWidget(optionsFrame);
    h += optionsFrame->sizeHint().height();
  }

  setMaximumHeight(h);
}

// Appends without clearing, so the list has to be empty beforehand. The texts matter beyond
// display: the graph receives the chosen one in setColorMode.
void KVColorTransformWidget::setChannelsComboItems(bool withAlpha) {
  if (!channelsCombo) return;
  channelsCombo->addItem(QString::fromLatin1(kValueChannelText));
  channelsCombo->addItem(QString::fromLatin1(kRedChannelText));
  channelsCombo->addItem(QString::fromLatin1(kGreenChannelText));
  channelsCombo->addItem(QString::fromLatin1(kBlueChannelText));
  if (withAlpha) channelsCombo->addItem(QString::fromLatin1(kAlphaChannelText));
  channelsCombo->setCurrentIndex(0);
}

// Refills the list and ends on its first entry, so an earlier choice is not kept. Removing from
// the end keeps the remaining indexes valid. The list is already connected here, so the graph
// follows changes of the current text during the refill.
void KVColorTransformWidget::setHasAlpha(bool hasAlpha) {
  if (!channelsCombo) return;
  for (int i = channelsCombo->count() - 1; i >= 0; --i) channelsCombo->removeItem(i);
  setChannelsComboItems(hasAlpha);
}

// The buttons and their group belong to the frame that holds the grid, so deleting that frame in
// setupControls also ends their connections.
void KVColorTransformWidget::addCurvesButtonsToLayout(QGridLayout* grid, int row) {
  QWidget* owner = grid->parentWidget();
  auto* group = new QButtonGroup(owner);
  group->setExclusive(true);
  auto* freehand = new QRadioButton(QStringLiteral("Freehand"), owner);
  auto* curved = new QRadioButton(QStringLiteral("Curved"), owner);
  curved->setChecked(true);
  group->addButton(freehand);
  group->addButton(curved);
  grid->addWidget(freehand, row, 0, Qt::AlignRight);
  grid->addWidget(curved, row, 1, Qt::AlignLeft);
  // One connection serves both buttons: the group is exclusive, so picking Freehand unchecks
  // Curved and sends false.
  connect(curved, &QRadioButton::toggled, graphWidget, &KVGraphWidget::setUsingCurves);
  connect(this, &KVColorTransformWidget::setCurvesChecked, curved, &QRadioButton::setChecked);
  connect(this, &KVColorTransformWidget::setFreehandChecked, freehand, &QRadioButton::setChecked);
  // Rebuilding the rows must not stack a second copy of this connection.
  connect(graphWidget, &KVGraphWidget::usingCurvesChecked, this, &KVColorTransformWidget::setUsingCurves,
          Qt::UniqueConnection);
}

// Built like the curve pair, with Logarithmic as the button whose toggling reaches the graph.
void KVColorTransformWidget::addLogarthmicButtonsToLayout(QGridLayout* grid, int row) {
  QWidget* owner = grid->parentWidget();
  auto* group = new QButtonGroup(owner);
  group->setExclusive(true);
  auto* linear = new QRadioButton(QStringLiteral("Linear"), owner);
  auto* logarithmic = new QRadioButton(QStringLiteral("Logarithmic"), owner);
  linear->setChecked(true);
  group->addButton(linear);
  group->addButton(logarithmic);
  grid->addWidget(linear, row, 0, Qt::AlignRight);
  grid->addWidget(logarithmic, row, 1, Qt::AlignLeft);
  connect(logarithmic, &QRadioButton::toggled, graphWidget, &KVGraphWidget::setLogarithmicDisplay);
  connect(this, &KVColorTransformWidget::setLogarithmicChecked, logarithmic, &QRadioButton::setChecked);
  connect(this, &KVColorTransformWidget::setLinearChecked, linear, &QRadioButton::setChecked);
  // Unique for the same reason as in the curve pair: graph and editor both outlive the rows, so
  // this connection survives a rebuild.
  connect(graphWidget, &KVGraphWidget::usingLogarithmsChecked, this, &KVColorTransformWidget::setUsingLogarithm,
          Qt::UniqueConnection);
}

// Null once the graph is gone; the forwarding methods below need a living graph.
KVColorTransformation* KVColorTransformWidget::colorTransformation() const {
  return graphWidget ? graphWidget->colorTransformation() : nullptr;
}

void KVColorTransformWidget::setIsGrayScale(bool b) { graphWidget->setIsGrayScale(b); }

QPolygonF KVColorTransformWidget::getCurvePoints(KVChannelIndex channel) const {
  return graphWidget->getCurvePoints(channel);
}

QPolygon KVColorTransformWidget::controlPoints(KVChannelIndex channel) const {
  return graphWidget->controlPoints(channel);
}

void KVColorTransformWidget::setControlPoints(const QPolygon& points, KVChannelIndex channel) {
  graphWidget->setControlPoints(points, channel);
}

void KVColorTransformWidget::getAllCurvesSettings(bool* settings) const { graphWidget->getAllCurvesSettings(settings); }

void KVColorTransformWidget::setAllCurvesSettings(const bool* settings, bool regenerate) {
  graphWidget->setAllCurvesSettings(settings, regenerate);
}

// Checks the button that should be on instead of unchecking the other, since an exclusive group
// does not let its checked button be unchecked directly. A resulting toggle reaches the graph
// again, but setting a button to the state it already has emits nothing, which ends the round
// trip.
void KVColorTransformWidget::setUsingCurves(bool b) {
  if (b)
    emit setCurvesChecked(true);
  else
    emit setFreehandChecked(true);
}

void KVColorTransformWidget::setUsingLogarithm(bool b) {
  if (b)
    emit setLogarithmicChecked(true);
  else
    emit setLinearChecked(true);
}

// An unchanged flag returns early because a rebuild is not neutral: the new controls start at the
// first channel, Curved and Linear.
void KVColorTransformWidget::setShowsChannelsCombo(bool b) {
  if (b == showsChannelsCombo) return;
  showsChannelsCombo = b;
  setupControls();
}

void KVColorTransformWidget::setShowsLinearLogarithmic(bool b) {
  if (b == showsLinearLogarithmic) return;
  showsLinearLogarithmic = b;
  setupControls();
}

void KVColorTransformWidget::setShowsCurveFreehand(bool b) {
  if (b == showsCurveFreehand) return;
  showsCurveFreehand = b;
  setupControls();
}

void KVColorTransformWidget::setContinuousUpdate(bool b) { graphWidget->setContinuousUpdate(b); }

void KVColorTransformWidget::setThreeChannelMode(bool b) { graphWidget->setThreeChannelMode(b); }
