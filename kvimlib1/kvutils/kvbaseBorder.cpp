/*
 * Fills or copies the edge strips of pitched images. Replication goes through one template that
 * depends only on the pixel size in bytes, so float, integer and three-channel images share it.
 * Strip copies and the constant frame take their rectangles from forEachStrip and pass each to an
 * Ipp call. The public functions mostly adapt argument order and choose the size: replication on
 * images uses the region of interest, the other image forms the full width and height.
 */
#include "kvutils/kvbaseBorder.h"

#include <algorithm>
#include <cstring>

#include "platform/ipp_copy.h"

namespace {

// The product is formed in pointer width, so a large image does not overflow int and a negative
// pitch steps backwards.
inline char* rowAt(void* base, int pitch, int y) { return static_cast<char*>(base) + (intptr_t)y * pitch; }
inline const char* rowAt(const void* base, int pitch, int y) {
  return static_cast<const char*>(base) + (intptr_t)y * pitch;
}

// Fills n pixels of P bytes at d with the pixel at s (plain store loop; the
// fixed-size memcpy becomes one store).
template <int P>
inline void fillPixels(char* d, const char* s, int n) {
  // The pixel is copied out first, so the fill does not depend on where the source lies relative
  // to the target.
  char px[P];
  std::memcpy(px, s, P);
  for (int i = 0; i < n; ++i) std::memcpy(d + (intptr_t)i * P, px, P);
}

// Replication inside the W × H region at buffer, pixels of P bytes.
template <int P>
void replicate(void* buffer, int pitch, int W, int H, int top, int bottom, int left, int right) {
  if (!buffer || W < 1 || H < 1) return;
  const size_t rowBytes = (size_t)W * P;
  // Rows 0 to top - 1 take row top, the first interior one; with top = 2, rows 0 and 1 take row 2.
  // The bound top < H makes sure that row exists.
  if (top > 0 && top < H)
    for (int r = 0; r < top; ++r) std::memcpy(rowAt(buffer, pitch, r), rowAt(buffer, pitch, top), rowBytes);
  // The source is the row just above the strip: with H = 6 and bottom = 2, rows 4 and 5 take row
  // 3. If the strips together cover the height, that row may already have been overwritten by the
  // top pass.
  if (bottom > 0 && bottom < H)
    for (int r = H - bottom; r < H; ++r)
      std::memcpy(rowAt(buffer, pitch, r), rowAt(buffer, pitch, H - bottom - 1), rowBytes);
  // Runs over all H rows, including those just filled. Those rows still carry the source row's own
  // edge pixels in their corners, and this pass replaces them with the interior value; done before
  // the row passes, it would leave the corners to be overwritten.
  if (left > 0 && left < W)
    for (int r = 0; r < H; ++r) {
      char* p = rowAt(buffer, pitch, r);
      fillPixels<P>(p, p + (intptr_t)left * P, left);
    }
  if (right > 0 && right < W)
    for (int r = 0; r < H; ++r) {
      char* p = rowAt(buffer, pitch, r);
      fillPixels<P>(p + (intptr_t)(W - right) * P, p + (intptr_t)(W - right - 1) * P, right);
    }
}

// Turns the image forms' order (left, top, right, bottom) into the order replicate takes. All four
// arguments are int, so the compiler would not notice a swap.
template <typename T, int N>
void replicateRoi(IMG<T, N>* image, int left, int top, int right, int bottom) {
  if (!image) return;
  replicate<(int)sizeof(T) * N>(image->data, image->pitch, image->roiWidth, image->roiHeight, top, bottom, left,
                                right);
}

// The four strips of a W × H frame as rectangles {x, y, width, height}, top
// and bottom first; widths are clipped to the size and empty strips dropped.
template <typename F>
void forEachStrip(int W, int H, int top, int bottom, int left, int right, F f) {
  // Clipping keeps the origins H - bottom and W - right from going negative. With H = 4 and bottom
  // = 6 the strip becomes the whole height, starting at row 0.
  top = std::min(top, H);
  bottom = std::min(bottom, H);
  left = std::min(left, W);
  right = std::min(right, W);
  if (W < 1 || H < 1) return;
  if (top > 0) f(0, 0, W, top);
  if (bottom > 0) f(0, H - bottom, W, bottom);
  // The side strips span the full height, so corners are visited twice. For a copy between
  // separate images or a constant this only writes the same values again.
  if (left > 0) f(0, 0, left, H);
  if (right > 0) f(W - right, 0, right, H);
}

// Handles one-channel samples only, since x is added in units of T after the row has been found in
// bytes. Both images must cover W × H: the strips are clipped to that size alone.
template <typename T, typename Copy>
void copyStrips(const T* src, int srcPitch, T* dst, int dstPitch, int W, int H, int top, int bottom, int left,
                int right, Copy copy) {
  if (!src || !dst) return;
  forEachStrip(W, H, top, bottom, left, right, [&](int x, int y, int w, int h) {
    const T* s = reinterpret_cast<const T*>(rowAt(src, srcPitch, y)) + x;
    T* d = reinterpret_cast<T*>(rowAt(dst, dstPitch, y)) + x;
    copy(s, srcPitch, d, dstPitch, IppiSize{w, h});
  });
}

}  // namespace

// ---- replication ------------------------------------------------------------------

void kvReplicateBorderBuf32(void* buffer, int pitch, int width, int height, int top, int bottom, int left,
                            int right) {
  replicate<4>(buffer, pitch, width, height, top, bottom, left, right);
}

void kvReplicateBorderBuf8u(unsigned char* buffer, int pitch, int width, int height, int top, int bottom,
                            int left, int right) {
  replicate<1>(buffer, pitch, width, height, top, bottom, left, right);
}

void kvReplicateBorderBuf8uC3(unsigned char* buffer, int pitch, int width, int height, int top, int bottom,
                              int left, int right) {
  replicate<3>(buffer, pitch, width, height, top, bottom, left, right);
}

void kvReplicateBorder32f(GIMG<float>* image, int left, int top, int right, int bottom) {
  replicateRoi(image, left, top, right, bottom);
}
void kvReplicateBorder32fC3(IMG3<float>* image, int left, int top, int right, int bottom) {
  replicateRoi(image, left, top, right, bottom);
}
void kvReplicateBorder16s(GIMG<short>* image, int left, int top, int right, int bottom) {
  replicateRoi(image, left, top, right, bottom);
}
void kvReplicateBorder16u(GIMG<unsigned short>* image, int left, int top, int right, int bottom) {
  replicateRoi(image, left, top, right, bottom);
}
void kvReplicateBorder8u(GIMG<unsigned char>* image, int left, int top, int right, int bottom) {
  replicateRoi(image, left, top, right, bottom);
}

// ---- strip copies -------------------------------------------------------------------

void kvCopyBorderBuf16s(const short* src, int srcPitch, short* dst, int dstPitch, int width, int height,
                        int borderX, int borderY) {
  // copyStrips takes top, bottom, left, right, so borderY is passed twice and then borderX twice.
  copyStrips(src, srcPitch, dst, dstPitch, width, height, borderY, borderY, borderX, borderX, ippiCopy_16s_C1R);
}

// The source's size places the strips and the target's is not consulted, so dst must be at least
// as wide and high as src. The same holds for the three image forms below.
void kvCopyBorder32f(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right) {
  if (!src || !dst) return;
  copyStrips(src->data, src->pitch, dst->data, dst->pitch, src->width, src->height, top, bottom, left, right,
             ippiCopy_32f_C1R);
}

void kvCopyBorder8u(const GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int borderX, int borderY) {
  if (!src || !dst) return;
  copyStrips(src->data, src->pitch, dst->data, dst->pitch, src->width, src->height, borderY, borderY, borderX,
             borderX, ippiCopy_8u_C1R);
}

void kvCopyBorder16s(const GIMG<short>* src, GIMG<short>* dst, int borderX, int borderY) {
  if (!src || !dst) return;
  copyStrips(src->data, src->pitch, dst->data, dst->pitch, src->width, src->height, borderY, borderY, borderX,
             borderX, ippiCopy_16s_C1R);
}

void kvCopyBorder16u(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int borderX, int borderY) {
  if (!src || !dst) return;
  copyStrips(src->data, src->pitch, dst->data, dst->pitch, src->width, src->height, borderY, borderY, borderX,
             borderX, ippiCopy_16u_C1R);
}

// ---- constant frame -------------------------------------------------------------------

void kvSetBorder8u(GIMG<unsigned char>* image, unsigned char value, int borderX, int borderY) {
  if (!image || !image->data) return;
  unsigned char* base = image->data;
  const int pitch = image->pitch;
  // Uses the full width and height, not the region of interest, and leaves the pixels inside the
  // frame as they are.
  forEachStrip(image->width, image->height, borderY, borderY, borderX, borderX, [&](int x, int y, int w, int h) {
    ippiSet_8u_C1R(value, reinterpret_cast<unsigned char*>(rowAt(base, pitch, y)) + x, pitch, IppiSize{w, h});
  });
}

// ---- copy with extension or cropping ----------------------------------------------------

int kvCopyPadReplicate32f(const GIMG<float>* src, GIMG<float>* dst) {
  // Null or empty images also give 1, so the result does not tell whether anything was copied.
  if (!src || !dst || !src->data || !dst->data) return 1;
  const int w0 = src->width, h0 = src->height, w1 = dst->width, h1 = dst->height;
  // The overlap is at least 1 × 1 past the check below, so the strip widths h1 - h and w1 - w stay
  // below dst's size and replicate does not skip them for lack of a source.
  const int w = std::min(w0, w1), h = std::min(h0, h1);
  if (w < 1 || h < 1) return 1;
  ippiCopy_32f_C1R(src->data, src->pitch, dst->data, dst->pitch, IppiSize{w, h});
  // The copied block's last row and column fill the rest: rows first, then
  // columns, so the far corner takes the last copied pixel.
  replicate<4>(dst->data, dst->pitch, w1, h1, 0, h1 - h, 0, w1 - w);
  return 1;
}
