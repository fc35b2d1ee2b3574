#pragma once
// The editor's surroundings in a benchmark program: the application object,
// a private data root (links to the folders of the build tree's own root),
// the user's locations in Qt's test mode, the product's names and a
// headless trace; and the photograph the editor benchmarks work on.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <string>

#include "bench_qt_app.h"
#include "filterengine/KVDataRoot.h"
#include "shell/KvTrace.h"

// A root that VELTO_DATA_ROOT names is the only place the editor reads data
// from: dataRoot gets a link to each folder of "Ambrel 5" the program's own
// root would give (the effect scripts the build generated among them).
inline void benchEditorEnvironment(const QString& dataRoot, const QString& application) {
  benchEnsureApp();
  const QString product = QStringLiteral("/Ambrel 5");
  QDir().mkpath(dataRoot + product);
  for (const QString& from : {kvDataRoot(), kvProgramDataRoot()})
    for (const QString& name : QDir(from + product).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      QFile::link(from + product + QLatin1Char('/') + name, dataRoot + product + QLatin1Char('/') + name);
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
