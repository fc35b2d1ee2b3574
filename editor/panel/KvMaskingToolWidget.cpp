/*
 * Builds the mask panel, four exclusive tool buttons over one brush size slider, and links it to
 * its listeners by tool codes. Button ids are those codes, so onToolButtonClicked passes the id
 * straight on in updated, with 0 as the value. updateTool works the other way, from a code to a
 * button or the slider. Choosing the background brush there goes through a real click, so updated
 * is emitted from inside that call.
 */
#include "KvMaskingToolWidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QToolButton>
#include <QVBoxLayout>

#include "KvSlider.h"
#include "KvToolCodes.h"
#include "KvToolPanelParts.h"

using kvtoolpanel::makeToolButton;

KvMaskingToolWidget::KvMaskingToolWidget(QWidget* parent) : QWidget(parent) {
  setupUI();
  // Needs the button group and the slider that setupUI creates.
  setupConnections();
}

void KvMaskingToolWidget::setupUI() {
  auto* outer = new QVBoxLayout(this);
  outer->setSizeConstraint(QLayout::SetMinAndMaxSize);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(1);

  m_toolBox = new QGroupBox(this);
  m_toolBox->setFixedWidth(kvtoolpanel::kToolAreaWidth);
  m_toolBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_toolBox->setToolTip(
      tr("<p>The basic brushes allow you to select the elements in the image that you want to keep, cut, and "
         "compute.</p><p>After Compute, the basic brushes turn into the Ambrel Magic Brushes for intricate removal "
         "and recovery of detail in selected parts of the image. They only affect the area that was first marked "
         "blue when the trimap was made.</p>"));

  m_buttons = new QButtonGroup(this);
  m_buttons->setExclusive(true);
  const QSize iconSize(20, 16);
  const QSize size(32, 22);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(5, 0, 2, 0);
  row->addWidget(makeToolButton(m_toolBox, m_buttons, KvToolCode::Brush, QStringLiteral(":/resources/brush_green.png"),
                                iconSize, size, tr("Foreground brush"), QKeySequence(tr("Q"))));
  row->addWidget(makeToolButton(m_toolBox, m_buttons, KvToolCode::Eraser, QStringLiteral(":/resources/brush_red.png"),
                                iconSize, size, tr("Foreground Eraser"), QKeySequence(tr("W"))));
  row->addWidget(makeToolButton(m_toolBox, m_buttons, KvToolCode::BackgroundBrush,
                                QStringLiteral(":/resources/brush_blue.png"), iconSize, size, tr("Background Brush"),
                                QKeySequence(tr("E"))));
  row->addWidget(makeToolButton(m_toolBox, m_buttons, KvToolCode::FloodFill,
                                QStringLiteral(":/resources/drink_green.png"), iconSize, size,
                                tr("(R) Flood Fill to KEEP"), QKeySequence(QStringLiteral("R"))));

  m_sizeSlider = kvtoolpanel::makeToolSlider(m_toolBox, tr("Brush Size"),
                                             tr("Use this slider to adjust the size of a brush."), 10, 255, 10,
                                             QStringLiteral("%3.0f"));
  auto* sliders = new QVBoxLayout;
  sliders->setContentsMargins(4, 1, 4, 1);
  sliders->setAlignment(Qt::AlignCenter);
  sliders->addSpacing(1);
  sliders->addWidget(m_sizeSlider);

  auto* box = new QVBoxLayout(m_toolBox);
  box->setContentsMargins(0, 0, 0, 2);
  box->setSpacing(2);
  // row and sliders were made without a parent; adding them here hands them to the box's layout,
  // which then owns them.
  box->addLayout(row);
  box->addLayout(sliders);

  outer->addWidget(m_toolBox);
}

void KvMaskingToolWidget::setupConnections() {
  connect(m_buttons, &QButtonGroup::idClicked, this, &KvMaskingToolWidget::onToolButtonClicked);
  connect(m_sizeSlider, &KvSlider::sliderChanged, this, &KvMaskingToolWidget::onSliderChanged);
}

QToolButton* KvMaskingToolWidget::button(int id) const { return qobject_cast<QToolButton*>(m_buttons->button(id)); }

void KvMaskingToolWidget::onToolButtonClicked(int id) { emit updated(this, id, 0); }
void KvMaskingToolWidget::onUndoClicked() { emit updated(this, KvToolCode::Undo, 0); }
void KvMaskingToolWidget::onRedoClicked() { emit updated(this, KvToolCode::Redo, 0); }
void KvMaskingToolWidget::onComputeClicked() { emit updated(this, KvToolCode::Compute, 0); }
void KvMaskingToolWidget::onResetClicked() { emit updated(this, KvToolCode::Reset, 0); }

// The cast drops the fraction, so 37.8 is sent as 37. A slider other than the panel's own is
// ignored.
void KvMaskingToolWidget::onSliderChanged(KvSlider* slider) {
  // The size travels as a whole number of pixels.
  if (slider == m_sizeSlider) emit updated(this, KvToolCode::BrushSize, static_cast<int>(slider->value));
}

// For a tool code a non-zero value means chosen; for BrushSize the value is the size itself. Codes
// without a case are ignored, so a sender may pass ones that have no control here.
void KvMaskingToolWidget::updateTool(int code, double value) {
  const bool on = value != 0.0;
  switch (code) {
    case KvToolCode::Brush:
    case KvToolCode::Eraser:
    case KvToolCode::FloodFill:
      // Value 0 asks to uncheck, which a plain setChecked would not do for the checked button of
      // an exclusive group; hence the helper and its group argument.
      kvtoolpanel::setButtonChecked(m_buttons, m_buttons->button(code), on);
      break;
    // idClicked fires even when the button is already checked, so each non-zero call on an enabled
    // button emits updated again, and directly connected listeners run before updateTool returns.
    case KvToolCode::BackgroundBrush:
      // Chosen as a user would: the click also reports code 2.
      if (on)
        m_buttons->button(code)->click();
      else
        kvtoolpanel::setButtonChecked(m_buttons, m_buttons->button(code), false);
      break;
    case KvToolCode::BrushSize:
      m_sizeSlider->updateSlider(value);
      break;
    default:
      break;
  }
}
