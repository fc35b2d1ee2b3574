/*
 * Hands a picture from the photo library to an editor application and ends the host's edit session
 * by what became of the file. initWithAPIManager takes the edit manager and builds the list, so it
 * must run before editWindow, which shows that list and starts the editor at once when it has a
 * single entry. Launching records the editable copy's modification time. The editor's end, the OK
 * button and a polling timer then all lead to handleSessionEnd, which ends, cancels or keeps the
 * session. m_terminated is the shared latch that stops a second report to the host.
 */
#include "kvBindoraAperture.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "AppLayout.h"
#include "kvtrace_c.h"
#include "ui_kvBindoraAperture.h"

namespace {

const char kTraceTag[] = "BindoraAperture";

void trace(const char* text) { KVTRACE(kTraceTag, text); }

// Products the plug-in starts: the word their folder name starts with, the
// lowest version it accepts, and the name it shows. They need no
// "ApertureCompatible" key.
struct AcceptedProduct {
  // Compared whole and case-sensitively with the first run of letters in the folder name, so
  // "Ambrels 5" is not "Ambrel".
  const char* name;
  // A minimum, compared with the last number in the folder name: for Ambrel, 5 and 6 pass and 4
  // does not.
  int version;
  const char* displayName;
};
const AcceptedProduct kAcceptedProducts[] = {
    {"Ambrel", 5, "Velto Ambrel"},         {"Lumigrain", 2, "Velto Lumigrain"},
    {"Tintbox", 3, "Velto Tintbox"},       {"Clarion", 2, "Velto Clarion"},
    {"Photoframe", 3, "Velto Photoframe"}, {"Denoisa", 5, "Velto Denoisa"},
    {"Vignetta", 1, "Velto Vignetta"},     {"Monochroma", 2, "Velto Monochroma"},
    {"Lenscraft", 1, "Velto Lenscraft"},   {"Detailer", 3, "Velto Detailer"},
    {"Toneforge", 2, "Velto Toneforge"},   {"Glowbox", 1, "Velto Glowbox"},
};

// Folder words that never hold an application to start: the shared folder,
// the launchers' own and the masking product's.
const char* const kExcludedProducts[] = {"Common", "Bindora", "BindoraAperture", "Maskara", "Updates"};

// The editor writes a picture into the photo itself (where a rename would
// change its owner or cut its other links) under an exclusive lock: the
// date has moved by then, but the file is whole only once the lock is gone.
bool beingWritten(const QString& path) {
  // A file that cannot be opened counts as not being written.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // With LOCK_NB the call returns at once instead of blocking the GUI thread; EWOULDBLOCK means
  // another holder has the exclusive lock. Closing the descriptor drops the shared lock taken when
  // there was none.
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// Strictly later, down to the nanosecond, so a save within the same second still counts: 10 s 900
// ns is later than 10 s 200 ns, while equal times give false.
bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

void writeSystemLog(const QString& message) {
  // The message is passed as an argument, not as the format, so a percent sign in a folder name is
  // logged as it stands.
  syslog(LOG_USER | LOG_NOTICE, "%s", message.toUtf8().constData());
}

// Stops a started editor from being killed with its QProcess: a running
// one keeps its QProcess until it ends.
void releaseTask(QProcess* task, QObject* observer) {
  if (!task) return;
  // Cut before anything else, so a released editor's end can no longer reach pluginDidTerminate.
  QObject::disconnect(task, nullptr, observer, nullptr);
  if (task->state() == QProcess::NotRunning) {
    delete task;
    return;
  }
  // The task is its own receiver here, so this connection survives the plug-in object, which may
  // be gone when the editor ends.
  QObject::connect(task, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), task, &QObject::deleteLater);
}

}  // namespace

// The table's rows: the listed applications, one column.
class KvApertureTableModel : public QAbstractTableModel {
 public:
  KvApertureTableModel(kvBindoraAperture* plugin, QObject* parent) : QAbstractTableModel(parent), m_plugin(plugin) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_plugin->numberOfRowsInTableView();
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return m_plugin->objectValueForTableColumn(index.row());
  }
  void reload() {
    beginResetModel();
    endResetModel();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
      return kvBindoraAperture::tr("Velto Labs Plugins");
    return {};
  }

 private:
  // Not owned. The model is a child of the edit window, which the plug-in's destructor deletes
  // while m_plugins can still be read.
  kvBindoraAperture* m_plugin;
};

kvBindoraAperture::kvBindoraAperture() : m_systemLog(writeSystemLog) {}

kvBindoraAperture::~kvBindoraAperture() {
  trace("dealloc");
  // First, so that no application or process signal arrives while the members are being taken
  // down.
  for (const QMetaObject::Connection& c : m_observers) disconnect(c);
  delete m_checkStatusTimer;
  m_checkStatusTimer = nullptr;
  // A running editor goes on: its work is saved into the editable file.
  releaseTask(m_task, this);
  m_task = nullptr;
  delete m_editWindow;
}

void kvBindoraAperture::setSystemLog(SystemLog log) { m_systemLog = std::move(log); }

// An empty function set through setSystemLog silences the messages instead of throwing on the
// call.
void kvBindoraAperture::log(const QString& message) {
  if (m_systemLog) m_systemLog(message);
}

// Clears the latch of an earlier session, then gives up with null before anything is listed or
// connected when the host has no usable edit manager. qobject_cast passes null through, so a
// missing API manager, a missing object and one of another type all end there.
ApertureEditPlugIn* kvBindoraAperture::initWithAPIManager(ApertureApiManager* apiManager) {
  KVTRACE_INIT("BindoraAperture init");
  m_apiManager = apiManager;
  QObject* api = apiManager ? apiManager->apiForProtocol(QLatin1String(kApertureEditManagerProtocol)) : nullptr;
  m_editManager = qobject_cast<ApertureEditManager*>(api);
  m_terminated = false;
  if (!m_editManager) return nullptr;

  setUpPluginsDefaults();
  // The address of a function in this very file leads to the plug-in's own library; the running
  // program's folder would be the host's.
  m_ownFolder = kvAppFileFolder(reinterpret_cast<const void*>(&writeSystemLog));
  buildPluginsList(kvAppDataRoot(m_ownFolder));
  if (qGuiApp) {
    // Kept in m_observers so that setTerminated can cut it: after the session's end, switching
    // applications must not start the timer again.
    m_observers << connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                           [this](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive)
                               appDidActivate();
                             else
                               appDidResign();
                           });
  }
  return this;
}

QWidget* kvBindoraAperture::editWindow() {
  trace("editWindow");
  if (m_editWindow) return m_editWindow;

  m_editWindow = new QWidget(nullptr, Qt::Window);
  m_ui = std::make_unique<Ui::kvBindoraApertureWindow>();
  m_ui->setupUi(m_editWindow);
  m_model = new KvApertureTableModel(this, m_editWindow);
  m_ui->_tableView->setModel(m_model);
  connect(m_ui->_tableView, &QAbstractItemView::doubleClicked, this, &kvBindoraAperture::myDoubleAction);
  connect(m_ui->_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &kvBindoraAperture::tableViewSelectionDidChange);
  // The connection is kept because launchPluginWithIndex replaces it: the same button starts the
  // editor first and later, as OK, finishes the session.
  m_runConnection = connect(m_ui->_runButton, &QPushButton::clicked, this, &kvBindoraAperture::_runPlugin);
  connect(m_ui->_cancelButton, &QPushButton::clicked, this, &kvBindoraAperture::_cancelEditing);
  m_ui->_runButton->setEnabled(false);

  // With one application there is nothing to choose. This has to come last, since a launch changes
  // the button, the table and the message text of the finished window.
  if (m_plugins.size() == 1) launchPluginWithIndex(0);
  return m_editWindow;
}

void kvBindoraAperture::beginEditSession() { trace("beginEditSession"); }

void kvBindoraAperture::editManagerDidImportImageAtPath(ApertureEditManager*, const QString&, const QString&) {
  trace("didImportImageAtPath");
}

void kvBindoraAperture::editManagerDidNotImportImageAtPath(ApertureEditManager*, const QString&, const QString&) {
  trace("didNotImportImageAtPath");
}

// ---- the listing ------------------------------------------------------------

void kvBindoraAperture::setUpPluginsDefaults() {
  trace("setUpPluginsDefaults");
  m_acceptedVersions.clear();
  for (const AcceptedProduct& p : kAcceptedProducts)
    m_acceptedVersions.push_back({QLatin1String(p.name), p.version, QLatin1String(p.displayName)});
  m_excludedVersions.clear();
  for (const char* name : kExcludedProducts) m_excludedVersions << QLatin1String(name);
}

void kvBindoraAperture::buildPluginsList(const QString& folderPath) {
  trace("buildPluginsList");
  m_plugins.clear();
  const QDir folder(folderPath);
  // An unreadable folder lists nothing.
  for (const QString& entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    QString name;
    int version = 1;
    // A folder name without a letter, such as "2024", has no product word and is passed over.
    if (!nameAndVersionForString(entry, &name, &version)) continue;

    // The folder's bundle, or the one the build tree holds for it.
    QStringList candidates = kvAppFolderCandidates(QDir::cleanPath(folder.absolutePath()), m_ownFolder, entry);
    // If no candidate has a usable bundle, the data root's folder stays chosen; for an accepted
    // product addPluginWithName then logs that the bundle is missing.
    QString path = candidates.front();
    for (const QString& c : candidates) {
      if (appBundleForArchitectureInFolder(c).isEmpty()) continue;
      path = c;
      break;
    }

    const auto accepted = std::find_if(m_acceptedVersions.cbegin(), m_acceptedVersions.cend(),
                                       [&](const Accepted& a) { return a.name == name; });
    if (accepted != m_acceptedVersions.cend()) {
      // Too old a version is dropped for good, without falling through to the manifest check
      // below: "Tintbox 2" stays unlisted even with an ApertureCompatible key, because 3 is
      // required.
      if (accepted->version > version) continue;
      addPluginWithName(accepted->displayName, version, path);
      continue;
    }
    if (m_excludedVersions.contains(name)) continue;
    // Products outside the accepted table must opt in through their manifest, and a failure here
    // is silent, unlike the logged one for accepted products.
    if (appBundleForArchitectureInFolder(path).isEmpty() || !validPListForPath(path)) continue;
    addPluginWithName(name, version, path);
  }
  if (m_model) m_model->reload();
}

// The name is the first run of letters and the version the last run of digits, wherever they
// stand: "Lab 2 Pro 12" gives "Lab" and 12. Without digits the version is 1. The result is false
// when there is no letter, though both outputs are still written.
bool kvBindoraAperture::nameAndVersionForString(const QString& text, QString* name, int* version) {
  trace("nameAndVersionForString");
  int start = 0;
  while (start < text.size() && !text.at(start).isLetter()) ++start;
  int end = start;
  while (end < text.size() && text.at(end).isLetter()) ++end;

  int last = text.size() - 1;
  while (last >= 0 && !text.at(last).isDigit()) --last;
  int v = 1;
  if (last >= 0) {
    int first = last;
    while (first > 0 && text.at(first - 1).isDigit()) --first;
    long long n = 0;
    // Capping at INT_MAX on each step keeps the product within long long however many digits
    // follow, and makes the cast below fit.
    for (int i = first; i <= last; ++i) n = std::min<long long>(n * 10 + text.at(i).digitValue(), INT_MAX);
    v = static_cast<int>(n);
  }
  if (name) *name = text.mid(start, end - start);
  if (version) *version = v;
  return end > start;
}

int kvBindoraAperture::indexOfItemInList(const QString& name) const {
  for (int i = 0; i < m_plugins.size(); ++i)
    if (m_plugins.at(i).name == name) return i;
  return -1;
}

// Keeps one row per name, the highest version: "Ambrel 6" takes over the row of "Ambrel 5", and an
// equal version leaves the first one found.
void kvBindoraAperture::addPluginWithName(const QString& name, int version, const QString& folderPath) {
  trace("addPluginWithName");
  if (appBundleForArchitectureInFolder(folderPath).isEmpty()) {
    log(QStringLiteral("Could not get App Bundle for %1 %2").arg(name).arg(version));
    return;
  }
  const int at = indexOfItemInList(name);
  if (at < 0)
    m_plugins.push_back({name, version, folderPath});
  else if (version > m_plugins.at(at).version)
    m_plugins[at] = {name, version, folderPath};
}

// Takes the first ".app" folder in name order whose manifest lists x86_64. A bundle with no
// readable manifest has no architectures and is skipped, as is everything in a folder that does
// not exist.
QString kvBindoraAperture::appBundleForArchitectureInFolder(const QString& folderPath) {
  trace("appBundleForArchitectureInFolder");
  const QDir folder(folderPath);
  for (const QString& entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (QFileInfo(entry).suffix() != QLatin1String("app")) continue;
    const QString bundle = folder.absoluteFilePath(entry);
    if (kvReadAppManifest(bundle).runsOnX86_64()) return bundle;
  }
  return {};
}

// Looks the bundle up afresh at launch, as the list stores just the folder. Empty when no bundle
// fits or its manifest names no plain file; whether the program file exists shows only when it is
// started.
QString kvBindoraAperture::pathForPluginDictionary(const KvAperturePlugin& plugin) {
  trace("pathForPluginDictionary");
  const QString bundle = appBundleForArchitectureInFolder(directoryPathForDictionary(plugin));
  if (bundle.isEmpty()) return {};
  const QString executable = kvReadAppManifest(bundle).executable();
  return executable.isEmpty() ? QString() : kvAppExecutablePath(bundle, executable);
}

QString kvBindoraAperture::directoryPathForDictionary(const KvAperturePlugin& plugin) {
  trace("directoryPathForDictionary");
  return plugin.folderPath;
}

bool kvBindoraAperture::validPListForPath(const QString& folderPath) {
  trace("validPListForPath");
  const QString bundle = appBundleForArchitectureInFolder(folderPath);
  // The key's presence decides, not its value, so an empty "ApertureCompatible=" counts too.
  return !bundle.isEmpty() && kvReadAppManifest(bundle).has(QLatin1String(kAppApertureCompatibleKey));
}

int kvBindoraAperture::numberOfRowsInTableView() {
  trace("numberOfRowsInTableView");
  return m_plugins.size();
}

QString kvBindoraAperture::objectValueForTableColumn(int row) {
  trace("objectValueForTableColumn");
  return row >= 0 && row < m_plugins.size() ? m_plugins.at(row).name : QString();
}

// ---- the window's actions ---------------------------------------------------

void kvBindoraAperture::tableViewSelectionDidChange() {
  trace("tableViewSelectionDidChange");
  // Once an editor has been started the button means OK, and a change of selection must not
  // disable it.
  if (m_task || !m_ui) return;
  m_ui->_runButton->setEnabled(m_ui->_tableView->selectionModel()->hasSelection());
}

void kvBindoraAperture::_runPlugin() {
  trace("_runPlugin");
  if (m_task && m_task->state() != QProcess::NotRunning) m_task->terminate();
  launchPlugin();
}

void kvBindoraAperture::_cancelEditing() {
  trace("_cancelEditing");
  // The session is over already: the host has been told.
  if (!m_editManager || m_terminated) return;
  if (m_task && m_task->state() != QProcess::NotRunning) m_task->terminate();
  // The stopped editor's end must not end the session a second time.
  setTerminated();
  m_editManager->cancelEditSession();
}

void kvBindoraAperture::finishEditing() {
  trace("finishEditing");
  handleSessionEnd();
}

void kvBindoraAperture::myDoubleAction() {
  trace("myDoubleAction");
  // launchPluginWithIndex disables the table after a successful start, so a double click cannot
  // start a second editor.
  launchPlugin();
}

void kvBindoraAperture::showMessage(const QString& text) {
  if (m_ui) m_ui->_messageText->setText(text);
}

// ---- the session ------------------------------------------------------------

void kvBindoraAperture::launchPlugin() {
  trace("launchPlugin");
  const QModelIndexList rows =
      m_ui ? m_ui->_tableView->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) {
    log(QStringLiteral("Unselected _tableView in launchPlugin."));
    return;
  }
  launchPluginWithIndex(rows.front().row());
}

void kvBindoraAperture::launchPluginWithIndex(int index) {
  trace("launchPluginWithIndex");
  if (!m_editManager || m_terminated || index < 0 || index >= m_plugins.size()) return;

  const QStringList selected = m_editManager->selectedVersionIds();
  if (selected.isEmpty()) {
    showMessage(tr("Select a picture in the library first."));
    return;
  }
  // Just the first selected picture is edited, as a new version stacked with its original.
  const QList<QVariantMap> editable = m_editManager->editableVersionsOfVersions({selected.front()}, true);
  const QString versionId =
      editable.isEmpty() ? QString() : editable.front().value(QLatin1String(kExportKeyUniqueID)).toString();
  m_editableFile = versionId.isEmpty() ? QString() : m_editManager->pathOfEditableFileForVersion(versionId);

  struct stat st;
  if (!m_editableFile.isEmpty() && ::stat(QFile::encodeName(m_editableFile).constData(), &st) == 0) {
    // The baseline for fileChangeStatus. It must be taken before the editor starts, or a quick
    // save would already be in it and look like no change.
    m_fileModificationDate = st.st_mtim;
  } else {
    trace("launchPluginWithIndex (!error && attributes) false");
    m_fileModificationDate.reset();
  }

  const KvAperturePlugin plugin = m_plugins.at(index);
  const QString executable = pathForPluginDictionary(plugin);

  // No shell: the program and its two arguments go to the process as they
  // are. The editor writes to the host's own output and reads nothing.
  auto* task = new QProcess;
  task->setProcessChannelMode(QProcess::ForwardedChannels);
  task->setStandardInputFile(QProcess::nullDevice());
  task->setProgram(executable);
  task->setArguments({QStringLiteral("-i"), m_editableFile});
  QString failure;
  if (executable.isEmpty())
    failure = QStringLiteral("no executable in the application bundle of %1").arg(plugin.folderPath);
  else if (m_editableFile.isEmpty())
    failure = QStringLiteral("no editable file for the picture");
  else {
    task->start();
    // Blocks the GUI thread for up to 30 seconds, so a program that cannot be run is reported here
    // and the window stays ready for another choice.
    if (!task->waitForStarted(30000)) failure = task->errorString();
  }
  if (!failure.isEmpty()) {
    trace("launchPluginWithIndex launch exception");
    log(QStringLiteral("Exception launching plugin %1").arg(failure));
    releaseTask(task, this);
    return;
  }

  releaseTask(m_task, this);
  // Set only after a successful start; from here on m_task marks that an editor was launched, even
  // after it has ended.
  m_task = task;
  m_observers << connect(task, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                         &kvBindoraAperture::pluginDidTerminate);
  if (m_ui) {
    disconnect(m_runConnection);
    m_runConnection = connect(m_ui->_runButton, &QPushButton::clicked, this, &kvBindoraAperture::finishEditing);
    m_ui->_runButton->setText(QLatin1String("OK"));
    m_ui->_tableView->setEnabled(false);
  }
  showMessage(tr("The Velto Plugin \"%1\" is running.").arg(plugin.name));
}

void kvBindoraAperture::pluginDidTerminate() {
  trace("pluginDidTerminate");
  handleSessionEnd();
}

// Gives 1 for a newer and complete file, 0 for an unchanged one and -1 when it cannot tell: no
// baseline, no readable file status, or a write in progress. With a baseline of 100.5 s, a file
// still at 100.5 s gives 0, and one at 103 s gives 1, or -1 while the editor holds its lock.
int kvBindoraAperture::fileChangeStatus() {
  trace("fileChangeStatus");
  if (!m_fileModificationDate) {
    trace("fileChangeStatus (!_fileModificationDate)");
    return -1;
  }
  struct stat st;
  if (::stat(QFile::encodeName(m_editableFile).constData(), &st) != 0) {
    trace("fileChangeStatus (!error && attributes) false");
    return -1;
  }
  if (!later(st.st_mtim, *m_fileModificationDate)) return 0;
  if (beingWritten(m_editableFile)) {
    trace("fileChangeStatus (file being written)");
    return -1;
  }
  return 1;
}

void kvBindoraAperture::handleSessionEnd() {
  trace("handleSessionEnd");
  // Once ended or cancelled, the session takes no further call.
  if (!m_editManager || m_terminated) return;
  switch (fileChangeStatus()) {
    case 1:
      trace("handleSessionEnd ending session");
      // The latch is set before the host is called, so a call back into the plug-in from there
      // finds the session already over.
      setTerminated();
      m_editManager->endEditSession();
      break;
    case 0:
      trace("handleSessionEnd cancelling session");
      setTerminated();
      m_editManager->cancelEditSession();
      break;
    default:
      // Undetermined: the session stays open; OK, or Cancel, ends it.
      if (m_ui) m_ui->_runButton->setEnabled(true);
      break;
  }
}

// Cuts the application-state and process-end connections and stops the polling, leaving no
// automatic path back into handleSessionEnd.
void kvBindoraAperture::setTerminated() {
  trace("setTerminated");
  m_terminated = true;
  for (const QMetaObject::Connection& c : m_observers) disconnect(c);
  m_observers.clear();
  stopCheckTimer();
}

void kvBindoraAperture::stopCheckTimer() {
  if (!m_checkStatusTimer) return;
  m_checkStatusTimer->stop();
  // May run inside the timer's own signal.
  m_checkStatusTimer->deleteLater();
  // Null again, so that the next activation can create a new timer.
  m_checkStatusTimer = nullptr;
}

void kvBindoraAperture::appDidActivate() {
  trace("appDidActivate");
  // The user coming back to the library is the moment to look for a result. The queued call
  // creates the timer once control is back in the event loop.
  if (m_task && !m_terminated && !m_checkStatusTimer)
    QMetaObject::invokeMethod(this, &kvBindoraAperture::launchCheckForTaskDoneTimer, Qt::QueuedConnection);
}

void kvBindoraAperture::launchCheckForTaskDoneTimer() {
  trace("launchCheckForTaskDoneTimer");
  // Two activations may have queued two starts.
  if (m_checkStatusTimer || m_terminated) return;
  m_checkStatusTimer = new QTimer(this);
  // Five checks a second while the library is the active application; appDidResign ends them.
  m_checkStatusTimer->setInterval(200);
  connect(m_checkStatusTimer, &QTimer::timeout, this, &kvBindoraAperture::checkForTaskDone);
  m_checkStatusTimer->start();
}

void kvBindoraAperture::appDidResign() {
  trace("appDidResign");
  stopCheckTimer();
}

void kvBindoraAperture::checkForTaskDone() {
  if (m_terminated) {
    stopCheckTimer();
    return;
  }
  // A date that moved forward means a complete file: the editor saves
  // through a temporary file renamed over it.
  if (!m_task || m_task->state() == QProcess::NotRunning || fileChangeStatus() == 1) {
    // Stopped before the result is handled: if that stays undetermined, the check does not repeat
    // every 200 ms but resumes with the next activation.
    stopCheckTimer();
    handleSessionEnd();
  }
}
