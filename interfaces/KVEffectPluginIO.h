#pragma once
// Records of one effect step, built by the editor's filter engine and handed
// to an effect plug-in's applyEffect. They live for that call; the plug-in
// only reads them, except the output image records, whose contents the
// imaging library fills.

#include <QVector>

#include "KVPImage.h"

struct KVEffectPluginInput {
  // Element 0 is the image the effect works on; two-input effects take their
  // layer from element 1.
  QVector<KVPImage*> images;
  // Indexed by mask kind; may be shorter than a reader expects or hold nulls.
  QVector<KVPImage*> masks;
  // The library reports progress through it and stops when its callback
  // returns 0.
  KVProgress progress{};
  // Region of the step.
  KVROI roi{};
  // Set by the effect script.
  int32_t specialCase = 0;

  // Releases the two lists, never the records they point to.
  ~KVEffectPluginInput() = default;
};

struct KVEffectPluginOutput {
  // Element 0 receives the result; the engine supplies the record (possibly
  // without planes) and the library allocates and fills its planes.
  QVector<KVPImage*> images;
};

struct KVEffectPluginIO {
  KVEffectPluginInput* input = nullptr;
  KVEffectPluginOutput* output = nullptr;
};

#if defined(__x86_64__)
static_assert(sizeof(KVEffectPluginIO) == 16, "KVEffectPluginIO layout");
#endif
