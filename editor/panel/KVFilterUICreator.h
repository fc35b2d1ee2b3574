#pragma once
// The panel's builder: turns the categories and groups the current effect
// script declared into the panel's widgets. Everything it creates is written
// into its panel (KVFilterUI): widgets into panelWidgets, row layouts into
// panelLayouts, lookup keys into widgetMap. It keeps no state besides the
// panel.
//
// One collapsible header per category and per group, and one control (or a
// small set of widgets) per parameter, chosen by the parameter's kind word
// (compared in any case). A group header is registered with its category
// header (shown when the category opens) unless its group is kept out of
// view ("dontshow"). Every control is hidden at creation and shown with its
// header. Kinds and list formats the builder does not know create nothing.

#include <QObject>
#include <QString>

class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class KVFilterUI;
class KvFilterGroupButton;
struct KVFilterParamDetails;
struct KVFilterParamGroup;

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
  // History button, list and action; nothing in the editor calls it.
  void addHistoryWidgets();
  // A title row; nothing in the editor calls it.
  void addAdjustmentsTitle(QVBoxLayout* layout);

  KVFilterUI* panel;

 private:
  KvFilterGroupButton* addCategoryHeader(QFrame* frame, QVBoxLayout* layout, const QString& key,
                                         const QString& name, const QString& tooltip);
  // Returns the group row; shown is false for a group kept out of view.
  QHBoxLayout* addGroupHeader(QFrame* frame, QVBoxLayout* layout, KvFilterGroupButton* category,
                              const QString& key, const KVFilterParamGroup& group, KvFilterGroupButton** header,
                              bool* shown);
  // The widgets of one parameter (KVFilterUIParams.cpp).
  struct ParamContext {
    QFrame* frame = nullptr;
    QVBoxLayout* layout = nullptr;
    QString groupKey;
    QString groupName;  // as declared
    KvFilterGroupButton* category = nullptr;
    KvFilterGroupButton* header = nullptr;
    QHBoxLayout* row = nullptr;  // the group row
    bool shown = true;           // the group header is ever shown
    bool interactiveSliders = false;  // "ENABLE_INTERACTIVE_SLIDERS", read once per build
  };
  void addParameter(const ParamContext& ctx, const QString& paramKey, const KVFilterParamDetails& details);
  void addCombo(const ParamContext& ctx, const QString& paramKey, const KVFilterParamDetails& details);
  void addRadioButtons(const ParamContext& ctx, const KVFilterParamDetails& details);
  // Registers w and hides it; shows it with header when header is given.
  void registerControl(QWidget* w, KvFilterGroupButton* header);
  // A new row: margins 0, recorded in panelLayouts, added to layout.
  QHBoxLayout* addRow(QVBoxLayout* layout);
};
