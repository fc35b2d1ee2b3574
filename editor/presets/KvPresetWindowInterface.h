#pragma once
// What the presets (the items, the reader and the presets panel) need of the
// main window: previews and thumbnails, applying presets and snapshots, the
// user's parameters around a hover preview, the flags and texts the panel
// sets on the window, and its folders. The main window implements it; tests
// give a fake that records what it is asked.

#include <QImage>
#include <QMap>
#include <QString>

#include "filterengine/KVFilterParams.h"
#include "piParam.h"

class KVFilterModuleInterace;
class PresetItem;

class KvPresetWindowInterface {
 public:
  virtual ~KvPresetWindowInterface() = default;

  // ---- previews and colours -------------------------------------------------
  // Side in pixels of preset previews and thumbnails.
  virtual int previewSize() = 0;
  // The preset's thumbnail rendered on the current image; null when none
  // can be made.
  virtual QImage procPresetThumbView(PresetItem* item) = 0;
  // Converts one pixel (blue, green, red, alpha) from ProPhoto RGB to the
  // display's colour space or sRGB; dst may be left as it is.
  virtual void prophotoToDeviceOrSRGB(uchar* src, uchar* dst) = 0;
  // Hides the floating preset preview if it exists.
  virtual void hidePresetPreview() = 0;
  // The colour-histogram texts of the selected preset.
  virtual void setVFxColorHist(QString first, QString second, bool flag) = 0;

  // ---- applying ---------------------------------------------------------------
  // Null does nothing; otherwise the preset (or the snapshot block cached
  // under the item's PUID) goes into the engine and the preview is rendered.
  virtual void applyPreset(PresetItem* item) = 0;
  // The same, telling whether it was applied: false, with the user told
  // why and nothing changed, when the item's file gives no preset (it
  // cannot be read, or is cut short or damaged).
  virtual bool tryApplyPreset(PresetItem* item) = 0;
  virtual void applySnapshot(PresetItem* item) = 0;
  // The snapshot just taken: applied as any snapshot, but it holds the
  // settings of the moment, so the panel's open groups stay as they are.
  virtual void applyTakenSnapshot(PresetItem* item) { applySnapshot(item); }
  // Clicks are accepted while no progress runs and the window is ready.
  virtual bool okToClick() = 0;
  // Hover previews also need an active window and a hidden quick look.
  virtual bool okToHover() = 0;
  // Closes the window as its Cancel button does.
  virtual void cancelClicked() = 0;

  // ---- the user's parameters ----------------------------------------------------
  // The filter engine, or null before it exists.
  virtual KVFilterModuleInterace* filterEngine() = 0;
  // The current product parameter block (the window keeps it).
  virtual piParam* currentParams() = 0;
  // Resets the effect's parameters and sets them, and the block, from the
  // groups; the groups stay the caller's.
  virtual void restoreFEParams(QMap<QString, KVFilterParamGroup*> groups) = 0;
  // Copies the block into the current block; then pushes that to the engine.
  virtual void initWithParameters(piParam* params) = 0;
  virtual void updateFEWithParams() = 0;
  // Refills the current block from the engine's parameters.
  virtual void saveCurrentSettings() = 0;
  // A new snapshot of the engine's parameter groups; the caller owns them.
  virtual KVFilterParamGroupMap feParams() = 0;
  // Name of the current effect (a saved preset's FILTER).
  virtual QString currentEffectName() = 0;

  // ---- flags, progress, folders ---------------------------------------------------
  // While clear, the space key does nothing (a name dialog is open).
  virtual void setSpaceKeyEnabled(bool enabled) = 0;
  // Progress of a step; (total, total) completes it.
  virtual void doProgressProc(long value, long total) = 0;
  // Text shown with the progress bar.
  virtual void setProgressText(const QString& text) = 0;
  // True for the collections that cannot be renamed or deleted.
  virtual bool isBuiltInCollection(const QString& name) = 0;
  // Folder of the presets database, ending in "/".
  virtual QString presetsDatabaseFolder() = 0;
};
