/*
 * Runs 8-bit morphology in two ways: repeated 3×3 steps in place through frameStep, which serves
 * toggle mapping and repeated dilation, and a single pass with a Gaussian mask through softMorph,
 * which serves both soft operations. Area opening is handed to AreaOpening. Toggle mapping works
 * on its own copies and writes the image only after both differences are taken.
 */
#include "kvenhlib/ByteMorphology.h"

#include <algorithm>

#include "kvenhlib/AreaOpening.h"
#include "kvutils/kvbaseBorder.h"
#include "kvutils/kvbaseGauss.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"
#include "platform/ipp_morph.h"

namespace {
IppiSize full(const GIMG<unsigned char>& img) { return IppiSize{img.width, img.height}; }

// One 3×3 step on the interior, then the one-pixel frame replicated.
template <typename Step>
void frameStep(GIMG<unsigned char>& img, Step step) {
  // Smaller images have no interior and stay as they are. Starting at (1, 1) keeps each 3×3
  // neighbourhood inside the buffer, and refilling the frame afterwards gives the next pass valid
  // outer samples.
  if (img.width < 3 || img.height < 3) return;
  unsigned char* inner = img.row(1) + 1;
  img.status = step(inner, img.pitch, IppiSize{img.width - 2, img.height - 2});
  kvReplicateBorderBuf8u(img.base, img.pitch, img.width, img.height, 1, 1, 1, 1);
}

void copyImage(const GIMG<unsigned char>& s, GIMG<unsigned char>& d) {
  ippiCopy_8u_C1R(s.base, s.pitch, d.base, d.pitch, full(s));
}

int softMorph(GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float r, bool dilate) {
  // The half-width k grows with r but is at least 1: r = 2 gives (int)3.49 = 3 and a 7×7 mask, r =
  // 1 gives (int)1.99 = 1 and a 3×3 one.
  int k = (int)(1.5f * r + 0.49f);
  if (k < 2) k = 1;
  const int m = 2 * k + 1;
  // One structuring element for both: 0 at the centre, falling towards -255.
  // Dilation takes max(source + mask), erosion min(source - mask), so a flat
  // image stays flat and a dark point becomes a Gaussian-shaped pit.
  int* mask = creatGaussianMorph_32s(r, m, 255);
  IppiMorphGrayState_8u* state = nullptr;
  ippiMorphGrayInitAlloc_8u_C1R(source.width, mask, IppiSize{m, m}, IppiPoint{k, k}, &state);
  if (dilate)
    destination.status = ippiGrayDilateBorder_8u_C1R(source.base, source.pitch, destination.base, destination.pitch,
                                                     full(source), ippBorderRepl, state);
  else
    destination.status = ippiGrayErodeBorder_8u_C1R(source.base, source.pitch, destination.base, destination.pitch,
                                                    full(source), ippBorderRepl, state);
  ippiMorphGrayFree_8u_C1R(state);
  ippiFree(mask);
  return 1;
}
}  // namespace

int areaOpen8u(GIMG<unsigned char>& image, int area) {
  // A component has at least one pixel, so an area below 2 could remove nothing.
  if (area < 2) return 1;
  AreaOpening op;
  op.area = (double)area;
  if (op.apply(&image) != 0) throw 109;
  return 1;
}

int toggleMap8u(GIMG<unsigned char>& image, int steps) {
  const int n = std::min(steps, 32);
  if (n < 1) return 1;
  const int w = image.width, h = image.height;
  GIMG<unsigned char> d(w, h), e(w, h), x(w, h), y(w, h), m(w, h);
  copyImage(image, d);
  for (int i = 0; i < n; ++i) frameStep(d, ippiDilate3x3_8u_C1IR);
  copyImage(image, e);
  for (int i = 0; i < n; ++i) frameStep(e, ippiErode3x3_8u_C1IR);
  const IppiSize sz{w, h};
  copyImage(d, x);
  ippiSub_8u_C1IRSfs(image.base, image.pitch, x.base, x.pitch, sz, 0);  // D − image
  copyImage(image, y);
  ippiSub_8u_C1IRSfs(e.base, e.pitch, y.base, y.pitch, sz, 0);  // image − E
  // A pixel takes the erosion only where it lies strictly nearer to it: with D = 130, image = 100
  // and E = 90, 30 > 10 selects 90. On a tie the dilation stays.
  ippiCompare_8u_C1R(x.base, x.pitch, y.base, y.pitch, m.base, m.pitch, sz, ippCmpGreater);
  // The input may be overwritten only from here on, since both differences read it.
  copyImage(d, image);
  ippiCopy_8u_C1MR(e.base, e.pitch, image.base, image.pitch, sz, m.base, m.pitch);
  return 1;
}

int dilateRepeat8u(GIMG<unsigned char>& image, int passes) {
  for (int i = 0; i < passes; ++i) frameStep(image, ippiDilate3x3_8u_C1IR);
  return 1;
}

int softDilate8u(GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float r) {
  return softMorph(source, destination, r, true);
}

int softErode8u(GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float r) {
  return softMorph(source, destination, r, false);
}
