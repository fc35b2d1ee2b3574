/*
 * Builds and tears down the parameter panel, tracks which headers are open and runs the effect for
 * the controls. generateFilterUI() discards the old panel through resetUI() and then lets the
 * creator add the new one. The forced open calls find headers by key in widgetMap, while the track
 * methods remember one header per level, with a flag that says whether it still counts as open.
 * doFilter() takes a run from the cancel event through the engine to filterDone(), the error
 * message and the feedback image.
 */
#include "KVFilterUI.h"

#include <QAction>
#include <QBrush>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QLayoutItem>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "KVFilterUICreator.h"
#include "KVVisualFeedbackFrame.h"
#include "KvFilterGroupButton.h"
#include "KvFilterGroupCombo.h"
#include "KvSlider.h"
#include "filterengine/KVEffect.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "shell/KvTrace.h"

namespace {

// True when layout or one of its nested layouts still holds a widget.
bool holdsWidgets(QLayout* layout) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget()) return true;
    // Spacer items have neither widget nor layout, so a row of spacers alone counts as empty.
    if (item->layout() && holdsWidgets(item->layout())) return true;
  }
  return false;
}

}  // namespace

// ---- life cycle ----------------------------------------------------------------

KVFilterUI::KVFilterUI(KVFiltersAndEffectsModule* engine_)
    : QObject(nullptr),
      engine(engine_),
      m_messageSink(&KVFilterUI::showWarningBox),
      m_fileChooser(&KVFilterUI::chooseExistingFile) {
  creator = std::make_unique<KVFilterUICreator>(this);
  throttleTimer = new QTimer(this);
  throttleTimer->setSingleShot(true);
  connect(throttleTimer, &QTimer::timeout, this, &KVFilterUI::deliverDroppedSlider);
}

KVFilterUI::~KVFilterUI() {
  widgetMap.clear();
  // If the list holds a widget and also its child, deleting the parent nulls the child's guard,
  // and deleting null does nothing.
  for (const QPointer<QWidget>& w : panelWidgets) delete w.data();
  panelWidgets.clear();
  for (const QPointer<QBoxLayout>& l : panelLayouts) delete l.data();
  panelLayouts.clear();
  qDeleteAll(buttonGroups);
  buttonGroups.clear();
  creator.reset();
  if (throttleTimer->isActive()) throttleTimer->stop();
  delete throttleTimer;
}

void KVFilterUI::generateFilterUI(QFrame* frame, QVBoxLayout* layout, int /*unused*/) {
  // Runs before the layout test, so a null layout still clears the old panel.
  resetUI();
  panelLayout = layout;
  groupWidth = kGroupWidth;
  categoryWidth = kCategoryWidth;
  if (!layout) return;
  creator->addInfoWidgets(layout);
  // The info widgets are already in place here, so an effect without tuning or without categories
  // shows those alone.
  if (!engine->effect()->getAllowTuning()) return;
  if (engine->effect()->categories().isEmpty()) return;
  creator->dynamicAddGroups(frame, layout);
}

void KVFilterUI::resetUI() {
  noGroupOpen = true;
  noCategoryOpen = true;
  hasVisualFeedback = false;
  hasMaskPreview = false;
  widgetMap.clear();
  // The widgets must go before the rows are examined below, or holdsWidgets() would still find
  // them and the rows would be kept.
  for (const QPointer<QWidget>& w : panelWidgets) delete w.data();
  panelWidgets.clear();
  qDeleteAll(buttonGroups);
  buttonGroups.clear();
  colorDialogOpen = false;
  curveWidget.clear();

  // The rows of the discarded panel are empty now; deleting a row takes it
  // out of the panel layout. Rows that still hold a widget are kept.
  QList<QPointer<QBoxLayout>> kept;
  for (const QPointer<QBoxLayout>& l : panelLayouts) {
    // Deleting an outer row also deletes the rows nested in it, which nulls their guards further
    // on in this list.
    if (!l) continue;
    if (holdsWidgets(l))
      kept.append(l);
    else
      delete l.data();
  }
  panelLayouts.clear();
  for (const QPointer<QBoxLayout>& l : kept)
    if (l) panelLayouts.append(l);
}

QString KVFilterUI::specialHandling(const QString& group, const QString& kind) const {
  if (group == QLatin1String("Simplify Mode")) {
    if (kind == QLatin1String("radio button")) return QStringLiteral("noheading");
    if (kind == QLatin1String("group button")) return QStringLiteral("dontshow");
  }
  return QString();
}

QString KVFilterUI::translation(const QString& text) const { return engine->effect()->getTranslationFor(text); }

// True while no category counts as open: after resetUI() or forceCollapseCategories(), until
// trackExpandedCategory() gets a header.
bool KVFilterUI::isBusy() { return noCategoryOpen; }

// ---- header tracking -----------------------------------------------------------------

void KVFilterUI::reportHeader(KvFilterGroupButton* header, bool opened) {
  engine->emitFilterGroupClicked(header->getName(), opened);
}

// Opening A and then B reports A opened, A closed, B opened. Opening A again while it is the
// remembered header reports it opened without a close before.
void KVFilterUI::trackExpandedCategory(KvFilterGroupButton* header) {
  if (!header) return;
  if (noCategoryOpen) {
    noCategoryOpen = false;
  } else if (openCategoryButton && openCategoryButton != header) {
    // Reported only: the earlier category stays open on screen.
    reportHeader(openCategoryButton, false);
  }
  openCategoryButton = header;
  reportHeader(header, true);
}

void KVFilterUI::trackExpandedGroup(KvFilterGroupButton* header) {
  if (!header) return;
  if (noGroupOpen) {
    noGroupOpen = false;
  } else if (openGroupButton && openGroupButton != header) {
    reportHeader(openGroupButton, false);
  }
  openGroupButton = header;
  reportHeader(header, true);
}

void KVFilterUI::handleGroupCollapse(KvFilterGroupButton* header) {
  // openGroupButton stays: the next group that opens reports this one closed
  // once more.
  if (header) reportHeader(header, false);
}

void KVFilterUI::forceCollapseCategories() {
  if (!openCategoryButton || noCategoryOpen) return;
  KvFilterGroupButton* header = openCategoryButton;
  // Acts on the remembered header alone, so a category opened earlier and still open on screen is
  // left as it is.
  header->setChecked(false);
  header->showHideGroupWidgets(false);
  header->showHideSubGroups(false);
  reportHeader(header, false);
  QPalette palette;
  palette.setBrush(QPalette::Button, QBrush(basePalette.color(QPalette::Button)));
  header->setPalette(palette);
  // openCategoryButton keeps its value; this flag is what makes a second call return early and
  // stops the next category from reporting this one closed again.
  noCategoryOpen = true;
}

void KVFilterUI::forceOpenGroup(const QString& name, bool open) {
  // An unknown key, a deleted widget and a control of another type each give null here, and
  // nothing happens.
  if (auto* header = qobject_cast<KvFilterGroupButton*>(widgetMap.value(name).data())) header->forceDynClick(open);
}

void KVFilterUI::forceOpenCategory(const QString& name, bool open) {
  // Once per category the effect declares: the header is forced that often.
  const int categories = engine->effect()->categories().size();
  for (int i = 0; i < categories; ++i) {
    // Looked up each time: a forced click may lead to a rebuild.
    if (auto* header = qobject_cast<KvFilterGroupButton*>(widgetMap.value(name).data())) header->forceDynClick(open);
  }
}

// ---- runs and their results --------------------------------------------------------------

int KVFilterUI::doFilter(bool announce) {
  engine->updateFEState(KVFE_EVENT_CANCEL);
  if (announce) engine->filterWidgetsUpdated();
  const QFileInfo script = engine->currentFilter();
  const int result = engine->doFilter(script);
  engine->filterDone(result);
  handlePluginError(result);
  // Also reached after a failed run; after KVSTEP_OK handlePluginError() has already refreshed the
  // image once.
  doVisualFeedback();
  return result;
}

void KVFilterUI::handlePluginError(int status) {
  // The effect object's reason for the failure, when it has one (the file
  // of a missing plug-in, a script's error with its file and line).
  const auto say = [this, status](const QString& text) {
    const KVEffect* effect = engine->effect();
    // The reason is used when the effect's status equals the one being reported, so text from a
    // different failure is not attached.
    const QString reason = effect && effect->status() == status ? effect->statusReason() : QString();
    message(reason.isEmpty() ? text : text + QStringLiteral(": ") + reason);
  };
  switch (status) {
    case KVSTEP_OK:
      doVisualFeedback();
      break;
    case KVSTEP_NO_PLUGIN:
      say(tr("Effect Plugin not found"));
      break;
    case KVSTEP_LIB_NOT_LOADED:
      say(tr("Unable to load Image Proc DLL"));
      break;
    case KVSTEP_FUNC_NOT_FOUND:
      say(tr("Unable to resolve Image Proc function"));
      break;
    case KVSTEP_LIB_ERROR:
      say(tr("Error occurred in Image Proc function"));
      break;
    case KVSTEP_LIB_NO_MEMORY:
      say(tr("Image Proc DLL - No Memory"));
      break;
    // A cancelled run shows no box; the engine's state machine gets the event instead.
    case KVSTEP_CANCELLED:
      engine->updateFEState(KVFE_EVENT_CANCELLED);
      break;
    case KVFE_RESULT_SCRIPT_ERROR:
      say(tr("Error detected while processing filter"));
      break;
    // Codes not listed above pass without a message.
    default:
      break;
  }
}

void KVFilterUI::doVisualFeedback() {
  if (!hasVisualFeedback || !feedbackFrame || feedbackFrame->width() <= 0) return;
  KVEffectInterface* plugin = engine->getPluginForEffect(engine->effect()->currentEffect());
  if (!plugin) return;

  QImage buffer(kFeedbackSide, kFeedbackSide, QImage::Format_RGB32);
  // The pixels of a new QImage are uninitialised until filled.
  buffer.fill(Qt::black);
  // The plug-in learns the buffer's capacity from the size and writes the
  // size of what it converted.
  KVQtImage view{buffer.bits(), static_cast<int32_t>(buffer.bytesPerLine()), kFeedbackSide, kFeedbackSide,
                 IMTYPE_QIMAGE_8UBGRA};
  const int result = plugin->uiFeedbackImage(&view, KVUI_FEEDBACK_MAIN);
  // The plug-in may have changed width and height: 101 x 60 passes and is cropped to that size
  // below, while a 0 or 102 in either hides the frame.
  const bool fits = view.width > 0 && view.height > 0 && view.width <= kFeedbackSide && view.height <= kFeedbackSide;
  if (result == KVSTEP_OK && fits) {
    QImage shown = buffer.copy(0, 0, view.width, view.height);
    feedbackFrame->setImage(&shown, true);
    feedbackFrame->update();
  } else {
    feedbackFrame->hide();
  }
}

void KVFilterUI::setMessageSink(const KVPanelMessageSink& sink) {
  // Calling an empty std::function would throw, so it is replaced here and message() can call the
  // sink without a test.
  m_messageSink = sink ? sink : KVPanelMessageSink(&KVFilterUI::showWarningBox);
}

void KVFilterUI::message(const QString& text) { m_messageSink(engine->filterName(), text); }

void KVFilterUI::showWarningBox(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  if (gKvTrace_p)
    gKvTrace_p->runBox(box);
  else
    box.exec();
}
