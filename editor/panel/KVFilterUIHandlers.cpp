// Handlers of the panel's check boxes, colour buttons, combo boxes, mask and
// position buttons and tool panels, and the effect's two links. Each either
// writes a parameter and runs the effect, or passes a request on through the
// engine's signals to the main window.

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "KVFilterCheckbox.h"
#include "KVFilterColorPicker.h"
#include "KVFilterUI.h"
#include "KvBrushToolWidget.h"
#include "KvFilterGroupCombo.h"
#include "KvMaskingToolWidget.h"
#include "KvSmartBrushWidget.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFilterParams.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "shell/KvTrace.h"

namespace {

// The "Tool" record keeps the picked colour in the scale the effect reads.
constexpr double kToolColourScale = 128.49;

const char kLoadMaskChoice[] = "Load Mask";

// The group key and parameter name a tool panel of type T carries; false
// for any other widget.
template <class T>
bool toolNames(QWidget* widget, QString* group, QString* name) {
  auto* tool = qobject_cast<T*>(widget);
  if (!tool) return false;
  *group = tool->getGroup();
  *name = tool->getName();
  return true;
}

}  // namespace

// ---- the common write step -------------------------------------------------------

KVFilterParamGroup* KVFilterUI::groupRecord(const QString& group) const {
  return engine->uiGroups().value(group, nullptr);
}

KVFilterParamDetails* KVFilterUI::paramRecord(KVFilterParamGroup* group, const QString& name) const {
  if (!group) return nullptr;
  auto it = group->params.find(engine->effect()->getKeyForParam(name));
  return it == group->params.end() ? nullptr : &*it;
}

// ---- check boxes and colours ---------------------------------------------------------

void KVFilterUI::handleCheckbox(KVFilterCheckbox* checkbox) {
  if (!checkbox) return;
  KVFilterParamGroup* group = groupRecord(checkbox->group());
  if (!group) return;
  if (KVFilterParamDetails* d = paramRecord(group, checkbox->name()))
    d->value = checkbox->checkState() == Qt::Checked ? 1.0f : 0.0f;
  engine->clearCache();
  doFilter(true);
}

void KVFilterUI::handleFilterColorPicker(KVFilterColorPicker* picker) {
  if (!picker) return;
  const QString groupKey = picker->group();
  const QColor colour = picker->color();
  selectUsageComboForGroup(groupKey);
  KVFilterParamGroup* group = groupRecord(groupKey);
  if (!group) return;
  if (KVFilterParamDetails* d = paramRecord(group, picker->name())) {
    d->min = float(colour.red());
    d->max = float(colour.green());
    d->value = float(colour.blue());
    picker->setStyleSheet(KVFilterColorPicker::styleSheetFor(colour.red(), colour.green(), colour.blue()));
  }
  doFilter(true);
}

void KVFilterUI::handleColorPickerBtn() {
  if (colorDialogOpen) return;
  colorDialogOpen = true;
  // No preset colour.
  KVFilterColorPicker::openColorDialog(
      this, QColor(), [this](const QColor& colour) { handleColorSelected(colour); },
      [this] { handleColorToolCancel(); });
}

void KVFilterUI::handleColorSelected(const QColor& colour) {
  if (KVFilterParamGroup* group = groupRecord(colorPickerGroup)) {
    selectUsageComboForGroup(colorPickerGroup);
    if (KVFilterParamDetails* d = paramRecord(group, QStringLiteral("Tool"))) {
      d->min = float(colour.red() * kToolColourScale);
      d->max = float(colour.green() * kToolColourScale);
      d->value = float(colour.blue() * kToolColourScale);
    }
    doFilter(true);
  }
  colorDialogOpen = false;
}

void KVFilterUI::handleColorToolCancel() { colorDialogOpen = false; }

// ---- requests to the main window ---------------------------------------------------------

void KVFilterUI::handleColorSelectBtn() {
  selectUsageComboForGroup(colorSelectGroup);
  engine->emitSelectColor();
}

void KVFilterUI::handleCenterSelectBtn() {
  selectUsageComboForGroup(centerSelectGroup);
  engine->emitSelectCenter(centerSelectGroup, centerSelectParam);
}

void KVFilterUI::handleMaskWidgetSignal(QWidget* widget, int id, int value) {
  QString group, name;
  if (toolNames<KvMaskingToolWidget>(widget, &group, &name))
    engine->filterWidgetsSignaled(id, double(value), group, name);
}

void KVFilterUI::handleSmartBrushWidgetSignal(QWidget* widget, int id, double value) {
  QString group, name;
  if (toolNames<KvSmartBrushWidget>(widget, &group, &name)) engine->filterWidgetsSignaled(id, value, group, name);
}

void KVFilterUI::handleBrushWidgetSignal(QWidget* widget, int id, double value) {
  QString group, name;
  if (toolNames<KvBrushToolWidget>(widget, &group, &name)) engine->filterWidgetsSignaled(id, value, group, name);
}

// ---- lists and masks ------------------------------------------------------------------------

void KVFilterUI::filterComboParamSelected(const QString& choice, KvFilterGroupCombo* combo) {
  if (!combo) return;
  const QString groupKey = combo->group();
  const QString name = combo->name();
  checkForGrain(groupKey, name, choice);
  setCurveControlPoints(choice, groupKey, name);
  if (!groupRecord(groupKey)) return;
  selectUsageComboForGroup(groupKey);
  // Looked up again: the usage boxes' updates may have re-entered the model.
  KVFilterParamDetails* d = paramRecord(groupRecord(groupKey), name);
  if (!d) return;
  d->choice = choice;
  if (choice == QLatin1String(kLoadMaskChoice))
    doSelectMask();
  else
    doFilter(true);
}

void KVFilterUI::handleMaskSelectBtn() { doSelectMask(); }

void KVFilterUI::doSelectMask() {
  const QString path = m_fileChooser(tr("Select 8-bit Mask"), engine->masksPath(), QStringLiteral("*.*"));
  KVEffectInterface* plugin = engine->getPluginForEffect(engine->effect()->currentEffect());
  if (!plugin || path.isEmpty()) return;
  plugin->setMaskFilename(path);
  doFilter(true);
}

void KVFilterUI::setFileChooser(const KVPanelFileChooser& chooser) {
  m_fileChooser = chooser ? chooser : KVPanelFileChooser(&KVFilterUI::chooseExistingFile);
}

QString KVFilterUI::chooseExistingFile(const QString& caption, const QString& folder, const QString& filter) {
  return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
}

// ---- the effect's links ---------------------------------------------------------------------

// Only web addresses: a script's link must not open local files or run
// anything through another scheme's handler.
void KVFilterUI::handleURLClicked() {
  const QUrl url(engine->filterInfo().url.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty()) return;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
  kvOpenLink(url);
}

// The address is the mailto path, percent-encoded, so a "?" or "&" in it
// cannot add header fields (attachments, body) to the message.
void KVFilterUI::handleEmailClicked() {
  const QString address = engine->filterInfo().email.trimmed();
  if (address.isEmpty()) return;
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(address, QUrl::DecodedMode);
  if (url.isValid()) QDesktopServices::openUrl(url);
}
