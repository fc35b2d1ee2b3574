// The main window's views: the display mode of each view (original,
// processed, mask), the buttons and keys that switch them, the routing of
// the image data's view notifications to the right view, the side-by-side
// split of the preview and the extra view buttons (available, never placed).
//
// The window holds at most kMaxViews views and view images; no request,
// whatever its numbers, touches a slot past them.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

#include "KvMainWindow.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "shell/KvTrace.h"

namespace {

// The image data keeps its current view image and view mode for its own
// kind; the window is the one that chooses them. A member pointer named
// through a subclass reaches them without widening the image data's class.
struct ImageDataViewAccess : MyImageData {
  // Stores the render target and its mode and draws nothing; a caller that needs new pixels
  // follows with requestUpdate or makeViewImage. The image data keeps the raw pointer, so it has
  // to be pointed elsewhere before that view image is deleted.
  static void setCurrentView(MyImageData* data, QImage* image, int mode) {
    data->*(&ImageDataViewAccess::m_viewImage_p) = image;
    data->*(&ImageDataViewAccess::m_viewMode) = mode;
  }
};

// Display mode of a view-switch type: 0 original, 1 original with mask,
// 2 mask alone (mode 5), 3 processed, 4 accepted and not drawn; -1 for
// any other type.
int modeOfType(int type) {
  switch (type) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 5;
    case 3: return 3;
    case 4: return 4;
    default: return -1;
  }
}

// The order here is the order in which changePhotoBG steps through the names.
const char* const kBackgrounds[] = {"Default", "Dark", "Mid", "Light", "White"};

}  // namespace

// ---- view 0: original and processed ---------------------------------------------

void KvMainWindow::switchToView(int type) {
  QRect rect = imageData && imageData->image() ? imageData->image()->rect() : QRect();
  // This hands the image data view 0's image together with the mode from before the switch; the
  // new mode is stored further down and goes out with modeChange.
  setActiveView(0);
  const bool single = numViews < 2;
  switch (type) {
    case 0:
      // A view already in this mode keeps its buttons and sends no modeChange.
      if (viewModes[0] == 0) break;
      // The original label returns only with a single view; with two views both labels stay
      // hidden.
      if (single && originalButton) originalButton->show();
      if (processedButton) processedButton->hide();
      viewModes[0] = 0;
      emit modeChange(rect, 0);
      break;
    case 3:
      if (viewModes[0] == 3) break;
      if (originalButton) originalButton->hide();
      if (single && processedButton) processedButton->show();
      viewModes[0] = 3;
      emit modeChange(rect, 3);
      break;
    // These types leave the label buttons alone and emit even when the mode is unchanged. Type and
    // mode differ for the mask alone: type 2 is stored and emitted as mode 5.
    case 1:
    case 2:
    case 4:
      viewModes[0] = modeOfType(type);
      emit modeChange(rect, viewModes[0]);
      break;
    default:
      break;
  }
  updateToolsEnable();
}

void KvMainWindow::showOriginal() { switchToView(0); }

void KvMainWindow::showProcessed() { switchToView(3); }

void KvMainWindow::doDisplayOriginal(bool mousePressed) {
  if (mousePressed)
    showOriginal();
  else
    showProcessed();
}

void KvMainWindow::previewButtonPressed(int id) {
  // The group's press comes before the ORIGINAL button's own pressed():
  // pressing PROCESSED shows the original and relabels the place.
  if (id == 3)
    switchToView(0);
  else if (id == 0)
    switchToView(3);
}

// A press shows the original and lends the canvases the pan tool; the release undoes both. Returns
// false, with nothing touched, while the space key is disabled.
bool KvMainWindow::spaceKey(bool pressed) {
  if (!spaceKeyEnabled) return false;
  if (pressed) {
    if (viewModes[0] == 3) showOriginal();
    // The state has to be saved before the pan mode is set, because restoreToolState on release is
    // what ends the panning.
    saveToolState();
    setMouseMode(KvImage::MM_PAN);
    for (int i = 0; i < std::min(numViews, int(kMaxViews)); ++i)
      if (views[i]) views[i]->canvas()->setMyCursor(KvImage::MM_PAN);
  } else {
    // With two views the release leaves view 0's mode as it is.
    if (viewModes[0] == 0 && numViews < 2) showProcessed();
    restoreToolState();
  }
  spaceDown = pressed;
  return true;
}

// ---- view 1 -----------------------------------------------------------------------

void KvMainWindow::preview2ButtonClicked(int id) {
  // An id that modeOfType does not know gives -1 and changes no mode.
  const int mode = modeOfType(id);
  if (mode >= 0) {
    if (numViews >= 2 && viewImages[1]) {
      QRect rect = imageData && imageData->image() ? imageData->image()->rect() : QRect();
      // As in switchToView, the image data first receives the view with its former mode, and
      // modeChange then carries the new one.
      setActiveView(1);
      viewModes[1] = mode;
      emit modeChange(rect, mode);
    } else {
      // Without a second view the mode is kept for the next split; the
      // image data goes on rendering view 0.
      viewModes[1] = mode;
    }
  }
  updateToolsEnable();
}

// ---- routing of the image data's notifications ------------------------------------

void KvMainWindow::setActiveView(int id) {
  // A refused id leaves activeView and the image data's target as they were, so activeView moves
  // only to a slot that holds an image.
  if (id < 0 || id >= int(kMaxViews) || !viewImages[id]) return;
  activeView = id;
  if (imageData) ImageDataViewAccess::setCurrentView(imageData, viewImages[id], viewModes[id]);
}

// Draws the active view, then passes the same rectangle on until each view had its turn. With two
// views the first call raises the count to 1, moves to the other view and requests an update; the
// notification for that one raises it to 2, which ends the round and resets the count to 0. With
// one view the count returns to 0 at once.
void KvMainWindow::updateView(QRect& rect) {
  kvTrace("KvMainWindow - updateView(), BEGIN, view = ", activeView);
  if (views[activeView]) views[activeView]->canvas()->updateView(rect);
  ++viewUpdateCount;
  if (viewUpdateCount < numViews) {
    setActiveView((activeView + 1) % numViews);
    if (imageData) imageData->requestUpdate(rect);
  } else {
    viewUpdateCount = 0;
  }
  kvTrace("KvMainWindow - updateView(), END, state = ", viewUpdateCount);
}

// Takes over the mode reported with the notification for the active view before drawing, so that
// viewModes matches what was rendered. A single view that arrives at mode 3 also gets its
// processed label back.
void KvMainWindow::updateView(QRect& rect, int mode) {
  if (viewModes[activeView] != mode) {
    viewModes[activeView] = mode;
    if (activeView == 0 && numViews < 2 && mode == 3 && processedButton) processedButton->show();
  }
  updateView(rect);
}

void KvMainWindow::updateActiveView(QRect& rect) {
  kvTrace("KvMainWindow - updateActiveView(), BEGIN, view = ", activeView);
  // With one view the result belongs to view 0, which therefore becomes processed whatever it
  // showed before.
  if (numViews < 2 || !views[1]) {
    viewModes[0] = 3;
    if (views[0]) views[0]->canvas()->updateView(rect);
  } else {
    // The result goes to view 1 if that is processed, otherwise to view 0 if that one is, and
    // otherwise view 1 is made processed. Modes 0 and 5, for example, become 0 and 3 with view 1
    // as the target.
    int target = 1;
    if (viewModes[1] != 3) {
      if (viewModes[0] == 3)
        target = 0;
      else
        viewModes[1] = 3;
    }
    views[target]->canvas()->updateView(rect);
    // The view that did not receive the result is rendered again in its own mode, except when both
    // views are processed.
    if (!(viewModes[0] == 3 && viewModes[1] == 3) && imageData) {
      const int other = target == 0 ? 1 : 0;
      ImageDataViewAccess::setCurrentView(imageData, viewImages[other], viewModes[other]);
      imageData->requestUpdate(rect);
    }
  }
  kvTrace("KvMainWindow - updateActiveView()", "End");
}

// Renders and repaints each view in mode 0 directly, without the updateView round, so
// viewUpdateCount is not involved.
void KvMainWindow::redrawOriginalViews() {
  if (!imageData || !imageData->image()) return;
  QRect whole = imageData->image()->rect();
  for (int i = 0; i < std::min(numViews, int(kMaxViews)); ++i) {
    if (viewModes[i] != 0 || !views[i] || !viewImages[i]) continue;
    // Going past setActiveView leaves activeView unchanged, which is what lets the last line of
    // this method restore the image data's target.
    ImageDataViewAccess::setCurrentView(imageData, viewImages[i], 0);
    imageData->makeViewImage(whole);
    views[i]->canvas()->updateView(whole);
  }
  // The image data goes on with the view it was rendering.
  setActiveView(activeView);
}

void KvMainWindow::doModeChanged(QRect& rect) {
  // View 0 also stands in when view 1 is marked active but does not exist.
  ImageView* view = activeView == 1 && views[1] ? views[1] : views[0];
  if (view) view->canvas()->updateView(rect);
}

// Passes the visible rectangle to the image data and, with two views, makes the other canvas
// follow the one that moved, then has them all rendered again.
void KvMainWindow::viewRectChanged(QRect& rect, int dec, int id) {
  kvTrace("KvMainWindow - viewRectChanged(), BEGIN", id);
  if (imageData) imageData->setInRectDec(rect, dec);
  if (numViews >= 2 && id >= 0 && id < int(kMaxViews) && views[id]) {
    KvImage* from = views[id]->canvas();
    for (int i = 0; i < std::min(numViews, int(kMaxViews)); ++i) {
      if (i == id || !views[i]) continue;
      KvImage* to = views[i]->canvas();
      {
        // The follower's own viewRectChanged would only echo back here and
        // move the leader to the follower's intermediate origin.
        const QSignalBlocker quiet(to);
        // Zoom and origin are both copied before confineOrig, so that it limits the origin at the
        // new zoom and for the follower's own size.
        to->setZoom(from->m_zoom);
        to->m_orig = from->m_orig;
        to->confineOrig();
      }
      to->updateView(rect);
    }
    // Starting the count from 0 gives the request below a full round through the views, even if an
    // earlier round was cut short.
    viewUpdateCount = 0;
    if (imageData) {
      // The former value is put back instead of false, so a caller that already suppresses
      // filtering, as doSplitView does, keeps its suppression when this runs inside it.
      const bool suppressed = imageData->m_filterSuppressed;
      imageData->m_filterSuppressed = true;
      imageData->requestUpdate(rect);
      imageData->m_filterSuppressed = suppressed;
    }
  }
  kvTrace("KvMainWindow - viewRectChanged(), END", id);
}

// ---- split and join ------------------------------------------------------------------

void KvMainWindow::doSplitView(int id) {
  // Id 0 joins the views, 1 and 2 split them. Filtering stays suppressed while views are created,
  // deleted and resized.
  if (!imageData) return;
  // The window holds two views: a four-view request is the two-view split.
  const int type = id == 2 ? 1 : id;
  const bool suppressed = imageData->m_filterSuppressed;
  imageData->m_filterSuppressed = true;
  if (type == 1) {
    if (numViews < 2)
      split(1, 2);
    else
      unsplit(4, 2);
    // The fit comes after the split because the canvas has a new width by then.
    if (engine && engine->filterInfo().zoomsupport == 3) zoomFit();
  } else if (type == 0) {
    unsplit(numViews, 1);
    updateSplitButtons(0);
    updateToolsEnable();
    // Suppression has to be lifted before callDoFilter, which would otherwise run with the flag
    // still set.
    imageData->m_filterSuppressed = suppressed;
    callDoFilter();
    imageData->setNeedsUpd(true);
    return;
  }
  updateSplitButtons(type);
  updateToolsEnable();
  imageData->m_filterSuppressed = suppressed;
  imageData->setNeedsUpd(true);
}

void KvMainWindow::split(int from, int to) {
  // Views that exist stay; nothing goes past the last slot.
  from = std::max(from, std::max(numViews, 1));
  to = std::min(to, int(kMaxViews));
  // Nothing is created when the wanted views already exist, or when there is no view 0 to copy
  // from.
  if (from >= to || !views[0] || !viewImages[0]) return;
  KvImage* first = views[0]->canvas();
  QSize size = first->size();
  // Only the step from one view halves the width: a canvas 800 wide becomes 400, and the new view
  // gets the same 400.
  if (from == 1) size.setWidth(size.width() / 2);
  first->resize(size);

  for (int i = from; i < to; ++i) {
    // QImage::copy makes a deep copy, so rendering into one view's image cannot alter the other's.
    viewImages[i] = new QImage(viewImages[0]->copy());
    views[i] = new ImageView(viewImages[i], this);
    views[i]->copyFromImage(first, i);
    if (viewGrid) viewGrid->addWidget(views[i], 0, i);
    KvImage* canvas = views[i]->canvas();
    connectCanvas(canvas);
    canvas->resize(size);
  }

  // The rectangle is read after the resize, so it describes the narrower canvas.
  QRect rect = first->getViewImageRect();
  // The count is raised only once the new slots are filled. showOriginal below depends on it: with
  // two views it does not bring the original label back.
  numViews = to;
  setActiveView(0);
  if (imageData) imageData->requestUpdate(rect);
  showOriginal();
}

void KvMainWindow::unsplit(int from, int to) {
  // The cap keeps the loop inside the arrays; a request for four views is reduced to the slots
  // there are. If no view is left to remove, the method returns without changing a mode.
  from = std::min(from, int(kMaxViews));
  to = std::max(to, 1);
  if (from <= to) return;
  // The image data must point at view 0 before the other images are deleted, or it would go on
  // rendering into freed memory.
  setActiveView(0);
  // The count drops before the resize and the deletions, so a viewRectChanged arriving meanwhile
  // no longer synchronises the views that are going away.
  numViews = to;
  if (views[0] && to == 1) {
    KvImage* first = views[0]->canvas();
    // Reverses the halving done by split; an odd width comes back one pixel smaller, as 801
    // becomes 400 and then 800.
    first->resize(first->width() * 2, first->height());
  }
  for (int i = to; i < from; ++i) {
    // The view goes before the image it was constructed with. Clearing both slots matters, since
    // the other methods take a null slot to mean that there is no view.
    delete views[i];
    views[i] = nullptr;
    delete viewImages[i];
    viewImages[i] = nullptr;
  }
  viewModes[0] = 3;
}

// Type 0 sets the buttons for one view and type 1 for two, where whichever label is showing gets
// hidden; an unknown type changes nothing.
void KvMainWindow::updateSplitButtons(int type) {
  switch (type) {
    case 0:
      if (splitViewButton) splitViewButton->setEnabled(true);
      if (singleViewButton) singleViewButton->setEnabled(false);
      if (processedButton) processedButton->show();
      break;
    case 1:
      if (singleViewButton) singleViewButton->setEnabled(true);
      if (splitViewButton) splitViewButton->setEnabled(false);
      // Neither label names what two views show.
      if (processedButton && processedButton->isVisibleTo(this))
        processedButton->hide();
      else if (originalButton && originalButton->isVisibleTo(this))
        originalButton->hide();
      break;
    case 2:
      if (singleViewButton) singleViewButton->setEnabled(true);
      if (splitViewButton) splitViewButton->setEnabled(true);
      break;
    default:
      break;
  }
}

// Marks the single view as processed and swaps the labels, but emits no modeChange and requests no
// update.
void KvMainWindow::gotoPreviewMode() {
  if (numViews != 1) return;
  viewModes[activeView] = 3;
  // isVisibleTo asks whether the button would show along with the window, so the answer also holds
  // while the window itself is hidden.
  if (activeView == 0 && originalButton && originalButton->isVisibleTo(this)) {
    originalButton->hide();
    if (processedButton) processedButton->show();
  }
}

void KvMainWindow::changePhotoBG() {
  for (int i = 0; i < std::min(numViews, int(kMaxViews)); ++i)
    if (views[i]) views[i]->canvas()->changeBGColor();
  const int n = int(sizeof(kBackgrounds) / sizeof(kBackgrounds[0]));
  // A name that is not in the table leads to entry 0. The last one wraps round: "White" is entry
  // 4, and (4 + 1) % 5 is 0, "Default".
  int next = 0;
  for (int i = 0; i < n; ++i)
    if (photoBackground == QLatin1String(kBackgrounds[i])) next = (i + 1) % n;
  photoBackground = QLatin1String(kBackgrounds[next]);
}

// The mask tools' enabling does not depend on the view.
void KvMainWindow::updateToolsEnable() {}

// ---- extra view buttons (available; the layout places none) -------------------------

void KvMainWindow::addViewButton(QHBoxLayout* layout, QButtonGroup* group, QAbstractButton* button, int id) {
  if (!layout || !group || !button) return;
  group->addButton(button, id);
  // Index 1 places the button right after the first item, so the button added last stands ahead of
  // those added before it.
  layout->insertWidget(1, button, 0, Qt::AlignLeft);
}

void KvMainWindow::removeViewButton(QHBoxLayout* layout, QButtonGroup* group, QAbstractButton* button) {
  if (!button) return;
  if (group) group->removeButton(button);
  if (layout) layout->removeWidget(button);
  // The button is deleted at once, so this must not be called from one of its own signals, and the
  // caller's pointer is invalid afterwards.
  delete button;
}

// The id serves twice, as the button's id in the new group and as its position in the new layout.
// A null destination is skipped, which leaves the button without a group or a layout.
void KvMainWindow::moveViewButton(QAbstractButton* button, QHBoxLayout* fromLayout, QButtonGroup* fromGroup,
                                  QHBoxLayout* toLayout, QButtonGroup* toGroup, int id) {
  if (!button) return;
  if (fromGroup) fromGroup->removeButton(button);
  if (fromLayout) fromLayout->removeWidget(button);
  if (toGroup) toGroup->addButton(button, id);
  if (toLayout) toLayout->insertWidget(id, button);
}

namespace {

QToolButton* makeViewButton(QWidget* parent, const char* name, const QString& text, const QString& tip,
                            const QString& whatsThis, const char* shortcut) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setToolTip(tip);
  button->setWhatsThis(whatsThis);
  // The shortcut has to follow setText, because setting a text replaces the shortcut with the
  // text's mnemonic or clears it.
  button->setShortcut(QKeySequence(QLatin1String(shortcut)));
  return button;
}

}  // namespace

void KvMainWindow::createTrimapViewButton() {
  QToolButton* button =
      makeViewButton(this, "trimapViewButton", tr("Trimap"), tr("(3) Trimap image view."),
                     tr("Displays the Green (keep), Red (cut), and Blue (compute) color selections."), "Ctrl+3");
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setFixedHeight(24);
  // setChecked has no effect on a button that is not checkable, so setCheckable comes first.
  button->setChecked(true);
  // Without the explicit hide this child, which sits in no layout, would appear together with the
  // window.
  button->hide();
}

void KvMainWindow::createMaskViewButton() {
  QToolButton* button =
      makeViewButton(this, "maskViewButton", tr("Mask"), tr("(3) Mask view."),
                     tr("Displays the results of your mask after you have processed your selections."), "Ctrl+4");
  button->setFixedSize(72, 24);
  button->hide();
}

void KvMainWindow::createMaskView2Button() {
  QToolButton* button =
      makeViewButton(this, "maskView2Button", tr("Mask"), tr("(2) Mask view."),
                     tr("Displays the results of your mask after you have processed your selections."), "Ctrl+4");
  button->setFixedSize(72, 24);
  button->hide();
}

// The holder owns the layout, the button and the group, so deleting it removes them all. No
// pointer is kept; the object names are the way to find them later.
void KvMainWindow::createPreview2Buttons() {
  auto* holder = new QWidget(this);
  holder->setObjectName(QStringLiteral("preview2Buttons"));
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  QToolButton* button = makeViewButton(holder, "preview2Button", tr("Preview"), tr("Preview of the processed result."),
                                       tr("Displays the preview of the processed images"), "Ctrl+2");
  button->setIcon(QIcon(QStringLiteral(":resources/Preview.png")));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFixedSize(QLocale::system().name() == QLatin1String("ja_JP") ? 92 : 72, 24);
  auto* group = new QButtonGroup(holder);
  group->setObjectName(QStringLiteral("preview2Group"));
  // Id 3 is the processed type in modeOfType, the value preview2ButtonClicked expects for this
  // view.
  group->addButton(button, 3);
  layout->addWidget(button);
  holder->hide();
}
