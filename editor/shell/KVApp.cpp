#include "KVApp.h"

#include <QKeyEvent>
#include <QSettings>

#include "mainwindow/KvMainWindow.h"

KVApp::KVApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool KVApp::consumesEvent(const SpaceKeyHandler& window, QEvent* event, SpaceKeyState& space) {
  if (!window || !event) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() != Qt::Key_Space) return false;
      // A held key comes again as released and pressed: passed on, each
      // pair flipped the view back to the processed picture and again to
      // the original.
      if (key->isAutoRepeat()) return space.taken;
      const bool pressed = event->type() == QEvent::KeyPress;
      const bool used = window(pressed);
      space.taken = pressed && used;
      return used;
    }
    case QEvent::ToolTip:
      return !QSettings().value(QLatin1String(kTooltipKey), true).toBool();
    default:
      return false;
  }
}

bool KVApp::notify(QObject* receiver, QEvent* event) {
  if (consumesEvent(m_spaceKey, event, m_space)) return true;
  return QApplication::notify(receiver, event);
}

void KVApp::setMainWindow(KvMainWindow* window) {
  m_mainWindow = window;
  m_space = SpaceKeyState();
  if (window)
    m_spaceKey = [window](bool pressed) { return window->spaceKey(pressed); };
  else
    m_spaceKey = SpaceKeyHandler();
}
