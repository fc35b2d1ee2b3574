// The quick-look browser's original-image overlay (the ORIGINAL button,
// Space or 1 slide the unprocessed image in at the top left; a click on it
// or the next toggle hides it) and its cell decorations: a colour-palette
// strip, a mark button and a find-similar button.

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPropertyAnimation>

#include "presets/KVClickableLabel.h"
#include "presets/KVPresetsCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/PresetItem.h"

namespace {

constexpr int kOverlaySide = 600;
constexpr int kOverlayTop = 32;
constexpr int kSlideMs = 100;
constexpr int kSlideBy = 5;
constexpr int kButtonSide = 15;
constexpr int kSearchIconSide = 13;
constexpr double kPaletteShare = 0.35;

const char kMagnifier[] = ":/images/icons/221Icons/BWIcons221_0000s_0009_magnifier_48.png";
const char kGrey[] = "color: rgb(190,190,190);";

}  // namespace

QPixmap KVQuickLookWidget::iconPixmap(const char* path, int side) {
  return QPixmap(QLatin1String(path)).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---- the overlay ------------------------------------------------------------------------

void KVQuickLookWidget::showOriginalImage() {
  if (!origLabel) {
    origLabel = new KVClickableLabel(this);
    origLabel->setID(-1);
    origLabel->setName(QStringLiteral("ORIGINAL"));
    origLabel->setFixedSize(thumbSize, thumbSize);
    origLabel->hide();
    connect(origLabel, SIGNAL(labelClicked(KVClickableLabel*)), this, SLOT(handleOrigClicked(KVClickableLabel*)));
  }
  const QPixmap picture = QPixmap::fromImage(beforeImage).scaled(kOverlaySide, kOverlaySide, Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation);
  origLabel->setPixmap(picture);
  // The label takes the picture's size, so the whole original shows; with
  // no picture it keeps its thumbnail square.
  if (!picture.isNull()) origLabel->setFixedSize(picture.size());
  // The label's own state: the browser itself may be hidden.
  if (!origLabel->isHidden()) {
    if (origAnimation) origAnimation->stop();
    origLabel->hide();
  } else {
    setupOrigAnimation();
  }
}

void KVQuickLookWidget::setupOrigAnimation() {
  if (!origLabel) return;
  origLabel->show();
  origLabel->raise();
  // Without a parent: the browser deletes it.
  if (!origAnimation) origAnimation = new QPropertyAnimation(origLabel, "geometry");
  const QSize size = origLabel->size();
  origAnimation->setDuration(kSlideMs);
  origAnimation->setStartValue(QRect(0, kOverlayTop, size.width(), size.height()));
  origAnimation->setEndValue(QRect(kSlideBy, kOverlayTop, size.width() + kSlideBy, size.height()));
  origAnimation->setEasingCurve(QEasingCurve::OutQuart);
  origAnimation->setDirection(QAbstractAnimation::Forward);
  origAnimation->start(QAbstractAnimation::KeepWhenStopped);
}

void KVQuickLookWidget::handleOrigClicked(KVClickableLabel*) {
  if (origLabel) origLabel->hide();
}

void KVQuickLookWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    // Typed into the keyword field, a space is a space.
    if (!(keywordsEdit && keywordsEdit->hasFocus())) showOriginalImage();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_1) {
    showOriginalImage();
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

// ---- cell decorations ------------------------------------------------------------------

void KVQuickLookWidget::add5ColorPalette(QHBoxLayout* row, PresetItem* preset, int width) {
  if (!row || !preset) return;
  row->setSpacing(0);
  const QMap<float, QColor> colours = preset->weightedColors();
  int j = 0;
  // Lightest weight first; with weights summing to 1 the strip is 35 % of
  // the width.
  for (auto it = colours.constBegin(); it != colours.constEnd(); ++it, ++j) {
    auto* swatch = new KVClickableLabel(this);
    paletteLabels.append(swatch);
    connect(swatch, SIGNAL(labelClicked(KVClickableLabel*)), this, SLOT(handleColorPaletteClicked(KVClickableLabel*)));
    swatch->setToolTip(tr("Find more presets with this color"));
    swatch->setBGColor(it.value());
    swatch->setID(j);
    swatch->setCursorIconForHover(QLatin1String(kMagnifier));
    swatch->setFixedSize(int(double(it.key()) * width * kPaletteShare), kButtonSide);
    swatch->setStyleSheet(QStringLiteral("background-color: ") + it.value().name() + QStringLiteral(";"));
    swatch->setFocusPolicy(Qt::NoFocus);
    row->addWidget(swatch);
  }
  row->setAlignment(Qt::AlignCenter);
  row->addStretch();
}

KVClickableLabel* KVQuickLookWidget::createMarkButton(int puid, QString name) {
  auto* button = new KVClickableLabel(this);
  const bool marked = KVPresetsCache::instance()->snapshotExists(puid);
  button->setPixmap(iconPixmap(marked ? ":/images/snapshotChecked.png" : ":/images/snapshot.png", kButtonSide));
  button->setStyleSheet(QLatin1String(kGrey));
  button->setFixedSize(kButtonSide, kButtonSide);
  button->setID(puid);
  button->setName(name);
  button->setToolTip(tr("Mark/Unmark this preset"));
  connect(button, SIGNAL(labelClicked(KVClickableLabel*)), this, SLOT(markClicked(KVClickableLabel*)));
  return button;
}

KVClickableLabel* KVQuickLookWidget::createSearchButton(int puid, QString name) {
  auto* button = new KVClickableLabel(this);
  button->setPixmap(iconPixmap(kMagnifier, kSearchIconSide));
  button->setAlignment(Qt::AlignCenter);
  button->setStyleSheet(QLatin1String(kGrey));
  button->setFixedSize(kButtonSide, kButtonSide);
  button->setID(puid);
  button->setName(name);
  button->setToolTip(tr("Find similar presets"));
  connect(button, SIGNAL(labelClicked(KVClickableLabel*)), this, SLOT(findSimilarClicked(KVClickableLabel*)));
  return button;
}
