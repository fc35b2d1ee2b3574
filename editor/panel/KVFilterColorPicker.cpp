#include "KVFilterColorPicker.h"

#include <QBrush>
#include <QColorDialog>
#include <QLatin1String>
#include <QPalette>

namespace {

struct NamedColor {
  const char* name;
  QRgb rgb;
};

const NamedColor kNamedColors[] = {
    {"red", qRgb(255, 0, 0)},     {"blue", qRgb(0, 0, 255)},       {"yellow", qRgb(255, 255, 0)},
    {"green", qRgb(0, 255, 0)},   {"cyan", qRgb(0, 255, 255)},     {"magenta", qRgb(255, 0, 255)},
    {"black", qRgb(0, 0, 0)},
};

}  // namespace

KVFilterColorPicker::KVFilterColorPicker(QWidget* parent) : QPushButton(parent) { setFixedSize(20, 20); }

void KVFilterColorPicker::setDefaultColor(const QColor& color) {
  m_defaultColor = color;
  m_color = color;
  showColor(m_color);
}

void KVFilterColorPicker::setDefaultColor(const QString& name) {
  for (const NamedColor& named : kNamedColors) {
    if (name == QLatin1String(named.name)) {
      showColor(QColor(named.rgb));
      return;
    }
  }
}

void KVFilterColorPicker::setColor(const QColor& color) {
  m_color = color;
  showColor(m_color);
}

void KVFilterColorPicker::resetColor() {
  m_color = m_defaultColor;
  showColor(m_color);
}

QString KVFilterColorPicker::styleSheetFor(int red, int green, int blue) {
  return QStringLiteral("background-color: rgb(%1,%2,%3);").arg(red).arg(green).arg(blue);
}

void KVFilterColorPicker::onClicked() {
  if (m_dialogOpen) return;
  // Without a parent, so it is not drawn inside the panel; it deletes itself
  // once closed.
  auto* dialog = new QColorDialog();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QColorDialog::DontUseNativeDialog, true);
  connect(dialog, &QColorDialog::colorSelected, this, &KVFilterColorPicker::handleColorSelected);
  connect(dialog, &QDialog::rejected, this, &KVFilterColorPicker::handleColorToolCancel);
  connect(dialog, &QDialog::finished, this, &KVFilterColorPicker::handleColorToolCancel);
  // A picker deleted while its dialog is open takes the dialog with it.
  connect(this, &QObject::destroyed, dialog, &QObject::deleteLater);
  dialog->setModal(true);
  dialog->setSizeGripEnabled(true);
  dialog->setCurrentColor(m_color);
  m_dialogOpen = true;
  dialog->open();
}

void KVFilterColorPicker::handleColorSelected(const QColor& color) {
  m_dialogOpen = false;
  setColor(color);
  emit btnClicked(this);
}

void KVFilterColorPicker::handleColorToolCancel() { m_dialogOpen = false; }

void KVFilterColorPicker::showColor(const QColor& color) {
  QPalette palette;
  palette.setBrush(QPalette::All, QPalette::Button, QBrush(color));
  setPalette(palette);
}
