// kvImageReadRGB8: any picture file as 8-bit red, green and blue, for the
// imaging library's own reads (custom masks, film-grain textures). It uses
// the loader's file checks and decoder but keeps apart from the image a
// save writes.

#include "FileAccess.h"
#include "IOErrors.h"
#include "MagickSetup.h"
#include "PixelLayout.h"
#include "kvImageIO.h"

#include <new>
#include <string>

namespace {

void read(const char* path, kvImageRows_t rows, void* user) {
  kvio::initializeMagick(nullptr);
  const std::string file = kvio::canonicalInputPath(path);
  Magick::Image image = kvio::decodeImage(kvio::readPhoto(file), file);
  const size_t columns = image.columns(), height = image.rows();
  if (columns > kvio::kMaxSide || height > kvio::kMaxSide) throw kvio::IoError(kvio::kNoMemory);
  // Grey pixels already hold their value in all three samples.
  const MagickCore::ColorspaceType space = image.colorSpace();
  if (!kvio::isRgbColorspace(space) && space != MagickCore::GRAYColorspace &&
      space != MagickCore::LinearGRAYColorspace)
    image.colorSpace(MagickCore::sRGBColorspace);
  const MagickCore::PixelPacket* px = image.getConstPixels(0, 0, columns, height);
  if (!px) throw kvio::IoError("unable to read the pixels of `" + std::string(path) + "'");
  const int w = static_cast<int>(columns), h = static_cast<int>(height);
  int32_t stride = 0;
  uint8_t* first = rows(user, w, h, &stride);
  if (!first || stride < 3 * w) throw kvio::IoError(kvio::kNoMemory);
  kvio::quantumsToRgb8(px, w, h, first, stride);
}

}  // namespace

KV_EXPORT const char* kvImageReadRGB8(const char* path, kvImageRows_t rows, void* user) {
  try {
    if (!path) return kvio::keepText("unable to open image: no file name given");
    if (!rows) return kvio::keepText("unable to read `" + std::string(path) + "': no place for the pixels");
    read(path, rows, user);
    return nullptr;
  } catch (const char* text) {
    return kvio::keepText(text);
  } catch (const std::bad_alloc&) {
    return kvio::kNoMemory;
  } catch (const std::exception& e) {  // reader errors (Magick::Exception) and the library's own
    return kvio::keepText(e.what());
  } catch (...) {
    return kvio::keepText("unable to read image: unknown failure");
  }
}
