#pragma once
// The panel's builder: turns the categories and groups the current effect
// script declared into the panel's widgets. Everything it creates is written
// into its panel (KVFilterUI): widgets into panelWidgets, row layouts into
// panelLayouts, lookup keys into widgetMap. It keeps no state besides the
// panel.
//
// Built so far: the info row, and one collapsible header per category and
// per group with their rows; a group header is registered with its category
// header (shown when the category opens) unless its group is kept out of
// view ("dontshow"). The parameters' own controls are not built yet.

#include <QObject>
#include <QString>

class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class KVFilterUI;
class KvFilterGroupButton;

class KVFilterUICreator : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kNoTuningText =
      "<a style=\"text-decoration:underline;\">Fine tuning not available for mUI filter!</a>";

  explicit KVFilterUICreator(KVFilterUI* panel);
  ~KVFilterUICreator() override;

  QString translation(const QString& text) const;
  // The info row, first thing of every panel.
  void addInfoWidgets(QVBoxLayout* layout);
  // Every category's header and its groups' headers, in key order.
  void dynamicAddGroups(QFrame* frame, QVBoxLayout* layout);

  KVFilterUI* panel;

 private:
  KvFilterGroupButton* addCategoryHeader(QFrame* frame, QVBoxLayout* layout, const QString& key,
                                         const QString& name, const QString& tooltip);
  void addGroupHeader(QFrame* frame, QVBoxLayout* layout, KvFilterGroupButton* category, const QString& key,
                      const QString& name, const QString& tooltip);
  // A new row: margins 0, recorded in panelLayouts, added to layout.
  QHBoxLayout* addRow(QVBoxLayout* layout);
};
