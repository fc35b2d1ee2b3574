#pragma once
// Shared pieces of the panel and row tests: a widget application with its
// settings in a temporary folder, a scoped setting, and mouse events sent
// straight to one widget.

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include "presets_test_support.h"

namespace presetstest {

inline void ensureWidgetApp() {
  ensureApp();
  static QTemporaryDir* settingsDir = [] {
    auto* dir = new QTemporaryDir();
    QCoreApplication::setOrganizationName(QStringLiteral("KvPresetsTests"));
    QCoreApplication::setApplicationName(QStringLiteral("editor_presets_tests"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path());
    return dir;
  }();
  (void)settingsDir;
}

// Sets a key for the life of the object; the key is removed afterwards.
class ScopedSetting {
 public:
  ScopedSetting(const QString& key, const QVariant& value) : key(key) { QSettings().setValue(key, value); }
  ~ScopedSetting() { QSettings().remove(key); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  QString key;
};

// Sends a press straight to the widget (no child picks it up).
inline void pressOn(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent event(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), button, button, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void sendPlain(QWidget* widget, QEvent::Type type) {
  QEvent event(type);
  QApplication::sendEvent(widget, &event);
}

}  // namespace presetstest
