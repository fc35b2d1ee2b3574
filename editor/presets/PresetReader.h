#pragma once
// Reads one preset file into preset items. Format 5 is read as it stands;
// formats 2 to 4 are converted into the groups "1Adaptive Exposure" ..
// "4Noise"; formats 0 and 1 are refused with a message (in a headless run
// through the trace object, without a box). Every direct child of the
// product element makes one item; the items belong to the caller.

#include <QList>
#include <QString>
#include <QXmlStreamReader>

class KvPresetWindowInterface;
class KvPresets;
class PresetItem;

class PresetReader {
 public:
  PresetReader(const QString& productKey, const QString& effectName, KvPresets* presets = nullptr,
               KvPresetWindowInterface* mainWindow = nullptr);
  PresetReader(const PresetReader&) = delete;
  PresetReader& operator=(const PresetReader&) = delete;

  // Reads the file at path; the number of items made (0 when the file
  // cannot be read or is no regular file of at most kPresetFileMaxBytes, is
  // refused, holds no product element, holds a NUL byte or does not parse
  // to its end: a file cut short or damaged anywhere gives no preset, not
  // the part before the damage). Problems go to stderr as
  // "Error: Cannot read file ..." and "Error: Failed to parse file ...",
  // and are kept in errorText(). With bytesRead, the bytes read are left
  // there (empty when the file could not be read).
  int readFile(const QString& path, QByteArray* bytesRead = nullptr);
  // The same for a preset file's bytes; path names it in the error lines
  // and the items' filePath.
  int readBytes(const QByteArray& bytes, const QString& path);

  // Why the last read gave no preset, in words for the user (the file
  // cannot be opened, the XML error and its line, no preset in it); empty
  // when it gave one, and for formats 0 and 1 (whose refusal the reader
  // shows itself).
  const QString& errorText() const { return m_error; }

  // Reads without telling: no stderr lines and no refusal message;
  // errorText() still says why a read gave no preset.
  void setQuiet(bool quiet) { m_quiet = quiet; }

  // The item made last by this reader, or null.
  PresetItem* currentPreset() const { return currentItem; }
  // Every item the last readFile made, in file order; the caller owns and
  // releases them (currentPreset() is the last of them).
  const QList<PresetItem*>& items() const { return m_items; }

  // The preset elements inside the product element (the current token).
  int readVeltoPresetElement(const QString& path, int major, int minor);
  // Every Parameters child of a format-5 preset element.
  void readVeltoPresetParamElements(PresetItem* item);
  // The first Parameters child of a format-4 preset element, converted;
  // further ones are skipped.
  void readAndConvertPresetParamElement(PresetItem* item, int major);
  // Parameters children into the item's parameter block by the format-4
  // names, without conversion: the first one only, or every one.
  void readVeltoPresetParamElement(PresetItem* item);
  void readVeltoVfxElement(PresetItem* item, int major);

  // Major = the first character of version as a digit, minor = the second
  // (0 when it is no digit); major is 0 when the first is no digit.
  static void parseVersion(const QString& version, int* major, int* minor);
  // The major format number of a preset file's text: that of its first
  // element whose name begins with productKey, 0 when there is none.
  static int formatOf(const QByteArray& text, const QString& productKey);

  // The refusal text of formats 0 and 1.
  static QString incompatibleFormatText();
  // What the user is told when a preset chosen to be applied gives none:
  // its name and the reason (errorText()); the settings stay.
  static QString cannotApplyText(const QString& name, const QString& reason);

 private:
  void fillItem(PresetItem* item, int major);
  void readParamChildren(PresetItem* item, bool firstOnly, bool convert, int major);
  void refuse();
  // A problem line on stderr, unless quiet.
  void tell(const QString& line) const;
  void dropItems();

  QXmlStreamReader xmlReader;
  KvPresets* presets;        // not owned, not used while reading
  QString productKey;
  QString effectName;        // kept, not used while reading
  PresetItem* currentItem = nullptr;
  KvPresetWindowInterface* mainWindow;  // not owned, not used while reading
  QString m_filter;          // FILTER of the product element being read
  QList<PresetItem*> m_items;
  QString m_error;
  bool m_quiet = false;
};
