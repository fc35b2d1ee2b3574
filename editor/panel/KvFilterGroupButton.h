#pragma once
// A collapsible header of the parameter panel: a checkable tool button that
// shows or hides the widgets registered with it and, for a category (top
// level), the group headers under it. Its check state and arrow icon always
// follow the open state; opening and closing are reported through expanded
// and collapsed, which carry the header.
//
// A group header remembers whether the user's own click opened it, so that
// reopening its category restores exactly the groups the user had open.
// Only one level of sub-groups is walked.
//
// The lists do not own their widgets: headers and controls are children of
// the panel frame. A widget deleted elsewhere simply drops out of the lists.

#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>

class KvFilterGroupButton : public QToolButton {
  Q_OBJECT

 public:
  static constexpr const char* kOpenIcon = ":/images/down_arrow.png";
  static constexpr const char* kClosedIcon = ":/images/right_arrow.png";

  explicit KvFilterGroupButton(QWidget* parent = nullptr);
  ~KvFilterGroupButton() override;

  void setName(const QString& name) { m_name = name; }
  QString getName() const { return m_name; }
  void setGroup(const QString& group) { m_group = group; }
  QString getGroup() const { return m_group; }
  void setTopLevel(bool topLevel) { m_topLevel = topLevel; }
  bool isTopLevel() const { return m_topLevel; }
  bool isUserOpenedGrp() const { return m_userOpened; }

  // Registration; both insert at the front of their list.
  void add(QWidget* widget);
  void addSubGroup(KvFilterGroupButton* header);

  // The registered widgets, most recently added first (null entries are
  // widgets deleted since).
  QList<QWidget*> registeredWidgets() const;
  QList<KvFilterGroupButton*> subGroups() const;

  void showHideGroupWidgets(bool show);
  // Each sub-group becomes open when open is true and the user had opened
  // it, else closed: its widgets follow, it reports the state and its icon
  // and check state are set.
  void showHideSubGroups(bool open);
  void emitSignals(bool open);

 public slots:
  // The user's click; open is the button's new check state.
  void doClicked(bool open);
  // Opening or closing by program. The sub-groups are touched only when
  // closing or when there is exactly one of them.
  void forceDynClick(bool open);

 signals:
  void expanded(KvFilterGroupButton* header);
  void collapsed(KvFilterGroupButton* header);

 private:
  void showOpenState(bool open);

  QList<QPointer<QWidget>> m_widgets;
  QList<QPointer<KvFilterGroupButton>> m_subGroups;
  QString m_name;
  QString m_group;
  bool m_topLevel = false;
  bool m_userOpened = false;
};
