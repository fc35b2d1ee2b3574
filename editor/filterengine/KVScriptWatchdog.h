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
// Time spent in plug-in work (a PluginWork scope, around each plug-in call)
// is not counted against the limit, nor the memory it takes while it runs,
// and no abort happens inside it. Two things keep a script that loops over
// effect steps within bounds all the same: a whole evaluation, its plug-in
// work included, may take at most ten times the limit, or ten seconds per
// megapixel of the run's image when that is longer (the run ceiling); and
// what steps leave behind counts towards its memory: the outputs the script
// keeps (setKeptBytes), and whatever else the process grew by since the
// evaluation began. Once a stop is asked no further step runs and a running
// step is asked to end at its next progress report (stopsSteps). User input
// that arrives while a script runs is dropped: the window is busy, and a
// click must not start a second run in the middle of this one.
//
// The limit is the setting "SCRIPT_TIME_LIMIT" in seconds (default 30), the
// budget "SCRIPT_MEMORY_LIMIT" in megabytes (default: a quarter of the
// memory the system has available when the evaluation starts, at most 2048,
// plus room for twenty step outputs the size of the run's image, and of that
// the script's own work never more than half of what the process's
// address-space limit leaves); both are read when an outermost evaluation
// starts, and 0 or less means none.

#include <QElapsedTimer>
#include <QObject>
#include <QScriptValue>
#include <QString>

#include <atomic>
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
  // The run ceiling: this many times the limit, or this much per megapixel
  // of the run's image when that is longer.
  static constexpr int kRunLimitFactor = 10;
  static constexpr int64_t kRunMsPerMegapixel = 10000;
  // Step outputs the size of the run's image that the default budget has
  // room for (the shipped effect keeps at most eighteen).
  static constexpr int kKeptOutputsAllowance = 20;

  // How the process ends a run whose script was stopped: given the message
  // and whether the user has been told it already; called on the watchdog's
  // thread or on the GUI thread, and not expected to return.
  using RunEnd = std::function<void(const QString& message, bool told)>;
  // The run end of this process (null: none).
  static void setRunEnd(RunEnd end);
  // Ends the run through the run end; returns only when there is none.
  static void endRun(const QString& message, bool told);

  // imagePixels gives the pixels of the run's image (the ceiling and the
  // default budget grow with it); none: 0.
  explicit KVScriptWatchdog(QScriptEngine& engine, std::function<int64_t()> imagePixels = {});
  ~KVScriptWatchdog() override;

  // Evaluates the program (empty file name, first line 1). subject names
  // what runs ("<script path>: doFilter()") in the stop message. An
  // evaluation started inside another one shares its clock and its subject.
  QScriptValue evaluate(const QString& program, const QString& subject);
  // True when the last outermost evaluation was stopped at a limit.
  bool timedOut() const { return m_stopped; }
  // What stopped it: "<subject> ran longer than 2 s and was stopped",
  // "... ran longer than 20 s with its effect steps and was stopped", or
  // "... used more than 300 MB of memory and was stopped".
  QString stopMessage() const;
  // True while the running evaluation has been asked to stop: no further
  // effect step may run, and a running one ends at its next progress report.
  // The caller stops the step, and the evaluation then counts as stopped
  // even when the script ends before the stop reaches it (any thread).
  bool stopsSteps();
  // The bytes of the step outputs the effect object holds now (GUI thread);
  // what an evaluation adds to them counts as its memory.
  void setKeptBytes(int64_t bytes);

  // Plug-in work inside an evaluation: its time counts only towards the run
  // ceiling, and its memory only as far as it is left behind.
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
  enum class Reason { None, Time, Run, Memory };

  // The watchdog's thread: waits for an evaluation and watches it.
  void watch();
  // One look at the running evaluation (lock held): asks for a stop, or
  // ends the run once the stop did not come.
  void look();
  // The script's own time of the running evaluation (lock held).
  int64_t scriptMs() const;
  // The budget that what the running evaluation added to the memory exceeds
  // by more than percent of it, or 0: the script's own growth (outside
  // plug-in work) against its own budget; that with the step outputs, or all
  // the process grew by when that is more, against the whole (lock held).
  int64_t exceededBudget(int percent) const;
  // Asks the running evaluation to stop for reason (lock held).
  void ask(Reason reason);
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
  int64_t m_runLimitMs = 0;      // the run ceiling; 0: none
  int64_t m_budgetBytes = 0;     // 0: no memory budget
  int64_t m_ownBudgetBytes = 0;  // the part the script's own work may take
  int64_t m_exceededBytes = 0;   // the budget a memory stop exceeded
  QElapsedTimer m_clock;         // since the evaluation began
  int64_t m_pluginMs = 0;        // plug-in time of finished steps
  int64_t m_pluginStart = 0;     // clock when the running step began
  int m_pluginDepth = 0;         // plug-in steps running
  int64_t m_memoryBase = 0;      // resident bytes the script's growth is taken from
  int64_t m_memoryAtStart = 0;   // resident bytes when the evaluation began
  int64_t m_memoryAtPlugin = 0;  // resident bytes when the running step began
  int64_t m_keptBytes = 0;       // step outputs held now
  int64_t m_keptAtStart = 0;     // step outputs held when the evaluation began
  Reason m_asked = Reason::None; // a stop asked for this evaluation
  int64_t m_askedAtMs = 0;       // script time when it was asked
  bool m_abortPosted = false;    // an abort request waits on the GUI thread
  bool m_ended = false;          // the run end was called and returned
  std::atomic<bool> m_stopAsked{false};    // m_asked is set (read without the lock)
  std::atomic<bool> m_stepStopped{false};  // a step was refused or cut short for it
  std::function<int64_t()> m_imagePixels;
};
