// Start modes, the apply paths and progress: what each start type does, how
// OK, Cancel, closing and the apply-effect button end or continue the work,
// the preview render and its completion, and the progress bar and dialog.

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPolygon>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "kvimlib.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "presets/KVPreviewCache.h"
#include "presets/KVQuickLookWidget.h"
#include "presets/KvPresets.h"
#include "shell/KvTrace.h"
#include "shell/KvUpdateManager.h"

namespace {

const char kProductKey[] = "VeltoAmbrel";
const char kPreProcTag[] = "KQ-MainWindow::doPreProcessing()";
const char kImageProcError[] = "Image Proc Error";
// Shortest time between two new values of the progress bar.
constexpr qint64 kProgressRefreshMs = 50;

// The trace tags of one of the two final apply roads.
struct ApplyTags {
  const char* begin;
  const char* applied;
  const char* doFilter;
  const char* procTrace;
};

const ApplyTags kOkTags = {"KQ-MainWindow::okClicked()", "KQ-MainWindow::okClicked(), - Effect Applied ",
                           "KQ-MainWindow::okClicked(), - doFilter ", "KQ-MainWindow::okClicked(), ImProc Trace"};
const ApplyTags kPixdeckTags = {"KQ-MainWindow::okForPixdeck()", "KQ-MainWindow::okForPixdeck(), - Effect Applied ",
                                "KQ-MainWindow::okForPixdeck(), - doFilter ",
                                "KQ-MainWindow::okForPixdeck(), ImProc Trace"};

void report(int code, const QString& title, const QString& detail) {
  if (gKvTrace_p)
    gKvTrace_p->reportError(code, title, detail);
  else
    fprintf(stderr, "Error %d: %s %s\n", code, title.toLocal8Bit().constData(), detail.toLocal8Bit().constData());
}

QByteArray libraryErrorText() {
  const char* text = getErrMsg();
  return QByteArray(text ? text : "");
}

}  // namespace

// ---- start ------------------------------------------------------------------------------

bool KvMainWindow::doPreProcessing(int type) {
  kvTrace(kPreProcTag, "begin");
  if (type != 0 && updateManager) updateManager->doUpdate(true);

  if (!imageData || imageData->doPreProc() <= 0) {
    resultCode = 1;
    closing = true;
    close();
    return false;
  }
  if (presetsPanel) presetsPanel->loadPresets(presetsFolder, QLatin1String(kProductKey));
  // Only a shown window is brought to the front (a hidden one has nothing
  // to raise, and the offscreen platform complains).
  if (isVisible()) raise();

  // Every type sets the first effect up before any block reaches the
  // engine; without one nothing can run.
  if (!hasFirstEffect()) {
    kvTrace(kPreProcTag, "no effect installed");
    report(kvErrApplyFailed, QLatin1String(kImageProcError), QStringLiteral("no effect installed"));
    resultCode = -1;
    closing = true;
    close();
    return false;
  }

  if (type == 0) {
    noUI = true;
    selectFirstEffectQuietly();
    updateFEWithParams();
    callDoFilter();
  } else {
    // A preset run stays without interface: its block goes to the engine
    // as it is, with no preview render rewriting it.
    noUI = type == 3;
    selectFirstEffectQuietly();
    if (paramsFromHost && type != 3) {
      updateFEWithParams();
      callDoFilter();
    } else {
      // The first effect is set up at its defaults and nothing has reached
      // the engine since: selecting it again as a user's selection would
      // set it up and build its panel again the same way (a second slow
      // set-up for a batch run); only that selection's undo point is left.
      emit requestUndoRedo(1, 0);
    }
    if (type == 2) {
      updateFEWithParams();
      imageData->doFilter(currentFilterFile);
    }
  }

  ready = true;
  // The view shows the original until the first render: at the reduction the
  // preview will be rendered at, so the first switch changes only the effect.
  if (!noUI) redrawOriginalViews();
  kvTrace(kPreProcTag, "end");
  return true;
}

bool KvMainWindow::hasFirstEffect() const {
  if (!effectsList || effectsList->count() == 0) return false;
  const QString name = effectNames.value(effectsList->item(0)->text());
  return !name.isEmpty() && filterFiles.contains(name);
}

void KvMainWindow::selectFirstEffectQuietly() {
  const bool enabled = doFilterEnabled;
  const bool selecting = selectingProgrammatically;
  doFilterEnabled = false;
  selectingProgrammatically = true;
  filterAtIndexSelected(0);
  doFilterEnabled = enabled;
  selectingProgrammatically = selecting;
}

// ---- apply --------------------------------------------------------------------------------

void KvMainWindow::okClicked() { finalApply(true); }

void KvMainWindow::okForPixdeck() { finalApply(false); }

void KvMainWindow::finalApply(bool fromOk) {
  const ApplyTags& tags = fromOk ? kOkTags : kPixdeckTags;
  kvTrace(tags.begin, "begin");
  if (!isOKToExit()) return;
  // Before the full-size render: a result that cannot be saved is not made,
  // and the window stays as it is.
  if (fromOk && okCheck && !okCheck()) return;

  applying = true;
  if (noUI) {
    updateFEWithParams();
    // A preset run: the preset's own values over the block, as a click on
    // the preset in the window applies them (the block does not carry the
    // tone strength or the picked border colour to the engine).
    pushReadPreset();
  } else if (fromOk) {
    saveCurrentSettings();
  }

  if (engine) engine->setFinal();
  if (imageData) imageData->setupIOImagesForFinalApply(true);

  // The screens' pixels go before the full-size run. The image objects stay
  // (empty), so the views and the image data, which point at them, draw
  // nothing instead of reading released memory while the run pumps events.
  for (int i = 0; i < numViews && i < kMaxViews; ++i) {
    if (views[i]) views[i]->canvas()->m_shownImage_p = nullptr;
    if (viewImages[i]) *viewImages[i] = QImage();
  }

  resultCode = 0;
  kvTrace(tags.applied, QVariant(effectApplied));
  if (!effectApplied) {
    int rc = 0;
    if (engine && imageData && !currentFilterFile.filePath().isEmpty()) rc = imageData->doFinalFilter(currentFilterFile);
    kvTrace(tags.doFilter, QVariant(rc));
    if (rc == 1) {
      // The hand-back reports its own failure; the result must say it too,
      // or the caller would take its unchanged planes for the processed ones.
      if (!imageData->copyKVPImageOutToIn()) resultCode = -1;
    } else {
      kvTrace(tags.procTrace, libraryErrorText());
      report(kvErrApplyFailed, QLatin1String(kImageProcError), QString());
      resultCode = -1;
    }
  }
  if (fromOk && !noUI) writeSettings();

  closing = true;
  emit windowClosed(true);
  close();
}

void KvMainWindow::cancelClicked() {
  if (quickLook && quickLook->isVisible()) {
    quickLook->closeQuicklook();
    return;
  }
  if (!isOKToExit()) return;
  writeSettings();
  resultCode = 1;
  closing = true;
  close();
}

void KvMainWindow::closeEvent(QCloseEvent* event) {
  if (quickLook && quickLook->isVisible()) {
    quickLook->closeQuicklook();
    event->ignore();
    return;
  }
  if (!closing) cancelClicked();
  if (closing)
    QDialog::closeEvent(event);
  else
    event->ignore();
}

bool KvMainWindow::isOKToExit() {
  if (!updateManager || !updateManager->isDownloading()) return true;
  QMessageBox box(this);
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(tr("Downloading updates"));
  box.setInformativeText(
      tr("The plug-in is downloading updates, exiting the plug-in now will abort the download.\nDo you want to stop "
         "the download and exit the plug-in now?"));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  QAbstractButton* pressed = nullptr;
  if (gKvTrace_p) {
    pressed = gKvTrace_p->runBox(box);
  } else {
    box.exec();
    pressed = box.clickedButton();
  }
  const QMessageBox::StandardButton answer = pressed ? box.standardButton(pressed) : QMessageBox::NoButton;
  if (answer == QMessageBox::Yes) {
    updateManager->autoUpd_cancelled();
    return true;
  }
  return answer != QMessageBox::No;
}

void KvMainWindow::doApplyEffect() {
  setCursor(Qt::WaitCursor);
  imageData->setupIOImagesForFinalApply(false);
  const int rc = imageData->doFinalFilter(currentFilterFile);
  if (rc == 1) {
    // Only a finished run counts as applied: OK skips its own run then.
    const bool handedBack = imageData->copyKVPImageOutToIn();
    effectApplied = handedBack;
    resultCode = handedBack ? 0 : -1;
    imageData->setupIOImages();
    imageData->recreateMaskHist();
    doResetAll();
  } else {
    // Masks and parameters stay as they were, so the user can try again.
    kvTrace("KQ-MyImageData::doFilter() - Error ", QVariant(rc));
    kvTrace("KQ-MainWindow::doApplyEffect(), ImProc Trace", libraryErrorText());
    resultCode = -1;
    report(kvErrApplyFailed, QLatin1String(kImageProcError), QString());
    imageData->setupIOImages();
  }
  doProgressProc(kProgressRange, kProgressRange);
  KVPreviewCache::instance()->clearCache();
  unsetCursor();
}

// ---- preview render ------------------------------------------------------------------

int KvMainWindow::callDoFilter() {
  if (!doFilterEnabled) return 1;
  if (!imageData) return 0;
  setCursor(Qt::WaitCursor);
  const int rc = imageData->doFilter(currentFilterFile);
  saveCurrentSettings();
  // onFilterDone restores the cursor after a finished run; a failed one
  // never reaches it.
  if (rc != 1) unsetCursor();
  return rc;
}

void KvMainWindow::onFilterDone() {
  unsetCursor();
  if (engine) {
    QImage* shown = getViewImagePtr();
    engine->setHistogramQImage(shown);
    const QVector<QPoint> points = engine->getControlPoints();
    if (navView && shown && !shown->isNull()) navView->setHistogramImage(shown, QPolygon(points));
  }
  effectApplied = false;
  if (numViews == 1 && viewModes[0] == 0) {
    viewModes[0] = 3;
    if (originalButton) originalButton->hide();
    if (processedButton) processedButton->show();
  }
  saveCurrentSettings();
  updateProgressBar(0, 0);
}

void KvMainWindow::computeClicked() {}

void KvMainWindow::computeStarted(int /*cmd*/) {
  setCursor(Qt::WaitCursor);
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i]) views[i]->canvas()->setCursor(Qt::WaitCursor);
}

void KvMainWindow::computeCompleted(int cmd) {
  clearStatusTip();
  unsetCursor();
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i]) views[i]->canvas()->setMyCursor(KvImage::MMODE(mouseMode));
  if (cmd == 0 || cmd == 4) {
    depthMapReady = true;
    if (engine && imageData) engine->setMaskQImage(imageData->maskImage(), toolGroup);
  }
}

void KvMainWindow::computeFailed(int /*cmd*/) {
  clearStatusTip();
  unsetCursor();
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i]) views[i]->canvas()->setMyCursor(KvImage::MMODE(mouseMode));
}

// ---- progress ---------------------------------------------------------------------------

void KvMainWindow::doProgressProc(long current, long total) {
  if (loupeMode || noUI || !progressBar) return;
  if (!progressShown) {
    progressShown = true;
    progressBar->setRange(0, int(total));
    progressBar->setValue(int(current));
    progressBar->show();
    progressShownAt.start();
  } else if (current < total && progressShownAt.elapsed() >= kProgressRefreshMs) {
    // The bar paints itself at once for each new value, and the library
    // waits meanwhile: a few new values a second show the progress as well
    // as one per tile and step did.
    progressBar->setValue(int(current));
    progressShownAt.start();
  }
  // Timers, paint and network events go on; no button can be pressed. Only
  // the panel's own flag counts: its hover test also asks for no progress.
  if (presetsPanel && !presetsPanel->presetsDisabled && ready)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (current < total) return;
  progressShown = false;
  progressBar->hide();
}

void KvMainWindow::updateProgressBar(int portion, int total) { doProgressProc(portion, total); }

int KvMainWindow::doProgressDlgProc(long current, long total, bool closeAtEnd) {
  if (preProcessDialog && preProcessDialog->wasCanceled()) {
    delete preProcessDialog;
    preProcessDialog = nullptr;
    return 0;
  }
  if (current < total) {
    // Runs without a user show no dialog.
    if (noUI) return 1;
    if (!preProcessDialog) {
      preProcessDialog = new QProgressDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
      preProcessDialog->setWindowTitle(QStringLiteral("Velto Plug-in Pre-processing"));
      preProcessDialog->setLabelText(tr("The plug-in is analyzing the image ..."));
      preProcessDialog->setFixedWidth(480);
      preProcessDialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      preProcessDialog->setRange(0, int(total));
      preProcessDialog->setWindowModality(Qt::ApplicationModal);
      preProcessDialog->show();
      preProcessDialog->raise();
    }
    if (progressShown) {
      preProcessDialog->setRange(0, int(total));
      progressShown = false;
    } else {
      preProcessDialog->setValue(int(current));
    }
  } else if (preProcessDialog && closeAtEnd) {
    delete preProcessDialog;
    preProcessDialog = nullptr;
  } else {
    progressShown = true;
  }
  return 1;
}
