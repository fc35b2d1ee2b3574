#pragma once
// The editor's surroundings in a benchmark program: the application object,
// a data root (installed folders it does not hold fall back to the build
// tree's), the user's locations in Qt's test mode, the product's names and
// a headless trace.

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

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
