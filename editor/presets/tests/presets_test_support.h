#pragma once
// Shared pieces of the preset tests: the application object and a fake
// main window that counts renderings and records colour conversions.

#include <QApplication>
#include <QColor>
#include <QImage>

#include "presets/KvPresetWindowInterface.h"

namespace presetstest {

inline void ensureApp() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "editor_presets_tests";
  static char* argv[] = {arg0, nullptr};
  // A widget application, so that the panel and row tests can make widgets.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

class FakeWindow : public KvPresetWindowInterface {
 public:
  int previewSize() override { return side; }
  QImage procPresetThumbView(PresetItem*) override {
    ++renders;
    return thumb;
  }
  // Leaves dst as it is unless told to invert, so tests see both the
  // starting copy and a real write.
  void prophotoToDeviceOrSRGB(uchar* src, uchar* dst) override {
    ++conversions;
    lastSrc = QColor(src[2], src[1], src[0], src[3]);
    if (invert)
      for (int i = 0; i < 3; ++i) dst[i] = static_cast<uchar>(255 - src[i]);
  }

  int side = 32;
  QImage thumb;
  bool invert = false;
  int renders = 0;
  int conversions = 0;
  QColor lastSrc;
};

}  // namespace presetstest
