/*
 * Creates the tool panels' buttons and sliders in a ready state and sets a button's check state
 * without reporting it. The buttons are registered in the caller's group under the given id, which
 * is how the panels find them again.
 */
#include "KvToolPanelParts.h"

#include <QButtonGroup>
#include <QIcon>
#include <QKeySequence>
#include <QSignalBlocker>
#include <QToolButton>

#include "KvPanelResources.h"
#include "KvSlider.h"

namespace kvtoolpanel {

QToolButton* makeToolButton(QWidget* parent, QButtonGroup* group, int id, const QString& icon, QSize iconSize,
                            QSize size, const QString& toolTip, const QKeySequence& shortcut,
                            const QString& text) {
  // The icon path can only be resolved once the resources are registered, so this precedes QIcon.
  kvInitPanelResources();
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setCheckable(true);
  button->setIcon(QIcon(icon));
  button->setIconSize(iconSize);
  button->setFixedSize(size);
  button->setToolTip(toolTip);
  if (!text.isEmpty()) {
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  button->setShortcut(shortcut);
  group->addButton(button, id);
  return button;
}

KvSlider* makeToolSlider(QWidget* parent, const QString& name, const QString& toolTip, double minValue,
                         double maxValue, double defaultValue, const QString& format) {
  auto* slider = new KvSlider(parent, name, QString(), minValue, maxValue, defaultValue, format, true);
  // The constructor sets the value but leaves the value label empty; this writes it and moves the
  // track to the default.
  slider->updateSlider(defaultValue);
  slider->setToolTip(toolTip);
  slider->setFixedWidth(kSliderWidth);
  return slider;
}

void setButtonChecked(QButtonGroup* group, QAbstractButton* button, bool checked) {
  if (!button || button->isChecked() == checked) return;
  // A toggle is signalled by the button and again by its group, so both are blocked.
  const QSignalBlocker blockButton(button);
  const QSignalBlocker blockGroup(group);
  const bool exclusive = group->exclusive();
  if (!checked) group->setExclusive(false);
  button->setChecked(checked);
  group->setExclusive(exclusive);
}

}  // namespace kvtoolpanel
