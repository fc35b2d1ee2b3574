#pragma once
// The one rule for the names the user gives presets and collections: the
// characters refused, the longest name, and the message that lists exactly
// what the check refuses. A refused name is never cut or cleaned silently:
// the user is told and corrects the text typed.

#include <QString>
#include <QStringList>

class QWidget;
struct KvPresetsDialogs;

enum class KvNameKind { Preset, Collection };

// The longest name, in characters.
constexpr int kvMaxNameLength = 30;

// The refused characters, in the order they are tested and listed.
QString kvRefusedNameCharacters();

// Empty when name may be given (an empty name is the callers' own case);
// else the message that says why, for a box. A collection name may neither
// begin with "." nor be only blanks. newCollection adds the blank that the
// new-collection dialogs' text ends in.
QString kvNameRefusal(const QString& name, KvNameKind kind, bool newCollection = false);

// Asks for a collection name until one is accepted: first with initial,
// after a refusal with the text typed. Refused names (the rule above, or
// a name in existing, compared exactly) show their message. False when
// cancelled or left empty.
bool kvAskCollectionName(const KvPresetsDialogs& dialogs, const QString& title, const QString& label,
                         const QString& initial, const QStringList& existing, bool newCollection, QString* name,
                         QWidget* parent = nullptr);
