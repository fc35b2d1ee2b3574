#pragma once
// The image formats the launcher offers and hands to an editor: those the
// editor reads (an RGB picture in any of them opens), each known by its
// file-name extensions and by the bytes its files start with.

#include <cctype>
#include <cstddef>
#include <cstring>

struct KvImageFormat {
  const char* name;        // as the launcher names it: "JPEG"
  const char* extensions;  // blank-separated, lower case: "jpg jpeg jpe"
  const char* coder;       // the image-file library's name of the format
  // The file's first bytes are of this format.
  bool (*starts)(const unsigned char* head, size_t size);
};

namespace kvimageformat {

inline bool at(const unsigned char* head, size_t size, size_t offset, const char* bytes, size_t n) {
  return size >= offset + n && std::memcmp(head + offset, bytes, n) == 0;
}

inline bool jpeg(const unsigned char* h, size_t n) { return at(h, n, 0, "\xFF\xD8\xFF", 3); }
inline bool jpeg2000(const unsigned char* h, size_t n) {
  return at(h, n, 0, "\0\0\0\x0CjP  \r\n\x87\n", 12) || at(h, n, 0, "\xFF\x4F\xFF\x51", 4);
}
inline bool tiff(const unsigned char* h, size_t n) {
  return at(h, n, 0, "II*\0", 4) || at(h, n, 0, "MM\0*", 4) || at(h, n, 0, "II+\0", 4) || at(h, n, 0, "MM\0+", 4);
}
inline bool png(const unsigned char* h, size_t n) { return at(h, n, 0, "\x89PNG\r\n\x1A\n", 8); }
inline bool webp(const unsigned char* h, size_t n) { return at(h, n, 0, "RIFF", 4) && at(h, n, 8, "WEBP", 4); }
inline bool bmp(const unsigned char* h, size_t n) { return at(h, n, 0, "BM", 2); }
inline bool gif(const unsigned char* h, size_t n) { return at(h, n, 0, "GIF87a", 6) || at(h, n, 0, "GIF89a", 6); }
inline bool pnm(const unsigned char* h, size_t n) {
  return n >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && std::isspace(h[2]);
}

}  // namespace kvimageformat

inline constexpr KvImageFormat kKvImageFormats[] = {
    {"JPEG", "jpg jpeg jpe", "JPEG", kvimageformat::jpeg},
    {"JPEG 2000", "jp2 j2k", "JP2", kvimageformat::jpeg2000},
    {"TIFF", "tif tiff", "TIFF", kvimageformat::tiff},
    {"PNG", "png", "PNG", kvimageformat::png},
    {"WebP", "webp", "WEBP", kvimageformat::webp},
    {"BMP", "bmp", "BMP", kvimageformat::bmp},
    {"GIF", "gif", "GIF", kvimageformat::gif},
    {"PNM", "ppm pnm", "PPM", kvimageformat::pnm},
};

// How many first bytes the checks read.
inline constexpr size_t kKvImageHeadBytes = 16;

// The format the file's first bytes are of; null for none of them.
inline const KvImageFormat* kvImageFormatOf(const unsigned char* head, size_t size) {
  for (const KvImageFormat& f : kKvImageFormats)
    if (f.starts(head, size)) return &f;
  return nullptr;
}
