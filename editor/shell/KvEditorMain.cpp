#include "KvEditorMain.h"

#include <QLocale>
#include <QTranslator>

#include <cstdio>

#include "KVApp.h"
#include "KvExitStatus.h"
#include "KvFileRun.h"
#include "KvHostRun.h"
#include "KvMainWindowRun.h"
#include "KvStartup.h"
#include "KvTrace.h"
#include "mainwindow/KvImProc.h"

namespace {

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
  if (kvRunKindFor(argc) == KvRunKind::Usage) {
    // One argument names no image.
    std::fprintf(stderr, "Usage: %s [-i <image file> [<preset file>]]\n", argc > 0 && argv[0] ? argv[0] : "veltoambrel5");
    return kvExitFailure;
  }

  KVApp app(argc, argv);
  kvstartup::setIdentity(app);
  QApplication::setFont(kvstartup::applicationFont(kvstartup::userFontSize()));
  app.setStyleSheet(kvstartup::styleSheet());
  kvstartup::addQtPluginFolder();

  // Qt may have taken its own options out of the command line.
  const KvRunKind kind = kvRunKindFor(argc);
  kvstartup::startTrace(kvRunIsHeadless(kind));
  QTranslator translator, scriptTranslator;
  kvstartup::installTranslators(translator, scriptTranslator, QLocale::system().name());

  if (!kvstartup::createProcHandle()) {
    kvstartup::releaseGlobals();
    return kvExitNoProcHandle;
  }

  const KvRunEnv env = windowEnv(app);
  int status = kvExitFailure;
  if (kind == KvRunKind::Host)
    status = kvhost::run(env);
  else if (kind == KvRunKind::Usage)
    std::fprintf(stderr, "Usage: %s [-i <image file> [<preset file>]]\n", argv[0]);
  else
    status = kvfile::run(argc, argv, env, kvfile::programLibraryFolder());
  kvstartup::releaseGlobals();
  return status;
}
