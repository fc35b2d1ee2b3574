#pragma once
// The runs' view of the real main window: builds a KvMainWindow from the
// run's arguments and forwards each operation to it.

#include <memory>

#include "KvRunWindow.h"

class KvMainWindow;

class KvMainWindowRun : public KvRunWindow {
 public:
  explicit KvMainWindowRun(const KvWindowArgs& args);
  ~KvMainWindowRun() override;

  KvMainWindow* window() const { return m_window.get(); }

  bool readPresetFile(const QString& path) override;
  void setDefaultParams() override;
  void setParamsFromOutside(bool fromOutside) override;
  bool doPreProcessing(int type) override;
  void okForPixdeck() override;
  void okClicked() override;
  int resultCode() const override;
  piParam currentParams() const override;
  void show() override;
  void showMaximized() override;
  void raise() override;

 private:
  std::unique_ptr<KvMainWindow> m_window;
};
