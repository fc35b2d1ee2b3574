/*
 * Builds the brush panel and carries messages both ways between its widgets and its listeners.
 * Clicks and slider changes reach the slots, which turn the sender into a tool code and emit
 * updated with a value; updateTool takes codes back in and sets the matching button or slider.
 * Button group ids are the tool codes themselves, so a click needs no lookup. The widgets have to
 * be built before they are connected. Codes without a case in updateTool go to showBrushKind,
 * which restyles the first button from a small table.
 */
#include "KvBrushToolWidget.h"

#include <QAbstractButton>
#include <QBrush>
#include <QButtonGroup>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "KvPanelResources.h"
#include "KvSlider.h"
#include "KvToolCodes.h"
#include "KvToolPanelParts.h"

namespace {

const char kHistoryButtonStyle[] =
    "image: url(:/images/blank-neutral.png) 1;border-width: 0 px;color: rgb(221,221,221);background: transparent;";

// Returns an empty string when the resource cannot be opened, so the panel is still built. setupUI
// calls it once and gives the result to all three tool buttons.
QString tabButtonStyle() {
  QFile file(QStringLiteral(":/qss/tabbutton.qss"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// The brush kinds that codes 23 to 28 show on button 0: its text (not
// translated) and the Light role of its palette; "Color" instead fills its
// background with the hue picture.
struct BrushKind {
  int code;
  const char* text;
  QRgb light;
};

// showBrushKind searches this table by code. The 0 of the Color row is not used as a colour,
// because that kind takes the hue picture instead.
const BrushKind kBrushKinds[] = {
    {KvToolCode::KindColor, "Color", 0},
    {KvToolCode::KindDodge, "Dodge", qRgb(255, 255, 255)},
    {KvToolCode::KindBurn, "Burn", qRgb(0, 0, 0)},
    {KvToolCode::KindDetail, "Detail", qRgb(26, 71, 170)},
    {KvToolCode::KindSmooth, "Smooth", qRgb(128, 128, 0)},
    {KvToolCode::KindBrushOut, "Brush Out", qRgb(0, 128, 0)},
};

// Starts from a default palette and sets just the Light role in all colour groups, so putting it
// on a button also drops a Button brush set before, such as the hue picture.
QPalette lightPalette(QRgb light) {
  QPalette palette;
  palette.setBrush(QPalette::All, QPalette::Light, QBrush(QColor(light)));
  return palette;
}

}  // namespace

KvBrushToolWidget::KvBrushToolWidget(QWidget* parent) : QWidget(parent) {
  kvInitPanelResources();
  // Comes before setupConnections, which uses the pointers filled here, and after the resource
  // call above, since it loads icons and a style sheet from resource paths.
  setupUI();
  setupConnections();
}

QToolButton* KvBrushToolWidget::makeHistoryButton(const QString& icon, const QString& toolTip) {
  auto* button = new QToolButton(m_historyBox);
  button->setAutoRaise(true);
  button->setIcon(QIcon(icon));
  button->setIconSize(QSize(16, 16));
  button->setFixedSize(22, 22);
  button->setToolTip(toolTip);
  button->setStyleSheet(QLatin1String(kHistoryButtonStyle));
  return button;
}

void KvBrushToolWidget::setupUI() {
  auto* outer = new QVBoxLayout(this);
  outer->setSizeConstraint(QLayout::SetMinAndMaxSize);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(1);

  // History box.
  m_historyBox = new QGroupBox(this);
  m_historyBox->setFixedSize(kvtoolpanel::kToolAreaWidth, 32);
  m_historyBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_historyBox->setToolTip(QString());
  m_undo = makeHistoryButton(QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0027_ic_action_goleft.png"),
                             tr("Undo the last brush operation"));
  m_redo = makeHistoryButton(QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0026_ic_action_goright.png"),
                             tr("Redo the last brush operation"));
  m_reset = makeHistoryButton(QStringLiteral(":/resources/reset_button.png"), tr("Reset the mask"));
  m_fill = makeHistoryButton(QStringLiteral(":/resources/drink_green.png"), tr("Fill the whole mask"));
  // Both start disabled; updateTool enables them later through the Undo and Redo codes.
  m_undo->setEnabled(false);
  m_redo->setEnabled(false);
  auto* history = new QHBoxLayout(m_historyBox);
  history->setContentsMargins(50, 0, 50, 0);
  history->addWidget(m_undo);
  history->addWidget(m_redo);
  history->addWidget(m_reset);
  history->addWidget(m_fill);

  // Brush box.
  m_brushBox = new QGroupBox(this);
  m_brushBox->setFixedWidth(kvtoolpanel::kToolAreaWidth);
  m_brushBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_brushBox->setToolTip(QString());
  m_buttons = new QButtonGroup(this);
  m_buttons->setExclusive(true);
  const QString style = tabButtonStyle();
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 5, 0, 0);
  const struct {
    int id;
    QString text;
    const char* icon;
    QString key;
  } buttons[] = {{KvToolCode::Brush, tr("Brush"),
                  ":/images/icons/221Icons/BWIcons221_0000s_0034_ic_action_brush.png", tr("Q")},
                 {KvToolCode::Eraser, tr("Eraser"), ":/images/eraser.png", tr("W")}};
  for (const auto& b : buttons) {
    QToolButton* button = kvtoolpanel::makeToolButton(m_brushBox, m_buttons, b.id, QLatin1String(b.icon),
                                                      QSize(16, 16), QSize(80, 22), b.text, QKeySequence(b.key),
                                                      b.text);
    button->setStyleSheet(style);
    row->addWidget(button);
  }
  // The gradient shows its icon only, beside the two.
  QToolButton* gradient = kvtoolpanel::makeToolButton(m_brushBox, m_buttons, KvToolCode::Gradient,
                                                      QStringLiteral(":/resources/gradient.png"), QSize(16, 16),
                                                      QSize(30, 22), tr("Gradient"), QKeySequence(tr("E")));
  gradient->setStyleSheet(style);
  row->addWidget(gradient);
  QAbstractButton* first = m_buttons->button(KvToolCode::Brush);
  // The button starts out as Dodge, with the white Light role that showBrushKind gives that kind,
  // until updateTool brings another one.
  first->setText(tr("Dodge"));
  first->setShortcut(QKeySequence(tr("Q")));  // setText replaced it
  first->setPalette(lightPalette(qRgb(255, 255, 255)));

  using kvtoolpanel::makeToolSlider;
  // printf-style formats: the first shows 100 without decimals, the second shows 0.25 padded to
  // five places, for the sliders that run from 0 to 1.
  const QString whole = QStringLiteral("%3.0f");
  const QString fraction = QStringLiteral("%5.2f");
  m_size = makeToolSlider(m_brushBox, tr("Brush Size"), tr("Use this slider to adjust the size of a brush."), 10,
                          1000, 100, whole);
  m_value = makeToolSlider(m_brushBox, tr("Brush Value"),
                           tr("Use this slider to adjust the grayscale color of a brush."), 0, 255, 0, whole);
  m_opacity = makeToolSlider(m_brushBox, tr("Opacity"), tr("Use this slider to adjust the opacity."), 0, 1, 0.25,
                             fraction);
  m_hardness = makeToolSlider(m_brushBox, tr("Hardness"), tr("Use this slider to adjust the brush hardness."), 0,
                              1, 0.25, fraction);
  m_edge = makeToolSlider(m_brushBox, tr("Edge Aware"), tr("Use this slider to adjust the ink flow of the brush."),
                          0, 1, 0.2, fraction);
  // A hidden widget takes no room in the layout. The slider is still connected, and updateTool
  // still passes values to it.
  m_value->hide();
  auto* sliders = new QVBoxLayout;
  sliders->setContentsMargins(4, 1, 4, 1);
  sliders->setAlignment(Qt::AlignCenter);
  sliders->addSpacing(1);
  for (KvSlider* s : {m_size, m_value, m_opacity, m_hardness, m_edge}) sliders->addWidget(s);

  auto* box = new QVBoxLayout(m_brushBox);
  box->setContentsMargins(0, 0, 0, 2);
  box->setSpacing(2);
  box->setAlignment(Qt::AlignCenter);
  box->addLayout(row);
  box->addLayout(sliders);

  outer->addWidget(m_historyBox);
  outer->addWidget(m_brushBox);
}

void KvBrushToolWidget::setupConnections() {
  // idClicked follows clicks and not setChecked, so a check state set by program through
  // setChecked does not come back as a user action.
  connect(m_buttons, &QButtonGroup::idClicked, this, &KvBrushToolWidget::onToolButtonClicked);
  connect(m_undo, &QToolButton::clicked, this, &KvBrushToolWidget::onUndoClicked);
  connect(m_redo, &QToolButton::clicked, this, &KvBrushToolWidget::onRedoClicked);
  connect(m_reset, &QToolButton::clicked, this, &KvBrushToolWidget::onResetClicked);
  connect(m_fill, &QToolButton::clicked, this, &KvBrushToolWidget::onFillClicked);
  for (KvSlider* s : {m_size, m_value, m_opacity, m_hardness, m_edge})
    connect(s, &KvSlider::sliderChanged, this, &KvBrushToolWidget::onSliderChanged);
  // Size and hardness are connected twice: sliderMoved goes out under its own Moving code, so a
  // receiver can tell it from the sliderChanged report.
  connect(m_size, &KvSlider::sliderMoved, this, &KvBrushToolWidget::onSliderMoved);
  connect(m_hardness, &KvSlider::sliderMoved, this, &KvBrushToolWidget::onSliderMoved);
}

QToolButton* KvBrushToolWidget::button(int id) const { return qobject_cast<QToolButton*>(m_buttons->button(id)); }

// The gradient is switched on (value 1); the brush and the eraser switch
// it off again.
void KvBrushToolWidget::onToolButtonClicked(int id) { emit updated(this, id, id == KvToolCode::Gradient ? 1.0 : 0.0); }
void KvBrushToolWidget::onUndoClicked() { emit updated(this, KvToolCode::Undo, 0.0); }
void KvBrushToolWidget::onRedoClicked() { emit updated(this, KvToolCode::Redo, 0.0); }
void KvBrushToolWidget::onResetClicked() { emit updated(this, KvToolCode::Reset, 0.0); }
void KvBrushToolWidget::onFillClicked() { emit updated(this, KvToolCode::FillMask, kFillLevel); }

// Finds the code by comparing pointers. A slider that is not one of the five leaves code at -1,
// and nothing is emitted.
void KvBrushToolWidget::onSliderChanged(KvSlider* slider) {
  int code = -1;
  if (slider == m_size)
    code = KvToolCode::BrushSize;
  else if (slider == m_value)
    code = KvToolCode::BrushValue;
  else if (slider == m_opacity)
    code = KvToolCode::Opacity;
  else if (slider == m_hardness)
    code = KvToolCode::Hardness;
  else if (slider == m_edge)
    code = KvToolCode::EdgeAwareness;
  if (code >= 0) emit updated(this, code, slider->value);
}

void KvBrushToolWidget::onSliderMoved(KvSlider* slider) {
  if (slider == m_size)
    emit updated(this, KvToolCode::BrushSizeMoving, slider->value);
  else if (slider == m_hardness)
    emit updated(this, KvToolCode::HardnessMoving, slider->value);
}

void KvBrushToolWidget::showBrushKind(int code) {
  for (const BrushKind& kind : kBrushKinds) {
    if (kind.code != code) continue;
    QAbstractButton* first = m_buttons->button(KvToolCode::Brush);
    // Saved first because QAbstractButton::setText takes the shortcut from an ampersand in the
    // text, and these texts have none, so the key would be lost.
    const QKeySequence shortcut = first->shortcut();
    first->setText(QLatin1String(kind.text));
    first->setShortcut(shortcut);  // setText replaced it
    m_value->hide();
    if (code == KvToolCode::KindColor) {
      // A button fills its background with the Button role, so the fill has to be on for the hue
      // picture to show; the other kinds switch it off again.
      first->setAutoFillBackground(true);
      QPalette palette;
      palette.setBrush(QPalette::All, QPalette::Button, QBrush(QPixmap(QStringLiteral(":/resources/hsv.png"))));
      first->setPalette(palette);
    } else {
      first->setAutoFillBackground(false);
      first->setPalette(lightPalette(kind.light));
    }
    return;
  }
}

// The way in, from outside to the panel. For buttons value is a switch and non-zero means on, so
// 1.0 under Undo enables that button and 0.0 disables it; for sliders it is the number to set.
void KvBrushToolWidget::updateTool(int code, double value) {
  const bool on = value != 0.0;
  switch (code) {
    case KvToolCode::Brush:
    case KvToolCode::Eraser:
    case KvToolCode::Gradient:
      // The code doubles as the group id. Qt ignores setChecked(false) on the checked button of an
      // exclusive group, so switching off goes through the helper, which is given the group as
      // well.
      kvtoolpanel::setButtonChecked(m_buttons, m_buttons->button(code), on);
      break;
    case KvToolCode::Undo:
      m_undo->setEnabled(on);
      break;
    case KvToolCode::Redo:
      m_redo->setEnabled(on);
      break;
    case KvToolCode::BrushSize:
      m_size->updateSlider(value);
      break;
    case KvToolCode::BrushValue:
      m_value->updateSlider(value);
      break;
    case KvToolCode::Hardness:
      m_hardness->updateSlider(value);
      break;
    case KvToolCode::EdgeAwareness:
      m_edge->updateSlider(value);
      break;
    case KvToolCode::Opacity:
      m_opacity->updateSlider(value);
      break;
    case KvToolCode::Reset:
      m_reset->setChecked(on);  // not checkable: no visible effect
      break;
    default:
      showBrushKind(code);  // 23 to 28; other codes find no kind
      break;
  }
}
