#pragma once
// A button-less information box over a window, telling the user to wait.
// One box at a time: run() replaces the box shown before, stop() removes
// it. The box is a widget and lives on the GUI thread only: when run() or
// stop() executes on another thread (the object's own, once started), the
// work is queued to the GUI thread and the call returns at once.

#include <QPointer>
#include <QString>
#include <QThread>

class QMessageBox;
class QWidget;

class KVWait : public QThread {
 public:
  static KVWait* instance();

  // The message and the window the next box belongs to (not owned).
  void init(const QString& message, QWidget* window);

  // Deletes the box shown before, then opens a window-modal box with the
  // information icon, no buttons and the message, without waiting.
  void run() override;
  // Deletes the box, if any.
  void stop();

  // The box shown now, or null.
  QMessageBox* box() const { return m_box; }

 private:
  KVWait() = default;
  ~KVWait() override;
  void showBox();
  void removeBox();

  QPointer<QMessageBox> m_box;
  QPointer<QWidget> m_window;
  QString m_message;
};
