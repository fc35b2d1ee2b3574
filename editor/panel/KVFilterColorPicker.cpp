/*
 * Keeps a current and a default colour and paints the button through its palette. A click runs
 * onClicked(), which sets m_dialogOpen and opens the dialog; a choice goes through
 * handleColorSelected() to setColor() and btnClicked, while a cancel or the dialog's end just
 * clears the flag. onClicked() must be connected from outside, as the constructor wires nothing.
 */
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

// The match is exact and case-sensitive: "red" shows rgb(255,0,0), while "Red" runs through the
// table without a hit. color() keeps returning the stored colour.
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

void KVFilterColorPicker::openColorDialog(QObject* owner, const QColor& current,
                                          const std::function<void(const QColor&)>& chosen,
                                          const std::function<void()>& ended) {
  auto* dialog = new QColorDialog();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QColorDialog::DontUseNativeDialog, true);
  connect(dialog, &QColorDialog::colorSelected, owner, chosen);
  // On a cancel QDialog emits finished as well as rejected, so ended runs twice and must tolerate
  // that; clearing a flag does.
  connect(dialog, &QDialog::rejected, owner, ended);
  connect(dialog, &QDialog::finished, owner, ended);
  connect(owner, &QObject::destroyed, dialog, &QObject::deleteLater);
  dialog->setModal(true);
  dialog->setSizeGripEnabled(true);
  if (current.isValid()) dialog->setCurrentColor(current);
  dialog->open();
}

void KVFilterColorPicker::onClicked() {
  if (m_dialogOpen) return;
  m_dialogOpen = true;
  openColorDialog(
      this, m_color, [this](const QColor& color) { handleColorSelected(color); }, [this] { handleColorToolCancel(); });
}

void KVFilterColorPicker::handleColorSelected(const QColor& color) {
  // Flag and colour are updated before the signal, so a receiver reads the new color() and finds
  // isDialogOpen() false.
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
