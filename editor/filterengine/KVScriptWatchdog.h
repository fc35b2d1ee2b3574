#pragma once
// Bounds the time of every evaluation of one script engine. A script that
// never ends (a loop at its top level, in setupFilter() or in doFilter())
// would otherwise hold the GUI thread, and with it the editor, forever.
//
// While an evaluation runs, the script engine calls back every few hundred
// milliseconds of script work to process events; the watchdog's timer then
// aborts the evaluation once its own time passes the limit. Time spent in
// plug-in work (a PluginWork scope, around each effect step) is not counted,
// and no abort happens inside it. User input that arrives while a script runs
// is dropped: the window is busy, and a click must not start a second run
// in the middle of this one.
//
// The limit is the setting "SCRIPT_TIME_LIMIT" in seconds (default 30), read
// when an outermost evaluation starts; 0 or less means no limit.

#include <QElapsedTimer>
#include <QObject>
#include <QScriptValue>
#include <QString>
#include <QTimer>

class QScriptEngine;

class KVScriptWatchdog : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kLimitKey = "SCRIPT_TIME_LIMIT";
  static constexpr double kDefaultLimitSeconds = 30.0;

  explicit KVScriptWatchdog(QScriptEngine& engine);
  ~KVScriptWatchdog() override;

  // Evaluates the program (empty file name, first line 1). An evaluation
  // started inside another one shares its clock.
  QScriptValue evaluate(const QString& program);
  // True when the last outermost evaluation was stopped at the limit.
  bool timedOut() const { return m_timedOut; }
  // The limit of the last outermost evaluation, in seconds.
  double limitSeconds() const { return m_limitMs / 1000.0; }

  // Plug-in work inside an evaluation: its time is not counted.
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
  // The script's own time so far, in milliseconds.
  qint64 scriptMs() const;
  // Arms the timer for the time left, or aborts when none is left.
  void check();

  QScriptEngine& m_engine;
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_limitMs = 0;
  qint64 m_pluginMs = 0;       // plug-in time of finished steps
  qint64 m_pluginStart = 0;    // clock when the running step began
  int m_depth = 0;             // evaluations running, nested ones counted
  int m_pluginDepth = 0;       // plug-in steps running
  bool m_timedOut = false;
};
