#include "KVScriptWatchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputEvent>
#include <QScriptEngine>
#include <QSettings>

#include <algorithm>
#include <climits>

namespace {

// How often, in milliseconds of script work, the script engine processes
// events while it evaluates: the latest an abort can take effect.
constexpr int kCheckIntervalMs = 200;

qint64 limitFromSettings() {
  bool ok = false;
  const double seconds = QSettings()
                             .value(QLatin1String(KVScriptWatchdog::kLimitKey), KVScriptWatchdog::kDefaultLimitSeconds)
                             .toDouble(&ok);
  if (!ok) return qint64(KVScriptWatchdog::kDefaultLimitSeconds * 1000);
  return seconds > 0 ? std::max<qint64>(1, qint64(seconds * 1000)) : 0;
}

}  // namespace

KVScriptWatchdog::KVScriptWatchdog(QScriptEngine& engine) : m_engine(engine) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &KVScriptWatchdog::check);
}

KVScriptWatchdog::~KVScriptWatchdog() = default;

QScriptValue KVScriptWatchdog::evaluate(const QString& program) {
  if (m_depth > 0) {
    ++m_depth;
    const QScriptValue result = m_engine.evaluate(program, QString(), 1);
    --m_depth;
    return result;
  }
  m_limitMs = limitFromSettings();
  m_timedOut = false;
  m_pluginMs = 0;
  m_pluginDepth = 0;
  m_clock.start();
  QCoreApplication* app = QCoreApplication::instance();
  if (m_limitMs > 0) {
    m_engine.setProcessEventsInterval(kCheckIntervalMs);
    if (app) app->installEventFilter(this);
    m_timer.start(int(std::min<qint64>(m_limitMs, INT_MAX)));
  }
  m_depth = 1;
  const QScriptValue result = m_engine.evaluate(program, QString(), 1);
  m_depth = 0;
  m_timer.stop();
  if (m_limitMs > 0) {
    if (app) app->removeEventFilter(this);
    m_engine.setProcessEventsInterval(-1);
  }
  return result;
}

qint64 KVScriptWatchdog::scriptMs() const {
  const qint64 now = m_clock.elapsed();
  return now - m_pluginMs - (m_pluginDepth > 0 ? now - m_pluginStart : 0);
}

void KVScriptWatchdog::check() {
  // Plug-in work re-arms the timer when it ends; after the evaluation there
  // is nothing to stop.
  if (m_depth == 0 || m_limitMs <= 0 || m_pluginDepth > 0 || m_timedOut) return;
  const qint64 left = m_limitMs - scriptMs();
  if (left > 0) {
    m_timer.start(int(std::min<qint64>(left, INT_MAX)));
    return;
  }
  m_timedOut = true;
  m_engine.abortEvaluation();
}

bool KVScriptWatchdog::eventFilter(QObject* watched, QEvent* event) {
  // Only the input the window system delivers while a script runs; events
  // that code sends itself go through.
  if (m_depth > 0 && event->spontaneous() && dynamic_cast<QInputEvent*>(event)) return true;
  return QObject::eventFilter(watched, event);
}

KVScriptWatchdog::PluginWork::PluginWork(KVScriptWatchdog* watchdog) : m_watchdog(watchdog) {
  if (!m_watchdog || m_watchdog->m_depth == 0) {
    m_watchdog = nullptr;
    return;
  }
  if (m_watchdog->m_pluginDepth++ == 0) {
    m_watchdog->m_pluginStart = m_watchdog->m_clock.elapsed();
    m_watchdog->m_timer.stop();
  }
}

KVScriptWatchdog::PluginWork::~PluginWork() {
  if (!m_watchdog || --m_watchdog->m_pluginDepth > 0) return;
  m_watchdog->m_pluginMs += m_watchdog->m_clock.elapsed() - m_watchdog->m_pluginStart;
  if (m_watchdog->m_limitMs > 0 && m_watchdog->m_depth > 0 && !m_watchdog->m_timedOut)
    m_watchdog->m_timer.start(int(std::clamp<qint64>(m_watchdog->m_limitMs - m_watchdog->scriptMs(), 0, INT_MAX)));
}
