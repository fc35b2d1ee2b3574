// Entry points of the image-file library. Every failure leaves them as a
// `const char*` text (the editor catches exactly that); exceptions of
// ImageMagick, Little CMS and the allocator are turned into those texts here.

#include "kvImageIO.h"

#include "FileAccess.h"
#include "IOErrors.h"
#include "IOState.h"
#include "MagickSetup.h"
#include "PixelLayout.h"
#include "SaveLeftovers.h"

#include <unistd.h>

#include <new>
#include <string>

using kvio::IOState;

namespace {

// The match is case-sensitive and looks at the name alone: "a.psd" is refused, "a.PSD" passes. The
// length test comes first because size() - 4 would wrap round for a path shorter than four bytes.
bool endsWithPsd(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".psd") == 0;
}

// Steps of a load after the ".psd" test; see kvImageLoad.
int load(const char* path, KvImageIO* rec, char** argv, int useProfiles) {
  if (endsWithPsd(path)) throw kvio::kPsdUnsupported;
  kvio::initializeMagick(argv);

  IOState& st = kvio::state();
  st.image.reset();  // a failed load leaves no image for a save to write
  st.profile.clear();
  // With no input profile open, convertICCProfile cannot apply the profile of an earlier picture
  // to this one.
  st.input.reset();
  st.refusedColorSpace.clear();

  const std::string file = kvio::canonicalInputPath(path);
  // A save of this photo that did not finish may have left it half-written.
  kvio::recoverInterruptedSave(file);
  st.image = std::make_unique<Magick::Image>(kvio::decodeImage(kvio::readPhoto(file), file));
  Magick::Image& image = *st.image;

  const size_t columns = image.columns(), rows = image.rows();
  // The sides are compared while they are still size_t, before the casts narrow them to the
  // record's 32-bit fields.
  if (columns > kvio::kMaxSide || rows > kvio::kMaxSide) throw kvio::kNoMemory;
  rec->height = static_cast<int32_t>(rows);
  rec->width = static_cast<int32_t>(columns);
  rec->bitsPerChannel = static_cast<int32_t>(image.depth());
  if (!kvio::isRgbColorspace(image.colorSpace())) {
    // Not a throw: by now the record has its size and depth, its pixel pointers are as the caller
    // left them, and the name is kept for kvImageColorSpace to return.
    st.refusedColorSpace = kvio::colorSpaceName(image.colorSpace());
    return KVIMAGEIO_NOT_RGB;
  }

  const int bits = rec->bitsPerChannel;
  if (bits != 8 && bits != 16) {
    kvio::warn(kvio::kLoadDepthNote);
    throw kvio::kLoadDepth;
  }
  kvio::BufferLayout layout;
  if (!kvio::bufferLayout(rec->width, rec->height, bits, &layout)) throw kvio::kNoMemory;
  uint8_t* buffer8 = nullptr;
  uint16_t* buffer16 = nullptr;
  try {
    if (bits == 8)
      buffer8 = kvio::newBuffer8(layout.elements);
    else
      buffer16 = kvio::newBuffer16(layout.elements);
  } catch (const std::bad_alloc&) {
    throw kvio::kNoMemory;
  }
  const MagickCore::PixelPacket* px = image.getConstPixels(0, 0, columns, rows);
  if (!px) throw kvio::IoError("unable to read the pixels of `" + file + "'");
  // The stride counts bytes at both depths, as checkRecord expects of it when the record comes
  // back for a save.
  rec->stride = layout.stride;
  if (bits == 8) {
    kvio::quantumsToRgb8(px, rec->width, rec->height, buffer8, layout.stride);
    rec->pixels8 = buffer8;
  } else {
    kvio::quantumsToRgb16(px, rec->width, rec->height, buffer16, layout.stride);
    rec->pixels16 = buffer16;
  }

  const Magick::Blob icc = image.iccColorProfile();
  const uint8_t* iccBytes = static_cast<const uint8_t*>(icc.data());
  // The bytes are copied because `icc` ends with this function, while rec->iccData goes on
  // pointing into st.profile. That pointer holds only until a later load clears the vector.
  if (iccBytes && icc.length() > 0) st.profile.assign(iccBytes, iccBytes + icc.length());
  rec->iccLength = st.profile.size();
  rec->iccData = st.profile.empty() ? nullptr : st.profile.data();

  if (useProfiles) {
    if (!st.profile.empty()) {
      // A profile that cannot be opened does not fail the load: the input handle stays null and
      // the profile conversion is skipped.
      st.input.reset(cmsOpenProfileFromMem(st.profile.data(), static_cast<cmsUInt32Number>(st.profile.size())));
      if (!st.input) kvio::warn("kvImageIO: the embedded colour profile cannot be read; colours are not converted");
    }
    // sRGB does not depend on the file, so the handle is created once and kept for later loads.
    if (!st.output) st.output.reset(cmsCreate_sRGBProfile());
  }
  // Called without profiles too, because the same function halves 16-bit samples: 65535 in the
  // file becomes 32767 in the record.
  convertICCProfile(rec, false, useProfiles != 0);
  return 0;
}

// Checks that the record describes the image last loaded.
void checkRecord(const KvImageIO* rec, const Magick::Image& image) {
  const int bits = rec->bitsPerChannel;
  // Any depth other than 8 selects the 16-bit buffer, so the caller must have ruled out depths
  // other than 8 and 16.
  const void* pixels = bits == 8 ? static_cast<const void*>(rec->pixels8) : rec->pixels16;
  if (!pixels) kvio::throwSaveFailure("the image record holds no pixels");
  if (rec->width <= 0 || rec->height <= 0 || static_cast<size_t>(rec->width) != image.columns() ||
      static_cast<size_t>(rec->height) != image.rows())
    kvio::throwSaveFailure("the image record does not match the image loaded");
  // The product is taken in 64 bits so that it cannot overflow. A 16-bit row of 100 pixels needs
  // 100 * 2 * 3 = 600 bytes; a longer stride is accepted as padding.
  if (static_cast<int64_t>(rec->stride) < static_cast<int64_t>(rec->width) * (bits / 8) * 3)
    kvio::throwSaveFailure("the image record's row stride is too small");
}

// Puts the record's samples into the picture kept by the last load and encodes that picture over
// the target. The order matters: the depth is tested before checkRecord chooses a buffer by it,
// and the record is tested before its samples are read.
int save(const char* path, KvImageIO* rec, int useProfiles) {
  const int bits = rec->bitsPerChannel;
  if (bits != 8 && bits != 16) {
    kvio::warn(kvio::kSaveDepth);
    throw kvio::kSaveDepth;
  }
  kvio::initializeMagick(nullptr);
  IOState& st = kvio::state();
  if (!st.image || !st.image->isValid()) kvio::throwSaveFailure("no image has been loaded");
  Magick::Image& image = *st.image;
  checkRecord(rec, image);
  const std::string target = kvio::canonicalOutputPath(path);
  // Taken from the picture loaded, not from the suffix of `path`: a PNG saved under a name ending
  // in ".tif" is still handed to encodeImage as PNG.
  const std::string format = image.magick();
  // Refused before the record's samples are converted for the file.
  const std::string refusal = kvio::saveRefusal(target);
  if (!refusal.empty()) kvio::throwSaveFailure(refusal);

  // This changes the record itself: a 16-bit sample of 32767 is doubled to 65534 before any
  // profile conversion, so afterwards the record holds values in the file's range.
  convertICCProfile(rec, true, useProfiles != 0);

  // Magick++ images share their data by reference count; this gives the image data of its own
  // before its pixels are overwritten.
  image.modifyImage();
  image.type(Magick::TrueColorType);  // no alpha channel
  MagickCore::PixelPacket* px = image.getPixels(0, 0, image.columns(), image.rows());
  if (!px) kvio::throwSaveFailure("the image's pixels cannot be written");
  if (bits == 8)
    kvio::rgb8ToQuantums(rec->pixels8, rec->stride, rec->width, rec->height, px);
  else
    kvio::rgb16ToQuantums(rec->pixels16, rec->stride, rec->width, rec->height, px);
  // Samples written through `px` are only sure to reach the image's pixel cache once they are
  // synced, so this comes before the encoding.
  image.syncPixels();

  kvio::replaceFile(target, [&](FILE* file) { kvio::encodeImage(image, format, file); });
  return 0;
}

}  // namespace

KV_EXPORT int kvImageLoad(const char* path, KvImageIO* record, char** argv, int useProfiles) {
  try {
    if (!path) throw kvio::IoError("unable to open image: no file name given");
    if (!record) throw kvio::IoError("unable to load image `" + std::string(path) + "': no image record");
    return load(path, record, argv, useProfiles);
  } catch (const char*) {
    // Without this handler a text thrown by load would end in catch (...) and lose its message.
    throw;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one.
    throw kvio::kNoMemory;
  } catch (const std::exception& e) {  // reader errors (Magick::Exception) and the library's own
    kvio::throwText(e.what());
  } catch (...) {
    kvio::throwText("unable to load image: unknown failure");
  }
}

KV_EXPORT int kvImageSave(const char* path, KvImageIO* record, int useProfiles) {
  try {
    if (!record) kvio::throwSaveFailure("no image record");
    if (!path) kvio::throwSaveFailure("no file name given");
    return save(path, record, useProfiles);
  } catch (const char*) {
    throw;
  } catch (const std::bad_alloc&) {
    kvio::throwSaveFailure("not enough memory");
  } catch (const std::exception& e) {  // writer errors (Magick::Exception) and the library's own
    kvio::throwSaveFailure(e.what());
  } catch (...) {
    kvio::throwSaveFailure("unknown failure");
  }
}

// The pointer leads into the library's state: a later load that clears or sets the name ends its
// use. It is never null, and the text is empty when no colour space was refused.
KV_EXPORT const char* kvImageColorSpace(void) { return kvio::state().refusedColorSpace.c_str(); }

// Asks saveRefusal the same question as a save does, but needs no record and returns the text
// where a save throws it. Null means that no refusal was found.
KV_EXPORT const char* kvImageSaveCheck(const char* path) {
  try {
    if (!path) return kvio::keepText(std::string(kvio::kSavePrefix) + "no file name given");
    const std::string refusal = kvio::saveRefusal(kvio::canonicalOutputPath(path));
    return refusal.empty() ? nullptr : kvio::keepText(kvio::kSavePrefix + refusal);
  } catch (const std::exception& e) {
    return kvio::keepText(kvio::kSavePrefix + std::string(e.what()));
  } catch (...) {
    return kvio::keepText(std::string(kvio::kSavePrefix) + "unknown failure");
  }
}

namespace kvio {
// The range is tested on the long, so the cast cannot lose anything: 32 stays 32, 33 gives 1.
int processorCountFrom(long reported) {
  return reported < 1 || reported > 32 ? 1 : static_cast<int>(reported);
}
}  // namespace kvio

int getProcessorCount() { return kvio::processorCountFrom(::sysconf(_SC_NPROCESSORS_ONLN)); }
