#include "KvEditorMain.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtGlobal>
#include <QTranslator>

#include <cstdio>
#include <string>
#include <vector>

#include "KVApp.h"
#include "KvCommandLine.h"
#include "KvExitStatus.h"
#include "KvFileRun.h"
#include "KvHostRun.h"
#include "KvMainWindowRun.h"
#include "KvPlatformStart.h"
#include "KvScriptStop.h"
#include "KvStartup.h"
#include "KvTrace.h"
#include "filterengine/KVDataRoot.h"
#include "mainwindow/KvImProc.h"

namespace {

void print(FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

// One line of the program's own about why it cannot start.
void refuse(const QString& program, const QString& why) { print(stderr, program + QStringLiteral(": ") + why + '\n'); }

// Host mode's claim of the exchange, telling the user on stderr.
std::unique_ptr<kvhost::HostExchange> claimHostExchange(const QString& program) {
  kvhost::ClaimOptions options;
  options.say = [program](const QString& line) { refuse(program, line); };
  return kvhost::HostExchange::claim(kvhost::ChannelNames(), options);
}

// For a host run that cannot start: a host that has handed over its photo
// already reads the text in its record. No host is waited for.
void tellHandingHost(const QString& text) {
  kvhost::ClaimOptions options;
  options.recordWaitMs = 0;
  options.lockTimeoutMs = 0;
  const std::unique_ptr<kvhost::HostExchange> exchange = kvhost::HostExchange::claim(kvhost::ChannelNames(), options);
  if (exchange->ready()) exchange->fail(text);
}

// The runs' environment over the real window and application.
KvRunEnv windowEnv(KVApp& app, const QString& program) {
  KvRunEnv env;
  env.say = [program](const QString& line) { refuse(program, line); };
  env.makeWindow = [](const KvWindowArgs& args) -> std::unique_ptr<KvRunWindow> {
    return std::make_unique<KvMainWindowRun>(args);
  };
  env.setAppWindow = [&app](KvRunWindow* window) {
    app.setMainWindow(window ? static_cast<KvMainWindowRun*>(window)->window() : nullptr);
  };
  env.exec = [&app]() { return app.exec(); };
  env.setSourceProfile = [](int size, const unsigned char* data) {
    if (gKvImProc_p) gKvImProc_p->setSourceProfile(const_cast<unsigned char*>(data), size);
  };
  return env;
}

}  // namespace

int kvEditorMain(int argc, char** argv) {
  const QString program =
      QFileInfo(QFile::decodeName(argc > 0 && argv[0] && *argv[0] ? argv[0] : kvstartup::kApplicationName)).fileName();
  // The names give the settings' and folders' places to the usage as well.
  kvstartup::setNames();
  const KvCommandLine line = kvParseCommandLine(argc, argv, program);
  switch (line.request) {
    case KvRequest::Help: print(stdout, kvUsageText(program)); return kvExitOk;
    case KvRequest::Version: print(stdout, kvstartup::windowTitle() + '\n'); return kvExitOk;
    case KvRequest::Usage:
      print(stderr, line.refusal + '\n' + (line.withUsage ? kvShortUsageText(program) : QString()));
      return kvExitFailure;
    case KvRequest::ScriptStopped: return kvscriptstop::showNotice(argc, argv);
    case KvRequest::Run: break;
  }

  // What would otherwise go wrong later, or quietly: checked before Qt
  // picks a platform and before any file is read. Host mode says so at once
  // rather than after waiting for a host.
  const KvRunKind kind = line.kind;
  const auto refuseRun = [&](const QString& why) {
    refuse(program, why);
    if (kind == KvRunKind::Host) tellHandingHost(QStringLiteral("not applied: ") + why);
  };
  if (const QString why = kvDisplayProblem(kind, argc, argv); !why.isEmpty()) {
    refuseRun(why);
    return kvExitFailure;
  }
  kvUseOffscreenWhenHeadless(kind, argc, argv);
  kvstartup::provideRuntimeFolder();

  // Qt takes its own options out of argc and argv here; the run goes by the
  // arguments read above. A platform Qt cannot start (a display that cannot
  // be opened) ends the run with one line and status 255.
  const QString platformProblem = kvPlatformProblem(kind, argc, argv);
  std::unique_ptr<kvhost::HostExchange> exchange;  // outlives the application object
  std::unique_ptr<KVApp> app;
  kvStartPlatform([&] { app = std::make_unique<KVApp>(argc, argv); }, [&] { refuseRun(platformProblem); },
                  kvExitFailure);

  // Host mode holds the exchange before anything else can fail, so that a
  // failure from here on reads as one in the host's record.
  if (kind == KvRunKind::Host && !(exchange = claimHostExchange(program))->ready()) return kvExitFailure;
  if (const QString why = kvDataRootProblem(); !why.isEmpty()) {
    refuse(program, why);
    if (exchange) exchange->fail(QStringLiteral("not applied: ") + why);
    return kvExitFailure;
  }
  kvstartup::setIdentity(*app);
  QApplication::setFont(kvstartup::applicationFont(kvstartup::userFontSize()));
  app->setStyleSheet(kvstartup::styleSheet());
  kvstartup::addQtPluginFolder();
  // A script stopped at its limit ends the run with its code (17).
  kvscriptstop::install(QCoreApplication::applicationFilePath());

  // A batch run is known from the arguments: headless from the first report.
  kvstartup::startTrace(kvRunIsHeadless(kind));
  QTranslator translator, scriptTranslator;
  kvstartup::installTranslators(translator, scriptTranslator, QLocale::system().name());

  if (!kvstartup::createProcHandle()) {
    kvstartup::releaseGlobals();
    if (exchange) exchange->fail(QStringLiteral("not applied: Proc Engine Not Found"));
    return kvExitNoProcHandle;
  }

  const KvRunEnv env = windowEnv(*app, program);
  std::vector<std::string> arguments = line.arguments;
  std::vector<char*> runArgv;
  for (std::string& a : arguments) runArgv.push_back(a.data());
  runArgv.push_back(nullptr);
  const int status = kind == KvRunKind::Host
                         ? kvhost::run(env, *exchange)
                         : kvfile::run(int(arguments.size()), runArgv.data(), env, kvProgramLibraryFolder());
  // The window is gone by now; the handle and the trace go last.
  kvstartup::releaseGlobals();
  return status;
}
