// Conversions of image records and host images into screen images.

#include <algorithm>
#include <cstring>

#include "kvimlibScreen.h"
#include "kvutils/IMG.h"
#include "kvutils/iccconvert.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_resize.h"
#include "src/KVPImageRecord.h"
#include "src/pmdllcvutils.h"
#include "src/veltocom.h"

namespace {
// Maps 15-bit samples to 8 bits: 32767 gives 255 and 16384 gives 128. Negative samples must become
// 0 here, since a plain shift and cast would wrap them to bright values.
inline uint8_t from15(int v) { return v > 0 ? (uint8_t)(v >> 7) : 0; }

// 16-bit R, G, B planes into blue-green-red-alpha pixels.
void packRows16(const KVPImage* in, KVQtImage* out, int w, int h) {
  // The step counts bytes, so the row offset is added to a char pointer before the cast to 16-bit
  // samples.
  const size_t step = (size_t)kvRowStep(in);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const int16_t* r = reinterpret_cast<const int16_t*>(static_cast<const char*>(in->plane[0]) + y * step);
    const int16_t* g = reinterpret_cast<const int16_t*>(static_cast<const char*>(in->plane[1]) + y * step);
    const int16_t* b = reinterpret_cast<const int16_t*>(static_cast<const char*>(in->plane[2]) + y * step);
    uint8_t* o = out->data + (size_t)y * out->bytesPerLine;
    for (int x = 0; x < w; ++x) {
      o[4 * x] = from15(b[x]);
      o[4 * x + 1] = from15(g[x]);
      o[4 * x + 2] = from15(r[x]);
      o[4 * x + 3] = 255;
    }
  }
}

// Fills the overlap of record and target, then colour-converts the target in place. Every failure
// leaves as a thrown string literal, so callers need a handler for const char*.
void convertRecord(const KVICCInfo* icc, const KVPImage* in, KVQtImage* out) {
  if (!in || !out) throw "kvKVPImage2QImage - !in_p || !qImOut_p";
  if (out->qImType != IMTYPE_QIMAGE_8UBGRA && out->qImType != IMTYPE_QIMAGE_8UC1)
    throw "kvKVPImage2QImage - IMTYPE_QIMAGE_8UBGRA != qImOut_p->qImType  && IMTYPE_QIMAGE_8UC1 != "
          "qImOut_p->qImType";
  // Only two record shapes pass: one 8-bit plane, or three signed 16-bit planes. Below the check,
  // not grey8 therefore means rgb16.
  const bool grey8 = in->numPlane == 1 && in->type == IMTYPE_8U;
  const bool rgb16 = in->numPlane == 3 && in->type == IMTYPE_16S;
  if (!grey8 && !rgb16)
    throw "kvKVPImage2QImage - not valid kvpimage,  contact Orlan if you need to support other format too!";
  // Only the common top-left area is written; target pixels beyond the record's width or height
  // keep their old contents.
  const int w = std::min(out->width, in->width);
  const int h = std::min(out->height, in->height);
  const size_t step = (size_t)kvRowStep(in);
  if (out->qImType == IMTYPE_QIMAGE_8UBGRA) {
    if (rgb16) {
      packRows16(in, out, w, h);
    } else {
#pragma omp parallel for schedule(static)
      for (int y = 0; y < h; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(in->plane[0]) + y * step;
        uint8_t* o = out->data + (size_t)y * out->bytesPerLine;
        for (int x = 0; x < w; ++x) {
          o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = s[x];
          o[4 * x + 3] = 255;
        }
      }
    }
  } else {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      // A single-channel target takes plane 0 alone, so a three-plane record shows its first plane
      // and not a mix of the three.
      const char* s = static_cast<const char*>(in->plane[0]) + y * step;
      uint8_t* o = out->data + (size_t)y * out->bytesPerLine;
      if (grey8) {
        // The loops simply do not run for a negative width, but memcpy would see it as a huge
        // size_t, hence the clamp to 0.
        std::memcpy(o, s, (size_t)std::max(w, 0));
      } else {
        const int16_t* v = reinterpret_cast<const int16_t*>(s);
        for (int x = 0; x < w; ++x) o[x] = (uint8_t)(((uint16_t)v[x] >> 7) & 0xff);
      }
    }
  }
  // One profile is enough to start the conversion. It needs colour data in a four-byte target, so
  // grey records and single-channel targets skip it. A result of 0 counts as failure.
  if (icc && (icc->srcProfile || icc->dstProfile) && in->numPlane == 3 && out->qImType == IMTYPE_QIMAGE_8UBGRA) {
    if (iccConvertQImage(icc->srcProfile, icc->srcSize, icc->dstProfile, icc->dstSize, out->data, out->bytesPerLine,
                         out->width, out->height) == 0)
      throw "kvKVPImage2QImage - rc= iccConvertQImage";
  }
}

inline uint8_t hostSample(const uint8_t* p, bool sixteen, int index) {
  if (!sixteen) return p[index];
  const uint16_t v = reinterpret_cast<const uint16_t*>(p)[index];
  // Host samples can reach past 32767: 32768 >> 7 is 256, which would wrap to 0 in a byte, so the
  // result is capped at 255.
  return (uint8_t)std::min(v >> 7, 255);
}

enum class HostLayout { Interleaved3, Grey, Planar3 };

// Sample c of pixel x of row y of a host image, per layout.
inline uint8_t hostPixel(const KVPSImage* src, HostLayout layout, bool sixteen, int x, int y, int c) {
  // For planar images the data field points to an array of plane pointers, not to pixels, and all
  // planes share one rowBytes.
  if (layout == HostLayout::Planar3) {
    const uint8_t* plane = static_cast<const uint8_t*>(static_cast<void* const*>(src->data)[c]);
    return hostSample(plane + (size_t)y * src->rowBytes, sixteen, x);
  }
  const uint8_t* row = static_cast<const uint8_t*>(src->data) + (size_t)y * src->rowBytes;
  if (layout == HostLayout::Grey) return hostSample(row, sixteen, x);
  // The index counts samples, not bytes: x = 2, c = 1 gives 7, and hostSample applies the sample
  // width.
  return hostSample(row, sixteen, 3 * x + c);
}

// Returns 1 on success, -3 when the image's channel count does not fit the layout, and -1001 for
// missing input or an exception. The target must have four bytes per pixel.
int hostToScreen(const KVPSImage* src, unsigned char* out, int bytesPerLine, int width, int height, float factor,
                 HostLayout layout) {
  // A missing image or target has nothing to convert.
  if (!src || !out || !src->data) return -1001;
  // Factors from about 0.99 to 1.01 count as unscaled and take the direct copy, so 1.005 does no
  // resampling.
  const bool scaled = (double)factor > 1.01 || (double)factor < 0.99;
  const int wantChannels = layout == HostLayout::Grey ? 1 : 3;
  if (kvPSChannels(src->type) != wantChannels) return -3;
  const bool sixteen = kvPSBytesPerChannel(src->type) != 1;
  try {
    if (!scaled) {
      const int w = std::min(width, src->width), h = std::min(height, src->height);
#pragma omp parallel for schedule(static)
      for (int y = 0; y < h; ++y) {
        uint8_t* o = out + (size_t)y * bytesPerLine;
        for (int x = 0; x < w; ++x) {
          const uint8_t r = hostPixel(src, layout, sixteen, x, y, 0);
          const uint8_t g = layout == HostLayout::Grey ? r : hostPixel(src, layout, sixteen, x, y, 1);
          const uint8_t b = layout == HostLayout::Grey ? r : hostPixel(src, layout, sixteen, x, y, 2);
          o[4 * x] = b;
          o[4 * x + 1] = g;
          o[4 * x + 2] = r;
          o[4 * x + 3] = 255;
        }
      }
      return 1;
    }
    // The scaled path handles one channel at a time: a holds it at source size, b at target size,
    // and both are reused for each channel.
    GIMG<unsigned char> a(src->width, src->height);
    GIMG<unsigned char> b(width, height);
    for (int c = 0; c < 3; ++c) {
      // Grey images read sample 0 on all three passes, which gives equal blue, green and red.
      const int sc = layout == HostLayout::Grey ? 0 : c;
#pragma omp parallel for schedule(static)
      for (int y = 0; y < src->height; ++y) {
        uint8_t* row = a.row(y);
        for (int x = 0; x < src->width; ++x) row[x] = hostPixel(src, layout, sixteen, x, y, sc);
      }
      ippiResize_8u_C1R(a.data, IppiSize{src->width, src->height}, a.pitch, IppiRect{0, 0, src->width, src->height},
                        b.data, b.pitch, IppiSize{width, height}, factor, factor, IPPI_INTER_LINEAR);
      // Channel order is reversed by the offset: red (c = 0) lands on byte 2 and blue (c = 2) on
      // byte 0 of each pixel. The copy writes every fourth byte, leaving the other channels alone.
      ippiCopy_8u_C1C4R(b.data, b.pitch, out + 2 - c, bytesPerLine, IppiSize{width, height});
    }
    // Starting at byte 3 makes the single-channel set hit alpha, which the channel copies never
    // write.
    ippiSet_8u_C4CR(255, out + 3, bytesPerLine, IppiSize{width, height});
  } catch (...) {
    return -1001;
  }
  return 1;
}

// Converts the finished screen pixels in place over the full width and height. The caller must
// have checked that icc is not null. The converter's own result is passed on, and an exception
// becomes -500.
int colourStep(const KVICCInfo* icc, unsigned char* out, int bytesPerLine, int width, int height) {
  try {
    return iccConvertQImage(icc->srcProfile, icc->srcSize, icc->dstProfile, icc->dstSize, out, bytesPerLine, width,
                            height);
  } catch (...) {
    return -500;
  }
}
}  // namespace

KV_EXPORT int kvKVPImage2QImage(const KVICCInfo* icc, const KVPImage* in, KVQtImage* out) {
  static constexpr KvFrameSpec spec{"kvKVPImage2QImage", false, KvBusyMode::Preserve, true,
                                    KvHandlerSet::Conversion};
  return kvRunExport(spec, nullptr, [&] {
    // The 1 below is reached only when convertRecord returns without throwing.
    convertRecord(icc, in, out);
    return 1;
  });
}

KV_EXPORT int PSImage2QImage(const KVPSImage* src, unsigned char* out, int bytesPerLine, int width, int height,
                             float factor) {
  return hostToScreen(src, out, bytesPerLine, width, height, factor, HostLayout::Interleaved3);
}

int GrayPSImage2QImage(const KVPSImage* src, unsigned char* out, int bytesPerLine, int width, int height,
                       float factor) {
  return hostToScreen(src, out, bytesPerLine, width, height, factor, HostLayout::Grey);
}

KV_EXPORT int PlanarPSImage2QImage(const KVPSImage* src, unsigned char* out, int bytesPerLine, int width, int height,
                                   float factor) {
  return hostToScreen(src, out, bytesPerLine, width, height, factor, HostLayout::Planar3);
}

KV_EXPORT int PSImageICC2QImage(const KVICCInfo* icc, const KVPSImage* src, unsigned char* out, int bytesPerLine,
                                int width, int height, float factor) {
  // A null image gets type 0, which leads to the grey path, where hostToScreen answers -1001.
  const int type = src ? src->type : 0;
  // Any type outside this list is tried as grey; if it does not have exactly one channel, the
  // result is -3.
  const bool rgb = type == 3 || type == 1 || type == 33 || type == 17;
  const int r = rgb ? PSImage2QImage(src, out, bytesPerLine, width, height, factor)
                    : GrayPSImage2QImage(src, out, bytesPerLine, width, height, factor);
  // Colour conversion works on the pixels just written, so it must come second and only after a
  // full success.
  if (r != 1) return r;
  if (!icc || (!icc->srcProfile && !icc->dstProfile)) return 1;
  // These two types took the grey path and stay unconverted even when profiles are given.
  if (type == 32 || type == 16) return 1;
  return colourStep(icc, out, bytesPerLine, width, height);
}

KV_EXPORT int PlanarPSImageICC2QImage(const KVICCInfo* icc, const KVPSImage* src, unsigned char* out,
                                      int bytesPerLine, int width, int height, float factor) {
  const int r = PlanarPSImage2QImage(src, out, bytesPerLine, width, height, factor);
  if (r != 1) return r;
  // Without any profile the unconverted pixels are a valid result, reported as 1. No type is
  // exempted here, because the planar layout accepts only three-channel images.
  if (!icc || (!icc->srcProfile && !icc->dstProfile)) return 1;
  return colourStep(icc, out, bytesPerLine, width, height);
}
