/*
 * Shows and removes a message box without buttons while work is going on. run() and stop() may be
 * called from any thread: off the GUI thread they queue their work and return at once, and Qt
 * keeps the order of calls queued from one thread. init() sets the text and parent beforehand.
 */
#include "KVWait.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

// Runs work on the GUI thread: at once when called there, else queued.
template <class F>
void onGuiThread(F work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread())
    work();
  else
    QMetaObject::invokeMethod(app, work, Qt::QueuedConnection);
}

}  // namespace

KVWait* KVWait::instance() {
  static KVWait* wait = new KVWait;
  return wait;
}

KVWait::~KVWait() { removeBox(); }

void KVWait::init(const QString& message, QWidget* window) {
  m_message = message;
  m_window = window;
}

void KVWait::run() {
  onGuiThread([this] { showBox(); });
}

void KVWait::stop() {
  onGuiThread([this] { removeBox(); });
}

void KVWait::showBox() {
  // Calling run() twice therefore leaves one box, not two.
  removeBox();
  auto* box = new QMessageBox(m_window.data());
  box->setIcon(QMessageBox::Information);
  box->setStandardButtons(QMessageBox::NoButton);
  box->setText(m_message);
  box->setWindowModality(Qt::WindowModal);
  box->open();
  m_box = box;
}

void KVWait::removeBox() { delete m_box.data(); }
