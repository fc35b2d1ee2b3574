/*
 * Pulls preset items out of the XML of a preset file with one stream reader that the methods
 * share. readFile loads the bytes and passes them to readBytes, which finds the product element,
 * checks its version and hands over to readVeltoPresetElement; that makes an item for each child
 * and has fillItem choose the parsing by format number. Because the position in the stream is
 * shared state, a method given an element must leave the reader on that element's end tag. Items
 * count as read only after the document has parsed to its end.
 */
#include "presets/PresetReader.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>

#include "presets/PresetFile.h"
#include "presets/PresetItem.h"
#include "shell/KvTrace.h"

namespace {

const QString kParameters = QStringLiteral("Parameters");

void printLine(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

PresetReader::PresetReader(const QString& key, const QString& effect, KvPresets* panel, KvPresetWindowInterface* window)
    : presets(panel), productKey(key), effectName(effect), mainWindow(window) {}

// Looks at single characters, not at numbers between dots: "5.1.0" gives 5 and 0, since the second
// character is a dot, while "41" gives 4 and 1. Either pointer may be null, as formatOf does for
// minor.
void PresetReader::parseVersion(const QString& version, int* major, int* minor) {
  int ma = 0, mi = 0;
  if (!version.isEmpty() && version.at(0).isDigit()) ma = version.at(0).digitValue();
  if (version.size() > 1 && version.at(1).isDigit()) mi = version.at(1).digitValue();
  // digitValue() is -1 for digits of other scripts without a decimal value.
  if (major) *major = ma < 0 ? 0 : ma;
  if (minor) *minor = mi < 0 ? 0 : mi;
}

QString PresetReader::incompatibleFormatText() {
  return QCoreApplication::translate("PresetReader",
                                     "<p>Cannot import preset. \nThe preset format is not compatible with the plug-in.");
}

QString PresetReader::cannotApplyText(const QString& name, const QString& reason) {
  // Both values go into one arg() call, so a "%2" inside a preset name stays as typed and is not
  // replaced by the reason. They are escaped because the text is HTML.
  return QCoreApplication::translate("PresetReader", "<h3>Cannot Apply Preset</h3><p>The preset %1 cannot be read: %2. "
                                                     "The settings are unchanged.")
      .arg((QChar(0x201C) + name + QChar(0x201D)).toHtmlEscaped(), reason.toHtmlEscaped());
}

int PresetReader::readFile(const QString& path, QByteArray* bytesRead) {
  // Forgets the pointers without deleting the items, which belong to the caller since the last
  // read. Fetch them from items() before reading again, or they are lost.
  m_items.clear();
  currentItem = nullptr;
  m_error.clear();
  QByteArray own;
  QByteArray& bytes = bytesRead ? *bytesRead : own;
  QString reason;
  if (!kvReadPresetBytes(path, &bytes, &reason)) {
    m_error = QCoreApplication::translate("PresetReader", "the file cannot be opened (%1)").arg(reason);
    tell(QStringLiteral("Error: Cannot read file %1: %2").arg(path, reason));
    return 0;
  }
  return readBytes(bytes, path);
}

// Unlike the plain clear() at the start of a read, this deletes the items. It is for a failed read
// only, before a caller has seen them.
void PresetReader::dropItems() {
  qDeleteAll(m_items);
  m_items.clear();
  currentItem = nullptr;
}

int PresetReader::readBytes(const QByteArray& bytes, const QString& path) {
  m_items.clear();
  currentItem = nullptr;
  m_error.clear();
  // No preset holds a NUL, and XML allows none; the XML reader would take
  // some of them silently, and text made of the bytes would end there.
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) {
    // Counts the line feeds before the NUL: with two of them the line reported is 3.
    const int line = bytes.left(nul).count('\n') + 1;
    tell(QStringLiteral("Error: Failed to parse file %1: a NUL byte at line %2").arg(path).arg(line));
    m_error = QCoreApplication::translate("PresetReader", "the file is damaged or incomplete (line %1: a NUL byte)")
                  .arg(line);
    return 0;
  }
  // Read from a device: its end is the document's end.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  xmlReader.setDevice(&buffer);
  int count = 0;
  while (!xmlReader.atEnd() && !xmlReader.hasError()) {
    xmlReader.readNext();
    // Elements whose names do not begin with the product key, such as an enclosing root, are
    // stepped into rather than skipped, so the product element is found at any depth.
    if (!xmlReader.isStartElement() || !xmlReader.name().startsWith(productKey)) continue;
    const QXmlStreamAttributes attributes = xmlReader.attributes();
    int major = 0, minor = 0;
    parseVersion(attributes.value(QLatin1String("Version")).toString(), &major, &minor);
    m_filter = attributes.value(QLatin1String("FILTER")).toString();
    // A missing Version, or one that does not start with a digit, parses as 0 and is refused here
    // too. m_error stays empty, because refuse() gives its own message.
    if (major <= 1) {
      xmlReader.setDevice(nullptr);
      refuse();
      return 0;
    }
    count = readVeltoPresetElement(path, major, minor);
    break;
  }
  // Error, text and line are copied first because setDevice() resets the reader. It has to be
  // detached in turn since the buffer is local and the reader outlives it.
  const bool parseFailed = xmlReader.hasError();
  const QString parseError = xmlReader.errorString();
  const qint64 line = xmlReader.lineNumber();
  xmlReader.setDevice(nullptr);
  if (parseFailed) {
    tell(QStringLiteral("Error: Failed to parse file %1: %2").arg(path, parseError));
    // A file that does not parse to its end (cut short, or damaged
    // anywhere) is no preset: the part before the damage is not the look
    // the whole file holds.
    dropItems();
    m_error = QCoreApplication::translate("PresetReader", "the file is damaged or incomplete (line %1: %2)")
                  .arg(line)
                  .arg(parseError);
    return 0;
  }
  // Reached when the XML is well formed but has no product element, or one without child elements.
  if (count == 0) m_error = QCoreApplication::translate("PresetReader", "it holds no preset");
  return count;
}

// Uses a reader of its own and stops at the first match, so damage further on goes unnoticed and
// no reader object is disturbed. 0 can also mean that the element's Version starts with no digit.
int PresetReader::formatOf(const QByteArray& text, const QString& productKey) {
  QXmlStreamReader reader(text);
  while (!reader.atEnd() && !reader.hasError()) {
    reader.readNext();
    if (!reader.isStartElement() || !reader.name().startsWith(productKey)) continue;
    int major = 0;
    parseVersion(reader.attributes().value(QLatin1String("Version")).toString(), &major, nullptr);
    return major;
  }
  return 0;
}

int PresetReader::readVeltoPresetElement(const QString& path, int major, int) {
  int count = 0;
  // Only direct children of the product element are presets; each is read
  // up to its own end tag, so the loop meets its siblings and then the
  // product element's end.
  while (!xmlReader.atEnd() && !xmlReader.hasError()) {
    xmlReader.readNext();
    // This can only be the product element's own end, as fillItem has consumed the end tag of each
    // child.
    if (xmlReader.isEndElement()) break;
    if (!xmlReader.isStartElement()) continue;
    auto* item = new PresetItem();
    item->filter = m_filter;
    fillItem(item, major);
    // The unfinished item is not in m_items yet, so it must be deleted here; those before it are
    // released by dropItems in readBytes.
    if (xmlReader.hasError()) {
      delete item;
      break;
    }
    item->filePath = path;
    currentItem = item;
    m_items.append(item);
    ++count;
  }
  // The rest of the document makes no items but is still parsed: a damaged
  // end refuses the whole file.
  while (!xmlReader.atEnd() && !xmlReader.hasError()) xmlReader.readNext();
  return count;
}

// On return the reader stands on the preset's end tag, unless an error stopped it: formats 4 and
// up get there through readParamChildren, older ones through skipCurrentElement.
void PresetReader::fillItem(PresetItem* item, int major) {
  const QXmlStreamAttributes attributes = xmlReader.attributes();
  if (major >= 5) {
    item->readAttributes(attributes);
    item->title = item->name;
    readVeltoPresetParamElements(item);
    return;
  }
  if (major == 4) {
    item->readAttributes(attributes);
    item->title = item->name;
    readAndConvertPresetParamElement(item, 4);
    return;
  }
  // Formats 2 and 3 take the name from the element itself: "My_Warm_Look" gives "My Warm Look". An
  // underscore that was part of the name comes back as a blank.
  const QString fromElement = xmlReader.name().toString().replace(QLatin1Char('_'), QLatin1Char(' '));
  item->title = fromElement;
  item->name = fromElement;
  if (major == 3)
    item->readAttributes(attributes);
  else
    item->readAttributesOld(attributes);
  // In these formats the parameters are attributes of the preset element, so its children are
  // skipped afterwards.
  item->readAndConvertParameters(attributes, major);
  xmlReader.skipCurrentElement();
}

void PresetReader::readParamChildren(PresetItem* item, bool firstOnly, bool convert, int major) {
  bool done = false;
  // Returns false at the end tag of the preset element, or on an error. That works only if each
  // child is consumed completely in the loop body.
  while (xmlReader.readNextStartElement()) {
    if (!done && xmlReader.name() == kParameters) {
      const QXmlStreamAttributes attributes = xmlReader.attributes();
      if (convert)
        item->readAndConvertParameters(attributes, major);
      else if (major >= 5)
        item->readParametersNew(attributes);
      else
        item->readParameters(attributes, major);
      // With firstOnly the next Parameters element is passed over; otherwise done stays false and
      // each one is read into the item.
      done = firstOnly;
    }
    // Needed for children that were read as well as for ignored ones, since reading attributes
    // does not move the reader.
    xmlReader.skipCurrentElement();
  }
}

void PresetReader::readVeltoPresetParamElements(PresetItem* item) { readParamChildren(item, false, false, 5); }

void PresetReader::readAndConvertPresetParamElement(PresetItem* item, int major) {
  readParamChildren(item, true, true, major);
}

void PresetReader::readVeltoPresetParamElement(PresetItem* item) { readParamChildren(item, true, false, 4); }

void PresetReader::readVeltoVfxElement(PresetItem* item, int) { readParamChildren(item, false, false, 4); }

void PresetReader::tell(const QString& line) const {
  if (!m_quiet) printLine(line);
}

// Picks the first channel that fits: silence when quiet, the trace object in a headless run,
// stderr without widgets, and a modal box otherwise.
void PresetReader::refuse() {
  if (m_quiet) return;
  const QString text = incompatibleFormatText();
  if (gKvTrace_p && gKvTrace_p->isHeadless()) {
    gKvTrace_p->message(QMessageBox::NoIcon, QString(), text);
    return;
  }
  // The cast also fails for a plain QCoreApplication. Creating a QMessageBox without a
  // QApplication would abort the program.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // No widgets to show a box with.
    kvTrace("KQ-PresetReader::readFile()", QVariant(text));
    printLine(text);
    return;
  }
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(text);
  if (gKvTrace_p)
    gKvTrace_p->runBox(box);
  else
    box.exec();
}
