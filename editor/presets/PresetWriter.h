#pragma once
// Writes one preset item into a preset file (".vpp", format 5):
//
//   <root><VeltoLabs><VeltoAmbrel Version="5.1.0" FILTER="...">
//     <My_Warm_Look NAME="My Warm Look" ... PUID="..."> (18 attributes)
//       <Parameters PARAM_GROUP="1Adaptive Exposure" Adaptive_Exposure="250" .../>
//
// The file is replaced only once it is written completely, so a failed
// write leaves an earlier file as it was.

#include <QString>
#include <QXmlStreamWriter>

#include <functional>

class KvPresets;
class PresetItem;

class PresetWriter {
 public:
  // Where the PUID and the locale name of a written file come from; empty
  // members mean the item's getPUID() and the system locale. Tests fix them
  // to get files that compare byte for byte.
  struct Stamp {
    std::function<int(PresetItem&)> puid;
    std::function<QString()> localeName;
  };

  explicit PresetWriter(KvPresets* presets = nullptr);
  PresetWriter(const PresetWriter&) = delete;
  PresetWriter& operator=(const PresetWriter&) = delete;

  // Writes item into the file at path. False, with the line
  // "Error: Cannot write file <path>: <reason>" on stderr, when the file
  // cannot be written; an existing file is then left unchanged.
  bool writeXmlFile(const QString& path, PresetItem* item);

  // The product element and everything inside it.
  void writeVeltoPluginElement(PresetItem* item);

  void setStamp(const Stamp& stamp) { m_stamp = stamp; }

  // "5.1.0".
  static QString formatVersion();

 private:
  KvPresets* presets;  // not owned, not used while writing
  QXmlStreamWriter xmlWriter;
  Stamp m_stamp;
};
