/*
 * Converts rectangles of interleaved host pixels to scaled float images and back, as three-channel
 * blocks, separate colour planes or grey. Each reader and writer first turns its type code into a
 * HostLayout, which refuses the codes it does not take and supplies the later pointer steps and
 * scale factors. Readers convert samples to float, replicate edges if they clip, and scale last;
 * writers scale first, then round, clamp and store.
 */
#include "kvutils/PSBlockIO.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "src/pmdllcvutils.h"

namespace {

// Host layout of an accepted code: samples per pixel, bytes per sample and
// the sample that holds the first colour.
struct HostLayout {
  int samples;
  int bytes;
  int first;
  int pixelBytes() const { return samples * bytes; }
  bool wide() const { return bytes == 2; }
  // Both factors are powers of two, so multiplying a sample by k and later by 1 / k brings back
  // the same float.
  float k() const { return wide() ? 1.0f / 32768.0f : 1.0f / 256.0f; }
};

// The values are single bits, so a caller accepts several families by or-ing them: kRGB | kRGBX is
// 3, which layoutOf tests against the one bit of the type's family.
enum CodeSet { kRGB = 1, kRGBX = 2, kGrey = 4 };

// Layout of `type` when the caller accepts its family, else false.
bool layoutOf(int type, int accepted, HostLayout& l) {
  int family, samples, first;
  switch (type) {
    case 1:
    case 3:
      family = kRGB;
      samples = 3;
      first = 0;
      break;
    case 5:
    case 6:
      family = kRGBX;
      samples = 4;
      first = 1;
      break;
    case 7:
    case 8:
      family = kGrey;
      samples = 1;
      first = 0;
      break;
    default:
      return false;
  }
  // l is written only once the family is accepted; after a false return it is still uninitialised,
  // so callers must leave at once.
  if (!(accepted & family)) return false;
  l = {samples, kvPSBytesPerChannel(type), first};
  return true;
}

// Conversion to 16 bits unsigned saturates only at 65535, so host samples need this separate
// limit: a float of 1.2 scales to 39322 and is stored as 32768.
constexpr Ipp16u kHostMax16 = 32768;

const unsigned char* pixelAt(const void* data, int rowBytes, const HostLayout& l, int x, int y) {
  // Both products are formed in pointer width, since y × rowBytes can exceed an int on a large
  // image. With 4 × 16-bit pixels, x = 10, y = 2 and rowBytes = 1000 give 2000 + 80 = 2080 bytes.
  return static_cast<const unsigned char*>(data) + (intptr_t)y * rowBytes + (intptr_t)x * l.pixelBytes();
}

template <typename T, int N>
IppiSize roiOf(const IMG<T, N>& img) {
  return {img.roiWidth, img.roiHeight};
}

// ---- primitives by sample type ----------------------------------------------------

void toFloatC1(const Ipp8u* s, int ss, Ipp32f* d, int ds, IppiSize r) { ippiConvert_8u32f_C1R(s, ss, d, ds, r); }
void toFloatC1(const Ipp16u* s, int ss, Ipp32f* d, int ds, IppiSize r) { ippiConvert_16u32f_C1R(s, ss, d, ds, r); }
void toFloatC3(const Ipp8u* s, int ss, Ipp32f* d, int ds, IppiSize r) { ippiConvert_8u32f_C3R(s, ss, d, ds, r); }
void toFloatC3(const Ipp16u* s, int ss, Ipp32f* d, int ds, IppiSize r) { ippiConvert_16u32f_C3R(s, ss, d, ds, r); }

void fromFloatC1(const Ipp32f* s, int ss, Ipp8u* d, int ds, IppiSize r) {
  ippiConvert_32f8u_C1R(s, ss, d, ds, r, ippRndNear);
}
void fromFloatC1(const Ipp32f* s, int ss, Ipp16u* d, int ds, IppiSize r) {
  ippiConvert_32f16u_C1R(s, ss, d, ds, r, ippRndNear);
}
void fromFloatC3(const Ipp32f* s, int ss, Ipp8u* d, int ds, IppiSize r) {
  ippiConvert_32f8u_C3R(s, ss, d, ds, r, ippRndNear);
}
void fromFloatC3(const Ipp32f* s, int ss, Ipp16u* d, int ds, IppiSize r) {
  ippiConvert_32f16u_C3R(s, ss, d, ds, r, ippRndNear);
}

// One channel of pixels of `samples` samples into a plane, and back.
void split(const Ipp8u* s, int ss, int samples, Ipp8u* d, int ds, IppiSize r) {
  // IPP takes the sample at s and then one per pixel, so the caller picks the channel by advancing
  // s.
  samples == 4 ? ippiCopy_8u_C4C1R(s, ss, d, ds, r) : ippiCopy_8u_C3C1R(s, ss, d, ds, r);
}
void split(const Ipp16u* s, int ss, int samples, Ipp16u* d, int ds, IppiSize r) {
  samples == 4 ? ippiCopy_16u_C4C1R(s, ss, d, ds, r) : ippiCopy_16u_C3C1R(s, ss, d, ds, r);
}
// Writes a single sample of each destination pixel and skips the others, which is why sample 0 of
// a four-sample host pixel survives a write.
void merge(const Ipp8u* s, int ss, int samples, Ipp8u* d, int ds, IppiSize r) {
  samples == 4 ? ippiCopy_8u_C1C4R(s, ss, d, ds, r) : ippiCopy_8u_C1C3R(s, ss, d, ds, r);
}
void merge(const Ipp16u* s, int ss, int samples, Ipp16u* d, int ds, IppiSize r) {
  samples == 4 ? ippiCopy_16u_C1C4R(s, ss, d, ds, r) : ippiCopy_16u_C1C3R(s, ss, d, ds, r);
}

// The 8-bit conversion already saturates at 255; this empty overload lets the templates call
// clampHost for either type.
void clampHost(Ipp8u*, int, IppiSize) {}
void clampHost(Ipp16u* p, int step, IppiSize r) { ippiThreshold_GT_16u_C1IR(p, step, r, kHostMax16); }

// ---- scaling ------------------------------------------------------------------------

void scale(GIMG<float>& p, float k, bool offset) {
  const IppiSize r = roiOf(p);
  ippiMulC_32f_C1IR(k, p.data, p.pitch, r);
  // The offset is added after the multiplication, hence in scaled units. It stays under half a
  // step so that a writer rounds it away: an 8-bit 200 becomes 200.49 / 256, returns as 200.49 and
  // is stored as 200.
  if (offset) ippiAddC_32f_C1IR(0.49f * k, p.data, p.pitch, r);
}

void scale(IMG3<float>& p, float k, bool offset) {
  const IppiSize r = roiOf(p);
  const Ipp32f kk[3] = {k, k, k};
  ippiMulC_32f_C3IR(kk, p.data, p.pitch, r);
  if (offset) {
    const Ipp32f o = 0.49f * k;
    const Ipp32f oo[3] = {o, o, o};
    ippiAddC_32f_C3IR(oo, p.data, p.pitch, r);
  }
}

// ---- host -> float ---------------------------------------------------------------------

// Colour c of the region at src into planes[c] (top-left corners), through
// one plane of host samples.
template <typename T>
void splitToPlanes(const unsigned char* src, int rowBytes, const HostLayout& l, IppiSize r,
                   GIMG<float>* const planes[3]) {
  GIMG<T> work(r.width, r.height);
  // Starts at the first colour: with four samples per pixel, s + c reaches samples 1, 2 and 3 for
  // c = 0, 1 and 2.
  const T* s = reinterpret_cast<const T*>(src) + l.first;
  for (int c = 0; c < 3; ++c) {
    split(s + c, rowBytes, l.samples, work.data, work.pitch, r);
    toFloatC1(work.data, work.pitch, planes[c]->data, planes[c]->pitch, r);
  }
}

// The region at src into the top-left corner of a three-channel block.
template <typename T>
void readInterleaved(const unsigned char* src, int rowBytes, const HostLayout& l, IppiSize r, IMG3<float>& block) {
  if (l.samples == 3) {
    toFloatC3(reinterpret_cast<const T*>(src), rowBytes, block.data, block.pitch, r);
    return;
  }
  // Four-sample pixels are first repacked to three, colour by colour through plane, so that the
  // same three-channel conversion can finish the job.
  GIMG<T> plane(r.width, r.height);
  IMG3<T> rgb(r.width, r.height);
  const T* s = reinterpret_cast<const T*>(src) + l.first;
  for (int c = 0; c < 3; ++c) {
    split(s + c, rowBytes, l.samples, plane.data, plane.pitch, r);
    merge(plane.data, plane.pitch, 3, rgb.data + c, rgb.pitch, r);
  }
  toFloatC3(rgb.data, rgb.pitch, block.data, block.pitch, r);
}

void readGrey(const unsigned char* src, int rowBytes, const HostLayout& l, IppiSize r, GIMG<float>& block) {
  if (l.wide())
    toFloatC1(reinterpret_cast<const Ipp16u*>(src), rowBytes, block.data, block.pitch, r);
  else
    toFloatC1(src, rowBytes, block.data, block.pitch, r);
}

void readPlanes(const unsigned char* src, int rowBytes, const HostLayout& l, IppiSize r, GIMG<float>* const planes[3]) {
  if (l.wide())
    splitToPlanes<Ipp16u>(src, rowBytes, l, r, planes);
  else
    splitToPlanes<Ipp8u>(src, rowBytes, l, r, planes);
}

// Part of a bw × bh block at (x, y) that lies inside a W × H image, and the
// columns and rows past its right and bottom edges.
struct Clip {
  IppiSize copied;
  int padX, padY;
};
Clip clipBlock(int W, int H, int x, int y, int bw, int bh) {
  // For W = 100, x = 80 and bw = 32, padX is 12 and 20 columns are copied; a block that fits gives
  // padX = 0. An origin at or beyond W would leave no column to copy or repeat.
  const int padX = std::max(x + bw - W, 0), padY = std::max(y + bh - H, 0);
  return {{bw - padX, bh - padY}, padX, padY};
}

// ---- float -> host ---------------------------------------------------------------------

// Planes (already multiplied by 1/k) into the colour samples of dst.
template <typename T>
void writePlanes(const float* const src[3], const int step[3], IppiSize r, const HostLayout& l, void* dst,
                 int dstRowBytes) {
  GIMG<T> work(r.width, r.height);
  T* d = static_cast<T*>(dst) + l.first;
  for (int c = 0; c < 3; ++c) {
    fromFloatC1(src[c], step[c], work.data, work.pitch, r);
    // Clamping is done in the work plane, before the merge, since a host pixel may also hold a
    // sample that is not a colour and must not be altered.
    clampHost(work.data, work.pitch, r);
    merge(work.data, work.pitch, l.samples, d + c, dstRowBytes, r);
  }
}

template <typename T>
void writeInterleaved(const IMG3<float>& image, IppiSize r, const HostLayout& l, void* dst, int dstRowBytes) {
  if (l.samples == 3) {
    T* d = static_cast<T*>(dst);
    // Rounds straight into the host buffer; 16-bit samples are limited there in a second pass, so
    // dst may briefly hold values above 32768.
    fromFloatC3(image.data, image.pitch, d, dstRowBytes, r);
    if (l.wide()) {
      const Ipp16u t[3] = {kHostMax16, kHostMax16, kHostMax16};
      // The cast lets this line compile for the 8-bit instantiation too, where wide() is false and
      // it does not run.
      ippiThreshold_GT_16u_C3IR(reinterpret_cast<Ipp16u*>(d), dstRowBytes, r, t);
    }
    return;
  }
  IMG3<T> rgb(r.width, r.height);
  GIMG<T> plane(r.width, r.height);
  fromFloatC3(image.data, image.pitch, rgb.data, rgb.pitch, r);
  T* d = static_cast<T*>(dst) + l.first;
  for (int c = 0; c < 3; ++c) {
    split(rgb.data + c, rgb.pitch, 3, plane.data, plane.pitch, r);
    clampHost(plane.data, plane.pitch, r);
    merge(plane.data, plane.pitch, l.samples, d + c, dstRowBytes, r);
  }
}

// Shared end of the plane writers. The data must already be in host units, because only rounding,
// clamping and merging remain.
int writeP3(float* const data[3], const int step[3], IppiSize r, const HostLayout& l, void* dst, int dstRowBytes) {
  if (l.wide())
    writePlanes<Ipp16u>(data, step, r, l, dst, dstRowBytes);
  else
    writePlanes<Ipp8u>(data, step, r, l, dst, dstRowBytes);
  return 1;
}

}  // namespace

// ---- readers ------------------------------------------------------------------------------

int kvPSReadRectC3(int type, const void* data, int rowBytes, int x, int y, IMG3<float>& block) {
  HostLayout l;
  if (!layoutOf(type, kRGB | kRGBX, l)) return 0;
  const unsigned char* src = pixelAt(data, rowBytes, l, x, y);
  const IppiSize r = roiOf(block);
  if (l.wide())
    readInterleaved<Ipp16u>(src, rowBytes, l, r, block);
  else
    readInterleaved<Ipp8u>(src, rowBytes, l, r, block);
  scale(block, l.k(), true);
  return 1;
}

int kvPSReadBlockC3(int type, const void* data, int rowBytes, int width, int height, int x, int y, IMG3<float>& block) {
  HostLayout l;
  if (!layoutOf(type, kRGB, l)) return 0;
  const Clip c = clipBlock(width, height, x, y, block.roiWidth, block.roiHeight);
  const unsigned char* src = pixelAt(data, rowBytes, l, x, y);
  if (l.wide())
    readInterleaved<Ipp16u>(src, rowBytes, l, c.copied, block);
  else
    readInterleaved<Ipp8u>(src, rowBytes, l, c.copied, block);
  // Padding is filled from unscaled floats and the scale pass then covers the whole region, so
  // copied and repeated pixels get the same factor and offset exactly once.
  kvReplicateBorder32fC3(&block, 0, 0, c.padX, c.padY);
  scale(block, l.k(), true);
  return 1;
}

namespace {
// Common body of kvPSReadBlockP3 and kvPSReadBlockP3Ext, which differ in the accepted families and
// the offset. Plane 0 alone fixes the clipping, so planes 1 and 2 need the same region size.
int readBlockPlanes(int type, int accepted, bool offset, const void* data, int rowBytes, int width, int height, int x,
                    int y, GIMG<float>* const planes[3]) {
  HostLayout l;
  if (!layoutOf(type, accepted, l)) return 0;
  const Clip c = clipBlock(width, height, x, y, planes[0]->roiWidth, planes[0]->roiHeight);
  readPlanes(pixelAt(data, rowBytes, l, x, y), rowBytes, l, c.copied, planes);
  for (int k = 0; k < 3; ++k) {
    kvReplicateBorder32f(planes[k], 0, 0, c.padX, c.padY);
    scale(*planes[k], l.k(), offset);
  }
  return 1;
}
}  // namespace

int kvPSReadBlockP3(int type, const void* data, int rowBytes, int width, int height, int x, int y,
                    GIMG<float>* planes[3]) {
  return readBlockPlanes(type, kRGB, true, data, rowBytes, width, height, x, y, planes);
}

int kvPSReadBlockP3Ext(int type, const void* data, int rowBytes, int width, int height, int x, int y,
                       GIMG<float>* planes[3]) {
  return readBlockPlanes(type, kRGB | kRGBX, false, data, rowBytes, width, height, x, y, planes);
}

int kvPSReadBlockGray(int type, const void* data, int rowBytes, int width, int height, int x, int y,
                      GIMG<float>& block) {
  HostLayout l;
  if (!layoutOf(type, kGrey, l)) return 0;
  const Clip c = clipBlock(width, height, x, y, block.roiWidth, block.roiHeight);
  readGrey(pixelAt(data, rowBytes, l, x, y), rowBytes, l, c.copied, block);
  kvReplicateBorder32f(&block, 0, 0, c.padX, c.padY);
  scale(block, l.k(), false);
  return 1;
}

int kvPSReadGray(int type, const void* data, int rowBytes, GIMG<float>& image) {
  HostLayout l;
  if (!layoutOf(type, kGrey, l)) return 0;
  readGrey(static_cast<const unsigned char*>(data), rowBytes, l, roiOf(image), image);
  scale(image, l.k(), true);
  return 1;
}

int kvPSReadP3(int type, const void* data, int rowBytes, GIMG<float>* planes[3]) {
  HostLayout l;
  if (!layoutOf(type, kRGB | kRGBX, l)) return 0;
  readPlanes(static_cast<const unsigned char*>(data), rowBytes, l, roiOf(*planes[0]), planes);
  for (int c = 0; c < 3; ++c) scale(*planes[c], l.k(), true);
  return 1;
}

int kvPSReadRectP3(int type, const void* data, int rowBytes, int /*width*/, int /*height*/, int x, int y, int w, int h,
                   GIMG<float>* planes[3]) {
  HostLayout l;
  if (!layoutOf(type, kRGB | kRGBX, l)) return 0;
  for (int c = 0; c < 3; ++c) {
    // A plane already of the right size keeps its memory, which spares allocations when rectangles
    // of one size are read in turn.
    if (planes[c] && planes[c]->width == w && planes[c]->height == h) continue;
    GIMG<float>* old = planes[c];
    // The slot is emptied before the delete because deleting an image can throw, as can the
    // allocation that follows; the slot then holds null rather than a pointer to a freed plane.
    planes[c] = nullptr;
    delete old;
    planes[c] = new GIMG<float>(w, h);
  }
  // The result can be ignored: layoutOf above accepted the same families that kvPSReadP3 tests, so
  // it cannot return 0 here.
  kvPSReadP3(type, pixelAt(data, rowBytes, l, x, y), rowBytes, planes);
  return 3;
}

// ---- writers --------------------------------------------------------------------------------

int kvPSWriteC3(IMG3<float>& image, int type, void* dst, int dstRowBytes) {
  HostLayout l;
  if (!layoutOf(type, kRGB | kRGBX, l)) return 0;
  // Host units are restored in place, 0.5 becoming 128 or 16384, so writing the same image again
  // needs the floats multiplied by k first.
  scale(image, 1.0f / l.k(), false);
  const IppiSize r = roiOf(image);
  if (l.wide())
    writeInterleaved<Ipp16u>(image, r, l, dst, dstRowBytes);
  else
    writeInterleaved<Ipp8u>(image, r, l, dst, dstRowBytes);
  return 1;
}

int kvPSWriteP3(GIMG<float>* planes[3], int type, void* dst, int dstRowBytes) {
  HostLayout l;
  if (!layoutOf(type, kRGB | kRGBX, l)) return 0;
  float* data[3];
  int step[3];
  for (int c = 0; c < 3; ++c) {
    // The slots are scaled one after another, so a plane placed in two of them would be multiplied
    // twice.
    scale(*planes[c], 1.0f / l.k(), false);
    data[c] = planes[c]->data;
    step[c] = planes[c]->pitch;
  }
  return writeP3(data, step, roiOf(*planes[0]), l, dst, dstRowBytes);
}

int kvPSWriteP3Ptr(float* data[3], int step[3], int size[2], int type, void* dst, int dstRowBytes) {
  HostLayout l;
  if (!layoutOf(type, kRGB | kRGBX, l)) return 0;
  const IppiSize r{size[0], size[1]};
  for (int c = 0; c < 3; ++c) ippiMulC_32f_C1IR(1.0f / l.k(), data[c], step[c], r);
  return writeP3(data, step, r, l, dst, dstRowBytes);
}

int kvPSWriteGray(GIMG<float>& image, int type, void* dst, int dstRowBytes) {
  HostLayout l;
  if (!layoutOf(type, kGrey, l)) return 0;
  scale(image, 1.0f / l.k(), false);
  const IppiSize r = roiOf(image);
  if (l.wide()) {
    Ipp16u* d = static_cast<Ipp16u*>(dst);
    // Grey has one sample per pixel, so rounding and clamping work directly in the host buffer
    // without a work plane.
    fromFloatC1(image.data, image.pitch, d, dstRowBytes, r);
    clampHost(d, dstRowBytes, r);
  } else {
    fromFloatC1(image.data, image.pitch, static_cast<Ipp8u*>(dst), dstRowBytes, r);
  }
  return 1;
}

// ---- memory probe ---------------------------------------------------------------------------

namespace {
// Holds the probe's images; releases them all even when one guard is
// damaged, then reports the first damage (logged instead while another
// exception unwinds, as the images themselves do).
struct ProbeSet {
  // Starts as nulls so that the destructor can run after a partly finished allocation loop;
  // deleting a null entry does nothing.
  IMG3<float>* img[8] = {};
  // Destructors are noexcept by default, and the throw below would then end the program.
  ~ProbeSet() noexcept(false) {
    int failure = 0;
    for (IMG3<float>*& p : img) {
      try {
        delete p;
      } catch (int e) {
        if (!failure) failure = e;
      }
      p = nullptr;
    }
    if (failure && std::uncaught_exceptions() == 0) throw failure;
  }
};
}  // namespace

int kvBlockMemoryProbe(int width, int height, int count) {
  if (count <= 0) return 1;
  const int n = std::min(count, 8);
  ProbeSet set;
  // The images stay alive together until set goes out of scope, so their total size is what gets
  // tested; count = 20 still makes 8. If one allocation throws, set releases the earlier ones on
  // the way out.
  for (int i = 0; i < n; ++i) set.img[i] = new IMG3<float>(width, height);
  return 1;
}
