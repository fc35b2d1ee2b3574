#pragma once
// Pieces shared by the tool panels: their tool buttons, their sliders, and
// the check state of one button of an exclusive group.

#include <QSize>
#include <QString>

class QAbstractButton;
class QButtonGroup;
class QKeySequence;
class QToolButton;
class QWidget;
class KvSlider;

namespace kvtoolpanel {

constexpr int kToolAreaWidth = 216;
constexpr int kSliderWidth = 180;

// An auto-raise checkable tool button of fixed size with its icon, tooltip
// and shortcut, added to group under id. A text (set before the shortcut,
// which setting a text replaces) is shown beside the icon.
QToolButton* makeToolButton(QWidget* parent, QButtonGroup* group, int id, const QString& icon, QSize iconSize,
                            QSize size, const QString& toolTip, const QKeySequence& shortcut,
                            const QString& text = QString());

// A tracking slider of the tool panels' width, with its tooltip on the track.
KvSlider* makeToolSlider(QWidget* parent, const QString& name, const QString& toolTip, double minValue,
                         double maxValue, double defaultValue, const QString& format);

// Checks or unchecks button without a signal; an exclusive group is opened
// for the moment it takes to uncheck its checked button.
void setButtonChecked(QButtonGroup* group, QAbstractButton* button, bool checked);

}  // namespace kvtoolpanel
