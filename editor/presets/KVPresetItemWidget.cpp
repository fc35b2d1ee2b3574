/*
 * Builds one list row and turns mouse input into signals that carry its preset. Clicks on the name
 * button, on a palette swatch or on the bare row all end in handlePreset, which selects the row
 * and reports it once; the star goes its own way through handleFav. Two flags, selected and
 * hovered, decide the style sheet, and selected wins over hovered. The row does not unselect
 * itself: until setUnSelected is called, further clicks stay silent.
 */
#include "presets/KVPresetItemWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "presets/KVClickableLabel.h"
#include "presets/KvPresetsResources.h"
#include "presets/PresetItem.h"

namespace {

constexpr const char* kStar221 = KVPresetItemWidget::kStar221Icon;
constexpr const char* kStar140 = KVPresetItemWidget::kStar140Icon;
constexpr const char* kAvailable = ":/images/available.png";
constexpr const char* kUnavailable = ":/images/unavailable.png";
constexpr int kStarSide = 24;
constexpr int kDotSide = 6;

// A picture that fails to load gives a null pixmap, returned as it is because scaling it would
// only log a warning.
QPixmap dotPixmap(const char* path) {
  QPixmap pixmap(QString::fromLatin1(path));
  return pixmap.isNull() ? pixmap : pixmap.scaled(kDotSide, kDotSide);
}

}  // namespace

const char* KVPresetItemWidget::normalStyle() { return "background-color: rgb(68,73,77);"; }
const char* KVPresetItemWidget::hoveredStyle() { return "background-color: #333333;"; }
const char* KVPresetItemWidget::selectedStyle() { return "background-color: #222222;"; }

KVPresetItemWidget::KVPresetItemWidget(int width, const QString& name, int index, PresetItem* item,
                                       QWidget* parent, bool previewAvailable)
    : QWidget(parent),
      mName(name),
      mId(index),
      mRowWidth(static_cast<int>(width * 1.25)),
      mPresetItem(item),
      favoriteIcon(QString::fromLatin1(kStar221)) {
  kvInitPresetsResources();
  setFixedWidth(mRowWidth);
  // Read once per row: a later change of the setting does not reach rows already built.
  showPreviews = QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool();

  const QString displayText = QCoreApplication::translate("QObject", name.toUtf8().constData());
  const bool hasPalette = item && !item->paletteColors.isEmpty();
  // Has to run before the main layout is put together below, which adds the bar only if
  // colorBarLayout is set by then.
  if (hasPalette) buildPaletteBar();

  nameButton = new QToolButton(this);
  nameButton->setObjectName(QStringLiteral("nameButton"));
  // For a width of 300 the row is 375 wide, so the name gets 315 with a palette and 351 without.
  nameButton->setFixedWidth(mRowWidth - (hasPalette ? 60 : 24));
  nameButton->setFixedHeight(kStarSide);
  // A button takes "&" for a shortcut mark: doubled, it shows as itself.
  nameButton->setText(QStringLiteral(" ") + QString(displayText).replace(QLatin1Char('&'), QStringLiteral("&&")));
  connect(nameButton, &QToolButton::clicked, this, &KVPresetItemWidget::handlePreset);
  nameButton->setStyleSheet(QStringLiteral(
      "text-align: left;margin: 0; padding: 0; padding-top: 3 px;position: relative; left: -18px;"));

  favoriteButton = new QToolButton(this);
  favoriteButton->setObjectName(QStringLiteral("favoriteButton"));
  favoriteButton->setFixedSize(kStarSide, kStarSide);
  favoriteButton->setIconSize(QSize(13, 13));
  favoriteButton->setToolTip(tr("Mark/unmark item as favorite"));
  connect(favoriteButton, &QToolButton::clicked, this, &KVPresetItemWidget::handleFav);
  favoriteButton->setStyleSheet(QStringLiteral("border: none; margin: 0; padding:0;"));
  // Keeps a click on the star from taking the keyboard focus away from where it was.
  favoriteButton->setFocusPolicy(Qt::NoFocus);

  previewDot = new QLabel(this);
  previewDot->setObjectName(QStringLiteral("previewDot"));
  previewDot->setFixedSize(kDotSide, kDotSide);
  // The row's first style sheet pads its children by 8 pixels, which left
  // the 6-pixel dot no room to paint in until the row's first state change.
  previewDot->setStyleSheet(QStringLiteral("margin: 0; padding: 0;"));
  if (showPreviews) previewDot->setPixmap(dotPixmap(previewAvailable ? kAvailable : kUnavailable));

  auto* divider = new QLabel(this);
  divider->setObjectName(QStringLiteral("divider"));
  divider->setPixmap(QIcon(QStringLiteral(":images/horizontal-divider2.png")).pixmap(290, 1));
  auto* dividerLayout = new QHBoxLayout();
  dividerLayout->setSpacing(0);
  dividerLayout->setContentsMargins(0, 0, 0, 0);
  dividerLayout->addWidget(divider);

  topRowLayout = new QHBoxLayout();
  topRowLayout->setContentsMargins(4, 4, 0, 0);
  topRowLayout->setSpacing(0);
  topRowLayout->addWidget(favoriteButton);
  topRowLayout->addWidget(nameButton);
  topRowLayout->addWidget(previewDot);

  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->addLayout(topRowLayout);
  if (colorBarLayout) mainLayout->addLayout(colorBarLayout);
  mainLayout->addLayout(dividerLayout);
  setStyleSheet(QStringLiteral("background-color: rgb(68,73,77);margin: 0; padding: 0 8px;"));
}

// Needs a non-null mPresetItem, which the constructor checks before the call. The map is sorted by
// weight, so the lightest colour comes first; in a row 375 wide a weight of 0.5 gives trunc(187.5)
// = 187 pixels.
void KVPresetItemWidget::buildPaletteBar() {
  colorBarLayout = new QHBoxLayout();
  colorBarLayout->setSpacing(0);
  const QMap<float, QColor> colors = mPresetItem->weightedColors();
  int count = 0;
  for (auto it = colors.constBegin(); it != colors.constEnd(); ++it, ++count) {
    auto* swatch = new KVClickableLabel(this);
    swatch->setObjectName(QStringLiteral("swatch%1").arg(count));
    swatch->setID(count);
    swatch->setBGColor(it.value());
    // A weight of 0 (or below) gives a zero-width swatch.
    swatch->setFixedSize(qMax(0, static_cast<int>(mRowWidth * it.key())), kDotSide);
    swatch->setStyleSheet(QStringLiteral("background-color: ") + it.value().name() + QStringLiteral(";"));
    swatch->setFocusPolicy(Qt::NoFocus);
    // A swatch consumes its press, so without this connection a click on the palette bar would
    // never reach the row's own mousePressEvent.
    connect(swatch, &KVClickableLabel::labelClicked, this, &KVPresetItemWidget::handleLabelClicked);
    colorBarLayout->addWidget(swatch);
  }
  colorBarLayout->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  colorBarLayout->addStretch();
}

void KVPresetItemWidget::setIcon(const QIcon& icon) {
  favoriteIcon = icon;
  favoriteButton->setIcon(icon);
}

void KVPresetItemWidget::setSelected() { handlePreset(); }

void KVPresetItemWidget::setSelectedViaKeyPress() {
  selected = true;
  // The look first: the receiver may unselect the row again.
  setStyleSheet(QString::fromLatin1(selectedStyle()));
  emit presetClicked(mPresetItem);
}

// A later click or setSelected on this row emits nothing, since handlePreset finds it selected
// already.
void KVPresetItemWidget::setSelectedQuietly() {
  selected = true;
  setStyleSheet(QString::fromLatin1(selectedStyle()));
}

// Paints the normal look even under the mouse and leaves hovered as it was, so the hover look
// returns only after the mouse has left and entered again.
void KVPresetItemWidget::setUnSelected() {
  selected = false;
  setStyleSheet(QString::fromLatin1(normalStyle()));
}

void KVPresetItemWidget::setUnHovered() {
  hovered = false;
  if (!selected) setStyleSheet(QString::fromLatin1(normalStyle()));
}

// The flag is set before the signal goes out, so a receiver that calls back into setSelected
// returns at once instead of emitting again.
void KVPresetItemWidget::handlePreset() {
  if (selected) return;
  selected = true;
  // The look first: the receiver may unselect the row again.
  setStyleSheet(QString::fromLatin1(selectedStyle()));
  emit presetClicked(mPresetItem);
}

void KVPresetItemWidget::handleFav() {
  const bool ratedOne = mPresetItem && mPresetItem->myRating == 1;
  // Set before the signal, so a receiver that calls setIcon has the last word on the picture.
  // Without an item the star takes kStar140.
  setIcon(QIcon(QString::fromLatin1(ratedOne ? kStar221 : kStar140)));
  emit icon1Clicked(mPresetItem);
}

void KVPresetItemWidget::handleLabelClicked(KVClickableLabel* /*label*/) { handlePreset(); }

void KVPresetItemWidget::showPreviewAvailable() {
  if (!showPreviews) return;
  previewDot->setPixmap(dotPixmap(kAvailable));
  // Paints before returning, without waiting for the event loop; showApplied only schedules its
  // repaint.
  previewDot->repaint();
}

void KVPresetItemWidget::showApplied(bool applied) {
  if (!showPreviews) return;
  previewDot->setPixmap(dotPixmap(applied ? kAvailable : kUnavailable));
  previewDot->update();
}

// Receives presses that no child widget consumed, such as those in the margins. With a star of 24
// by 24 a press at (10, 2) is ignored, while one at (24, 2) selects the row.
void KVPresetItemWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The top-left square of the star's size belongs to the star.
  if (QRect(QPoint(0, 0), favoriteButton->size()).contains(event->pos())) return;
  handlePreset();
}

// The hovered guard gives one presetHoverEntered per stay of the mouse. A selected row reports
// too, but keeps its selected look.
void KVPresetItemWidget::enterEvent(QEvent* /*event*/) {
  if (hovered) return;
  hovered = true;
  if (!selected) setStyleSheet(QString::fromLatin1(hoveredStyle()));
  emit presetHoverEntered(mPresetItem);
}

void KVPresetItemWidget::leaveEvent(QEvent* /*event*/) { setUnHovered(); }
