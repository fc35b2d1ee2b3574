#pragma once
// The one application object of a benchmark program, made on first use on
// Qt's offscreen platform unless another platform is chosen.

#include <QApplication>

inline void benchEnsureApp() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "bench";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}
