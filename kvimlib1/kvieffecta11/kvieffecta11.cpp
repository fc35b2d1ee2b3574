// The custom-mask library: its one C function hands the call to the imaging
// library's kvCustomMaskLoad, so a load shares the busy flag and the error
// ring of the imaging library the editor uses.

#include "kvimlibCustomMask.h"
#include "src/effecta.h"

int kvCustomMaskLoad(KVProgress* progress, const KVPImage* maskIn, KVPImage* loadMask, const char* path, int mode) {
  return effecta::kvCustomMaskLoad(progress, maskIn, loadMask, path, mode);
}
