// The mask pyramid: halving with the down-sampler, level up-sampling with the
// guided up-sampler.

#include "kvmasklib/MaskPyr.h"

#include <algorithm>
#include <exception>

#include "kvmasklib/CUpsample2X.h"
#include "kvutils/kvbaseBorder.h"

namespace {

// Larger images are accepted; just the top left w × h part of them is used.
bool covers(const GIMG<unsigned char>* img, int w, int h) {
  return img && img->data && img->roiWidth >= w && img->roiHeight >= h;
}

// dst (⌈w/2⌉ × ⌈h/2⌉) = every second pixel of every second row of the w × h
// region of src, after the 3×3 Gaussian when smooth; the odd last column and
// row repeat the ones before them, and a side of 1 keeps its single column
// or row (where the filter has no interior anyway).
void halve(const GIMG<unsigned char>& src, int w, int h, GIMG<unsigned char>& dst, bool smooth) {
  // The view shares the pixels of src but limits the down-sampler to w × h, since a level 0 image
  // may be larger than the alpha map.
  GIMG<unsigned char> view(w, h, src.data, src.pitch);
  CDnsampleKV2X(&view, &dst, smooth);
  if (w == 1 || h == 1) {
    // For w = 1 and h = 7 this copies source rows 0, 2 and 4 into rows 0 to 2; the border call
    // below then fills row 3 from row 2.
    const int cols = w == 1 ? 1 : w / 2, rows = h == 1 ? 1 : h / 2;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) dst.roiRow(y)[x] = view.roiRow(2 * y)[2 * x];
  }
  kvReplicateBorder8u(&dst, 0, 0, w > 1 && w % 2 == 1, h > 1 && h % 2 == 1);
}

}  // namespace

// Has to run before the first build, which deletes whatever the pointers of levels 1 to 3 hold. It
// frees nothing itself.
void initMaskPyr(MaskPyr* pyr) {
  if (!pyr) return;
  pyr->levelCount = -1;
  for (int l = 0; l < 4; ++l) {
    for (auto& plane : pyr->colourPlanes) plane[l] = nullptr;
    pyr->knownMask[l] = nullptr;
    pyr->alpha[l] = nullptr;
  }
}

int build(MaskPyr* pyr, GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* knownMask,
          GIMG<unsigned char>* alpha, int levels) {
  if (!pyr || levels < 0 || levels > 3 || !planes || !alpha || !alpha->data) return 1;
  const int w0 = alpha->roiWidth, h0 = alpha->roiHeight;
  // Every check comes before the first write, so a refused call leaves an earlier pyramid usable.
  if (!covers(planes[0], w0, h0) || !covers(planes[1], w0, h0) || !covers(planes[2], w0, h0) ||
      !covers(knownMask, w0, h0))
    return 1;
  pyr->levelCount = levels;
  releaseMaskPyr(pyr);
  // Set after the release, which nulls the level 0 pointers too.
  for (int k = 0; k < 3; ++k) pyr->colourPlanes[k][0] = planes[k];
  pyr->knownMask[0] = knownMask;
  pyr->alpha[0] = alpha;
  for (int l = 1; l <= levels; ++l) {
    // Sizes follow the alpha map: 13 × 9 gives 7 × 5, then 4 × 3, then 2 × 2.
    const int w = pyr->alpha[l - 1]->roiWidth, h = pyr->alpha[l - 1]->roiHeight;
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    for (int k = 0; k < 3; ++k) {
      // Stored in the record before it is filled, so a throw from halve does not lose the image.
      pyr->colourPlanes[k][l] = new GIMG<unsigned char>(hw, hh);
      halve(*pyr->colourPlanes[k][l - 1], w, h, *pyr->colourPlanes[k][l], true);
    }
    pyr->knownMask[l] = new GIMG<unsigned char>(hw, hh);
    halve(*pyr->knownMask[l - 1], w, h, *pyr->knownMask[l], false);
    pyr->alpha[l] = new GIMG<unsigned char>(hw, hh);
    halve(*pyr->alpha[l - 1], w, h, *pyr->alpha[l], false);
  }
  return 0;
}

void releaseMaskPyr(MaskPyr* pyr) {
  if (!pyr) return;
  // Level 0 belongs to the caller, so it is dropped without a delete.
  for (auto& plane : pyr->colourPlanes) plane[0] = nullptr;
  pyr->knownMask[0] = nullptr;
  pyr->alpha[0] = nullptr;
  std::exception_ptr first;
  auto destroy = [&first](GIMG<unsigned char>*& img) {
    GIMG<unsigned char>* p = img;
    // The slot is cleared before the delete, so a throwing destructor cannot leave a dangling
    // pointer to be deleted again.
    img = nullptr;
    try {
      delete p;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  for (int l = 1; l < 4; ++l) {
    for (auto& plane : pyr->colourPlanes) destroy(plane[l]);
    destroy(pyr->knownMask[l]);
    destroy(pyr->alpha[l]);
  }
  if (first) std::rethrow_exception(first);
}

void upsampleMaskPyrLevel(MaskPyr* pyr, int level) {
  if (!pyr || level <= 0) return;
  // A level above the count is lowered to the coarsest one, and an empty record (count -1) ends
  // below. The pointer tests matter as well, because a released pyramid keeps its count.
  const int L = std::min(level, (int)pyr->levelCount);
  if (L < 1 || !pyr->alpha[L] || !pyr->alpha[L - 1]) return;
  const GIMG<unsigned char>* lows[1] = {pyr->alpha[L]};
  GIMG<unsigned char>* highs[1] = {pyr->alpha[L - 1]};
  const GIMG<unsigned char>* guides[3] = {pyr->colourPlanes[0][L - 1], pyr->colourPlanes[1][L - 1],
                                          pyr->colourPlanes[2][L - 1]};
  CUpSampleKV2X(lows, highs, 1, guides, 3, 9.0f);
}
