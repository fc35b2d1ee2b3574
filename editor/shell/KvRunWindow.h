#pragma once
// What the start-up's runs need of the main window, and of the application
// around it. main() hands the runs the real main window through an adapter
// (KvMainWindowRun); tests hand them a fake, so every run mode can be
// driven without building the editor's window.

#include <QString>

#include <functional>
#include <memory>

#include "piParam.h"

// The constructor arguments of the main window: three planes of 16-bit
// samples (0..32767) that it works on in place, their row length in bytes,
// the size, the source-image mode code, the parameter block and whether it
// works without a user interface.
struct KvWindowArgs {
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  int rowBytes = 0;
  int width = 0;
  int height = 0;
  int mode = 0;
  piParam* params = nullptr;
  bool noUserInterface = false;
  // Asked when OK is pressed, before the final render: false keeps the
  // window open (the check has told the user why). Empty: no check.
  std::function<bool()> okCheck;
};

class KvRunWindow {
 public:
  virtual ~KvRunWindow() = default;

  // Reads a preset file; true only when it gave the window settings.
  virtual bool readPresetFile(const QString& path) = 0;
  virtual void setDefaultParams() = 0;
  // Makes doPreProcessing push the given block instead of picking the first
  // effect.
  virtual void setParamsFromOutside(bool fromOutside) = 0;
  virtual bool doPreProcessing(int type) = 0;
  // Apply without a user interface (a preset was given).
  virtual void okForPixdeck() = 0;
  // Apply as if OK was pressed.
  virtual void okClicked() = 0;
  // 0 applied, 1 cancelled, anything else an error.
  virtual int resultCode() const = 0;
  // The block last applied.
  virtual piParam currentParams() const = 0;

  virtual void show() = 0;
  virtual void showMaximized() = 0;
  virtual void raise() = 0;
};

// What a run needs around the window.
struct KvRunEnv {
  // Builds the window; may throw (caught like any failure of the run).
  std::function<std::unique_ptr<KvRunWindow>(const KvWindowArgs&)> makeWindow;
  // Hands the window to the application object's key and tooltip hook
  // (null takes it back before the window goes).
  std::function<void(KvRunWindow*)> setAppWindow;
  // Runs the event loop until the window has finished.
  std::function<int()> exec;
  // Sets the processing handle's source profile (size, data).
  std::function<void(int size, const unsigned char* data)> setSourceProfile;
  // How long a channel lock is waited for.
  int lockTimeoutMs = 30000;
  // How long host mode waits for the host record to appear.
  int recordWaitMs = 3000;
  // Host mode's host program (0: the one that handed over the exchange's
  // lock, else the parent).
  long hostPid = 0;
  // How often host mode looks whether its host program still runs while
  // the window is open (0: never).
  int hostWatchMs = 1000;
  // Tells the user one line (the program prints it on stderr); may be
  // empty.
  std::function<void(const QString&)> say;
};
