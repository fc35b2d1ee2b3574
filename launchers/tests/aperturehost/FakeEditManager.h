#pragma once
// The photo library's side of an edit session, for the tests: a library of
// one picture (a copy of an image file in a work folder), its editable
// versions made as further copies there, and a record of every call an
// edit plug-in makes. It behaves as the library does: an editable version
// exists only for a picture of the library, ending the session imports the
// edited file (and tells the plug-in), cancelling it discards the copy.

#include <QObject>
#include <QString>
#include <QStringList>

#include "EditPlugInInterface.h"

class FakeEditManager : public QObject, public ApertureEditManager {
  Q_OBJECT
  Q_INTERFACES(ApertureEditManager)

 public:
  // The library's one picture: a copy of `image` in `workFolder`.
  FakeEditManager(const QString& image, const QString& workFolder, QObject* parent = nullptr);

  QStringList selectedVersionIds() override;
  QList<QVariantMap> editableVersionsOfVersions(const QStringList& versionIds, bool stackWithOriginal) override;
  QString pathOfEditableFileForVersion(const QString& versionId) override;
  void endEditSession() override;
  void cancelEditSession() override;

  // What the user has selected (the picture by default; may be empty).
  void setSelection(const QStringList& versionIds) { m_selection = versionIds; }
  // Hands out editable paths that name no file (the copy is not made).
  void setEditableCopyMissing(bool missing) { m_copyMissing = missing; }
  // The plug-in told about the import after the session's end.
  void setPlugIn(ApertureEditPlugIn* plugIn) { m_plugIn = plugIn; }

  static QString pictureId() { return QStringLiteral("picture-1"); }
  const QString& picturePath() const { return m_picture; }
  const QString& editablePath() const { return m_editable; }
  // Every call, in order: its name, and its arguments after blanks.
  const QStringList& calls() const { return m_calls; }
  int count(const QString& call) const;
  // The imported file's contents (after endEditSession).
  const QByteArray& imported() const { return m_imported; }

 signals:
  void sessionEnded();  // after endEditSession or cancelEditSession

 private:
  QString m_workFolder;
  QString m_picture;
  QStringList m_selection;
  QString m_editableId;
  QString m_editable;
  bool m_copyMissing = false;
  ApertureEditPlugIn* m_plugIn = nullptr;
  QStringList m_calls;
  QByteArray m_imported;
};

// The library's API manager: hands out the edit manager for its protocol.
class FakeApiManager : public ApertureApiManager {
 public:
  explicit FakeApiManager(QObject* editManager) : m_editManager(editManager) {}
  QObject* apiForProtocol(const QString& protocolName) override;
  const QStringList& asked() const { return m_asked; }

 private:
  QObject* m_editManager;
  QStringList m_asked;
};
