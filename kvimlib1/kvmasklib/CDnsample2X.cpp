// 2x down-samplers of 8-bit planes: decimation to every second pixel of every
// second row, optionally after a 3×3 Gaussian, and a cubic resize of the
// decimated half for destinations of any other size.

#include <algorithm>

#include "kvmasklib/CUpsample2X.h"
#include "kvmasklib/CUpsample2XImpl.h"
#include "kvutils/KvOwned.h"
#include "kvutils/kvbaseBorder.h"
#include "platform/ipp_filter.h"
#include "platform/ipp_resize.h"

namespace {

// destination(r, q) = S(2r, 2q) over the block both can hold.
void decimate(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst) {
  const int w = std::min(src.roiWidth / 2, dst.roiWidth), h = std::min(src.roiHeight / 2, dst.roiHeight);
  kvup2x::gatherHalf<unsigned char>(src.data, src.pitch, 0, 0, dst.data, dst.pitch, w, h);
}

// t = a copy of the whole source (whose region is reset to the whole image
// and stays so) with its interior 3×3-Gaussian filtered and its one-pixel
// frame copied unfiltered.
void makeSmoothed(GIMG<unsigned char>& src, KvOwned<GIMG<unsigned char>>& t) {
  src.resetROI();
  const int W = src.roiWidth, H = src.roiHeight;
  t.reset(new GIMG<unsigned char>(W, H));
  src.offsetROI(1, 1);
  t->offsetROI(1, 1);
  const IppiSize interior{W - 2, H - 2};
  if (interior.width > 0 && interior.height > 0)
    t->status = ippiFilterGauss_8u_C1R(src.data, src.pitch, t->data, t->pitch, interior, ippMskSize3x3);
  src.resetROI();
  t->resetROI();
  kvCopyBorder8u(&src, t.get(), 1, 1);
}

}  // namespace

int CDnsampleKV2X(GIMG<unsigned char>* source, GIMG<unsigned char>* destination, bool smooth) {
  if (!source || !destination) return 1;
  if (!smooth) {
    decimate(*source, *destination);
    return 1;
  }
  KvOwned<GIMG<unsigned char>> t;
  makeSmoothed(*source, t);
  decimate(*t, *destination);
  return 1;
}

int CDnsampleKV2XCombined(GIMG<unsigned char>* source, GIMG<unsigned char>* destination, bool smooth) {
  if (!source || !destination) return 1;
  if (smooth) source->resetROI();
  const int hw = source->roiWidth / 2, hh = source->roiHeight / 2;
  if (destination->roiWidth == hw && destination->roiHeight == hh) return CDnsampleKV2X(source, destination, smooth);
  if (hw < 1 || hh < 1) return 1;
  KvOwned<GIMG<unsigned char>> u(new GIMG<unsigned char>(hw, hh));
  if (smooth) {
    KvOwned<GIMG<unsigned char>> t;
    makeSmoothed(*source, t);
    decimate(*t, *u);
  } else {
    decimate(*source, *u);
  }
  const IppiSize dstSize{destination->roiWidth, destination->roiHeight};
  destination->status = ippiResize_8u_C1R(u->data, IppiSize{hw, hh}, u->pitch, IppiRect{0, 0, hw, hh},
                                          destination->data, destination->pitch, dstSize, (double)dstSize.width / hw,
                                          (double)dstSize.height / hh, IPPI_INTER_CUBIC);
  return 1;
}
