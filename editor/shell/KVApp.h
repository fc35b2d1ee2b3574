#pragma once
// The editor's application object. Once the start-up has handed it the main
// window, it routes the Space key to the window before any widget sees it
// (held down, the window shows the unprocessed image) and drops tooltips
// while the setting "ENABLE_TOOLTIP" is false.

#include <QApplication>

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
  void setSpaceKeyHandler(SpaceKeyHandler handler) { m_spaceKey = std::move(handler); }

  // Whether the window took the Space key that is down now.
  struct SpaceKeyState {
    bool taken = false;
  };

  // The hook itself: true when the event is consumed. With no handler
  // nothing is consumed. The window gets the key's press and its release;
  // the presses (and releases) the keyboard repeats while the key is held
  // are dropped when the window took the press, else delivered (typing
  // blanks into a dialog). Tooltips are consumed while "ENABLE_TOOLTIP"
  // (default true, read on every tooltip) is false.
  static bool consumesEvent(const SpaceKeyHandler& window, QEvent* event, SpaceKeyState& space);

 private:
  KvMainWindow* m_mainWindow = nullptr;
  SpaceKeyHandler m_spaceKey;
  SpaceKeyState m_space;
};
