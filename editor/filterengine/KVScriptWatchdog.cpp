#include "KVScriptWatchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputEvent>
#include <QScriptEngine>
#include <QSettings>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// How often, in milliseconds of script work, the script engine processes
// events while it evaluates: the latest an asked stop can take effect there.
constexpr int kCheckIntervalMs = 200;
// How often the thread looks at a running evaluation.
constexpr auto kLookInterval = std::chrono::milliseconds(20);
constexpr int64_t kMegabyte = 1024 * 1024;

// A setting in its unit (seconds, megabytes) times scale; absent or not a
// number gives fallback, 0 or less gives 0 (none).
int64_t settingOf(const char* key, double fallback, double scale) {
  bool ok = false;
  const QVariant value = QSettings().value(QLatin1String(key));
  if (!value.isValid()) return fallback < 0 ? -1 : int64_t(fallback * scale);
  const double number = value.toDouble(&ok);
  if (!ok) return fallback < 0 ? -1 : int64_t(fallback * scale);
  return number > 0 ? std::max<int64_t>(1, int64_t(number * scale)) : 0;
}

// The process's mapped (field 0) or resident (field 1) memory in bytes; 0
// when it cannot be read.
int64_t statmBytes(int field) {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long size = 0, resident = 0;
  const bool ok = std::fscanf(f, "%lld %lld", &size, &resident) == 2;
  std::fclose(f);
  return ok ? int64_t(field == 0 ? size : resident) * int64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

int64_t residentBytes() { return statmBytes(1); }

// What the process's address-space limit (ulimit -v) still leaves it, in
// bytes; -1 without a limit.
int64_t addressSpaceLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return std::max<int64_t>(0, int64_t(limit.rlim_cur) - statmBytes(0));
}

// The memory the system can still give without swapping, in bytes.
int64_t availableBytes() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    std::fclose(f);
    if (kb >= 0) return int64_t(kb) * 1024;
  }
  return int64_t(::sysconf(_SC_AVPHYS_PAGES)) * int64_t(::sysconf(_SC_PAGESIZE));
}

std::mutex& runEndMutex() {
  static std::mutex m;
  return m;
}

KVScriptWatchdog::RunEnd& runEndSlot() {
  static KVScriptWatchdog::RunEnd end;
  return end;
}

}  // namespace

void KVScriptWatchdog::setRunEnd(RunEnd end) {
  const std::lock_guard<std::mutex> lock(runEndMutex());
  runEndSlot() = std::move(end);
}

void KVScriptWatchdog::endRun(const QString& message, bool told) {
  RunEnd end;
  {
    const std::lock_guard<std::mutex> lock(runEndMutex());
    end = runEndSlot();
  }
  if (end) end(message, told);
}

KVScriptWatchdog::KVScriptWatchdog(QScriptEngine& engine, std::function<int64_t()> imagePixels)
    : m_engine(engine), m_imagePixels(std::move(imagePixels)) {}

KVScriptWatchdog::~KVScriptWatchdog() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

QScriptValue KVScriptWatchdog::evaluate(const QString& program, const QString& subject) {
  if (m_depth > 0) {
    ++m_depth;
    const QScriptValue result = m_engine.evaluate(program, QString(), 1);
    --m_depth;
    return result;
  }
  const int64_t limitMs = settingOf(kLimitKey, kDefaultLimitSeconds, 1000);
  const int64_t pixels = m_imagePixels ? std::max<int64_t>(0, m_imagePixels()) : 0;
  const int64_t runLimitMs =
      limitMs > 0 ? std::max(limitMs * kRunLimitFactor, pixels * kRunMsPerMegapixel / 1000000) : 0;
  int64_t budget = settingOf(kMemoryKey, -1, double(kMegabyte));
  int64_t ownBudget = budget;
  if (budget < 0) {
    // Without a setting: a quarter of what the system has available now, at
    // most 2 GB (far beyond what a script's own work needs), and room for the
    // step outputs of a long chain of steps (three 16-bit planes each).
    budget = std::clamp<int64_t>(availableBytes() / 4, 64 * kMegabyte, 2048 * kMegabyte) +
             kKeptOutputsAllowance * pixels * 6;
    // Under an address-space limit the script's own work is stopped, with its
    // grace, before an allocation of the script engine fails (it does not
    // survive that); a step that runs short fails by itself.
    const int64_t left = addressSpaceLeft();
    ownBudget = left >= 0 ? std::max<int64_t>(kMegabyte, std::min(budget, left / 2)) : budget;
  }
  // The script's growth is taken from here.
  const int64_t memoryBase = budget > 0 ? residentBytes() : 0;
  const bool watched = limitMs > 0 || budget > 0;
  m_stopped = false;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_serial;
    m_subject = subject;
    m_limitMs = limitMs;
    m_runLimitMs = runLimitMs;
    m_budgetBytes = budget;
    m_ownBudgetBytes = ownBudget;
    m_pluginMs = m_pluginStart = 0;
    m_pluginDepth = 0;
    m_memoryBase = m_memoryAtStart = memoryBase;
    m_memoryAtPlugin = 0;
    m_keptAtStart = m_keptBytes;
    m_asked = Reason::None;
    m_stopAsked = m_stepStopped = false;
    m_abortPosted = m_ended = false;
    m_clock.start();
    m_armed = watched;
    if (watched && !m_thread.joinable()) m_thread = std::thread(&KVScriptWatchdog::watch, this);
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (watched) {
    m_wake.notify_all();
    m_engine.setProcessEventsInterval(kCheckIntervalMs);
    if (app) app->installEventFilter(this);
  }
  m_depth = 1;
  const QScriptValue result = m_engine.evaluate(program, QString(), 1);
  m_depth = 0;
  if (watched) {
    if (app) app->removeEventFilter(this);
    m_engine.setProcessEventsInterval(-1);
    // Once the thread holds the lock to end the run, the GUI thread stops
    // here, before the script's result is used.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
    // A script that ended after a step was refused or cut short has no
    // whole result.
    if (m_ended || m_stepStopped) m_stopped = true;
    m_stopAsked = false;
  }
  return result;
}

QString KVScriptWatchdog::stopMessage() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return messageFor(m_asked == Reason::None ? Reason::Time : m_asked);
}

bool KVScriptWatchdog::stopsSteps() {
  if (!m_stopAsked) return false;
  m_stepStopped = true;
  return true;
}

void KVScriptWatchdog::setKeptBytes(int64_t bytes) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_keptBytes = bytes;
  // Looked at here, after each step, as well: the thread seldom finds a
  // script whose steps follow each other quickly between two of them.
  if (m_armed && m_asked == Reason::None && m_pluginDepth == 0) {
    const int64_t exceeded = exceededBudget(100);
    if (exceeded > 0) {
      m_exceededBytes = exceeded;
      ask(Reason::Memory);
    }
  }
}

int64_t KVScriptWatchdog::exceededBudget(int percent) const {
  if (m_budgetBytes <= 0 || m_memoryBase <= 0) return 0;
  const int64_t resident = residentBytes();
  const int64_t own = resident - m_memoryBase;
  // The script's own growth with the step outputs it added; or, when more,
  // all the process grew by since the evaluation began: memory that steps
  // left behind (freed outputs the allocator keeps hold of) counts too.
  const int64_t withSteps = std::max(own + (m_keptBytes - m_keptAtStart), resident - m_memoryAtStart);
  if (own > m_ownBudgetBytes / 100 * percent) return m_ownBudgetBytes;
  if (withSteps > m_budgetBytes / 100 * percent) return m_budgetBytes;
  return 0;
}

void KVScriptWatchdog::ask(Reason reason) {
  m_asked = reason;
  m_askedAtMs = scriptMs();
  m_stopAsked = true;
}

QString KVScriptWatchdog::messageFor(Reason reason) const {
  if (reason == Reason::Run)
    return tr("%1 ran longer than %2 s with its effect steps and was stopped")
        .arg(m_subject, QString::number(m_runLimitMs / 1000.0));
  if (reason == Reason::Memory)
    return tr("%1 used more than %2 MB of memory and was stopped")
        .arg(m_subject, QString::number((m_exceededBytes + kMegabyte - 1) / kMegabyte));
  return tr("%1 ran longer than %2 s and was stopped").arg(m_subject, QString::number(m_limitMs / 1000.0));
}

int64_t KVScriptWatchdog::scriptMs() const {
  const int64_t now = m_clock.elapsed();
  return now - m_pluginMs - (m_pluginDepth > 0 ? now - m_pluginStart : 0);
}

void KVScriptWatchdog::watch() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_quit) {
    if (!m_armed) {
      m_wake.wait(lock);
      continue;
    }
    look();
    m_wake.wait_for(lock, kLookInterval);
  }
}

void KVScriptWatchdog::look() {
  if (m_ended) return;
  const int64_t ms = scriptMs();
  if (m_asked == Reason::None && m_runLimitMs > 0 && m_clock.elapsed() >= m_runLimitMs)
    ask(Reason::Run);  // also inside a step, which is then asked to end
  if (m_pluginDepth > 0) return;
  if (m_asked == Reason::None) {
    const int64_t exceeded = m_limitMs > 0 && ms >= m_limitMs ? 0 : exceededBudget(100);
    if (m_limitMs > 0 && ms >= m_limitMs) {
      ask(Reason::Time);
    } else if (exceeded > 0) {
      m_exceededBytes = exceeded;
      ask(Reason::Memory);
    } else {
      return;
    }
  }
  // Stopped in the script engine when it next processes events...
  if (!m_abortPosted) {
    m_abortPosted = true;
    const uint64_t serial = m_serial;
    QMetaObject::invokeMethod(this, [this, serial] { abortIfAsked(serial); }, Qt::QueuedConnection);
  }
  // ... or, when that does not come, by ending the run. The lock stays held
  // meanwhile, so the GUI thread cannot leave the script.
  const bool graceOver = ms - m_askedAtMs >= kGraceMs;
  const int64_t memoryOver = exceededBudget(150);
  if (!graceOver && memoryOver == 0) return;
  if (memoryOver > 0) {
    m_asked = Reason::Memory;
    m_exceededBytes = memoryOver;
  }
  const QString message = messageFor(m_asked);
  m_ended = true;
  endRun(message, false);
}

void KVScriptWatchdog::abortIfAsked(uint64_t serial) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (serial != m_serial || !m_armed) return;
  m_abortPosted = false;
  // Inside plug-in work the thread asks again once the step is over.
  if (m_asked == Reason::None || m_pluginDepth > 0 || m_depth == 0 || m_stopped) return;
  m_stopped = true;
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
  const std::lock_guard<std::mutex> lock(m_watchdog->m_mutex);
  if (m_watchdog->m_pluginDepth++ == 0) {
    m_watchdog->m_pluginStart = m_watchdog->m_clock.elapsed();
    m_watchdog->m_memoryAtPlugin = m_watchdog->m_memoryBase > 0 ? residentBytes() : 0;
  }
}

KVScriptWatchdog::PluginWork::~PluginWork() {
  if (!m_watchdog) return;
  const std::lock_guard<std::mutex> lock(m_watchdog->m_mutex);
  if (--m_watchdog->m_pluginDepth > 0) return;
  m_watchdog->m_pluginMs += m_watchdog->m_clock.elapsed() - m_watchdog->m_pluginStart;
  // What the step left in memory is not the script's own growth; its
  // outputs count through setKeptBytes.
  if (m_watchdog->m_memoryAtPlugin > 0) m_watchdog->m_memoryBase += residentBytes() - m_watchdog->m_memoryAtPlugin;
  // A stop asked before the step is asked again.
  m_watchdog->m_abortPosted = false;
}
