#include "KVApp.h"

#include <QKeyEvent>
#include <QSettings>

#include "mainwindow/KvMainWindow.h"

KVApp::KVApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool KVApp::consumesEvent(const SpaceKeyHandler& window, QEvent* event) {
  if (!window || !event) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      // Auto-repeated presses while Space is held reach the window again.
      return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && window(true);
    case QEvent::KeyRelease:
      return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && window(false);
    case QEvent::ToolTip:
      return !QSettings().value(QLatin1String(kTooltipKey), true).toBool();
    default:
      return false;
  }
}

bool KVApp::notify(QObject* receiver, QEvent* event) {
  if (consumesEvent(m_spaceKey, event)) return true;
  return QApplication::notify(receiver, event);
}

void KVApp::setMainWindow(KvMainWindow* window) {
  m_mainWindow = window;
  if (window)
    m_spaceKey = [window](bool pressed) { return window->spaceKey(pressed); };
  else
    m_spaceKey = SpaceKeyHandler();
}
