#pragma once
// Tool command codes shared by the parameter panel's tool panels and radio
// tool modes (which send them through the filter engine's filterUISignaled)
// and the main window (which acts on them and sets the panels back through
// updateTool with the same codes). The names give the value a panel sends;
// the comment gives what the main window does with it. The window's
// numbered updates of a tool parameter (the engine's updateParamValue with
// a component) use the same numbers: ToolOn, Undo and Redo availability,
// BrushSize, BrushValue, Hardness, EdgeAwareness and Opacity.

#include <QLatin1String>
#include <QString>

namespace KvToolCode {

enum : int {
  Brush = 0,            // keep brush
  ToolOn = 0,           // component: the tool is on
  Eraser = 1,           // cut brush
  BackgroundBrush = 2,  // the window's "compute" brush
  FloodFill = 3,        // fill to keep
  FillCut = 4,          // fill to cut
  FillCompute = 5,      // fill to compute
  Undo = 6,  // mask undo; as a component: undo available (0 or 1)
  Redo = 7,  // mask redo; as a component: redo available (0 or 2)
  BrushSize = 8,
  BrushValue = 9,
  GradientEnd = 10,
  Hardness = 13,
  EdgeAwareness = 14,
  Opacity = 15,
  Reset = 16,
  FillMask = 17,
  Compute = 18,  // sent by the masking panel's compute button; the window does nothing
  Gradient = 19,
  CenterPick = 20,
  BrushSizeMoving = 21,
  HardnessMoving = 22,
  KindColor = 23,
  KindDodge = 24,
  KindBurn = 25,
  KindDetail = 26,
  KindSmooth = 27,
  KindBrushOut = 28,
};

// The brush kind a text names: the code of the first of "Dodge", "Burn",
// "Color", "Detail", "Smooth" and "Brush Out" that it contains (case
// matters), or -1 when it names none. The radio tool modes read it from a
// choice's text, the main window from a tool control's special text.
inline int brushKindIn(const QString& text) {
  static const struct {
    const char* word;
    int code;
  } kWords[] = {{"Dodge", KindDodge},   {"Burn", KindBurn},     {"Color", KindColor},
                {"Detail", KindDetail}, {"Smooth", KindSmooth}, {"Brush Out", KindBrushOut}};
  for (const auto& w : kWords)
    if (text.contains(QLatin1String(w.word))) return w.code;
  return -1;
}

}  // namespace KvToolCode
