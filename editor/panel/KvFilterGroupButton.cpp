/*
 * Carries an open or closed state from one header to its widgets, to the headers one level down
 * and to listeners. doClicked and forceDynClick both handle sub-groups first, then their own
 * widgets, the signal and the icon, but only doClicked writes m_userOpened, which
 * showHideSubGroups reads later.
 */
#include "KvFilterGroupButton.h"

#include <QIcon>
#include <QSize>

#include "KvPanelResources.h"

KvFilterGroupButton::KvFilterGroupButton(QWidget* parent) : QToolButton(parent) { kvInitPanelResources(); }

KvFilterGroupButton::~KvFilterGroupButton() = default;

void KvFilterGroupButton::add(QWidget* widget) { m_widgets.prepend(QPointer<QWidget>(widget)); }

void KvFilterGroupButton::addSubGroup(KvFilterGroupButton* header) {
  m_subGroups.prepend(QPointer<KvFilterGroupButton>(header));
}

QList<QWidget*> KvFilterGroupButton::registeredWidgets() const {
  QList<QWidget*> widgets;
  for (const QPointer<QWidget>& w : m_widgets) widgets << w.data();
  return widgets;
}

QList<KvFilterGroupButton*> KvFilterGroupButton::subGroups() const {
  QList<KvFilterGroupButton*> headers;
  for (const QPointer<KvFilterGroupButton>& h : m_subGroups) headers << h.data();
  return headers;
}

void KvFilterGroupButton::showHideGroupWidgets(bool show) {
  for (const QPointer<QWidget>& w : m_widgets)
    if (w) w->setVisible(show);
}

void KvFilterGroupButton::showHideSubGroups(bool open) {
  for (const QPointer<KvFilterGroupButton>& sub : m_subGroups) {
    if (!sub) continue;
    // When a category closes, a group the user had opened gets false here while its m_userOpened
    // stays true, so the next showHideSubGroups(true) opens it again.
    const bool state = open && sub->m_userOpened;
    sub->showHideGroupWidgets(state);
    sub->emitSignals(state);
    sub->showOpenState(state);
  }
}

void KvFilterGroupButton::emitSignals(bool open) {
  if (open)
    emit expanded(this);
  else
    emit collapsed(this);
}

void KvFilterGroupButton::doClicked(bool open) {
  // A category's own flag stays false; the flag serves the groups below it.
  m_userOpened = open && !m_topLevel;
  showHideSubGroups(open);
  showHideGroupWidgets(open);
  emitSignals(open);
  setIconSize(QSize(20, 20));
  showOpenState(open);
}

void KvFilterGroupButton::forceDynClick(bool open) {
  if (!open || m_subGroups.size() == 1) showHideSubGroups(open);
  showHideGroupWidgets(open);
  emitSignals(open);
  showOpenState(open);
}

void KvFilterGroupButton::showOpenState(bool open) {
  setIcon(QIcon(QLatin1String(open ? kOpenIcon : kClosedIcon)));
  setChecked(open);
}
