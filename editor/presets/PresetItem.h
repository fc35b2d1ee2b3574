#pragma once
// One preset: its descriptive texts, the product parameter block, the
// effect's parameter values by group, a five-colour palette with weights,
// and its PUID, the int key under which the caches and the presets
// database hold it.

#include <QColor>
#include <QListWidgetItem>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVector>

#include "filterengine/KVFilterParams.h"
#include "piParam.h"

class KvPresetWindowInterface;
class QPixmap;
class QXmlStreamAttributes;
class QXmlStreamWriter;

// The save dialog's values that the item takes over.
struct KvSavePresetValues {
  QString author;
  QString authorId;
  QString description;
  QString keywords;
  QString alsoGoodFor;
};

class PresetItem : public QListWidgetItem {
 public:
  // Setting holding the base address of the customer-account web service
  // that webUrl is built from; empty by default.
  static constexpr const char* kAccountUrlKey = "CUSTOMER_ACCOUNT_URL";
  static constexpr const char* kProductKey = "VeltoAmbrel";

  // The clock getPUID reads the time of day from (tests replace it); null
  // restores the system clock.
  using Clock = QTime (*)();
  static void setClock(Clock clock);

  PresetItem();
  PresetItem(const PresetItem& other);
  PresetItem& operator=(const PresetItem&) = delete;
  ~PresetItem() override;

  // Computes the PUID anew from the texts and the time of day, stores it in
  // puid and returns it. A variant above 0 is appended to the text ("#1",
  // "#2", ...): the ids of copies that share every text and the second.
  int getPUID(int variant = 0);

  // The preview pixmap, owned by the preview cache; rendered through
  // mainWindow and cached under puid when not cached yet. Null when none
  // can be made or the cache is full.
  QPixmap* getThumbPixmap();

  void setParams(const piParam* block);
  // The database's params blob: at most the first 1256 bytes, the rest of
  // the block zero.
  void setParams(const QByteArray& blob);
  void setParamsMap(const QMap<QString, KVFilterParamGroup*>& map) { paramsMap = map; }

  // Stores the palette text; five entries "r,g,b" separated by two blanks
  // replace paletteColors, any other text keeps them.
  void setColors(const QString& text);
  // Weight -> palette colour, in ascending weight.
  QMap<float, QColor> weightedColors() const;

  void setDataFromDlg(const KvSavePresetValues& dlg);

  // Preset file elements (PresetItemXml.cpp).
  // The 18 descriptive attributes; the PUID is computed now and the locale
  // is the system's. The second form takes both from the caller.
  void writeAttributesNew(QXmlStreamWriter* writer);
  void writeAttributesNew(QXmlStreamWriter* writer, int newPuid, const QString& localeName);
  // One Parameters element per saved group of paramsMap, in key order; with
  // an empty paramsMap, paramGroups as it stands.
  void writeParameters(QXmlStreamWriter* writer);
  // One Parameters element; the written pairs replace paramGroups[key].
  void writeParameterGroup(QXmlStreamWriter* writer, const QString& key, KVFilterParamGroup* group);
  void writeAttributes(QXmlStreamWriter*) {}

  // The descriptive attributes of formats 3 and later ("AlsoGoodFor" is
  // not read); missing ones give empty texts and 0.
  void readAttributes(const QXmlStreamAttributes& attributes);
  // Format 2: author, description, Mod and the parameter codes into params.
  void readAttributesOld(const QXmlStreamAttributes& attributes);
  // Format 4 parameter names into params; major has no effect.
  void readParameters(const QXmlStreamAttributes& attributes, int major);
  // One format-5 Parameters element into paramGroups.
  void readParametersNew(const QXmlStreamAttributes& attributes);
  // params (after readParameters for major 4 and up) into the groups
  // "1Adaptive Exposure" .. "4Noise", encoded as the writer encodes values.
  void readAndConvertParameters(const QXmlStreamAttributes& attributes, int major);

  piParam params;
  QMap<QString, QMap<QString, QString>> paramGroups;
  QString name;
  QString title;
  QString author;
  QString authorId;
  QString webUrl;
  QString description;
  int seqNum = 0;
  bool modifiable = false;
  QString thumbUrl;
  QString creationDate;
  QString goodFor;
  QString alsoGoodFor;
  int myRating = 0;
  int sharedRating = 0;
  QString category;
  int listIndex = 0;
  int puid = -1;
  QString workflow;
  QString locale;
  QString filePath;
  QString collection;
  QString xml;
  QString colorWeights;
  QString colorModel;
  QString colorPalette;
  QVector<QColor> paletteColors;
  QString filter;
  QMap<QString, KVFilterParamGroup*> paramsMap;  // groups not owned
  float colorVariance = 0.0f;
  float lumVariance = 0.0f;
  KvPresetWindowInterface* mainWindow = nullptr;  // not owned
};
