#include "presets/KvPresetNames.h"

#include <QCoreApplication>

#include "presets/KvPresetsDialogs.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("KvPresetNames", text); }

// The characters as the message lists them, one blank apart; the message
// is rich text, so "<", ">" and the quotation mark are written as entities
// and shown as themselves.
QString listed() {
  QString out;
  for (const QChar c : kvRefusedNameCharacters()) {
    if (!out.isEmpty()) out += QLatin1Char(' ');
    out += c;
  }
  return out.toHtmlEscaped();
}

}  // namespace

QString kvRefusedNameCharacters() {
  // File and folder names hold the names; "/" would cut the path, the others
  // are refused by the other systems presets travel to. The typographic
  // closing quotation mark is refused with the plain one it stands for.
  return QStringLiteral("/?<>\\:*|\"") + QChar(0x201D) + QStringLiteral("^");
}

QString kvNameRefusal(const QString& name, KvNameKind kind, bool newCollection) {
  const bool preset = kind == KvNameKind::Preset;
  for (const QChar c : kvRefusedNameCharacters()) {
    if (!name.contains(c)) continue;
    const QString first = preset ? tr("<p>The preset name contains illegal character for preset name. ")
                                 : tr("<p>The collection name contains illegal character for collection name. ");
    return first + QStringLiteral("\n") +
           tr("Please enter another name without using the following characters: ") + listed() +
           (newCollection ? QStringLiteral(" ") : QString());
  }
  // "." and ".." would name the presets root or its parent.
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return preset ? tr("<p>The preset name cannot be \".\" or \"..\". Please enter another name.")
                  : tr("<p>The collection name cannot be \".\" or \"..\". Please enter another name.");
  if (!preset) {
    // The collections are listed from the folders that are not hidden: a
    // folder whose name begins with "." would vanish with its presets.
    if (name.startsWith(QLatin1Char('.')))
      return tr("<p>The collection name cannot begin with \".\". Please enter another name.");
    // A row of blanks cannot be seen.
    if (!name.isEmpty() && name.trimmed().isEmpty())
      return tr("<p>The collection name is only blanks. Please enter another name.");
  }
  if (name.size() > kvMaxNameLength)
    return (preset ? tr("<p>The preset name is longer than %1 characters (it has %2). Please enter a shorter name.")
                   : tr("<p>The collection name is longer than %1 characters (it has %2). Please enter a shorter "
                        "name."))
        .arg(kvMaxNameLength)
        .arg(name.size());
  return QString();
}

bool kvAskCollectionName(const KvPresetsDialogs& dialogs, const QString& title, const QString& label,
                         const QString& initial, const QStringList& existing, bool newCollection, QString* name,
                         QWidget* parent) {
  QString shown = initial;
  for (;;) {
    QString entered;
    if (!dialogs.askText(title, label, shown, &entered, parent) || entered.isEmpty()) return false;
    // Asked again with what was typed, for the user to correct.
    shown = entered;
    const QString refusal = kvNameRefusal(entered, KvNameKind::Collection, newCollection);
    if (!refusal.isEmpty()) {
      kvPresetsBox(refusal);
      continue;
    }
    if (existing.contains(entered, Qt::CaseSensitive)) {
      kvPresetsBox(tr("<p>The Collection name you entered already exists. Please use another name."));
      continue;
    }
    *name = entered;
    return true;
  }
}
