#pragma once
// What the image data and the two undo histories need of the main window.
// The main window implements it; tests give a fake. Signal and slot wiring
// between the window and the image data goes by name through Qt's
// meta-object system and is not part of this interface.

#include <QFileInfo>
#include <QMap>
#include <QString>

#include <cstring>

#include "KVPImage.h"
#include "piParam.h"

class KVFilterModuleInterace;
class KvImage;
struct KVFilterParamGroup;
class PresetItem;
class QImage;
struct kvHistData;

class KvMainWindowInterface {
 public:
  virtual ~KvMainWindowInterface() = default;

  // The filter engine, or null before it exists.
  virtual KVFilterModuleInterace* filterEngine() = 0;
  // The script file of the current effect.
  virtual QFileInfo currentEffectFile() = 0;

  // The current product parameter block (the window keeps it).
  virtual piParam* currentParams() = 0;
  virtual void setParams(piParam* params) = 0;

  // Carry out one undo or redo step of the main history: the record
  // describes the state being returned to.
  virtual void doUndo(const kvHistData& record) = 0;
  virtual void doRedo(const kvHistData& record) = 0;

  // ---- what MyImageData's runs and views use; the defaults stand for a
  // window without views, progress bar or colour profiles ----------------
  // Progress of a run; (100000, 100000) completes it.
  virtual void doProgressProc(long value, long total) {
    (void)value;
    (void)total;
  }
  // The view image of the active image view, and that view's canvas.
  virtual QImage* getViewImagePtr() { return nullptr; }
  virtual KvImage* activeCanvas() { return nullptr; }
  // Side in pixels of preset previews and thumbnails.
  virtual int previewSize() { return 100; }
  // Reads the preset's parameters and writes them into the engine; false,
  // with the engine untouched, when its file gives no preset.
  virtual bool reReadPresetAndUpdateFEParams(PresetItem* item) { return item != nullptr; }
  // Puts the engine's parameters back exactly as the groups hold them (a
  // snapshot of the engine's groups); the groups stay the caller's.
  virtual void restoreFEParams(QMap<QString, KVFilterParamGroup*> groups) { (void)groups; }
  // A stroke began to change the current mask (a brush dab, a smart-brush
  // line, a gradient or a fill).
  virtual void maskStrokeStarted() {}
  // The source and monitor profiles the screen images are converted with
  // (the processing handle's GetIccInfo); no profiles by default.
  virtual void getIccInfo(KVICCInfo* info) {
    if (info) std::memset(info, 0, sizeof(*info));
  }
};
