/*
 * Writes one preset item as an XML document by way of a temporary file that replaces the target on
 * success. writeXmlFile owns the file and the outer elements, and writeVeltoPluginElement fills in
 * the product and preset elements through the shared stream writer, so that writer needs a device
 * before the second method is called.
 */
#include "presets/PresetWriter.h"

#include <QLocale>
#include <QSaveFile>

#include <cstdio>

#include "presets/PresetItem.h"
#include "presets/PresetXmlText.h"

namespace {

void reportWriteError(const QString& path, const QString& reason) {
  const QString line = QStringLiteral("Error: Cannot write file %1: %2").arg(path, reason);
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

PresetWriter::PresetWriter(KvPresets* panel) : presets(panel) {}

// The leading 5 is what PresetReader::parseVersion takes as the major format number.
QString PresetWriter::formatVersion() { return QStringLiteral("%1.%2.%3").arg(5).arg(1).arg(0); }

bool PresetWriter::writeXmlFile(const QString& path, PresetItem* item) {
  if (!item) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    reportWriteError(path, file.errorString());
    return false;
  }
  xmlWriter.setDevice(&file);
  xmlWriter.setAutoFormatting(true);
  xmlWriter.setAutoFormattingIndent(4);
  xmlWriter.writeStartDocument();
  xmlWriter.writeStartElement(QStringLiteral("root"));
  xmlWriter.writeStartElement(QStringLiteral("VeltoLabs"));
  writeVeltoPluginElement(item);
  // Also closes the two outer elements, which have no end calls of their own.
  xmlWriter.writeEndDocument();
  const bool streamFailed = xmlWriter.hasError();
  // The writer is a member and outlives the local file, so it must not keep the pointer.
  xmlWriter.setDevice(nullptr);
  if (streamFailed) {
    const QString reason = file.errorString();
    // Drops the temporary file, leaving the target untouched; the reason is copied beforehand.
    file.cancelWriting();
    reportWriteError(path, reason);
    return false;
  }
  if (!file.commit()) {
    reportWriteError(path, file.errorString());
    return false;
  }
  return true;
}

void PresetWriter::writeVeltoPluginElement(PresetItem* item) {
  if (!item) return;
  xmlWriter.writeStartElement(QString::fromLatin1(PresetItem::kProductKey));
  xmlWriter.writeAttribute(QStringLiteral("Version"), formatVersion());
  xmlWriter.writeAttribute(QStringLiteral("FILTER"), kvPresetXmlText(item->filter));
  // The element name is only an XML-safe form of the item's name and may differ from it.
  xmlWriter.writeStartElement(kvPresetXmlName(item->name));
  const int puid = m_stamp.puid ? m_stamp.puid(*item) : item->getPUID();
  const QString localeName = m_stamp.localeName ? m_stamp.localeName() : QLocale::system().name();
  item->writeAttributesNew(&xmlWriter, puid, localeName);
  item->writeParameters(&xmlWriter);
  xmlWriter.writeEndElement();
  xmlWriter.writeEndElement();
}
