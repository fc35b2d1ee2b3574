#pragma once
// The image-file library libkvImageIO: reads an RGB image file into the
// record's interleaved pixel buffers and writes them back over the file,
// optionally converting between the file's embedded ICC profile and sRGB.
// The C entry points are declared in interfaces/KvImageIO.h; the library's
// own C++ functions, exported with C++ linkage, are declared here.

#include "KvImageIO.h"

// Colour conversion of the record's pixels, used by both entry points. With
// `toFile` false (after a load): from the file's profile to sRGB, and 16-bit
// samples halved to 0..32767. With `toFile` true (before a save): 16-bit
// samples limited to 32767 and doubled, then from sRGB to the file's profile.
// The profile conversion runs only with `useProfiles` and both profile
// handles of the last load open.
__attribute__((visibility("default"))) void convertICCProfile(KvImageIO* record, bool toFile, bool useProfiles);

// Number of processors the system reports; 1 when the query fails or the
// count is above 32.
__attribute__((visibility("default"))) int getProcessorCount();

namespace kvio {
// getProcessorCount's rule applied to a reported count (-1 = query failed).
int processorCountFrom(long reported);
}  // namespace kvio
