// The loupe: the current effect rendered at full resolution on a 240 x 180
// window of the original image and shown in the navigator's loupe tab. The
// loupe mode (mouse mode 12) moves it to where the user clicks.

#include <QPixmap>

#include <algorithm>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "presets/KvPresetsDialogs.h"
#include "shell/KvTrace.h"

namespace {

const char kLoupeTag[] = "KQ-MainWindow::setLoupeAt()";
constexpr int kLoupeWidth = 240;
constexpr int kLoupeHeight = 180;
constexpr int kLoupeTab = 1;
// Shown where a run leaves no picture, so the tab never shows stale memory.
const QColor kNoPicture(79, 84, 89);

// The loupe window (inclusive corners) around pos in the image rectangle.
QRect loupeWindow(const QPoint& pos, const QRect& image) {
  const int x1 = image.left(), y1 = image.top(), x2 = image.right(), y2 = image.bottom();
  // Centred on pos and pushed inside the image at its edges.
  int right = pos.x() - kLoupeWidth / 2 < x1 ? x1 + kLoupeWidth - 1 : pos.x() + kLoupeWidth / 2 - 1;
  right = std::min(right, x2);
  int left = right - (kLoupeWidth - 1);
  const int bottom0 = pos.y() - kLoupeHeight / 2 < y1 ? y1 + kLoupeHeight - 1 : pos.y() + kLoupeHeight / 2 - 1;
  int top = bottom0 > y2 ? y2 - (kLoupeHeight - 1) : bottom0 - (kLoupeHeight - 1);
  int bottom = top + kLoupeHeight - 1;
  // An image smaller than the loupe: the window is the image's own extent.
  left = std::max(left, x1);
  top = std::max(top, y1);
  bottom = std::min(bottom, y2);
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

void KvMainWindow::setLoupeAt(QPoint& pos, bool aUpdateParams) {
  loupePos = pos;
  if (!imageData || !navView) return;
  const QRect window = loupeWindow(pos, imageData->getOrigImageInfo());
  if (window.isEmpty()) return;
  QPixmap pixmap(kLoupeWidth, kLoupeHeight);
  pixmap.fill(kNoPicture);
  // The loupe shows the settings the panel holds: a preset applied earlier
  // is in them already, and reading it again would drop the user's changes
  // made since (aUpdateParams no longer re-reads it).
  (void)aUpdateParams;
  // While a run is under way (a preview, OK's full-size run) the image data
  // refuses the loupe, whose records would replace those of the running
  // effect: the tab keeps its picture; the next change or click renders it.
  // A failure thrown inside the run is reported here; the tab then shows
  // the empty picture. Either way the image data has its preview's records
  // back.
  int result = 0;
  kvPresetsGuard(kLoupeTag, [&] { result = imageData->renderLoupe(window, currentFilterFile, currentPreset, &pixmap); });
  if (result == MyImageData::kRunRefused) {
    kvTrace(kLoupeTag, "a run is under way");
    return;
  }
  navView->setLoupeImage(&pixmap);
}

void KvMainWindow::setLoupeAt(QPoint& pos) { setLoupeAt(pos, true); }

void KvMainWindow::redoLoupe() {
  if (navView && navView->isLoupeVisible()) setLoupeAt(loupePos, false);
}

void KvMainWindow::enterLoupeMode() {
  loupeMode = true;
  setToolMode(KvImage::MM_PICK_CENTER);
  if (!imageData) return;
  const QRect image = imageData->getOrigImageInfo();
  QPoint centre((image.right() - image.left() + 1) / 2, (image.bottom() - image.top() + 1) / 2);
  setLoupeAt(centre, true);
}

void KvMainWindow::exitLoupeMode() {
  loupeMode = false;
  setToolMode(KvImage::MM_VIEW);
  updateStatusTip(QString(), false);
}

void KvMainWindow::handeTabSelection(int tab) {
  if (tab == kLoupeTab) {
    if (!loupeMode) enterLoupeMode();
  } else if (loupeMode) {
    exitLoupeMode();
  }
}
