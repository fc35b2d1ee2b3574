// Merges of two images: the brush merge blends two images that may cover
// different parts of the full-size image; the block merges write a
// processed block back into the image it was cut from, feathering its
// border.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "KVEffectParams.h"
#include "kvbasecv/kvenhcvMergeBlend.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

namespace {

// The image's rectangle in the full-size pixel grid, 64-bit.
struct Footprint {
  // Right and bottom are exclusive. An image at x = 100, 50 pixels wide at decimation 4, spans 100
  // to 300.
  int64_t x, y, right, bottom;
};
Footprint footprint(const KVPImage* img, int d) {
  const int64_t x = img->origImInfo.x, y = img->origImInfo.y;
  return {x, y, x + (int64_t)img->width * d, y + (int64_t)img->height * d};
}

// out = trunc(second·(1 − opacity) + first(y + oy, x + ox)·opacity) over the
// second image's planes 0..2, saturated to 16 bits.
void blendContained(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out,
                    int ox, int oy, float opacity) {
  // The caller must make sure that the second image, shifted by (ox, oy), lies wholly inside the
  // first, since nothing here checks the reads. Each output pixel depends only on the second
  // image's pixel at the same place, so out may be the second image's own planes, as it is in
  // kvbMergeBrush.
  const float rest = 1.0f - opacity;
  for (int k = 0; k < 3; ++k) {
    const cv::Mat& a = first[k];
    const cv::Mat& b = second[k];
    cv::Mat& o = out[k];
#pragma omp parallel for schedule(static)
    for (int y = 0; y < b.rows; ++y) {
      const short* s = b.ptr<short>(y);
      const short* f = a.ptr<short>(y + oy) + ox;
      short* d = o.ptr<short>(y);
      for (int x = 0; x < b.cols; ++x) {
        // Truncation goes toward zero: 100 and 201 at opacity 0.5 give 150.5, stored as 150.
        const float v = std::trunc((float)s[x] * rest + (float)f[x] * opacity);
        // An opacity outside 0..1 can push the sum past 16 bits, and converting such a float to
        // short is undefined, so it is clamped first.
        d[x] = (short)std::min(std::max(v, -32768.0f), 32767.0f);
      }
    }
  }
}

}  // namespace

// Two layouts are accepted. If the second image lies inside the first, the result takes the
// second's geometry; otherwise the second must cover the first, and the result takes the first's.
// Images that only partly overlap fail. The output may be either input, which is why an input
// about to be overwritten is saved first.
KV_EXPORT int kvbMergeBrush(void** slot, KVProgress* progress, KVPImage* first, KVPImage* second, KVPImage*,
                            KVPImage* out, const MergeBrushParams* params) {
  static constexpr KvEffectSpec spec{"kvbMergeBrush", "!in_p || !out_p ", (int)sizeof(MergeBrushParams), 3, 0,
                                     nullptr};
  // The first image is the only input passed to kvRunEffect as an image, so the second's changed
  // bit is handed over separately.
  const KvEffectCall call{3, second && (second->memFlags & KV_MEM_CHANGED)};
  return kvRunEffect(
      spec, call, slot, progress, first, out, params,
      [&](const KVPImage* i, const KVPImage*) {
        if (!second) throw "!in_p || !out_p ";
        if (i->type != IMTYPE_16S) throw "in_p->type != 16S";
        if (second->type != IMTYPE_16S) throw "kvbMergeBrush - in2_p->type != 16S";
        if (i->numPlane < 3 || second->numPlane < 3) throw "kvbMergeBrush - in_p->numPlane < 3 || in2_p->numPlane < 3";
        if (i->origImInfo.dec < 1) throw "kvbMergeBrush - in_p->origImInfo.dec < 1";
      },
      [&](KvEffectRun& run) -> int {
        const int d = first->origImInfo.dec;
        const Footprint f0 = footprint(first, d), f1 = footprint(second, d);
        const float opacity = params->opacity;
        // Equal rectangles count as contained, so they take the first branch.
        const bool contained = f0.x <= f1.x && f0.y <= f1.y && f0.right >= f1.right && f0.bottom >= f1.bottom;
        KvTempImage saved;  // an input that is also the output, kept before the output is reshaped
        const KVPImage* a = first;
        const KVPImage* b = second;
        if (contained) {
          // Cloning the second image into out would destroy the first one's pixels. When all three
          // are the same image there is nothing to lose and no copy is made.
          if (out == first && out != second) {
            KVPImClone(first, saved.get(), 0);
            a = saved.get();
          }
          KVPImClone(second, out, 0);  // in place when the output is the second image
          // kvRunEffect was given the first image as its input, but this result has the second's
          // geometry, so that is what the state must record.
          effectStoreGeometry(&run.state->decimation, second);
          std::vector<cv::Mat> ap, bp, op;
          wrapPlanesAsMats(a, ap);
          // After the clone the output holds the second image's pixels, so its planes serve as
          // both source and destination of the blend.
          wrapPlanesAsMats(out, bp);
          wrapPlanesAsMats(out, op);
          blendContained(ap, bp, op, (int)((f1.x - f0.x) / d), (int)((f1.y - f0.y) / d), opacity);
          return 1;
        }
        // Here the output is rebuilt from the first image, so a second image that is also the
        // output must be copied before that clone.
        if (out == second) {
          KVPImClone(second, saved.get(), 0);
          b = saved.get();
        }
        // The part of the second image that lies under the first one.
        const int64_t dx = (f0.x - f1.x) / d, dy = (f0.y - f1.y) / d;
        // The division truncates toward zero, so a second image starting less than one decimated
        // pixel right of or below the first still counts as covering it: −3 / 4 gives 0. Passing
        // this test also keeps the rectangle cut out of b's planes below within their bounds.
        if (dx < 0 || dy < 0 || b->width < dx + first->width || b->height < dy + first->height)
          throw "kvbMergeBrush - in2_p does not cover in_p";
        KVPImClone(first, out, 1);
        std::vector<cv::Mat> ap, bp, op;
        wrapPlanesAsMats(a, ap);
        wrapPlanesAsMats(b, bp);
        wrapPlanesAsMats(out, op);
        run.progress.set(1.0f, first->numPlane);
        const cv::Rect part((int)dx, (int)dy, first->width, first->height);
        for (int k = 0; k < first->numPlane; ++k) constantBlend(ap[k], bp[k](part), op[k], opacity);
        return run.progress.progress() == 0 ? 0 : 1;
      });
}

// ---- block merges -------------------------------------------------------------------

namespace {

// The block's rectangle in the image's pixels, clipped to the image, and
// the feather width.
struct BlockPlace {
  cv::Rect rect;
  int feather;
};
// Origins are in full-size pixels, so their difference is divided by the decimation. A block 400
// to the right at decimation 4 starts at column 100; if it is 200 wide and the image 250, the
// rectangle is cut to columns 100..249.
BlockPlace placeBlock(const KVPImage* blk, const KVPImage* img, int margin) {
  const int d = img->origImInfo.dec;
  const int64_t left = ((int64_t)blk->origImInfo.x - img->origImInfo.x) / d;
  const int64_t top = ((int64_t)blk->origImInfo.y - img->origImInfo.y) / d;
  const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(img->width, left + blk->width);
  const int64_t y1 = std::min<int64_t>(img->height, top + blk->height);
  BlockPlace p;
  // A block wholly outside the image gives an empty rectangle, which both merges test for before
  // they touch any pixels.
  p.rect = x1 > x0 && y1 > y0 ? cv::Rect((int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0)) : cv::Rect();
  // The feather stays below half the block's shorter side, so the feathers of opposite edges
  // cannot meet. A 40 x 100 block allows 40/2 − 3 = 17: a margin of 32 is cut to 17, one of 10 is
  // kept.
  p.feather = std::min(std::max(std::min(blk->width, blk->height) / 2 - 3, 0), margin);
  return p;
}

// Throws the message to report. The decimations are compared first, so the test for at least 1
// covers both images and protects the divisions in placeBlock. Planes the block has beyond the
// image's count are ignored by the merges.
void checkBlockPair(const KVPImage* blk, const KVPImage* img, const char* typeText, const char* decText) {
  if (blk->type != IMTYPE_16S || blk->type != img->type) throw typeText;
  if (blk->origImInfo.dec != img->origImInfo.dec) throw decText;
  if (img->origImInfo.dec < 1) throw "blk_p->origImInfo.dec < 1";
  if (blk->numPlane < img->numPlane) throw "blk_p->numPlane < in_p->numPlane";
}

}  // namespace

int kvbMergeBlock(KVPImage* blk, KVPImage* in, KVPImage* out, int margin) {
  return kvRunExport(kvEffectFrame("kvbMergeBlock"), nullptr, [&]() -> int {
    if (!blk || !in || !out) throw "!blk_p || !in_p || !out_p";
    checkBlockPair(blk, in, "blk_p->type != IMTYPE_16S || blk_p->type != in_p->type",
                   "blk_p->origImInfo.dec != in_p->origImInfo.dec");
    const bool fits = blk->width <= in->width && blk->height <= in->height;
    const bool smaller = blk->width < in->width || blk->height < in->height;
    // Only a block that fits and is smaller in at least one direction is merged; any other
    // replaces the output whole, wherever its origin lies. In a 100 x 80 image, a 100 x 50 block
    // is merged but a 100 x 80 one is simply copied.
    if (!(fits && smaller)) {
      KVPImClone(blk, out, 0);
      return 1;
    }
    // The place is worked out before anything is cloned into out, because out may be the block
    // itself and would lose its origin.
    const BlockPlace place = placeBlock(blk, in, margin);
    KvTempImage saved;  // the block, when it is also the output
    const KVPImage* b = blk;
    if (out == blk) {
      KVPImClone(blk, saved.get(), 0);
      b = saved.get();
    }
    // The output starts as the input, so everything outside the rectangle keeps the input's
    // pixels, and a block that misses the image yields a plain copy.
    KVPImClone(in, out, 0);
    if (place.rect.empty()) return 1;
    std::vector<cv::Mat> bp, ip, op;
    wrapPlanesAsMats(b, bp);
    wrapPlanesAsMats(in, ip);
    wrapPlanesAsMats(out, op);
    for (int k = 0; k < in->numPlane; ++k) {
      cv::Mat dst = op[k](place.rect);
      kvMatMergeBlock(bp[k], ip[k](place.rect), dst, place.feather);
    }
    return 1;
  });
}

int kvbMergeBlockInplace(KVPImage* blk, KVPImage* io, int margin) {
  return kvRunExport(kvEffectFrame("kvbMergeBlockInplace"), nullptr, [&]() -> int {
    if (!blk || !io) throw "!blk_p || !io_p";
    checkBlockPair(blk, io, "blk_p->type != IMTYPE_16S || blk_p->type != i0_p->type",
                   "blk_p->origImInfo.dec != in_p->origImInfo.dec");
    const bool larger = blk->width > io->width || blk->height > io->height;
    const bool sameSize = blk->width == io->width && blk->height == io->height;
    // An io without memory flags has nothing to merge into and simply becomes the block.
    // checkBlockPair has already run, so even then its type, decimation and plane count must agree
    // with the block's.
    if (io->memFlags == 0 || larger || sameSize) {
      KVPImClone(blk, io, 0);
      return 1;
    }
    const BlockPlace place = placeBlock(blk, io, margin);
    if (place.rect.empty()) return 1;
    std::vector<cv::Mat> bp, ip;
    wrapPlanesAsMats(blk, bp);
    wrapPlanesAsMats(io, ip);
    for (int k = 0; k < io->numPlane; ++k) {
      // The merge reads the old pixels and writes the new ones at the same place, so the old ones
      // are copied out first.
      const cv::Mat source = ip[k](place.rect).clone();
      cv::Mat dst = ip[k](place.rect);
      kvMatMergeBlock(bp[k], source, dst, place.feather);
    }
    return 1;
  });
}
