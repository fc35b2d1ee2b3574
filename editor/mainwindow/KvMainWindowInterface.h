#pragma once
// What the image data and the two undo histories need of the main window.
// The main window implements it; tests give a fake. Signal and slot wiring
// between the window and the image data goes by name through Qt's
// meta-object system and is not part of this interface.

#include <QFileInfo>

#include "piParam.h"

class KVFilterModuleInterace;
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
};
