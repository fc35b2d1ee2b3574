/*
 * Builds a panel of two exclusive tool buttons and a size slider, and translates between their
 * signals and the tool codes. The button ids are the codes themselves, so a click is passed on as
 * updated without a lookup, while a finished slider change goes out as BrushSize with the slider's
 * value. updateTool is the way back and uses the silent setters, so a change from outside is not
 * echoed as updated. setupUI has to run before setupConnections, which connects the objects it
 * creates.
 */
#include "KvSmartBrushWidget.h"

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

KvSmartBrushWidget::KvSmartBrushWidget(QWidget* parent) : QWidget(parent) {
  setupUI();
  setupConnections();
}

void KvSmartBrushWidget::setupUI() {
  auto* outer = new QVBoxLayout(this);
  outer->setSizeConstraint(QLayout::SetMinAndMaxSize);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addSpacing(5);

  m_toolBox = new QGroupBox(tr("Velto Smart Brush"), this);
  m_toolBox->setFixedWidth(kvtoolpanel::kToolAreaWidth);
  m_toolBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  m_buttons = new QButtonGroup(this);
  m_buttons->setExclusive(true);
  const struct {
    int id;
    QString text;
    const char* icon;
    // The keys go through tr, so a translation can change the shortcuts along with the texts.
    QString key;
  } buttons[] = {{KvToolCode::Brush, tr("Brush"), ":/resources/brush_white.png", tr("Q")},
                 {KvToolCode::Eraser, tr("Eraser"), ":/resources/brush_black.png", tr("W")}};
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  // 80 wide, as the brush panel's: at 72 the program's font clips "Eraser".
  for (const auto& b : buttons) {
    row->addWidget(kvtoolpanel::makeToolButton(m_toolBox, m_buttons, b.id, QLatin1String(b.icon), QSize(20, 16),
                                               QSize(80, 22), b.text, QKeySequence(b.key), b.text));
  }

  m_sizeSlider = kvtoolpanel::makeToolSlider(
      m_toolBox, tr("Brush Size"),
      tr("Use smaller brush size for precision and larger sizes for convenience while erasing etc."), 3, 255, 128,
      QStringLiteral("%3.0f"));
  auto* sliders = new QVBoxLayout;
  sliders->setContentsMargins(4, 1, 4, 1);
  sliders->setAlignment(Qt::AlignCenter);
  sliders->addWidget(m_sizeSlider);

  auto* box = new QVBoxLayout(m_toolBox);
  box->setContentsMargins(0, 0, 0, 2);
  box->setSpacing(2);
  box->setAlignment(Qt::AlignCenter);
  box->addLayout(row);
  box->addLayout(sliders);

  outer->addWidget(m_toolBox);
}

void KvSmartBrushWidget::setupConnections() {
  // idClicked follows clicks, not setChecked, and also fires for the button that is already
  // checked.
  connect(m_buttons, &QButtonGroup::idClicked, this, &KvSmartBrushWidget::onToolButtonClicked);
  // sliderMoved is not connected, so a drag reports its size once, on release.
  connect(m_sizeSlider, &KvSlider::sliderChanged, this, &KvSmartBrushWidget::onSliderChanged);
}

QToolButton* KvSmartBrushWidget::button(int id) const { return qobject_cast<QToolButton*>(m_buttons->button(id)); }

void KvSmartBrushWidget::onToolButtonClicked(int id) { emit updated(this, id, 0.0); }

void KvSmartBrushWidget::onSliderChanged(KvSlider* slider) {
  if (slider == m_sizeSlider) emit updated(this, KvToolCode::BrushSize, slider->value);
}

void KvSmartBrushWidget::updateTool(int code, double value) {
  switch (code) {
    case KvToolCode::Brush:
    case KvToolCode::Eraser:
      // Any nonzero value checks the button; 0 unchecks it and can leave both tools off.
      kvtoolpanel::setButtonChecked(m_buttons, m_buttons->button(code), value != 0.0);
      break;
    case KvToolCode::BrushSize:
      m_sizeSlider->updateSlider(value);
      break;
    default:  // 6 and 7 would set Undo and Redo buttons, which this panel has none of
      break;
  }
}
