/*
 * Ends the process when a script cannot be stopped, and shows the box about it in a process
 * started for that purpose. install() gives end() to the watchdog and stores the program path; a
 * RecordWriter stores a host run's callback in the same state. end() locks that state, reports,
 * calls the callback, starts the notice and exits. The new process gets the text as an argument,
 * which showNotice() turns back into a box.
 */
#include "KvScriptStop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "KvPlatformStart.h"
#include "KvStartup.h"
#include "KvTrace.h"
#include "filterengine/KVScriptWatchdog.h"

extern char** environ;

namespace kvscriptstop {

namespace {

// Set up by one thread and possibly read by another in end(), so both other fields are touched
// only with mutex held.
struct EndState {
  std::mutex mutex;
  std::string program;
  std::function<void(int, const char*)> writeRecord;
};

EndState& endState() {
  static EndState state;
  return state;
}

// Starts the editor's own program to show the box; it outlives this process.
void startNotice(const std::string& program, const QString& message) {
  if (program.empty()) return;
  QByteArray text = noticeText(message).toLocal8Bit();
  std::string option = kNoticeOption;
  std::string file = program;
  // The argument array wants writable strings, hence the local copies; the child gets its own, so
  // they may go when this returns.
  char* args[] = {file.data(), option.data(), text.data(), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, file.c_str(), nullptr, nullptr, args, environ);
}

[[noreturn]] void end(const QString& message, bool told) {
  EndState& state = endState();
  // One end, whichever thread comes first; the other waits here for good.
  state.mutex.lock();
  if (!told) {
    std::fprintf(stderr, "QtScript - %s\n", message.simplified().toLocal8Bit().constData());
    std::fflush(stderr);
  }
  // Called with the mutex held: a callback that made or destroyed a RecordWriter would block
  // itself.
  if (state.writeRecord) state.writeRecord(kExitStatus, message.toUtf8().constData());
  if (gKvTrace_p && !gKvTrace_p->isHeadless()) startNotice(state.program, message);
  // Runs no destructors or exit handlers, which could touch objects the stuck script still uses.
  std::_Exit(kExitStatus);
}

}  // namespace

void install(const QString& program) {
  {
    EndState& state = endState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.program = program.toLocal8Bit().toStdString();
  }
  KVScriptWatchdog::setRunEnd(&end);
}

QString noticeText(const QString& message) {
  return QCoreApplication::translate("KvScriptStop",
                                     "The effect script could not be stopped in time and the editor had to close: "
                                     "%1.\n\nNothing was saved; the image is as it was.")
      .arg(message);
}

int showNotice(int argc, char** argv) {
  const QString text = argc > 2 && argv[2] ? QString::fromLocal8Bit(argv[2]) : QString();
  // Where nobody could see the box, nor close it, the notice is a line.
  const auto tell = [&text] {
    std::fprintf(stderr, "%s - %s\n", kvstartup::windowTitle().toLocal8Bit().constData(),
                 text.simplified().toLocal8Bit().constData());
  };
  std::unique_ptr<QApplication> app;
  kvStartPlatform([&] { app = std::make_unique<QApplication>(argc, argv); }, tell, 0);
  kvstartup::setIdentity(*app);
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    tell();
    return 0;
  }
  QMessageBox box(QMessageBox::Warning, kvstartup::windowTitle(), text, QMessageBox::Ok);
  box.exec();
  return 0;
}

RecordWriter::RecordWriter(std::function<void(int code, const char* text)> write) {
  EndState& state = endState();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.writeRecord = std::move(write);
}

RecordWriter::~RecordWriter() {
  // The lock keeps the callback from being cleared while end() calls it.
  EndState& state = endState();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.writeRecord = nullptr;
}

}  // namespace kvscriptstop
