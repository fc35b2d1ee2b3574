#pragma once
// Loads an edit plug-in as the photo library does: a Qt plug-in, opened by
// its absolute path, whose root object is an ApertureEditPlugIn.

#include <QPluginLoader>
#include <QString>

#include "EditPlugInInterface.h"

class ApertureTestHost {
 public:
  explicit ApertureTestHost(const QString& pluginPath);
  ~ApertureTestHost();
  ApertureTestHost(const ApertureTestHost&) = delete;
  ApertureTestHost& operator=(const ApertureTestHost&) = delete;

  // The plug-in's root object; null, with the reason in `error`, when the
  // file is not an edit plug-in (or the path is not absolute).
  ApertureEditPlugIn* load(QString* error = nullptr);
  QObject* object() const { return m_object; }

  // Destroys the root object, as the library does when the edit is over.
  void release();

 private:
  QString m_path;
  QPluginLoader m_loader;
  QObject* m_object = nullptr;
};
