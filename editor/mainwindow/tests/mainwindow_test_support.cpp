/*
 * Builds the surroundings a main window test runs in and puts the process back afterwards. The
 * Environment constructor redirects the data root, the standard paths and the application names,
 * fills the temporary root and silences message boxes; its destructor undoes this. These settings
 * are process-wide, so their order matters: user locations are cleared only while the redirection
 * holds. Planes supplies the pixels that makeWindow passes to the window.
 */
#include "mainwindow_test_support.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "shell/KvTrace.h"

namespace mwtest {

void ensureApp() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they are static and last as long as it
  // does.
  static int argc = 1;
  static char arg0[] = "editor_mainwindow_tests";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

Planes::Planes(int w, int h) : width(w), height(h), rowBytes(w * 2), p0(size_t(w) * h), p1(size_t(w) * h), p2(size_t(w) * h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // Strict bounds keep the block inside the second quarter: a width of 100 gives columns 26 to
      // 49, and a width of 4 gives none.
      const bool block = x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2;
      // Scales 0..w-1 onto 0..32767: a width of 5 gives 0, 8191, 16383, 24575, 32767. The guard
      // avoids dividing by zero for a single column.
      p0[i] = (unsigned short)(block ? 30000 : (32767L * x) / (w > 1 ? w - 1 : 1));
      p1[i] = (unsigned short)(block ? 28000 : (32767L * y) / (h > 1 ? h - 1 : 1));
      p2[i] = (unsigned short)(block ? 2000 : 16000);
    }
}

unsigned char* Planes::plane(int i) {
  std::vector<unsigned short>& p = i == 0 ? p0 : (i == 1 ? p1 : p2);
  return reinterpret_cast<unsigned char*>(p.data());
}

Environment::Environment() {
  ensureApp();
  // Recorded apart from the value, because qgetenv returns an empty array both for an unset and
  // for an empty variable.
  m_hadRoot = qEnvironmentVariableIsSet("VELTO_DATA_ROOT");
  m_oldRoot = qgetenv("VELTO_DATA_ROOT");
  qputenv("VELTO_DATA_ROOT", m_root.path().toUtf8());
  QStandardPaths::setTestModeEnabled(true);
  m_oldOrg = QCoreApplication::organizationName();
  m_oldApp = QCoreApplication::applicationName();
  QCoreApplication::setOrganizationName(QStringLiteral("VeltoLabs"));
  QCoreApplication::setApplicationName(QStringLiteral("veltoambrel5"));
  for (const char* sub : {"Ambrel 5/Filters", "Ambrel 5/Masks", "Ambrel 5/Grain", "Common/lib"})
    QDir().mkpath(m_root.path() + QLatin1Char('/') + QLatin1String(sub));
  // The effect scripts the build made, so the engine has its effects.
  const QDir built(QStringLiteral(KV_BUILD_DIR "/share/Ambrel 5/Filters"));
  for (const QFileInfo& f : built.entryInfoList(QDir::Files))
    QFile::copy(f.absoluteFilePath(), m_root.path() + QStringLiteral("/Ambrel 5/Filters/") + f.fileName());
  // Boxes go to the trace, never onto the screen.
  if (!gKvTrace_p) {
    // A trace that already exists is reused and later left in place; only one created here is
    // deleted by the destructor.
    gKvTrace_p = new KvTrace();
    m_ownTrace = true;
  }
  m_wasHeadless = gKvTrace_p->isHeadless();
  gKvTrace_p->setHeadless(true);
  // Needs test mode and the names above, since they decide which folder is removed, and must
  // precede the setting below, which it would erase.
  clearUserLocations();
  // The first-run guide stays away unless a test asks for it.
  QSettings().setValue(QStringLiteral("KV_SHOW_FIRST_TIME_UI"), true);
}

Environment::~Environment() {
  // Runs first, while the paths still point at the test locations.
  clearUserLocations();
  gKvTrace_p->setHeadless(m_wasHeadless);
  if (m_ownTrace) {
    delete gKvTrace_p;
    // Reset so that the next Environment creates its own trace instead of using a deleted one.
    gKvTrace_p = nullptr;
  }
  if (m_hadRoot)
    qputenv("VELTO_DATA_ROOT", m_oldRoot);
  else
    qunsetenv("VELTO_DATA_ROOT");
  QCoreApplication::setOrganizationName(m_oldOrg);
  QCoreApplication::setApplicationName(m_oldApp);
  QStandardPaths::setTestModeEnabled(false);
}

void Environment::installPresetCollection(const QString& name, const QString& file, const QByteArray& contents) {
  const QString folder = m_root.path() + QStringLiteral("/Ambrel 5/Presets/") + name;
  QDir().mkpath(folder);
  QFile out(folder + QLatin1Char('/') + file);
  out.open(QIODevice::WriteOnly);
  out.write(contents);
}

QStringList Environment::dataRootListing() const {
  QStringList listing;
  QDirIterator it(m_root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    // Directories get -1 in place of a size, so an empty file (0) and a folder differ.
    listing << QStringLiteral("%1 %2 %3")
                   .arg(info.absoluteFilePath())
                   .arg(info.isDir() ? -1 : info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
  }
  // QDirIterator promises no order, so sorting makes two listings comparable.
  listing.sort();
  return listing;
}

QString Environment::userPresetsRoot() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Presets"));
}

void Environment::clearUserLocations() {
  QSettings().clear();
  QSettings().sync();
  QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

std::unique_ptr<KvMainWindow> makeWindow(Planes& planes, bool noUI, piParam* params) {
  // Stands in when the caller passes no parameters; it is zeroed and lives only until this
  // function returns.
  piParam block{};
  return std::make_unique<KvMainWindow>(planes.plane(0), planes.plane(1), planes.plane(2), planes.rowBytes,
                                        planes.width, planes.height, 3, params ? params : &block, noUI);
}

}  // namespace mwtest
