#pragma once
// The photo library's edit plug-in interfaces, as the library host and an
// edit plug-in speak them.
//
// The host loads an edit plug-in as a Qt plug-in and casts its root object
// to ApertureEditPlugIn. It then calls initWithAPIManager with its API
// manager, from which the plug-in takes the edit manager (the object the
// manager hands out for the protocol name "ApertureEditManager"); asks for
// the plug-in's edit window and shows it; and calls beginEditSession. The
// plug-in gets an editable copy of the selected picture from the edit
// manager and ends the session with endEditSession (the host takes the
// edited file) or cancelEditSession (the host discards it). Everything runs
// on the host's GUI thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtPlugin>

class QWidget;

// Key of an editable version's unique id in the maps that
// editableVersionsOfVersions returns.
constexpr const char kExportKeyUniqueID[] = "kExportKeyUniqueID";

// The protocol name under which the API manager hands out the edit manager.
constexpr const char kApertureEditManagerProtocol[] = "ApertureEditManager";

// The host's edit manager.
class ApertureEditManager {
 public:
  virtual ~ApertureEditManager() = default;

  // Unique ids of the pictures selected in the library, in selection order.
  virtual QStringList selectedVersionIds() = 0;

  // Makes an editable version of each picture (stacked with the picture it
  // comes from when stackWithOriginal is set); one map per new version, its
  // id under kExportKeyUniqueID.
  virtual QList<QVariantMap> editableVersionsOfVersions(const QStringList& versionIds, bool stackWithOriginal) = 0;

  // The file of an editable version; empty for an unknown id.
  virtual QString pathOfEditableFileForVersion(const QString& versionId) = 0;

  // Ends the edit session: the host takes the edited file.
  virtual void endEditSession() = 0;

  // Cancels the edit session: the host discards the editable version.
  virtual void cancelEditSession() = 0;
};

// The host's API manager.
class ApertureApiManager {
 public:
  virtual ~ApertureApiManager() = default;

  // The host object that implements the protocol `protocolName` (a QObject
  // to cast with qobject_cast); null when the host offers none.
  virtual QObject* apiForProtocol(const QString& protocolName) = 0;
};

// An edit plug-in: the root object of the Qt plug-in.
class ApertureEditPlugIn {
 public:
  virtual ~ApertureEditPlugIn() = default;

  // Sets the plug-in up for one edit; the plug-in itself, or null when it
  // cannot serve the host (then the host drops it).
  virtual ApertureEditPlugIn* initWithAPIManager(ApertureApiManager* apiManager) = 0;

  // The plug-in's window, made on the first call; the plug-in owns it.
  virtual QWidget* editWindow() = 0;

  virtual void beginEditSession() = 0;

  // The host's reports on importing the edited file.
  virtual void editManagerDidImportImageAtPath(ApertureEditManager* editManager, const QString& path,
                                               const QString& versionUniqueId) = 0;
  virtual void editManagerDidNotImportImageAtPath(ApertureEditManager* editManager, const QString& path,
                                                  const QString& error) = 0;
};

#define ApertureEditManager_iid "com.veltolabs.photolibrary.ApertureEditManager/1.0"
#define ApertureEditPlugIn_iid "com.veltolabs.photolibrary.ApertureEditPlugIn/1.0"
Q_DECLARE_INTERFACE(ApertureEditManager, ApertureEditManager_iid)
Q_DECLARE_INTERFACE(ApertureEditPlugIn, ApertureEditPlugIn_iid)
