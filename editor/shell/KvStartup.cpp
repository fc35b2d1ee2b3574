/*
 * Prepares the process for the editor and fills two globals, gKvTrace_p and gKvImProc_p. The steps
 * lean on each other: setNames() comes before userFontSize(), because a plain QSettings finds its
 * store by those names, and startTrace() before createProcHandle(), which reports a failure
 * through the trace object. releaseGlobals() undoes those last two steps.
 */
#include "KvStartup.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QSettings>
#include <QSysInfo>
#include <QTranslator>

#include <exception>
#include <string>

#include "KvStyle.h"
#include "KvTrace.h"
#include "filterengine/KVDataRoot.h"
#include "ipc/KVIPCFolder.h"
#include "mainwindow/KvImProc.h"

// The icon and style sheet live in a resource file of the static editor
// library; nothing else refers to its object file, so register it here.
static void initShellResourceFile() { Q_INIT_RESOURCE(shell); }

namespace kvstartup {

void initResources() {
  // The initializer of a local static runs once even if threads race here, so callers may call
  // this freely.
  static const bool done = [] {
    initShellResourceFile();
    return true;
  }();
  (void)done;
}

QString windowTitle() {
  return QLatin1String(kProductName) + QStringLiteral(" v") + QLatin1String(kApplicationVersion);
}

void setNames() {
  QCoreApplication::setOrganizationDomain(QLatin1String(kOrganizationDomain));
  QCoreApplication::setOrganizationName(QLatin1String(kOrganizationName));
  QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
  QCoreApplication::setApplicationVersion(QLatin1String(kApplicationVersion));
}

void provideRuntimeFolder() {
  // A variable that is set but empty counts as missing.
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  std::string user;
  if (!KVIPCFolder::userName(user)) return;
  const QByteArray base = QFile::encodeName(QDir::tempPath());
  KVIPCFd parent(::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return;
  const std::string name = "runtime-" + user;
  // The folder is opened relative to the parent's descriptor, and the variable is set only once
  // that has worked. With the temporary folder /tmp and the user "ann" it becomes
  // /tmp/runtime-ann.
  if (!KVIPCFolder::openPrivateLevel(parent.get(), name, true)) return;
  qputenv("XDG_RUNTIME_DIR", base + '/' + QByteArray::fromStdString(name));
}

void setIdentity(QApplication& app) {
  initResources();
  setNames();
  app.setWindowIcon(QIcon(QLatin1String(kIconResource)));
  QApplication::setStyle(new KvStyle);
}

int userFontSize() { return QSettings().value(QLatin1String(kFontSizeKey), kDefaultFontSize).toInt(); }

QFont applicationFont(int pointSize, const QString& fontResource) {
  QByteArray bytes;
  QFile file(fontResource);
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  // The font database answers -1 for data it rejects and 0 is a valid id, hence >= 0. The family
  // name must follow this result, as the resource font exists under its name only once added.
  const bool loaded = !bytes.isEmpty() && QFontDatabase::addApplicationFontFromData(bytes) >= 0;
  QFont font(QLatin1String(loaded ? kFontFamily : kFallbackFontFamily), pointSize, QFont::Normal, false);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QString styleSheet(const QString& resource) {
  initResources();
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(file.readAll());
}

QString qtPluginFolder() { return QDir::cleanPath(kvDataRoot() + QStringLiteral("/Common/Qt4.7/plugins")); }

void addQtPluginFolder() {
  // Added, never set in place of the list: the system's platform,
  // image-format and SQLite plug-ins must stay reachable.
  QCoreApplication::addLibraryPath(qtPluginFolder());
}

void startTrace(bool headless) {
  // Replaces the object of an earlier call instead of leaking it; on the first call this deletes
  // null, which does nothing.
  delete gKvTrace_p;
  gKvTrace_p = new KvTrace;
  gKvTrace_p->setHeadless(headless);
  gKvTrace_p->put("KQ-Main() Ambrel 5 - begin", QVariant(QDateTime::currentDateTime().toString()));
  gKvTrace_p->put("Mac OSX Version", QVariant(QSysInfo::prettyProductName() + QStringLiteral(" (") +
                                              QSysInfo::kernelType() + QLatin1Char(' ') +
                                              QSysInfo::kernelVersion() + QLatin1Char(')')));
  gKvTrace_p->put("KQ-Main() - load Translator", "begin");
}

void installTranslators(QTranslator& app, QTranslator& scripts, const QString& localeName) {
  // A file that does not load leaves an empty translator, installed anyway.
  (void)app.load(QLatin1String(kTranslatorPrefix) + localeName, QLatin1String(kTranslationsFolder));
  // Qt does not take ownership, so both translators must outlive their use. It searches the last
  // one installed first, so for a text found in both, scripts wins over app.
  QCoreApplication::installTranslator(&app);
  (void)scripts.load(QLatin1String(kScriptTranslatorPrefix) + localeName, QLatin1String(kTranslationsFolder));
  QCoreApplication::installTranslator(&scripts);
  kvTrace("KQ-Main() - load Translator, end", QVariant(localeName));
}

bool createProcHandle(const ProcHandleFactory& make) {
  delete gKvImProc_p;
  // Cleared before make runs, so a throw leaves null behind and not a pointer to the deleted
  // handle.
  gKvImProc_p = nullptr;
  QString detail;
  try {
    gKvImProc_p = make ? make() : new KvImProc;
    // A factory that returns null falls through to the same error report, with an empty detail.
    if (gKvImProc_p) return true;
  } catch (const char* text) {
    detail = QString::fromLocal8Bit(text ? text : "");
  } catch (const std::exception& e) {
    detail = QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  // Without a trace object the false result is the only sign of the failure.
  if (gKvTrace_p)
    gKvTrace_p->reportError(kvErrProcEngineNotFound, kvErrorTitle(kvErrProcEngineNotFound), detail);
  return false;
}

void releaseGlobals() {
  delete gKvImProc_p;
  gKvImProc_p = nullptr;
  delete gKvTrace_p;
  gKvTrace_p = nullptr;
}

}  // namespace kvstartup
