#pragma once
// Custom mask loading: reads a mask image file into a planar record sized and
// typed after a mask record the caller holds. The editor reaches it in the
// separate effects library it loads at run time by the name
// KV_CUSTOM_MASK_LIBRARY (one file in the program's library folder, loaded by
// absolute path), resolving KV_CUSTOM_MASK_LOAD_NAME with the pointer type
// below.
//
// Arguments: progress record (not used; the editor passes null); maskIn, the
// caller's mask record (read only); loadMask, the record that receives the
// mask, valid (zero-filled when fresh): it is re-allocated with the imaging
// library's kvKVPImageReAlloc and the caller releases it by re-allocating it
// to size 0, also after a failure; the file path as NUL-terminated bytes;
// the load mode. Mode 2 on an IMTYPE_8U one-plane maskIn gives an IMTYPE_8U
// one-plane record of the size of maskIn's origImInfo (origImInfo copied),
// plane 0 holding the file's grey values resized bilinearly. Result 1 done;
// -6 a failure (unreadable file, bad record), text in the error ring.

#include "KVExport.h"
#include "KVPImage.h"

#define KV_CUSTOM_MASK_LIBRARY "kvieffecta11"
#define KV_CUSTOM_MASK_LOAD_NAME "kvCustomMaskLoad"
#define KV_CUSTOM_MASK_MODE_FULL_SIZE_GREY 2

#ifdef __cplusplus
extern "C" {
#endif

KV_EXPORT int kvCustomMaskLoad(KVProgress* progress, const KVPImage* maskIn, KVPImage* loadMask, const char* path,
                               int mode);
typedef int (*kvCustomMaskLoad_t)(KVProgress*, const KVPImage*, KVPImage*, const char*, int);

#ifdef __cplusplus
}
#endif
