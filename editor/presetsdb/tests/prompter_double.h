#pragma once
// A prompter that answers from a script, the way Qt's static dialogs
// answer: a cancelled text or item comes back empty with ok false, a
// cancelled file choice as an empty path. It records every question.

#include <QStringList>
#include <QVector>

#include "presetsdb/KVDBPrompter.h"

namespace dbtest {

class ScriptedPrompter : public KVDBPrompter {
 public:
  // One question as it was asked.
  struct Question {
    QString kind;  // "text", "item", "file", "warning"
    QString title, label;
    QStringList items;
    int current = -1;
    bool editable = true;
    QString folder, filter;
  };

  // The answers, in order; cancel() cancels the question it meets.
  static QString cancel() { return QStringLiteral("\x01cancel"); }
  QStringList answers;
  QVector<Question> asked;

  QString getText(const QString& title, const QString& label, bool* ok) override {
    asked.push_back({QStringLiteral("text"), title, label, {}, -1, true, {}, {}});
    return next(ok);
  }
  QString getItem(const QString& title, const QString& label, const QStringList& items, int current, bool editable,
                  bool* ok) override {
    asked.push_back({QStringLiteral("item"), title, label, items, current, editable, {}, {}});
    return next(ok);
  }
  QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override {
    asked.push_back({QStringLiteral("file"), caption, {}, {}, -1, true, folder, filter});
    bool ok = false;
    return next(&ok);
  }
  void warning(const QString& title, const QString& text) override {
    asked.push_back({QStringLiteral("warning"), title, text, {}, -1, true, {}, {}});
  }

  // The questions asked but the warning, by title.
  QStringList titles() const {
    QStringList out;
    for (const Question& q : asked)
      if (q.kind != QLatin1String("warning")) out << q.title;
    return out;
  }

 private:
  QString next(bool* ok) {
    const QString answer = answers.isEmpty() ? cancel() : answers.takeFirst();
    *ok = answer != cancel();
    return *ok ? answer : QString();
  }
};

}  // namespace dbtest
