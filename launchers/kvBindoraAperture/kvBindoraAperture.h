#pragma once
// The photo-library edit plug-in: lists the maker's editor applications
// installed under the data root, starts the chosen one on an editable copy
// of the first selected picture ("<executable> -i <copy>") and, once the
// editor has saved or ended, ends the host's edit session (the copy's date
// moved forward: the host takes it) or cancels it.

#include <QList>
#include <QObject>
#include <QString>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

#include "EditPlugInInterface.h"

class QProcess;
class QTimer;
class QWidget;
class QItemSelection;
namespace Ui {
class kvBindoraApertureWindow;
}
class KvApertureTableModel;

// One listed application.
struct KvAperturePlugin {
  QString name;        // shown in the table
  int version = 1;
  QString folderPath;  // the folder holding its bundle
};

class kvBindoraAperture : public QObject, public ApertureEditPlugIn {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID ApertureEditPlugIn_iid)
  Q_INTERFACES(ApertureEditPlugIn)

 public:
  // Where the messages for the system log go (syslog by default).
  using SystemLog = std::function<void(const QString& message)>;

  kvBindoraAperture();
  ~kvBindoraAperture() override;

  // ApertureEditPlugIn
  ApertureEditPlugIn* initWithAPIManager(ApertureApiManager* apiManager) override;
  QWidget* editWindow() override;
  void beginEditSession() override;
  void editManagerDidImportImageAtPath(ApertureEditManager* editManager, const QString& path,
                                       const QString& versionUniqueId) override;
  void editManagerDidNotImportImageAtPath(ApertureEditManager* editManager, const QString& path,
                                          const QString& error) override;

  void setSystemLog(SystemLog log);

  // The listing (steps below the data root).
  void setUpPluginsDefaults();
  void buildPluginsList(const QString& folderPath);
  // Splits a folder name into its first run of letters and its last run of
  // decimal digits (1 without digits); false when it has no letter.
  static bool nameAndVersionForString(const QString& text, QString* name, int* version);
  void addPluginWithName(const QString& name, int version, const QString& folderPath);
  // The first "app" entry of the folder whose manifest lists x86_64; empty
  // when there is none.
  QString appBundleForArchitectureInFolder(const QString& folderPath);
  QString pathForPluginDictionary(const KvAperturePlugin& plugin);
  QString directoryPathForDictionary(const KvAperturePlugin& plugin);
  bool validPListForPath(const QString& folderPath);
  const QList<KvAperturePlugin>& plugins() const { return m_plugins; }

  // The session.
  void launchPlugin();
  void launchPluginWithIndex(int index);
  // 1 when the editable file's date moved forward since the start, 0 when
  // it did not, -1 when that cannot be told.
  int fileChangeStatus();
  void handleSessionEnd();
  void setTerminated();
  const QString& editableFile() const { return m_editableFile; }
  bool isTerminated() const { return m_terminated; }
  QProcess* task() const { return m_task; }
  bool hasCheckTimer() const { return m_checkStatusTimer != nullptr; }

  // Table data.
  int numberOfRowsInTableView();
  QString objectValueForTableColumn(int row);

 public slots:
  // The window's actions.
  void _runPlugin();
  void _cancelEditing();
  void finishEditing();
  void myDoubleAction();
  void tableViewSelectionDidChange();
  // The started editor ended.
  void pluginDidTerminate();
  // The host became active, or stopped being active.
  void appDidActivate();
  void appDidResign();
  void launchCheckForTaskDoneTimer();
  void checkForTaskDone();

 private:
  void log(const QString& message);
  void stopCheckTimer();
  void showMessage(const QString& text);
  int indexOfItemInList(const QString& name) const;

  ApertureApiManager* m_apiManager = nullptr;
  ApertureEditManager* m_editManager = nullptr;
  QWidget* m_editWindow = nullptr;  // owned
  std::unique_ptr<Ui::kvBindoraApertureWindow> m_ui;
  KvApertureTableModel* m_model = nullptr;  // owned by the window
  QList<KvAperturePlugin> m_plugins;
  struct Accepted {
    QString name;
    int version;
    QString displayName;
  };
  QList<Accepted> m_acceptedVersions;
  QStringList m_excludedVersions;
  QString m_ownFolder;  // the folder of this plug-in's file
  QProcess* m_task = nullptr;
  QString m_editableFile;
  std::optional<struct timespec> m_fileModificationDate;
  QTimer* m_checkStatusTimer = nullptr;
  bool m_terminated = false;
  QList<QMetaObject::Connection> m_observers;  // dropped when the session ends
  QMetaObject::Connection m_runConnection;     // Run's action: _runPlugin, then finishEditing
  SystemLog m_systemLog;
};
