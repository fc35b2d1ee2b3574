#pragma once

// Shared set-up of the curve editor tests: one QApplication for the test
// executable (created by whichever test needs it first), offscreen, and
// helpers that drive and look at widgets without a window system.

#include <QApplication>
#include <QColorDialog>
#include <QList>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

namespace curve_test {

inline void ensureApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "editor_panel_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

inline void sendMouse(QWidget* w, QEvent::Type type, QPointF pos) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

inline QImage renderWidget(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  w->render(&image);
  return image;
}

// The colour dialogs shown at the moment.
inline QList<QColorDialog*> openColorDialogs() {
  QList<QColorDialog*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QColorDialog*>(w))
      if (d->isVisible()) found << d;
  return found;
}

// Collects the Qt debug output while it lives.
class DebugCapture {
 public:
  DebugCapture() { previous_ = qInstallMessageHandler(&DebugCapture::handler); instance() = this; }
  ~DebugCapture() {
    qInstallMessageHandler(previous_);
    instance() = nullptr;
  }
  const QStringList& messages() const { return messages_; }
  bool contains(const QString& text) const {
    for (const QString& m : messages_)
      if (m.contains(text)) return true;
    return false;
  }

 private:
  static DebugCapture*& instance() {
    static DebugCapture* current = nullptr;
    return current;
  }
  static void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg && instance()) instance()->messages_ << message;
  }
  QtMessageHandler previous_ = nullptr;
  QStringList messages_;
};

}  // namespace curve_test
