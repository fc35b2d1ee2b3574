#pragma once
// The editor's application object. Once the start-up has handed it the main
// window, it routes the Space key to the window before any widget sees it
// (held down, the window shows the unprocessed image; the keyboard's
// repeats of the held key are not presses) and drops tooltips while the
// setting "ENABLE_TOOLTIP" is false.

#include <QApplication>
#include <QTimer>

#include <functional>

class KvMainWindow;

class KVApp : public QApplication {
 public:
  // The window's Space-key handling: called with true on a press and false
  // on a release, true when the window used the key.
  using SpaceKeyHandler = std::function<bool(bool pressed)>;

  static constexpr const char* kTooltipKey = "ENABLE_TOOLTIP";

  KVApp(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // The main window whose spaceKey() gets the Space key; null (the default)
  // leaves every event to the normal delivery.
  void setMainWindow(KvMainWindow* window);
  KvMainWindow* mainWindow() const { return m_mainWindow; }

  // The same hook with any handler (tests give a fake window); an empty
  // handler switches the hook off.
  void setSpaceKeyHandler(SpaceKeyHandler handler);

  // How long the release of a Space key the window took is held back: a
  // press within it continues the hold. The keyboard repeats a held key as
  // a release and a press at one time stamp; the platform flags the pair
  // as repeated only when the press is already queued behind the release,
  // which on a busy machine it often is not.
  static constexpr int kSpaceReleaseWaitMs = 60;

  // The Space key as the hook saw it.
  struct SpaceKeyState {
    bool taken = false;           // the window took the key that is down
    bool releasePending = false;  // its release is held back
  };

  // The hook itself: true when the event is consumed. With no handler
  // nothing is consumed. The window gets the key's press and, once the key
  // stays up, its release (releaseHeldSpace); the presses and releases the
  // keyboard repeats while the key is held are dropped when the window took
  // the press, else delivered (typing blanks into a dialog). Tooltips are
  // consumed while "ENABLE_TOOLTIP" (default true, read on every tooltip)
  // is false.
  static bool consumesEvent(const SpaceKeyHandler& window, QEvent* event, SpaceKeyState& space);
  // Hands the window the release held back, if one is; true then.
  static bool releaseHeldSpace(const SpaceKeyHandler& window, SpaceKeyState& space);

 private:
  KvMainWindow* m_mainWindow = nullptr;
  SpaceKeyHandler m_spaceKey;
  SpaceKeyState m_space;
  QTimer m_spaceRelease;
};
