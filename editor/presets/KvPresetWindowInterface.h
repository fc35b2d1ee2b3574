#pragma once
// What a preset item needs of the main window: the preview side, the
// rendering of a preset's thumbnail and the palette colour conversion.
// The main window implements it; tests give a fake.

#include <QImage>

class PresetItem;

class KvPresetWindowInterface {
 public:
  virtual ~KvPresetWindowInterface() = default;

  // Side in pixels of preset previews and thumbnails.
  virtual int previewSize() = 0;
  // The preset's thumbnail rendered on the current image; null when none
  // can be made.
  virtual QImage procPresetThumbView(PresetItem* item) = 0;
  // Converts one pixel (blue, green, red, alpha) from ProPhoto RGB to the
  // display's colour space or sRGB; dst may be left as it is.
  virtual void prophotoToDeviceOrSRGB(uchar* src, uchar* dst) = 0;
};
