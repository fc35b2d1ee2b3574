/*
 * Filters events ahead of Qt's normal delivery. notify() offers each event to consumesEvent(),
 * which tracks the Space key in m_space; a consumed event never reaches its receiver. The release
 * of a key the window took is only marked as pending, and m_spaceRelease later delivers it through
 * releaseHeldSpace() unless a new press has cancelled it.
 */
#include "KVApp.h"

#include <QKeyEvent>
#include <QSettings>

#include "mainwindow/KvMainWindow.h"

KVApp::KVApp(int& argc, char** argv) : QApplication(argc, argv) {
  m_spaceRelease.setSingleShot(true);
  m_spaceRelease.setInterval(kSpaceReleaseWaitMs);
  connect(&m_spaceRelease, &QTimer::timeout, this, [this] { releaseHeldSpace(m_spaceKey, m_space); });
}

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
      if (pressed && space.releasePending) {
        // The press of a repeat the platform did not flag: still held.
        space.releasePending = false;
        return true;
      }
      if (!pressed && space.taken) {
        space.releasePending = true;
        return true;
      }
      const bool used = window(pressed);
      // If the window declines the press, taken stays false, so the release is offered to it at
      // once instead of being held back.
      space.taken = pressed && used;
      return used;
    }
    case QEvent::ToolTip:
      return !QSettings().value(QLatin1String(kTooltipKey), true).toBool();
    default:
      return false;
  }
}

bool KVApp::releaseHeldSpace(const SpaceKeyHandler& window, SpaceKeyState& space) {
  // A press that continues the hold doesn't stop the timer, so a timeout can find nothing pending
  // and must not send a release.
  if (!space.releasePending) return false;
  space.releasePending = false;
  space.taken = false;
  if (window) window(false);
  return true;
}

bool KVApp::notify(QObject* receiver, QEvent* event) {
  const bool pending = m_space.releasePending;
  if (consumesEvent(m_spaceKey, event, m_space)) {
    // Starting a running timer restarts it, so each newly held release gets the full wait.
    if (m_space.releasePending && !pending) m_spaceRelease.start();
    return true;
  }
  return QApplication::notify(receiver, event);
}

void KVApp::setSpaceKeyHandler(SpaceKeyHandler handler) {
  m_spaceKey = std::move(handler);
  m_space = SpaceKeyState();
  m_spaceRelease.stop();
}

void KVApp::setMainWindow(KvMainWindow* window) {
  m_mainWindow = window;
  if (window)
    setSpaceKeyHandler([window](bool pressed) { return window->spaceKey(pressed); });
  else
    setSpaceKeyHandler(SpaceKeyHandler());
}
