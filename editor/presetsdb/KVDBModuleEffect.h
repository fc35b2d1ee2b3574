#pragma once
// One preset row of the local presets database, as the database module reads
// and writes it. The searches return new records that the caller deletes.

#include <QByteArray>
#include <QPixmap>
#include <QString>

class KVDBModuleEffect {
 public:
  // Empty texts, null pixmaps, empty bytes, numbers 0 and isDemo false.
  KVDBModuleEffect();

  int effectID;  // the preset's PUID
  QString creatorName;
  int creatorID;
  QString name;
  QString description;
  float price;
  bool isDemo;
  QString xml;
  float avgrating;  // 5 marks a favourite, 1 a preset that is not one
  int numRatings;
  int numApplied;
  int forAppID;
  int packID;
  QString keywords;  // separated by blanks
  QString category;
  QString genre;       // the collection the preset belongs to
  QString forAppName;  // the workflow (the panel writes its product key)
  QString locale;
  QPixmap beforeImg;
  QPixmap afterImg;
  QPixmap beforeImgTiny;  // 80 pixels on one side, made when the row is written
  QPixmap afterImgTiny;
  float lumVariance;
  float colorVariance;
  int dominantColorR1;  // 0..255; colour 1 is the palette colour of largest weight
  int dominantColorG1;
  int dominantColorB1;
  int dominantColorR2;  // colour 2 the one of second-largest weight
  int dominantColorG2;
  int dominantColorB2;
  QString colorPalette;
  QString colorWeights;
  QString colorModel;
  QByteArray params;  // the preset's parameter block as recorded
  QString fileName;
};
