#include "ApertureTestHost.h"

#include <QDir>

ApertureTestHost::ApertureTestHost(const QString& pluginPath) : m_path(pluginPath) {}

ApertureTestHost::~ApertureTestHost() { release(); }

ApertureEditPlugIn* ApertureTestHost::load(QString* error) {
  if (m_object) return qobject_cast<ApertureEditPlugIn*>(m_object);
  // Never a plug-in looked up through the current folder or a search path.
  if (QDir::isRelativePath(m_path)) {
    if (error) *error = QStringLiteral("not an absolute path: %1").arg(m_path);
    return nullptr;
  }
  m_loader.setFileName(m_path);
  QObject* object = m_loader.instance();
  ApertureEditPlugIn* plugIn = qobject_cast<ApertureEditPlugIn*>(object);
  if (!plugIn) {
    if (error) *error = object ? QStringLiteral("not an edit plug-in: %1").arg(m_path) : m_loader.errorString();
    return nullptr;
  }
  m_object = object;
  return plugIn;
}

void ApertureTestHost::release() {
  // The library stays loaded: a started editor's process object outlives
  // the plug-in and still runs code of Qt's.
  delete m_object;
  m_object = nullptr;
}
