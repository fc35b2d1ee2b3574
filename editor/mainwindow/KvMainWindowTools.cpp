// The window's mask tools: the mouse mode, brush and cursor on every view,
// the brush settings, finished strokes handed to the image data, the mask
// display adjustments, and picks on the image that become parameter values
// (a colour, a centre or position, a mask level).

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvCursors.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MyImageData.h"
#include "mainwindow/NavView.h"
#include "panel/KvToolCodes.h"
#include "shell/KvTrace.h"

namespace {

const char kPickTag[] = "KQ-MainWindow::onPositionSelected()";
// The parameter name for which onPositionSelected stores the mask's level under the click instead
// of a position.
const char kFocalPlane[] = "Select Focal Plane";

// The keep, cut and compute brushes and fills of the tool commands 0 to 5.
struct MaskTool {
  // Chooses the path in selectMaskTool: true goes to setFillType, false to setBrush.
  bool fill;
  // The value the canvases receive as m_tmValue: 1 for keep, 0 for cut, 2 for compute.
  int label;
  const char* tip;
};
// Indexed directly by the tool command, so the order of the rows must follow the command numbers.
// The tips are only marked for translation here; selectMaskTool translates them when it shows
// them.
constexpr MaskTool kMaskTools[] = {
    {false, 1, QT_TRANSLATE_NOOP("KvMainWindow", "Brush over the area that you want to keep. ")},
    {false, 0, QT_TRANSLATE_NOOP("KvMainWindow", "Brush over the area that you want to cut. ")},
    {false, 2, QT_TRANSLATE_NOOP("KvMainWindow", "Brush over the area that you want to compute. ")},
    {true, 1, QT_TRANSLATE_NOOP("KvMainWindow", "Fill over the area that you want to keep. ")},
    {true, 0, QT_TRANSLATE_NOOP("KvMainWindow", "Fill over the area that you want to cut. ")},
    {true, 2, QT_TRANSLATE_NOOP("KvMainWindow", "Fill over the area that you want to compute. ")},
};

double clampTo(double value, double limit) { return std::min(std::max(value, 0.0), limit); }

// Moves a position to the nearest pixel of an image, so that it can be read with pixel(). For 100
// x 50 pixels, (120, -3) becomes (99, 0). The size must not be empty: a width of 0 would give x =
// -1, which is why the callers test for a null image first.
QPoint inside(const QPoint& pos, const QSize& size) {
  return QPoint(std::min(std::max(pos.x(), 0), size.width() - 1), std::min(std::max(pos.y(), 0), size.height() - 1));
}

}  // namespace

// ---- mouse mode, brush and cursor on every view --------------------------------------

void KvMainWindow::setToolMode(KvImage::MMODE mode) {
  setMouseMode(mode);
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i]) views[i]->canvas()->setMyCursor(mode);
}

// Sets up the complete brush on the window and the canvases. lineWidth is already the halved
// width, not the brush size, and neither it nor value is written back to brushSize or
// brushHardness.
void KvMainWindow::setBrush(KvImage::MMODE mmode, KvImage::BRUSHMODE bm, int type, int lineWidth, float value) {
  mouseMode = mmode;
  brushMode = bm;
  brushType = type;
  for (int i = 0; i < numViews && i < kMaxViews; ++i) {
    if (!views[i]) continue;
    KvImage* canvas = views[i]->canvas();
    canvas->m_mode = mmode;
    canvas->m_brushMode = bm;
    canvas->m_tmValue = type;
    canvas->m_hardness = value;
    canvas->setLineWidth(lineWidth);
    canvas->setMyCursor(mmode, type);
  }
}

void KvMainWindow::setBrushType(int type) { setLabelledTool(KvImage::MM_BRUSH, type); }

void KvMainWindow::setFillType(int type) { setLabelledTool(KvImage::MM_FILL, type); }

// Changes only the mouse mode, label and cursor; brushType, the brush mode and the line width stay
// as the last setBrush left them.
void KvMainWindow::setLabelledTool(KvImage::MMODE mode, int label) {
  setMouseMode(mode);
  for (int i = 0; i < numViews && i < kMaxViews; ++i) {
    if (!views[i]) continue;
    views[i]->canvas()->m_tmValue = label;
    views[i]->canvas()->setMyCursor(mode, label);
  }
}

// The size is remembered because selectMaskTool and restoreToolState compute the line width from
// it again; changeBrushSize alone alters just the canvases.
void KvMainWindow::setBrushSize(int size) {
  brushSize = size;
  changeBrushSize(size);
}

void KvMainWindow::changeBrushSize(int size) {
  // The canvases take half the size without the centre pixel, in whole numbers: size 21 gives 10,
  // size 20 gives 9 and size 1 gives 0.
  for (int i = 0; i < numViews && i < kMaxViews; ++i)
    if (views[i]) views[i]->canvas()->setLineWidth((size - 1) / 2);
}

// Expects 0 to 255: the image data keeps only the low eight bits, while the window keeps the whole
// number for the gradient's start.
void KvMainWindow::setBrushValue(int value) {
  brushValue = value;
  imageData->m_brushValue = uchar(value);
}

void KvMainWindow::setGradientEndValue(int value) { gradientEndValue = value; }

// Any mode but MM_PAINT ends with the window's own cursor removed. For size 40, edge 16 and scale
// 0.5 the diameter is 20, the pixmap is 22 pixels wide with its hot spot at 11, and the inner size
// of 8 is passed as 0.
void KvMainWindow::setBrushCursor(KvImage::MMODE mmode, int size, int edge, double scale) {
  unsetCursor();
  if (mmode != KvImage::MM_PAINT) return;
  const int diameter = int(size * scale);
  const int side = diameter + 2;
  if (side <= 0) return;
  int inner = int(edge * scale);
  if (inner < 10) inner = 0;
  QPixmap pixmap(side, side);
  createSmartBrushCursorPixmap(&pixmap, diameter, 10, inner, Qt::white);
  setCursor(QCursor(pixmap, side / 2, side / 2));
}

// ---- tool commands -------------------------------------------------------------------

void KvMainWindow::selectMaskTool(int command) {
  // There is no range test here: the command must be a valid row of the table, which
  // toolButtonClicked ensures before it calls.
  const MaskTool& tool = kMaskTools[command];
  toolCommand = command;
  if (tool.fill)
    setFillType(tool.label);
  else
    setBrush(KvImage::MM_BRUSH, KvImage::BM_DRAW, tool.label, (brushSize - 1) / 2, 1.0f);
  updateStatusTip(tr(tool.tip), false);
}

void KvMainWindow::toolButtonClicked(int id) {
  // Relies on the codes from Brush to FillCompute being consecutive and matching the table's rows.
  // Any other id is just remembered, with the views put in view mode, and restoreToolState can act
  // on it later.
  if (id >= KvToolCode::Brush && id <= KvToolCode::FillCompute) {
    selectMaskTool(id);
    return;
  }
  toolCommand = id;
  setToolMode(KvImage::MM_VIEW);
}

void KvMainWindow::saveToolState() {}

// Rebuilds the tool from toolCommand and the remembered brush members, so it needs nothing from
// saveToolState. Commands other than paint and smart brush come back as plain viewing.
void KvMainWindow::restoreToolState() {
  if (toolCommand == kPaintToolCommand)
    setBrush(KvImage::MM_PAINT, KvImage::BM_DRAW, 3, (brushSize - 1) / 2, brushHardness);
  else if (toolCommand == kSmartBrushToolCommand)
    setBrush(KvImage::MM_SMART_BRUSH, KvImage::BM_DRAW, brushType, (brushSize - 1) / 2, 1.0f);
  else
    setToolMode(KvImage::MM_VIEW);
}

// Switches between picking and drawing within the current tool: the mouse mode stays, and tmVal
// affects the cursor but not the label held in m_tmValue.
void KvMainWindow::doBrushModeChange(int bm, int tmVal) {
  brushMode = bm;
  for (int i = 0; i < numViews && i < kMaxViews; ++i) {
    if (!views[i]) continue;
    views[i]->canvas()->m_brushMode = KvImage::BRUSHMODE(bm);
    views[i]->canvas()->setMyCursor(KvImage::MMODE(mouseMode), tmVal);
  }
  // Stays null when no text fits the mode and command, and the current status tip is then left
  // alone.
  const char* tip = nullptr;
  if (bm == KvImage::BM_PICK_FG) {
    tip = QT_TR_NOOP("Pick a foreground color");
  } else if (bm == KvImage::BM_PICK_BG) {
    tip = QT_TR_NOOP("Pick a background color");
  } else if (bm == KvImage::BM_DRAW) {
    switch (toolCommand) {
      case kPaintToolCommand: tip = QT_TR_NOOP("Brush out the object with specfied FB color."); break;
      case 9: tip = QT_TR_NOOP("Brush out the foreground within specified color range."); break;
      case 10: tip = QT_TR_NOOP("Brush out the background within specified color range."); break;
      default: break;
    }
  }
  if (tip) updateStatusTip(tr(tip), false);
}

// ---- strokes ---------------------------------------------------------------------------

void KvMainWindow::drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue, int mmd) {
  viewUpdateCount = 0;
  imageData->drawAlphaLine(p0, p1, width, trValue, mmd);
}

void KvMainWindow::drawAlphaFlood(QPoint& p0, int trValue) { imageData->drawAlphaFlood(p0, trValue); }

void KvMainWindow::onDrawGradientLine(QPoint& startPos, QPoint& endPos, int width) {
  // Must come before the gradient changes the mask, as the start of the stroke that finishStroke
  // ends below.
  maskStrokeStarted();
  imageData->computeGradient(startPos, endPos, width, brushValue, gradientEndValue);
  // Shown, and a step of the mask's history, as a brush stroke is.
  imageData->finishStroke();
}

// Limits the size to 0 to 10, so 12.5 becomes 10 and -1 becomes 0; strength and vignette size are
// limited to 0 to 1.
void KvMainWindow::maskAdjustFeatherSize(double fSize) { imageData->doMaskAdjustFeatherSize(float(clampTo(fSize, 10.0))); }

void KvMainWindow::maskAdjustStrength(double vStrength) { imageData->doMaskAdjustStrength(float(clampTo(vStrength, 1.0))); }

void KvMainWindow::maskAdjustVignetteSize(double vSize) {
  imageData->doMaskAdjustVignetteSize(float(clampTo(vSize, 1.0)));
}

// ---- picks -------------------------------------------------------------------------------

void KvMainWindow::onSelectColor(QString groupName, QString paramName) {
  // Only prepares the pick: the target names are kept and the canvases change mode, but no
  // parameter changes until the user clicks.
  pickGroup = groupName;
  pickParam = paramName;
  updateStatusTip(tr("Click on image to pick border color"), false);
  setToolMode(KvImage::MM_PICK_COLOR);
}

void KvMainWindow::onSelectCenter(QString groupName, QString paramName) {
  pickGroup = groupName;
  pickParam = paramName;
  updateStatusTip(tr("Click on image to Make a selection of the focus center. "), false);
  setToolMode(KvImage::MM_PICK_CENTER);
}

void KvMainWindow::onPositionSelected(QPoint& pos) {
  kvTrace(kPickTag, "begin");
  // While the loupe is on, a centre pick only moves it: there is no render, and the pick mode
  // stays on for the next click.
  if (loupeMode && mouseMode == KvImage::MM_PICK_CENTER) {
    setLoupeAt(pos, true);
    return;
  }

  // Tested before the general case, because this parameter also has a name and would otherwise be
  // given a POS value.
  if (pickParam == QLatin1String(kFocalPlane)) {
    QImage* mask = imageData->maskImage();
    // With no mask the level is 0; a grey of 128 is written as FOCUS(128).
    const int grey = mask && !mask->isNull() ? qGray(mask->pixel(inside(pos, mask->size()))) : 0;
    engine->updateParamValue(pickGroup, pickParam,
                             QStringLiteral("FOCUS(%1)").arg(QString::number(double(grey), 'g', 6)));
  } else if (!pickGroup.isEmpty() && !pickParam.isEmpty()) {
    // Positions are stored as fractions of the image, independent of its pixel size: (500, 300) in
    // 2000 x 1200 gives POS(0.25, 0.25). The lower bound of 1 prevents a division by zero before
    // the image size is known.
    const double x = double(pos.x()) / double(std::max(imageWidth, 1));
    const double y = double(pos.y()) / double(std::max(imageHeight, 1));
    engine->updateParamValue(pickGroup, pickParam,
                             QStringLiteral("POS(%1, %2)").arg(QString::number(x, 'g', 6), QString::number(y, 'g', 6)));
  } else {
    QImage* view = imageData->viewImage();
    // Only the pixel read is clamped; the engine receives the clicked position unchanged. Without
    // a view image the colour is 0.
    const QRgb rgb = view && !view->isNull() ? view->pixel(inside(pos, view->size())) : 0;
    engine->setColorForPoint(pos, rgb);
  }
  updateStatusTip(QString(), false);
  // Goes straight to the image data rather than through callDoFilter, so doFilterEnabled does not
  // hold this render back.
  imageData->doFilter(currentFilterFile);
  gotoPreviewMode();
  // A pick serves one click; the next needs onSelectColor or onSelectCenter again.
  setToolMode(KvImage::MM_VIEW);

  if (navView && navView->isLoupeVisible()) enterLoupeMode();
  kvTrace(kPickTag, "end");
}

// ---- tool buttons (built, not placed by the layout) ----------------------------------------

void KvMainWindow::createToolButtons() {
  struct Button {
    const char* icon;
    const char* tip;
    int id;
  };
  const Button buttons[] = {{":/resources/selection.png", QT_TR_NOOP("(Ctrl-Z) Selection tool"), 0},
                            {":/resources/palette2.png", QT_TR_NOOP("(Ctrl-Shift-Z) Paint tools"), 1}};
  // Owned by the window through Qt's parent chain, as are the layout, group and buttons below it.
  auto* box = new QGroupBox(this);
  box->setFixedSize(240, 20);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* group = new QButtonGroup(box);
  for (const Button& b : buttons) {
    auto* button = new QToolButton(box);
    button->setIcon(QIcon(QLatin1String(b.icon)));
    button->setIconSize(QSize(20, 16));
    button->setToolTip(tr(b.tip));
    group->addButton(button, b.id);
    layout->addWidget(button);
  }
  // Hidden explicitly, since a child widget outside the layout would otherwise appear in the
  // window's top left corner when the window is shown.
  box->hide();
}
