#pragma once
// One search of the quick-look browser, as its history keeps it so that
// "back" can run it again: the kind of search and the one input it used.

#include <QColor>
#include <QMap>
#include <QString>
#include <QVector>

struct KVDBSearchCriteria {
  // 3 a collection, 4 one hue, 5 two hues, 6 keywords, 8 random (the
  // database's text searches); 7 favourites, 9 a dominant colour, 10
  // weighted colours, 11 a list of PUIDs.
  int strategy = 0;
  QString searchText;
  QVector<int> puids;
  QColor color;  // invalid unless a dominant-colour search
  QMap<float, QColor> weightedColors;
};
