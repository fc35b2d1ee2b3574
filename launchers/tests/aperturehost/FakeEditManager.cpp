/*
 * Backs a pretend photo library with real files, so that an edit can be checked by its calls and
 * its bytes. The constructor puts the picture in the work folder, a request for editable versions
 * copies it and sets the current id and path, and the path lookup and both session ends work on
 * that pair. Each session call is recorded before it acts, so refused requests show up too.
 */
#include "FakeEditManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

FakeEditManager::FakeEditManager(const QString& image, const QString& workFolder, QObject* parent)
    : QObject(parent), m_workFolder(workFolder), m_selection{pictureId()} {
  QDir().mkpath(workFolder);
  m_picture = QDir(workFolder).absoluteFilePath(QStringLiteral("library-") + QFileInfo(image).fileName());
  // QFile::copy does not overwrite, so a file left by an earlier run has to go first.
  QFile::remove(m_picture);
  QFile::copy(image, m_picture);
}

int FakeEditManager::count(const QString& call) const {
  int n = 0;
  // The blank keeps a longer call name with the same beginning from being counted.
  for (const QString& c : m_calls) n += c == call || c.startsWith(call + QLatin1Char(' '));
  return n;
}

QStringList FakeEditManager::selectedVersionIds() {
  m_calls << QStringLiteral("selectedVersionIds");
  return m_selection;
}

QList<QVariantMap> FakeEditManager::editableVersionsOfVersions(const QStringList& versionIds, bool stackWithOriginal) {
  m_calls << QStringLiteral("editableVersionsOfVersions %1 %2")
                 .arg(versionIds.join(QLatin1Char(',')), stackWithOriginal ? QStringLiteral("stacked")
                                                                           : QStringLiteral("unstacked"));
  QList<QVariantMap> out;
  for (const QString& id : versionIds) {
    if (id != pictureId()) continue;  // not a picture of this library
    m_editableId = id + QStringLiteral("-edit");
    const QFileInfo picture(m_picture);
    // Only the last suffix is split off: "library-a.b.jpg" gives "library-a.b (edit).jpg".
    m_editable = QDir(m_workFolder).absoluteFilePath(picture.completeBaseName() + QStringLiteral(" (edit).") +
                                                     picture.suffix());
    // Removed even when no copy follows, so that the path really names no file.
    QFile::remove(m_editable);
    if (!m_copyMissing) QFile::copy(m_picture, m_editable);
    out << QVariantMap{{QLatin1String(kExportKeyUniqueID), m_editableId}};
  }
  return out;
}

QString FakeEditManager::pathOfEditableFileForVersion(const QString& versionId) {
  m_calls << QStringLiteral("pathOfEditableFileForVersion ") + versionId;
  // Without the second test, an empty id would match before an editable version exists.
  return versionId == m_editableId && !m_editableId.isEmpty() ? m_editable : QString();
}

void FakeEditManager::endEditSession() {
  m_calls << QStringLiteral("endEditSession");
  QFile f(m_editable);
  if (f.open(QIODevice::ReadOnly)) m_imported = f.readAll();
  // The library reports the import later, from its event loop, to a
  // plug-in that still exists.
  if (m_plugIn) {
    // The plug-in may be deleted before the queued call runs; the guard then turns null and the
    // report is dropped.
    const QPointer<QObject> alive(dynamic_cast<QObject*>(m_plugIn));
    ApertureEditPlugIn* plugIn = m_plugIn;
    const QString path = m_editable, id = m_editableId;
    QMetaObject::invokeMethod(
        this,
        [this, alive, plugIn, path, id] {
          if (alive) plugIn->editManagerDidImportImageAtPath(this, path, id);
        },
        Qt::QueuedConnection);
  }
  // Emitted before the queued report is delivered, so a listener must let the event loop run once
  // more.
  emit sessionEnded();
}

void FakeEditManager::cancelEditSession() {
  m_calls << QStringLiteral("cancelEditSession");
  if (!m_editable.isEmpty()) QFile::remove(m_editable);
  emit sessionEnded();
}

QObject* FakeApiManager::apiForProtocol(const QString& protocolName) {
  m_asked << protocolName;
  return protocolName == QLatin1String(kApertureEditManagerProtocol) ? m_editManager : nullptr;
}
