// The builder's controls, one set per parameter kind.

#include <QApplication>
#include <QButtonGroup>
#include <QColor>
#include <QDial>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "KVFilterCheckbox.h"
#include "KVFilterColorPicker.h"
#include "KVFilterCurveWidget.h"
#include "KVFilterPushButton.h"
#include "KVFilterUI.h"
#include "KVFilterUICreator.h"
#include "KVVisualFeedbackFrame.h"
#include "KvBrushToolWidget.h"
#include "KvFilterGroupButton.h"
#include "KvFilterGroupCombo.h"
#include "KvMaskingToolWidget.h"
#include "KvSlider.h"
#include "KvSmartBrushWidget.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"

namespace {

// Starts from the application's font on each call, so controls built after a font change follow
// it; a 9 point font comes back as 8.9.
QFont smallFont() {
  QFont font = QApplication::font();
  font.setPointSizeF(font.pointSizeF() - 0.1);
  return font;
}

// Reads the sheet from the compiled-in resources on each call, so addRadioButtons fetches it once
// before its loop. If the resource can't be opened the result is empty and the buttons get no
// sheet of their own.
QString tabButtonStyle() {
  QFile file(QStringLiteral(":/qss/tabbutton.qss"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(file.readAll());
}

// Compares the whole word and ignores case: "Slider" matches "slider", "sliders" does not.
bool is(const QString& type, const char* word) { return type.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }

}  // namespace

// Picks one branch by the parameter's kind; an unknown kind matches none and adds nothing. A
// typical branch creates the control, gives it its group and name, registers it with the group's
// header so both can be shown together, files it in widgetMap and connects it to a panel handler.
void KVFilterUICreator::addParameter(const ParamContext& ctx, const QString& paramKey,
                                     const KVFilterParamDetails& d) {
  // Group key and parameter key are joined without a separator. Undo and handleRadioBtn look
  // controls up under the same joined form, so a change here has to be made there too.
  const QString key = ctx.groupKey + paramKey;
  // The fraction is cut off: a group width of 300 gives 272.
  const int buttonWidth = int(panel->groupWidth / 1.1);
  const QString& kind = d.type;

  // A row holding one widget with the given alignment.
  auto rowWith = [&](QWidget* w, Qt::Alignment align) {
    QHBoxLayout* row = addRow(ctx.layout);
    row->setAlignment(align);
    row->addWidget(w);
  };

  if (is(kind, "visualfeedback")) {
    auto* fb = new KVVisualFeedbackFrame(ctx.frame, 33, 33);
    // This frame gets no widgetMap entry; the panel reaches it through this one pointer, which a
    // second parameter of this kind would take over.
    panel->feedbackFrame = fb;
    panel->hasVisualFeedback = true;
    registerControl(fb, ctx.header);
    ctx.layout->addWidget(fb);
  } else if (is(kind, "maskpreview")) {
    const int side = int(panel->groupWidth * 0.75);
    auto* fb = new KVVisualFeedbackFrame(ctx.frame, side, side);
    panel->hasMaskPreview = true;
    fb->setGroup(ctx.groupKey);
    fb->setName(paramKey);
    registerControl(fb, ctx.header);
    // With several previews in one panel, a lookup of this fixed name gives the one built last.
    panel->widgetMap.insert(QStringLiteral("maskpreview"), QPointer<QWidget>(fb));
    // Also under its control key: each group that paints a mask shows its own.
    panel->widgetMap.insert(key, QPointer<QWidget>(fb));
    rowWith(fb, Qt::AlignCenter);
  } else if (is(kind, "curvetool")) {
    auto* curve = new KVFilterCurveWidget(ctx.frame, KVFilterCurveWidgetMode(0));
    curve->setGroup(ctx.groupKey);
    curve->setName(paramKey);
    panel->curveWidget = curve;
    registerControl(curve, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(curve));
    // Connected before resetCurve below, so an update the curve sends during the reset already
    // reaches handleCurveTool.
    connect(curve, &KVFilterCurveWidget::updated, panel, &KVFilterUI::handleCurveTool);
    // A new panel starts straight, and so does the plug-in, which would
    // otherwise keep the curve it was handed last (another effect's, an
    // earlier preset's).
    panel->resetCurve();
    auto* row = new QHBoxLayout;  // not recorded
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(curve);
    ctx.layout->addLayout(row, 0);
  } else if (is(kind, "masktools")) {
    auto* tool = new KvMaskingToolWidget(ctx.frame);
    tool->setGroup(ctx.groupKey);
    tool->setName(paramKey);
    registerControl(tool, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(tool));
    connect(tool, &KvMaskingToolWidget::updated, panel, &KVFilterUI::handleMaskWidgetSignal);
    ctx.layout->addWidget(tool);
  } else if (is(kind, "brushtool")) {
    auto* tool = new KvBrushToolWidget(ctx.frame);
    tool->setGroup(ctx.groupKey);
    tool->setName(paramKey);
    registerControl(tool, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(tool));
    connect(tool, &KvBrushToolWidget::updated, panel, &KVFilterUI::handleBrushWidgetSignal);
    rowWith(tool, Qt::AlignJustify);
  } else if (is(kind, "smartmasktool")) {
    // Here the tooltip is shown as a permanent read-only text above the tool. The height is fixed,
    // so a longer text scrolls; an empty one adds no box.
    if (!d.tooltip.isEmpty()) {
      auto* text = new QTextEdit;
      text->setReadOnly(true);
      text->setPlainText(d.tooltip);
      text->setFixedWidth(panel->groupWidth);
      text->setFixedHeight(90);
      registerControl(text, ctx.header);
      ctx.layout->addWidget(text);
    }
    auto* tool = new KvSmartBrushWidget(ctx.frame);
    tool->setGroup(ctx.groupKey);
    tool->setName(paramKey);
    registerControl(tool, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(tool));
    connect(tool, &KvSmartBrushWidget::updated, panel, &KVFilterUI::handleSmartBrushWidgetSignal);
    ctx.layout->addWidget(tool);
  } else if (is(kind, "slider")) {
    auto* slider = new KvSlider(ctx.frame, d.name, d.tooltip, d.min, d.max, d.defaultValue, d.format, true);
    // The track and the number show the value the effect runs with from the
    // start (the control itself shows nothing until told).
    slider->updateSlider(d.value);
    slider->setNameText(translation(d.name));
    // checkForSliderSpecialCase finds the slider's parameter group through this name and gives up
    // when there is none, so it has to be the group key, not a translated or displayed name.
    slider->groupName = ctx.groupKey;
    slider->setToolTip(translation(d.tooltip));
    // For sliders the special type doubles as the track's background word. handleRadioBtn may
    // replace it later through the same call, for example with "whitebg" when a Dodge choice is
    // clicked.
    slider->setColorBG(d.specialType);
    slider->setFixedWidth(panel->groupWidth);
    registerControl(slider, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(slider));
    connect(slider, &KvSlider::sliderChanged, panel, &KVFilterUI::filterSliderChanged);
    // Without this flag the panel hears only sliderChanged; with it, sliderMoved is passed on as
    // well.
    if (ctx.interactiveSliders)
      connect(slider, &KvSlider::sliderMoved, panel, &KVFilterUI::filterSliderMoved);
    rowWith(slider, Qt::AlignJustify);
  } else if (is(kind, "colorbtn")) {
    auto* picker = new KVFilterColorPicker(nullptr);
    picker->setGroup(ctx.groupKey);
    picker->setName(d.name);
    // A colour has no fields of its own: min, max and value carry red, green and blue. Thus 255,
    // 128, 0 is an orange, not a range. resetColorButton writes the colour back in the same order.
    const int r = int(d.min), g = int(d.max), b = int(d.value);
    picker->setDefaultColor(QColor(r, g, b, 255));
    picker->setStyleSheet(KVFilterColorPicker::styleSheetFor(r, g, b));
    picker->setToolTip(translation(d.tooltip));
    // The swatch carries its name, as a check box does.
    auto* label = new QLabel(translation(d.name));
    label->setFont(smallFont());
    label->setBuddy(picker);
    registerControl(picker, ctx.header);
    registerControl(label, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(picker));
    connect(picker, &KVFilterColorPicker::clicked, picker, &KVFilterColorPicker::onClicked);
    connect(picker, &KVFilterColorPicker::btnClicked, panel, &KVFilterUI::handleFilterColorPicker);
    QHBoxLayout* row = addRow(ctx.layout);
    row->addSpacing(25);
    row->addWidget(picker);
    row->addSpacing(6);
    row->addWidget(label);
    row->addStretch();
  } else if (is(kind, "checkbox") || is(kind, "usagecheckbox")) {
    const bool usage = is(kind, "usagecheckbox");
    auto* box = new KVFilterCheckbox(nullptr);
    box->setGroup(ctx.groupKey);
    box->setName(d.name);
    // Any value other than zero counts as checked.
    box->setChecked(d.value != 0.0f);
    connect(box, &KVFilterCheckbox::clicked, box, &KVFilterCheckbox::onClick);
    connect(box, &KVFilterCheckbox::checkboxChecked, panel, &KVFilterUI::handleCheckbox);
    if (usage) {
      // For this kind min is no lower bound but a lock: 0 leaves the box usable, while 1 shows it
      // greyed out in whatever state value gave it.
      box->setEnabled(d.min == 0.0f);
      // Shown with the category only when the group's header is ever shown.
      registerControl(box, ctx.shown ? ctx.category : nullptr);
      panel->widgetMap.insert(key, QPointer<QWidget>(box));
      // Both inserts go to position 0, so the later one ends up first: the row begins with 3
      // pixels of space, then the box, then what it held before.
      ctx.row->insertWidget(0, box);
      ctx.row->insertSpacing(0, 3);
    } else {
      auto* label = new QLabel(translation(d.name));
      label->setFont(smallFont());
      label->setBuddy(box);
      registerControl(label, ctx.header);
      registerControl(box, ctx.header);
      panel->widgetMap.insert(key, QPointer<QWidget>(box));
      QHBoxLayout* row = addRow(ctx.layout);
      row->addSpacing(25);
      row->addWidget(box);
      row->addSpacing(6);
      row->addWidget(label);
      row->addStretch();
    }
  } else if (is(kind, "list")) {
    // Unlike the kind, the format is compared with case, and a list in any other format gets no
    // control.
    if (d.format == QLatin1String("combobox"))
      addCombo(ctx, paramKey, d);
    else if (d.format == QLatin1String("radio button"))
      addRadioButtons(ctx, d);
  } else if (is(kind, "colorpicker")) {
    auto* button = new QPushButton(QObject::tr("Select Color"));
    button->setFixedWidth(buttonWidth);
    button->setFont(smallFont());
    // A plain button's clicked signal carries no group, so the panel remembers it here. There is
    // one such field, and the last button of this kind to be built sets it.
    panel->colorPickerGroup = ctx.groupKey;
    registerControl(button, ctx.header);
    connect(button, &QPushButton::clicked, panel, &KVFilterUI::handleColorPickerBtn);
    rowWith(button, Qt::AlignCenter);
  } else if (is(kind, "fileselect")) {
    auto* button = new QPushButton(tr("Select Saved Mask ..."));
    button->setToolTip(tr("Pick an already created & saved mask"));
    button->setFixedWidth(buttonWidth);
    registerControl(button, ctx.header);
    connect(button, &QPushButton::clicked, panel, &KVFilterUI::handleMaskSelectBtn);
    rowWith(button, Qt::AlignCenter);
  } else if (is(kind, "centerselect")) {
    auto* button = new QPushButton(translation(d.name), ctx.frame);
    button->setToolTip(translation(QStringLiteral("Click to select effect's positioning")));
    button->setFixedWidth(buttonWidth);
    button->setFont(smallFont());
    // Group and parameter name are kept on the panel because the plain button cannot carry them; a
    // later button of this kind overwrites both.
    panel->centerSelectGroup = ctx.groupKey;
    panel->centerSelectParam = d.name;
    registerControl(button, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(button));
    connect(button, &QPushButton::clicked, panel, &KVFilterUI::handleCenterSelectBtn);
    rowWith(button, Qt::AlignCenter);
  } else if (is(kind, "colorselectfromimage")) {
    auto* button = new QPushButton(translation(d.name), ctx.frame);
    button->setIcon(QIcon(QStringLiteral(":/resources/fgcolor_picker.png")));
    button->setFixedWidth(buttonWidth);
    button->setFont(smallFont());
    panel->colorSelectGroup = ctx.groupKey;
    panel->colorSelectParam = d.name;
    registerControl(button, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(button));
    connect(button, &QPushButton::clicked, panel, &KVFilterUI::handleColorSelectBtn);
    rowWith(button, Qt::AlignCenter);
  } else if (is(kind, "dial")) {
    // What turning the dial should change is not settled: no handler.
    auto* dial = new QDial;
    dial->setToolTip(QStringLiteral("Select center point of the selection"));
    registerControl(dial, ctx.header);
    panel->widgetMap.insert(key, QPointer<QWidget>(dial));
    rowWith(dial, Qt::AlignCenter);
  }
}

void KVFilterUICreator::addCombo(const ParamContext& ctx, const QString& /*paramKey*/,
                                 const KVFilterParamDetails& d) {
  auto* combo = new KvFilterGroupCombo(ctx.frame);
  combo->setGroup(ctx.groupKey);
  combo->setName(d.name);
  auto* label = new QLabel(translation(d.name));
  label->setFont(smallFont());
  label->setBuddy(combo);
  // The key is looked up from the parameter's name, the same way handleRadioBtn finds the strength
  // slider and the mask tools.
  panel->widgetMap.insert(ctx.groupKey + panel->engine->effect()->getKeyForParam(d.name), QPointer<QWidget>(combo));
  combo->setEditable(false);
  combo->setFixedWidth(int(panel->groupWidth / 1.5));
  // The combo reports its own activations (choiceMade); connecting
  // activated here again would report every choice twice.
  connect(combo, &KvFilterGroupCombo::choiceMade, panel, &KVFilterUI::filterComboParamSelected);
  registerControl(combo, ctx.header);
  registerControl(label, ctx.header);
  // Each item carries its index in choiceList as data, which identifies the choice whatever
  // language its text is shown in.
  for (int i = 0; i < d.choiceList.size(); ++i) combo->addItem(translation(d.choiceList.at(i)), i);
  combo->setCurrentIndex(combo->findText(d.choice, Qt::MatchExactly | Qt::MatchCaseSensitive));
  QHBoxLayout* row = addRow(ctx.layout);
  row->setAlignment(d.specialType.contains(QLatin1String("alignjustify")) ? Qt::AlignJustify : Qt::AlignLeft);
  row->addWidget(label);
  row->addWidget(combo);
}

// Builds one checkable button per choice, either in a grid or stacked directly in the group's
// layout. The buttons share an exclusive group, and their raw choice texts are what handleRadioBtn
// later works with.
void KVFilterUICreator::addRadioButtons(const ParamContext& ctx, const KVFilterParamDetails& d) {
  const QString& special = d.specialType;
  // "horizontal" also covers "horizontal2" and "horizontal4", since only part of the word has to
  // match.
  const bool grid = special.contains(QLatin1String("horizontal")) || special.contains(QLatin1String("groupedvertical"));
  QGridLayout* gridLayout = nullptr;
  if (grid) {
    gridLayout = new QGridLayout;
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setAlignment(Qt::AlignJustify);
  }
  // Any special handling for this group drops the heading label, not just "noheading"; label then
  // stays null and is tested before use below.
  const bool heading = panel->specialHandling(ctx.groupName, d.format).isEmpty();
  QLabel* label = nullptr;
  if (heading) {
    label = new QLabel(translation(d.name));
    label->setFont(smallFont());
    registerControl(label, ctx.header);
    QHBoxLayout* row = addRow(ctx.layout);
    row->setAlignment(Qt::AlignJustify);
    row->addWidget(label);
  }
  // Neither a parent nor a layout owns this object, so the panel's list is what keeps hold of it.
  auto* buttons = new QButtonGroup;
  buttons->setExclusive(true);
  panel->buttonGroups.append(buttons);

  // Also sets the button width, even for stacked buttons: with a group width of 300, "horizontal4"
  // gives 75, "horizontal2" 150 and the rest 100.
  const int perRow = special.contains(QLatin1String("horizontal4"))   ? 4
                     : special.contains(QLatin1String("horizontal2")) ? 2
                                                                      : 3;
  const bool noHeading = panel->specialHandling(ctx.groupName, QStringLiteral("radio button")) ==
                         QLatin1String("noheading");
  const QString style = tabButtonStyle();
  const int n = d.choiceList.size();
  for (int i = 0; i < n; ++i) {
    const QString& text = d.choiceList.at(i);
    auto* button = new KVFilterPushButton(nullptr);
    const QString paramKey = panel->engine->effect()->getKeyForParam(text);
    // A choice text the effect knows as a parameter is filed under that key alone, without the
    // group in front; other texts get the group key plus the text.
    panel->widgetMap.insert(paramKey.isEmpty() ? ctx.groupKey + text : paramKey, QPointer<QWidget>(button));
    buttons->addButton(button);
    button->setText(translation(text));
    // Must stay untranslated: handleRadioBtn stores this text as the parameter's choice and
    // searches it for words such as "Dodge" or "Left".
    button->setBtnName(text);
    button->setGroup(ctx.groupKey);
    button->setName(d.name);
    button->setCheckable(true);
    button->setFixedWidth(panel->groupWidth / perRow);
    button->setStyleSheet(style);
    // Setting the state from code does not emit clicked, so building the panel triggers no
    // handler. If no text equals the stored choice, no button starts checked.
    button->setChecked(text == d.choice);
    // Each pass moves the buddy on, so the label ends up tied to the last button.
    if (label) label->setBuddy(button);
    // Full lists fill rows 1 to 3 from the left: with three per row, index 4 lands in row 2,
    // column 1. Everything from index 2 * perRow on stays in row 3.
    if (grid) {
      if (n < perRow)
        gridLayout->addWidget(button);
      else if (i < perRow)
        gridLayout->addWidget(button, 1, i, Qt::AlignLeft);
      else if (i < 2 * perRow)
        gridLayout->addWidget(button, 2, i - perRow, Qt::AlignLeft);
      else
        gridLayout->addWidget(button, 3, i - 2 * perRow, Qt::AlignLeft);
    } else {
      ctx.layout->addWidget(button);
    }
    // Under "noheading" the buttons are tied to the category instead of the group's header, so
    // they do not depend on that header being opened.
    registerControl(button, noHeading ? ctx.category : ctx.header);
    // The panel listens to btnClicked rather than clicked, because handleRadioBtn needs the button
    // itself and clicked carries only the checked state.
    connect(button, &KVFilterPushButton::clicked, button, &KVFilterPushButton::onClicked);
    connect(button, &KVFilterPushButton::btnClicked, panel, &KVFilterUI::handleRadioBtn);
  }
  // The buttons were created without a parent; they get one through the grid once it belongs to a
  // layout that is set on a widget.
  if (gridLayout) ctx.layout->addLayout(gridLayout);
}
