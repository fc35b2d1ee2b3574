#pragma once
// The editor's surroundings in a benchmark program: the application object,
// a data root (installed folders it does not hold fall back to the build
// tree's), the user's locations in Qt's test mode, the product's names and
// a headless trace; and the photograph the editor benchmarks work on.

#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <string>

#include "bench_qt_app.h"
#include "shell/KvTrace.h"

inline void benchEditorEnvironment(const QString& dataRoot, const QString& application) {
  benchEnsureApp();
  qputenv("VELTO_DATA_ROOT", dataRoot.toUtf8());
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication::setOrganizationName(QStringLiteral("VeltoLabs"));
  QCoreApplication::setApplicationName(application);
  if (!gKvTrace_p) gKvTrace_p = new KvTrace();
  gKvTrace_p->setHeadless(true);
}

// The photograph: the file KV_BENCH_PHOTO names, else the EveningGlow
// wallpaper (Debian's plasma-workspace-wallpapers), else OpenCV's fruits.
inline std::string benchPhotoPath() {
  if (const char* named = std::getenv("KV_BENCH_PHOTO")) return named;
  const char* wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";
  if (access(wallpaper, R_OK) == 0) return wallpaper;
  return "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";
}
