#pragma once
// One photo to be cached in the database's photos table.

#include <QImage>
#include <QString>
#include <QUrl>

struct KVDBQuiktintPhoto {
  int photoID = 0;  // key of the photos table
  QString photoTitle;
  QString artist;
  QUrl artistURL;
  QImage photo;
  int photoPriority = 0;
};
