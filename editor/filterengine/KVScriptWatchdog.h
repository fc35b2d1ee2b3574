#pragma once
// Bounds the time and the memory of every evaluation of one script engine. A
// script that never ends (a loop at its top level, in setupFilter() or in
// doFilter()) would otherwise hold the GUI thread, and with it the editor,
// forever; one that keeps allocating would take the machine's memory.
//
// A thread of the watchdog's own keeps the script's clock and samples the
// process's resident memory while an evaluation runs. Once the script has
// worked longer than the limit, or has grown the process by more than its
// memory budget, the thread asks for a stop: the script engine, which
// processes events every few hundred milliseconds of script work, then
// aborts the evaluation on the GUI thread. A script inside one slow built-in
// call (a sort or a join of millions of elements, one after another) never
// gets there: once the grace has passed as well, or the memory has grown by
// half the budget again, the thread ends the run through the process's run
// end (setRunEnd), while the GUI thread is still inside the script, before
// anything was written. Without a run end (a test of the engine) the
// evaluation is left to finish.
//
// Time spent in plug-in work (a PluginWork scope, around each effect step)
// is not counted, nor is the memory it takes, and no stop happens inside it.
// User input that arrives while a script runs is dropped: the window is
// busy, and a click must not start a second run in the middle of this one.
//
// The limit is the setting "SCRIPT_TIME_LIMIT" in seconds (default 30), the
// budget "SCRIPT_MEMORY_LIMIT" in megabytes (default: a quarter of the
// memory the system has available when the evaluation starts, at most
// 2048); both are read when an outermost evaluation starts, and 0 or less
// means none.

#include <QElapsedTimer>
#include <QObject>
#include <QScriptValue>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class QScriptEngine;

class KVScriptWatchdog : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kLimitKey = "SCRIPT_TIME_LIMIT";
  static constexpr double kDefaultLimitSeconds = 30.0;
  static constexpr const char* kMemoryKey = "SCRIPT_MEMORY_LIMIT";
  // Script time after a stop was asked before the run is ended.
  static constexpr int kGraceMs = 2000;

  // How the process ends a run whose script was stopped: given the message
  // and whether the user has been told it already; called on the watchdog's
  // thread or on the GUI thread, and not expected to return.
  using RunEnd = std::function<void(const QString& message, bool told)>;
  // The run end of this process (null: none).
  static void setRunEnd(RunEnd end);
  // Ends the run through the run end; returns only when there is none.
  static void endRun(const QString& message, bool told);

  explicit KVScriptWatchdog(QScriptEngine& engine);
  ~KVScriptWatchdog() override;

  // Evaluates the program (empty file name, first line 1). subject names
  // what runs ("<script path>: doFilter()") in the stop message. An
  // evaluation started inside another one shares its clock and its subject.
  QScriptValue evaluate(const QString& program, const QString& subject);
  // True when the last outermost evaluation was stopped at a limit.
  bool timedOut() const { return m_stopped; }
  // What stopped it: "<subject> ran longer than 2 s and was stopped", or
  // "... used more than 300 MB of memory and was stopped".
  QString stopMessage() const;

  // Plug-in work inside an evaluation: its time and memory are not counted.
  class PluginWork {
   public:
    explicit PluginWork(KVScriptWatchdog* watchdog);
    ~PluginWork();
    PluginWork(const PluginWork&) = delete;
    PluginWork& operator=(const PluginWork&) = delete;

   private:
    KVScriptWatchdog* m_watchdog;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Reason { None, Time, Memory };

  // The watchdog's thread: waits for an evaluation and watches it.
  void watch();
  // One look at the running evaluation (lock held): asks for a stop, or
  // ends the run once the stop did not come.
  void look();
  // The script's own time of the running evaluation (lock held).
  int64_t scriptMs() const;
  // On the GUI thread: aborts the evaluation numbered serial when its stop
  // was asked and it is not in plug-in work.
  void abortIfAsked(uint64_t serial);
  QString messageFor(Reason reason) const;

  QScriptEngine& m_engine;
  int m_depth = 0;  // evaluations running, nested ones counted (GUI thread)
  bool m_stopped = false;

  // Shared with the thread, under m_mutex.
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
  bool m_quit = false;
  bool m_armed = false;          // an outermost evaluation with a limit runs
  uint64_t m_serial = 0;         // number of the outermost evaluation
  QString m_subject;
  int64_t m_limitMs = 0;         // 0: no time limit
  int64_t m_budgetBytes = 0;     // 0: no memory budget
  QElapsedTimer m_clock;         // since the evaluation began
  int64_t m_pluginMs = 0;        // plug-in time of finished steps
  int64_t m_pluginStart = 0;     // clock when the running step began
  int m_pluginDepth = 0;         // plug-in steps running
  int64_t m_memoryBase = 0;      // resident bytes the script's growth is taken from
  int64_t m_memoryAtPlugin = 0;  // resident bytes when the running step began
  Reason m_asked = Reason::None; // a stop asked for this evaluation
  int64_t m_askedAtMs = 0;       // script time when it was asked
  bool m_abortPosted = false;    // an abort request waits on the GUI thread
  bool m_ended = false;          // the run end was called and returned
};
