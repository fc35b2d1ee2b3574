#include "KvEditorMain.h"

#include <QLocale>
#include <QtGlobal>
#include <QTranslator>

#include <cstdio>

#include "KVApp.h"
#include "KvExitStatus.h"
#include "KvFileRun.h"
#include "KvHostRun.h"
#include "KvMainWindowRun.h"
#include "KvStartup.h"
#include "KvTrace.h"
#include "filterengine/KVDataRoot.h"
#include "mainwindow/KvImProc.h"

namespace {

void printUsage(const char* program) {
  std::fprintf(stderr, "Usage: %s [-i <image file> [<preset file>]]\n",
               program && *program ? program : "veltoambrel5");
}

// The runs' environment over the real window and application.
KvRunEnv windowEnv(KVApp& app) {
  KvRunEnv env;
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
  // One argument names no image.
  if (kvRunKindFor(argc) == KvRunKind::Usage) {
    printUsage(argc > 0 ? argv[0] : nullptr);
    return kvExitFailure;
  }

  // A batch run shows nothing: without a display it takes Qt's offscreen
  // platform, so it also runs on a server or in a script.
  if (kvRunIsHeadless(kvRunKindFor(argc)) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  KVApp app(argc, argv);
  kvstartup::setIdentity(app);
  QApplication::setFont(kvstartup::applicationFont(kvstartup::userFontSize()));
  app.setStyleSheet(kvstartup::styleSheet());
  kvstartup::addQtPluginFolder();

  // Qt may have taken its own options out of the command line.
  const KvRunKind kind = kvRunKindFor(argc);
  if (kind == KvRunKind::Usage) {
    printUsage(argv[0]);
    return kvExitFailure;
  }
  // A batch run is known from the arguments: headless from the first report.
  kvstartup::startTrace(kvRunIsHeadless(kind));
  QTranslator translator, scriptTranslator;
  kvstartup::installTranslators(translator, scriptTranslator, QLocale::system().name());

  if (!kvstartup::createProcHandle()) {
    kvstartup::releaseGlobals();
    return kvExitNoProcHandle;
  }

  const KvRunEnv env = windowEnv(app);
  const int status = kind == KvRunKind::Host ? kvhost::run(env)
                                             : kvfile::run(argc, argv, env, kvProgramLibraryFolder());
  // The window is gone by now; the handle and the trace go last.
  kvstartup::releaseGlobals();
  return status;
}
