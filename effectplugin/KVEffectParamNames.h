#pragma once
// Names and default values of every effect's parameters in the plug-in's one
// name-to-float map.

#include <QMap>
#include <QString>

// Sets each parameter name of the effect whose identifier equals `effect`
// exactly to its default, in table order: absent names are inserted, present
// ones overwritten, names of other effects untouched. An identifier without
// parameters, or one the table does not know, changes nothing.
void kvResetEffectParams(QMap<QString, float>& map, const QString& effect);
