// The main window's zoom steps and their label, the side panels, the
// coalesced handling of window resizes, the keys and the tool-tip filter.
//
// Every zoom operation acts on view 0's canvas; a second view follows
// through the view-rectangle synchronisation. Two zoom values are equal
// when they differ by at most 0.001.

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QResizeEvent>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "KvMainWindow.h"
#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "panel/KvToolCodes.h"
#include "presets/KVQuickLookWidget.h"
#include "shell/KvTrace.h"

namespace {

constexpr double kZoomTolerance = 0.001;
constexpr double kMaxZoom = 4.0;
constexpr int kResizeDelayMs = 1000;
constexpr int kQuickLookRelayoutMs = 100;
constexpr int kBrushStep = 5;
constexpr int kMinBrushSize = 10;
constexpr int kMaxBrushSize = 100;

bool same(double a, double b) { return std::fabs(a - b) <= kZoomTolerance; }

struct Step {
  double from;
  double to;
};

// Zoom steps below 1, in and out.
const Step kInBelowOne[] = {{1.0 / 6, 0.2}, {0.2, 0.25}, {0.25, 1.0 / 3}, {1.0 / 3, 0.5}, {0.5, 1.0}};
const Step kInFromOne[] = {{1.0, 2.0}, {2.0, 3.0}, {3.0, 4.0}};
const Step kOutFromOne[] = {{1.0, 0.5}, {2.0, 1.0}, {3.0, 2.0}, {4.0, 3.0}};
const Step kOutBelowOne[] = {{0.2, 1.0 / 6}, {0.25, 0.2}, {1.0 / 3, 0.25}, {0.5, 1.0 / 3}};

// The step from z in a table; z itself when it is at none of them.
template <size_t N>
double stepFrom(const Step (&table)[N], double z) {
  for (const Step& s : table)
    if (same(z, s.from)) return s.to;
  return z;
}

struct NamedZoom {
  double zoom;
  const char* text;
};

const NamedZoom kNamedZooms[] = {{1.0, "100%"}, {2.0, "200%"}, {3.0, "300%"}, {4.0, "400%"}, {0.5, "50%"}};

// Width a side panel takes back from view 0's canvas when it is shown.
int panelShare(int numViews, int oneView, int twoViews) { return numViews < 2 ? oneView : twoViews; }

}  // namespace

// ---- zoom steps ---------------------------------------------------------------------

namespace {

// Sets a named zoom on the canvas unless it is already there; true when it
// changed.
bool setNamedZoom(KvImage* canvas, double value) {
  if (!canvas || same(canvas->m_zoom, value)) return false;
  canvas->setZoom(value);
  return true;
}

// The label a zoom step lands on: a named zoom's, "Fit", or none.
QString stepLabel(KvImage* canvas, double zoom) {
  for (const NamedZoom& named : kNamedZooms)
    if (same(zoom, named.zoom)) return QLatin1String(named.text);
  return same(zoom, canvas->getFitZoom()) ? QStringLiteral("Fit") : QString();
}

}  // namespace

void KvMainWindow::applyNamedZoom(double value, const QString& label) {
  if (!views[0] || !setNamedZoom(views[0]->canvas(), value)) return;
  zoomText = label;
  if (zoomButton) zoomButton->setText(zoomText);
  zoomChanged();
}

void KvMainWindow::zoom50() { applyNamedZoom(0.5, QStringLiteral("50%")); }

void KvMainWindow::zoom100() { applyNamedZoom(1.0, QStringLiteral("100%")); }

void KvMainWindow::zoom200() { applyNamedZoom(2.0, QStringLiteral("200%")); }

void KvMainWindow::zoom300() { applyNamedZoom(3.0, QStringLiteral("300%")); }

void KvMainWindow::zoom400() { applyNamedZoom(4.0, QStringLiteral("400%")); }

void KvMainWindow::zoomIn() {
  if (!views[0]) return;
  KvImage* canvas = views[0]->canvas();
  const double z = canvas->m_zoom;
  if (z >= kMaxZoom - kZoomTolerance) return;
  double n = z;
  if (z < 1.0 - kZoomTolerance) {
    n = stepFrom(kInBelowOne, z);
    // Between steps the zoom stays; below the smallest step it becomes it.
    if (n == z) n = std::max(z, 1.0 / 6);
  } else {
    n = stepFrom(kInFromOne, z);
  }
  canvas->setZoom(n);
  zoomChanged();
  const QString label = stepLabel(canvas, n);
  if (label.isEmpty()) return;
  zoomText = label;
  if (zoomButton) zoomButton->setText(zoomText);
}

void KvMainWindow::zoomOut() {
  if (!views[0]) return;
  KvImage* canvas = views[0]->canvas();
  const double z = canvas->m_zoom;
  if (z <= canvas->getFitZoom() + kZoomTolerance) return;
  double n = z;
  if (z > kMaxZoom + kZoomTolerance)
    n = kMaxZoom;
  else if (z >= 1.0 - kZoomTolerance)
    n = stepFrom(kOutFromOne, z);
  else
    n = stepFrom(kOutBelowOne, z);
  canvas->setZoom(n);
  zoomChanged();
  const QString label = stepLabel(canvas, n);
  if (label.isEmpty()) return;
  zoomText = label;
  if (zoomButton) zoomButton->setText(zoomText);
}

void KvMainWindow::zoomFit() {
  KvImage* canvas = views[0] ? views[0]->canvas() : nullptr;
  if (!canvas || same(canvas->getFitZoom(), canvas->m_zoom)) return;
  // Zero asks the canvas for its fit zoom.
  canvas->setZoom(0);
  zoomChanged();
}

void KvMainWindow::toggleZoom() {
  KvImage* canvas = views[0] ? views[0]->canvas() : nullptr;
  if (!canvas) return;
  if (!same(canvas->m_zoom, canvas->getFitZoom())) {
    zoomFit();
    return;
  }
  if (zoomText == QLatin1String("200%"))
    zoom200();
  else if (zoomText == QLatin1String("300%"))
    zoom300();
  else if (zoomText == QLatin1String("400%"))
    zoom400();
  else if (zoomText == QLatin1String("50%"))
    zoom50();
  else
    zoom100();
}

void KvMainWindow::zoomChanged() {
  kvTrace("KvMainWindow - zoomChanged(), ", "BEGIN");
  const double zoom = views[0] ? views[0]->canvas()->m_zoom : 1.0;
  if (zoomButton) zoomButton->setText(QStringLiteral("%1%").arg(zoom * 100.0, 5, 'f', 1));
  kvTrace("KvMainWindow - zoomChanged(), END, zoom = ", zoom);
  doViewChanged();
}

// The engine's description of the current effect is read and not used.
void KvMainWindow::evaluateFilterForZooming() {
  if (engine) (void)engine->filterInfo();
}

// ---- resizing ----------------------------------------------------------------------

void KvMainWindow::resizeEvent(QResizeEvent* event) {
  if (ready && resizeTimer) {
    // One refresh after the last of a run of resizes.
    if (resizeTimer->isActive()) resizeTimer->stop();
    resizeTimer->start(kResizeDelayMs);
  }
  if (quickLook && quickLook->isVisible()) {
    quickLook->handleWindowSizeChanged(event ? event->size() : size());
    QTimer::singleShot(kQuickLookRelayoutMs, this, SLOT(doQuickLook()));
  }
  QDialog::resizeEvent(event);
}

void KvMainWindow::handleResizeTimerEvent() { zoomChanged(); }

void KvMainWindow::handleResize() {
  zoomChanged();
  if (views[0] && numViews < 2) {
    KvImage* canvas = views[0]->canvas();
    if (same(canvas->m_zoom, canvas->getFitZoom())) emit requestViewImage(viewModes[0]);
  }
}

// ---- side panels ----------------------------------------------------------------------

namespace {

// One side panel shown or hidden: the button shows which way it moves next,
// and the first canvas gives up or takes over the panel's room.
struct SidePanel {
  QWidget* panel;
  QToolButton* button;
  const char* showIcon;  // the button's icon while the panel is shown
  const char* hideIcon;  // and while it is hidden
  int shownShare;        // what the canvas gives up when the panel comes back
};

void toggleSidePanel(const SidePanel& side, bool& hidden, KvImage* canvas) {
  hidden = !hidden;
  if (side.button) side.button->setIcon(QIcon(QLatin1String(hidden ? side.hideIcon : side.showIcon)));
  if (side.panel) side.panel->setVisible(!hidden);
  if (!canvas) return;
  const int change = hidden ? (side.panel ? side.panel->width() : 0) + 5 : -side.shownShare;
  canvas->resize(canvas->width() + change, canvas->height());
}

}  // namespace

void KvMainWindow::moveLeftSplitter() {
  const SidePanel left{mainSplitter ? mainSplitter->widget(0) : nullptr, leftPanelButton,
                       ":/images/left-carrot.png", ":/images/right-carrot.png", panelShare(numViews, 225, 87)};
  toggleSidePanel(left, leftPanelHidden, views[0] ? views[0]->canvas() : nullptr);
  handleResize();
}

void KvMainWindow::moveRightSplitter() {
  const SidePanel right{mainSplitter ? mainSplitter->widget(2) : nullptr, rightPanelButton,
                        ":/images/right-carrot.png", ":/images/left-carrot.png", panelShare(numViews, 265, 107)};
  toggleSidePanel(right, rightPanelHidden, views[0] ? views[0]->canvas() : nullptr);
  handleResize();
}

void KvMainWindow::handleLeftPanelBtn() { moveLeftSplitter(); }

void KvMainWindow::handleRightPanelBtn() { moveRightSplitter(); }

void KvMainWindow::handleMainSplitter(int /*pos*/, int index) {
  // A drag of a handle toggles the panel on its side.
  if (index == 2)
    moveRightSplitter();
  else
    moveLeftSplitter();
}

// ---- keys and tool tips ---------------------------------------------------------------

void KvMainWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      // The release comes to spaceKey through the application.
      showOriginal();
      return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      zoomIn();
      return;
    case Qt::Key_Minus:
      zoomOut();
      return;
    case Qt::Key_S:
      return;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight: {
      const int size = event->key() == Qt::Key_BracketLeft ? std::max(brushSize - kBrushStep, kMinBrushSize)
                                                           : std::min(brushSize + kBrushStep, kMaxBrushSize);
      if (engine) engine->updateParamValue(toolGroup, toolParam, KvToolCode::BrushSize, double(size));
      setBrushSize(size);
      return;
    }
    case Qt::Key_Return:
      if (effectsList && effectsList->hasFocus()) filterAtIndexSelected(effectsList->currentRow());
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void KvMainWindow::keyReleaseEvent(QKeyEvent* event) { QDialog::keyReleaseEvent(event); }

void KvMainWindow::handleKeyPressEvent(QKeyEvent* event) {
  if (event) keyPressEvent(event);
}

bool KvMainWindow::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::ToolTip && !QSettings().value(QStringLiteral("ENABLE_TOOLTIP"), true).toBool())
    return true;
  return QDialog::eventFilter(object, event);
}
