/*
 * Builds the Qt application object under a temporary message handler and turns Qt's fatal abort
 * into an exit with a chosen status. Messages that are not fatal are queued with their context and
 * replayed through the earlier handler once construction returns; a fatal one ends the process
 * from inside the handler. The failure text comes from the arguments and environment alone, so it
 * needs no application object.
 */
#include "KvPlatformStart.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// A message Qt gave while the platform started, with its context copied.
struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};

// What the message handler works for while a start is under way: Qt's
// handler takes no user data, so it reaches the start through this.
struct Start {
  std::mutex mutex;
  std::vector<HeldMessage> held;
  const std::function<void()>* failed = nullptr;
  int status = 0;
};
Start* gStart = nullptr;

void holdBack(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  Start& start = *gStart;
  if (type == QtFatalMsg) {
    // Qt aborts once this returns.
    (*start.failed)();
    // _Exit does not flush stdio buffers, so text the callback printed could be lost without these
    // two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(start.status);
  }
  // Qt may log from several threads, so the queue is guarded.
  const std::lock_guard<std::mutex> lock(start.mutex);
  start.held.push_back({type, context.file, context.function, context.category, context.line, text});
}

QByteArray platformArgument(int argc, char** argv) {
  // Stopping one short of argc ignores a trailing -platform that has no value; the first match
  // wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0))
      return argv[i + 1];
  return QByteArray();
}

}  // namespace

void kvStartPlatform(const std::function<void()>& construct, const std::function<void()>& failed, int status) {
  Start start;
  start.failed = &failed;
  start.status = status;
  // Must be set before the handler is installed, since holdBack dereferences it without a check.
  gStart = &start;
  const QtMessageHandler previous = qInstallMessageHandler(holdBack);
  construct();
  qInstallMessageHandler(previous);
  std::vector<HeldMessage> held;
  {
    const std::lock_guard<std::mutex> lock(start.mutex);
    held.swap(start.held);
  }
  gStart = nullptr;
  if (!previous) return;
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(), m.category.constData());
    previous(m.type, context, m.text);
  }
}

QString kvPlatformFailure(int argc, char** argv) {
  // The display variables that are set, as 'DISPLAY ":77"' and as
  // 'DISPLAY is ":77"'.
  QStringList named, values;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (qEnvironmentVariableIsEmpty(name)) continue;
    const QString value = QLatin1Char('"') + qEnvironmentVariable(name) + QLatin1Char('"');
    named << QLatin1String(name) + QLatin1Char(' ') + value;
    values << QLatin1String(name) + QStringLiteral(" is ") + value;
  }
  const QString notSet = QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set");
  QString platform = QString::fromLocal8Bit(platformArgument(argc, argv));
  QString from = QStringLiteral("-platform");
  if (platform.isEmpty()) {
    platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    from = QStringLiteral("QT_QPA_PLATFORM");
  }
  // For example, -platform foo with DISPLAY set to :77 gives: Qt's platform "foo" (-platform)
  // cannot be started, DISPLAY is ":77". The three texts go into one arg() call, so a %1 inside a
  // value is not substituted again.
  if (!platform.isEmpty())
    return QStringLiteral("Qt's platform \"%1\" (%2) cannot be started, %3")
        .arg(platform, from, values.isEmpty() ? notSet : values.join(QStringLiteral(", ")));
  if (named.isEmpty()) return notSet;
  return named.join(QStringLiteral(" and ")) +
         QLatin1String(named.size() > 1 ? " name no display that can be opened" : " names no display that can be opened");
}
