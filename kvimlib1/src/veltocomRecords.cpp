// The planar image record's exported functions: create, re-allocate, free,
// clone, resize, copy and cut records.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <opencv2/core.hpp>

#include "kvimlib.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/ipp_resize.h"
#include "src/KVPImageRecord.h"
#include "src/veltocom.h"

namespace {
// Manages planar image records: their memory, their link to the image they were taken from, and
// copies, resamplings and cuts between them. Allocation goes through kvKVPImageReAlloc, which
// keeps the planes when the shape already fits and otherwise releases them through ImageFree
// first. The memory flags decide whether a record owns its planes, and the live count follows the
// owning records. emptyRecord clears everything but the type and frees nothing, so planes must be
// released before it is called. Failures inside the exports are thrown as texts, which the entry
// frame turns into result codes.
void emptyRecord(KVPImage* img, KVPImage* origin) {
  img->memFlags = 0;
  img->width = img->height = img->numPlane = img->pitch = 0;
  img->origImInfo = KVROI{1, 0, 0, 0, 0};
  for (auto& p : img->plane) p = nullptr;
  img->origImage = origin;
}

// The pitch comes back in bytes and may exceed the row's own size, since the primitives pad rows
// for alignment; rows must therefore be stepped by pitch, not by width.
void* allocPlane(int type, int width, int height, int* pitch) {
  if (type == IMTYPE_8U) return ippiMalloc_8u_C1(width, height, pitch);
  return ippiMalloc_16s_C1(width, height, pitch);
}

// Low 32 bits of an address as a signed decimal number (the roicopy line).
int addrLow32(const void* p) { return (int)(uint32_t)(uintptr_t)p; }

// Resamples every plane of `in` (source rectangle src) into `out` (its whole
// area) with the given square-pixel factors, shifts and interpolation.
void resizePlanes(const KVPImage* in, KVPImage* out, IppiRect src, double xf, double yf, double xs,
                  double ys, int interp, const char* bufError) {
  IppiRect dst{0, 0, out->width, out->height};
  int bufSize = 0;
  ippiResizeGetBufSize(src, dst, 1, interp, &bufSize);
  // One work buffer serves the planes in turn, since they share the same rectangles and factors.
  Ipp8u* buf = ippsMalloc_8u(bufSize);
  if (!buf) throw bufError;
  IppiSize inSize{in->width, in->height};
  const int inStep = kvRowStep(in), outStep = kvRowStep(out);
  for (int i = 0; i < in->numPlane; ++i) {
    if (in->type == IMTYPE_16S)
      ippiResizeSqrPixel_16s_C1R((const Ipp16s*)in->plane[i], inSize, inStep, src, (Ipp16s*)out->plane[i], outStep,
                                 dst, xf, yf, xs, ys, interp, buf);
    else
      ippiResizeSqrPixel_8u_C1R((const Ipp8u*)in->plane[i], inSize, inStep, src, (Ipp8u*)out->plane[i], outStep,
                                dst, xf, yf, xs, ys, interp, buf);
  }
  ippsFree(buf);
}
}  // namespace

void ImageFree(KVPImage* img) {
  if (!img) return;
  kvAppendErrMsgf("%s-%p - %d %d %d %d %d- %p %p %p %p\n", "ImageFree", (void*)img, img->type, img->width,
                  img->height, img->numPlane, kvImageCount(), img->plane[0], img->plane[1], img->plane[2],
                  img->plane[3]);
  const bool owned = (img->memFlags & (KV_MEM_IPP | KV_MEM_MALLOC)) != 0;
  // A record without an ownership flag only borrows its planes: the pointers are dropped, not
  // freed, the record becomes its own origin, and the live count stays as it is because it never
  // included this record.
  if (!owned) {
    emptyRecord(img, img);
    return;
  }
  // Planes must go back to the allocator they came from, so the flag is read before emptyRecord
  // clears it.
  const bool ipp = (img->memFlags & KV_MEM_IPP) != 0;
  for (auto& p : img->plane) {
    if (!p) continue;
    if (ipp)
      ippiFree(p);
    else
      std::free(p);
  }
  emptyRecord(img, nullptr);
  // Balances the increment at the end of a successful kvKVPImageReAlloc.
  kvImageCountAdd(-1);
}

// Returns the size of all planes in bytes, 0 when there are no pixels to allocate, and -1 when the
// request is refused or memory runs out. Callers that need pixels therefore test for <= 0.
KV_EXPORT int kvKVPImageReAlloc(KVPImage* img, int type, int width, int height, int numPlane) {
  if (!img) return -1;
  kvAppendErrMsgf("%s-%p-%d %d %d %d %d %d %d %d %d- %p %p %p %p\n", "ImageReAlloc", (void*)img, img->type,
                  img->width, img->height, img->numPlane, type, width, height, numPlane, kvImageCount(),
                  img->plane[0], img->plane[1], img->plane[2], img->plane[3]);
  // With an unchanged shape nothing is touched: pixels, origin data and ownership stay, so
  // borrowed planes are written through rather than replaced.
  if (width == img->width && height == img->height && type == img->type && numPlane == img->numPlane)
    return kvRowStep(img) * img->height * img->numPlane;
  // A negative plane count would make every plane loop of the record's users
  // misbehave; it is refused like a count above four.
  if (numPlane > 4 || numPlane < 0 || (type != IMTYPE_8U && type != IMTYPE_16S)) return -1;
  // The old planes go only after the arguments have passed, so a refused request leaves the record
  // as it was. Past this point the former pixels are lost even if the allocation fails.
  ImageFree(img);
  if (width < 1 || height < 1) {
    kvAppendErrMsg("ImageReAlloc ok - no need to allocate\n");
    return 0;
  }
  img->memFlags = KV_MEM_IPP;
  img->width = width;
  img->height = height;
  img->numPlane = numPlane;
  img->type = type;
  // A newly allocated record describes itself as a full-size image and is its own origin;
  // functions that derive one image from another overwrite this afterwards.
  img->origImInfo = KVROI{1, 0, 0, width, height};
  img->origImage = img;
  for (int i = 0; i < numPlane; ++i) {
    int pitch = 0;
    img->plane[i] = allocPlane(type, width, height, &pitch);
    if (!img->plane[i]) {
      // Release what this call allocated and leave the record empty, so no
      // half-made record reaches the caller.
      for (int k = 0; k < i; ++k) ippiFree(img->plane[k]);
      // ImageFree would not do here: it would lower the live count, which this record has not yet
      // raised.
      emptyRecord(img, img);
      kvAppendErrMsg("kvKVPImageReAlloc allocate error");
      return -1;
    }
    // One pitch field serves all planes, which works because they are allocated with the same type
    // and size.
    img->pitch = pitch;
  }
  kvImageCountAdd(1);
  kvAppendErrMsgf("%s- %p %p %p %p %d\n", "ImageReAlloc done", img->plane[0], img->plane[1], img->plane[2],
                  img->plane[3], kvImageCount());
  return numPlane * height * img->pitch;
}

KV_EXPORT void kvKVPImageDestroy(KVPImage* img) {
  if (!img) return;
  ImageFree(img);
  // Matches the calloc in kvKVPImageCreate, so the record must have come from there and not from
  // the stack or new.
  std::free(img);
}

KV_EXPORT KVPImage* kvKVPImageCreate(int type, int width, int height, int numPlane) {
  if (numPlane > 4 || numPlane < 0 || width < 0 || height < 0 || (type != IMTYPE_8U && type != IMTYPE_16S))
    return nullptr;
  // Zeroed memory means no ownership flag and no planes, so the ImageFree inside the re-allocation
  // has nothing to release.
  KVPImage* img = static_cast<KVPImage*>(std::calloc(1, sizeof(KVPImage)));
  if (!img) return nullptr;
  // These fields are set first because a request without pixels returns from the re-allocation
  // before it assigns the type. Such a request yields 0, not a negative value, so an empty record
  // is still handed out.
  img->type = type;
  img->origImInfo.dec = 1;
  img->origImage = img;
  if (kvKVPImageReAlloc(img, type, width, height, numPlane) < 0) {
    std::free(img);
    return nullptr;
  }
  return img;
}

int KVPImClone(const KVPImage* in, KVPImage* out, int shapeOnly) {
  if (!in || !out) throw "KVPImClone - !in_p || !out_p";
  kvAppendErrMsgf("%s-%p-%p-%d %d %d %d %d %d %d %d %d\n", "KVPImClone", (const void*)in, (void*)out, in->type,
                  in->width, in->height, in->numPlane, out->type, out->width, out->height, out->numPlane,
                  kvImageCount());
  if (in->type == 0) throw "incompatible type";
  // A result of 0 counts as failure as well, so a record without pixels cannot be cloned. When in
  // and out are the same record the shape matches and its planes survive.
  if (kvKVPImageReAlloc(out, in->type, in->width, in->height, in->numPlane) <= 0)
    throw "KVPImClone - 0 >= kvKVPImageReAlloc(out_p, in_p->type,in_p->width,in_p->height,in_p->numPlane)";
  // Must follow the re-allocation, which may have made out its own origin. Only the pointer to the
  // origin image is passed on, so clones share that image without owning it.
  out->origImInfo = in->origImInfo;
  out->origImage = in->origImage;
  if (!shapeOnly && in != out) {
    const size_t rowBytes = (size_t)in->width * kvSampleBytes(in->type);
    const size_t inStep = (size_t)kvRowStep(in), outStep = (size_t)kvRowStep(out);
    for (int p = 0; p < in->numPlane; ++p) {
      const char* s = static_cast<const char*>(in->plane[p]);
      char* d = static_cast<char*>(out->plane[p]);
      if (!s || !d || s == d) continue;
      // Copies row by row because the two pitches may differ, and only the bytes that hold pixels,
      // leaving the padding alone.
      for (int y = 0; y < in->height; ++y)
        std::memmove(d + y * outStep, s + y * inStep, rowBytes);
    }
  }
  return KVRC_OK;
}

bool kvCutUnder(const KVPImage* full, const KVPImage* view, KVPImage* cut) {
  const KVROI& o = view->origImInfo;
  // Scales the view's size back to full-size pixels: a view 100 wide at dec 4 covers 400 columns
  // from its x. The product is formed in 64 bits so that an oversized one is refused instead of
  // wrapping around.
  const int64_t w = (int64_t)view->width * o.dec, h = (int64_t)view->height * o.dec;
  if (w > INT32_MAX || h > INT32_MAX) return false;
  const KVROI region{o.dec, o.x, o.y, (int32_t)w, (int32_t)h};
  return kvKVPImageROIcopy(full, &region, cut) == KVRC_OK && cut->width == view->width &&
         cut->height == view->height;
}

int wrapPlanesAsMats(const KVPImage* img, std::vector<cv::Mat>& mats) {
  const int n = img->numPlane > 0 ? img->numPlane : 0;
  mats.resize(n);
  const int cvType = img->type == IMTYPE_8U ? CV_8UC1 : CV_16SC1;
  const size_t step = (size_t)kvRowStep(img);
  // These are headers over the record's own memory, valid only while its planes live. Writing to
  // them writes to the image, even though img is const here.
  for (int i = 0; i < n; ++i) mats[i] = cv::Mat(img->height, img->width, cvType, img->plane[i], step);
  return 0;
}

KV_EXPORT int kvKVPImageClone(const KVPImage* in, KVPImage* out, int shapeOnly) {
  static constexpr KvFrameSpec spec{"kvKVPImageClone", false, KvBusyMode::Preserve, true, KvHandlerSet::Record};
  return kvRunExport(spec, nullptr, [&] { return KVPImClone(in, out, shapeOnly); });
}

KV_EXPORT int kvKVPImageResize(const KVPImage* in, KVPImage* out, int outWidth, int outHeight) {
  static constexpr KvFrameSpec spec = kvRecordFrame("kvKVPImageResize");
  return kvRunExport(spec, nullptr, [&] {
    if (!in || !out) throw "kvKVPImageResize - !in_p || !out_p";
    if (in->type != IMTYPE_16S && in->type != IMTYPE_8U)
      throw "kvKVPImageResize - in_p->type != IMTYPE_16S && in_p->type != IMTYPE_8U";
    if (outWidth <= 1 || outHeight <= 1) throw "kvKVPImageResize - outWidth <=1 || outHeight<=1";
    // An input without pixels has no scale factor; resampling it would hand
    // back uninitialised planes as a result.
    if (in->width < 1 || in->height < 1 || in->numPlane < 1)
      throw "kvKVPImageResize - in_p->width < 1 || in_p->height < 1 || in_p->numPlane < 1";
    // If the shape already fits, out keeps its planes and its origin data; otherwise it becomes
    // its own origin. Nothing below copies the origin from the input.
    if (kvKVPImageReAlloc(out, in->type, outWidth, outHeight, in->numPlane) <= 0)
      throw "kvKVPImageResize - 0 >= kvKVPImageReAlloc(out_p, in_p->type,outWidth,ioutHeight,in_p->numPlane)";
    const double xf = (double)outWidth / in->width;
    const double yf = (double)outHeight / in->height;
    resizePlanes(in, out, IppiRect{0, 0, in->width, in->height}, xf, yf, 0.0, 0.0, IPPI_INTER_CUBIC,
                 "kvKVPImageResize - !buf");
    return 1;
  });
}

KV_EXPORT int kvCopyImage(void*, const KVPImage* in, KVPImage* out) {
  static constexpr KvFrameSpec spec = kvRecordFrame("kvCopyImage");
  return kvRunExport(spec, nullptr, [&] {
    if (!in || !out) throw "kvCopyImage - !in_p || !out_p";
    std::vector<cv::Mat> inMats, outMats;
    wrapPlanesAsMats(in, inMats);
    wrapPlanesAsMats(out, outMats);
    if (in->numPlane != out->numPlane || in->numPlane < 1)
      throw "kvCopyImage - in_p->numPlane != out_p->numPlane || in_p->numPlane < 1";
    if (inMats[0].size != outMats[0].size) throw "kvCopyImage - inMatUI.size != outMatUI.size";
    for (int i = 0; i < in->numPlane; ++i) {
      // The header copy already has the size and type convertTo asks for, thanks to the size check
      // above, so it writes into out's plane instead of allocating. Values are not rescaled: from
      // 16-bit to 8-bit, 300 becomes 255 and -5 becomes 0.
      cv::Mat dst = outMats[i];
      inMats[i].convertTo(dst, outMats[i].type(), 1.0, 0.0);
    }
    // Only the position data is taken over; out keeps its own origImage pointer.
    out->origImInfo = in->origImInfo;
    return 1;
  });
}

KV_EXPORT int kvKVPImageROIcopy(const KVPImage* in, const KVROI* region, KVPImage* out) {
  static constexpr KvFrameSpec spec{"kvKVPImageROIcopy", false, KvBusyMode::None, false,
                                    KvHandlerSet::Conversion};
  return kvRunExport(spec, nullptr, [&] {
    if (!in || !region) throw "kvKVPImageROIcopy - !in_p || !inRoi_p";
    if (out)
      kvAppendErrMsgf("%s-%d %d %d %d %d %d %d %d  %d %d\n", "roicopy", addrLow32(in), in->type, in->width,
                      in->height, in->numPlane, addrLow32(out), out->type, out->width, out->height,
                      out->numPlane);
    if (in->type != IMTYPE_8U && in->type != IMTYPE_16S)
      throw "kvKVPImageROIcopy - in_p->type != IMTYPE_8U || in_p->type != IMTYPE_16S";
    if (in->numPlane != 1 && in->numPlane != 3)
      throw "kvKVPImageROIcopy - in_p->numPlane != 1 && in_p->numPlane != 3";
    if (!out) throw "kvKVPImageROIcopy - !out_p";
    // Taken by value before the re-allocation, which rewrites out->origImInfo; a region pointing
    // at that field would otherwise change midway.
    const KVROI r = *region;
    if (r.dec < 1) throw "kvKVPImageROIcopy - inRoi_p->dec < 1";
    // The sums are widened to 64 bits so that a large x plus width cannot wrap and slip past the
    // bound.
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || (int64_t)r.x + r.width > in->width ||
        (int64_t)r.y + r.height > in->height)
      throw "kvKVPImageROIcopy - region outside the input image";
    // The division drops remainders: 10 columns at dec 4 give 2. A region narrower or lower than
    // dec gives 0 and ends in the error below.
    if (kvKVPImageReAlloc(out, in->type, r.width / r.dec, r.height / r.dec, in->numPlane) <= 0)
      throw "kvKVPImageROIcopy - 0 >= kvKVPImageReAlloc(out_p, in_p->type, inRoi_p->width, inRoi_p->height, "
            "in_p->numPlane)";
    const KVROI src = in->origImInfo;
    // Chains the two reductions, with positions kept in the origin's pixels: an input at dec 2
    // starting at 100, cut at x 10 with dec 4, gives dec 8 and x 100 + 10 · 2 = 120. The width and
    // height are carried over unchanged.
    out->origImInfo = KVROI{src.dec * r.dec, src.x + r.x * src.dec, src.y + r.y * src.dec, src.width, src.height};
    out->origImage = in->origImage;
    if (r.dec == 1) {
      const IppiSize size{out->width, out->height};
      const int bpp = kvSampleBytes(in->type);
      const int inStep = kvRowStep(in), outStep = kvRowStep(out);
      for (int i = 0; i < in->numPlane; ++i) {
        const char* s = static_cast<const char*>(in->plane[i]) + (size_t)r.y * inStep + (size_t)r.x * bpp;
        if (in->type == IMTYPE_16S)
          ippiCopy_16s_C1R((const Ipp16s*)s, inStep, (Ipp16s*)out->plane[i], outStep, size);
        else
          ippiCopy_8u_C1R((const Ipp8u*)s, inStep, (Ipp8u*)out->plane[i], outStep, size);
      }
    } else {
      const double f = 1.0 / r.dec;
      // The shift moves the scaled region to the output's corner: x = 8 at dec 4 lands on 8 / 4 -
      // 2 = 0. The factor is at most 1/2 here, which suits super-sampling, a mode that only
      // shrinks.
      resizePlanes(in, out, IppiRect{r.x, r.y, r.width, r.height}, f, f, -(double)r.x / r.dec,
                   -(double)r.y / r.dec, IPPI_INTER_SUPER, "kvKVPImageROIcopy - *buf_p = ippsMalloc_8u( bufsize )");
    }
    return 1;
  });
}
