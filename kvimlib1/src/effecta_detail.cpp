// Creative effects: sharpen detail and simplify.

#include <algorithm>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbasecv/kvenhcvColor.h"
#include "kvbasecv/kvenhcvHalves.h"
#include "kvdeblurcv/SharpenEdge.h"
#include "kvenhlib/SharpenDetailState.h"
#include "kvenhlib/ToneCurve.h"
#include "kvutils/OmpRelay.h"
#include "kvimlib.h"
#include "src/BlockProcKVP.h"
#include "src/effecta.h"

namespace effecta {

namespace {

// Runs two effects, detail sharpening and simplify, tile by tile on 16-bit images. Both check the
// records, prepare out, then loop: getABlock, work on bp.m_block in place, doneABlock, and a
// progress query whose 0 ends the call with 0. Sharpening works plane 0 alone, which is Y while a
// colour tile is in YCbCr, first through the edge sharpener and then through the detail stage,
// split over two workers when the tile is tall enough. Several settings are scaled by
// origImInfo.dec to suit a reduced image.
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Rows each half of a tile reaches past the middle.
constexpr int kHalfMargin = 24;

// What one of the two detail workers keeps from tile to tile.
struct DetailWorker {
  SharpenDetailState state;
  ToneCurve curve;
  std::unique_ptr<IMG<float, 1>> guide, weight;  // W and S
  cv::Mat half;                                  // this worker's rows of the tile
};

// A view of the first rows of a work image, as wide as `like`.
GIMG<float> workView(IMG<float, 1>& work, const cv::Mat& like) {
  // Takes the data pointer and pitch of `work`, so writes go to its buffer and `work` must outlive
  // the view. `like` must fit inside it; kvSharpenDetail allocates blockW by halfH for this.
  return GIMG<float>(like.cols, like.rows, work.data, work.pitch);
}

void copyInto(const cv::Mat& from, GIMG<float>& to) {
  // `dst` is a header over the memory of `to`. copyTo keeps that memory only because size and type
  // already match; a source that isn't CV_32FC1 would make it allocate anew and leave `to`
  // unchanged.
  cv::Mat dst(from.rows, from.cols, CV_32FC1, to.data, (size_t)to.pitch);
  from.copyTo(dst);
}

// The detail stage on one piece of a tile, in place: the edge-aware base of
// the piece plus its detail through the gain/exponent curve.
void detailPiece(DetailWorker& w, cv::Mat& piece, float lambda, int passes, float exponent, float boost) {
  GIMG<float> plane = kvFloatView(piece);
  GIMG<float> guide = workView(*w.guide, piece), weight = workView(*w.weight, piece);
  copyInto(piece, guide);
  copyInto(piece, weight);
  w.state.detailPass(guide, plane, weight, lambda, 1.2f, true, passes);
  cv::Mat detail(piece.rows, piece.cols, CV_32FC1, guide.data, (size_t)guide.pitch);
  // After the pass `piece` is the base and `guide` is read as the image: 0.50 against a base of
  // 0.40 gives a detail of 0.10, which goes through the curve and is added back to 0.40. `detail`
  // shares the guide's memory, so the curve's result reaches the add.
  cv::subtract(detail, piece, detail);
  w.curve.applyGainGamma(guide, exponent, boost, 0.18f, -0.5f, 0.5f, 3.0f);
  cv::add(piece, detail, piece);
}

}  // namespace

// Integer division: 22 passes at decimation 1, 14 at 2, 10 at 4 and 6 above 16. The argument must
// not be 0.
int kvSharpenDetailPasses(int decimation) { return 16 / decimation + 6; }

int kvSharpenDetail(KVProgress* progress, KVPImage* in, KVPImage*, KVPImage* out, float radius, float baseGain,
                    float edgeGain, float edgeStrength, float detailExponent, float detailBoost) {
  static constexpr KvCreativeSpec spec{"kvSharpenDetail", KvHandlerSet::Record, true, KvCancelExit::Full};
  bool copyInstead = false;
  const int rc = kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvSharpenDetial - !in_p || !out_p";
    if (in->type != IMTYPE_16S || (in->numPlane != 1 && in->numPlane != 3))
      throw "kvSharpenDetial - in_p->type != IMTYPE_16S";
    // Radii, the smoothness and the pass count divide by it.
    if (in->origImInfo.dec < 1) throw "kvSharpenDetial - in_p->origImInfo.dec < 1";
    KVPImClone(in, out, 1);

    const int d = in->origImInfo.dec;
    const float r = radius / (float)d;
    // Falls with the square of the decimation: 0.05 at 1, 0.0125 at 2, and the floor of 0.001 from
    // 8 on.
    const float lambda = std::max(0.001f, 0.05f / (float)(d * d));
    const int passes = kvSharpenDetailPasses(d);
    // A radius of 1 at decimation 4 is 0.25 pixel, too small to sharpen whatever the gains.
    // Otherwise one gain away from 1 is enough.
    const bool edges = r >= 0.5f && !(within(baseGain, 0.99999f, 1.00001f) && within(edgeGain, 0.99999f, 1.00001f));
    const bool detail = !(within(detailExponent, -1e-5f, 1e-5f) && within(detailBoost, -1e-5f, 1e-5f));
    if (!edges && !detail) {
      // The copy runs as its own entry once this one has closed.
      copyInstead = true;
      return 1;
    }

    // At least 6, and 9 for r = 8.4. It goes to the tiler and also widens the work images below,
    // so the two must use one value.
    const int n = (int)(1.0f + std::max(r, 5.0f));
    CBlockProcKVP bp;
    bp.init(in, nullptr, out, 512, 512, true, 3 * n, n, 0);
    CSharpenEdge sharpener(r, edgeStrength);
    sharpener.m_baseGain = baseGain;
    sharpener.m_edgeGain = edgeGain;
    DetailWorker workers[2];
    const int blockW = bp.m_proc[0].m_tileW + 2 * n, blockH = bp.m_proc[0].m_tileH + 2 * n;
    const int halfH = blockH / 2 + kHalfMargin;
    for (DetailWorker& w : workers) {
      w.guide.reset(new IMG<float, 1>(blockW, halfH));
      w.weight.reset(new IMG<float, 1>(blockW, halfH));
    }
    cv::Mat sharpened;
    const bool colour = in->numPlane > 1;

    run.progress.set(1.0f, bp.tileCount());
    while (bp.getABlock()) {
      cv::Mat& y = bp.m_block[0];
      if (colour) kvMatRGBToYCbCr32f(bp.m_block, true);
      if (edges) {
        sharpener.Proc(y, sharpened);
        sharpened.copyTo(y);
      }
      if (detail) {
        // With a block of 524 rows halfH is 286: a tile of 287 rows is split, and one of 286 is
        // worked whole, which still fits the rows of the first worker's images.
        if (halfH < y.rows) {
          // Two overlapping halves on two threads, joined by a cross-fade.
          cv::Mat top, bottom;
          splitMatHalves(y, top, bottom, kHalfMargin);
          // Both halves contain the rows around the middle and are changed in place at once, so
          // each worker needs a copy of its own.
          top.copyTo(workers[0].half);
          bottom.copyTo(workers[1].half);
          // An exception may not leave an OpenMP region. The calls go through the relay, and
          // rethrow comes before the merge.
          KvOmpRelay relay;
#pragma omp parallel for schedule(static, 1) num_threads(2)
          for (int k = 0; k < 2; ++k)
            relay.run([&] { detailPiece(workers[k], workers[k].half, lambda, passes, detailExponent, detailBoost); });
          relay.rethrow();
          TBMerge(workers[0].half, workers[1].half, y);
        } else {
          // A tile too short for two halves with their shared rows is worked whole.
          detailPiece(workers[0], y, lambda, passes, detailExponent, detailBoost);
        }
      }
      if (colour) kvMatYCbCrToRGB32f(bp.m_block, true);
      bp.doneABlock();
      if (run.progress.progress() == 0) return 0;
    }
    return 1;
  });
  if (copyInstead) return kvCopyImage(nullptr, in, out);
  return rc;
}

KvSimplifyTiles kvSimplifyTiles(int width, int height) { return simplifyTilesFor(width, height, 0.4f); }

int kvSimplify(KVProgress* progress, KVPImage* in, KVPImage* out, int, int colourMode, float simplifyStrength,
               float simplifySize, float kernel1, float kernel2, float kernel3, float kernel4, float lumaStrength,
               float lumaParam1, float lumaSize1, float lumaSize2, float lumaParam2, int style, float edgeWidth,
               float edgeStrength, float edgeParam1, float edgeParam2, float edgeParam3) {
  static constexpr KvCreativeSpec spec{"kvSimplify", KvHandlerSet::Effect, true, KvCancelExit::Full};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvSimplify - in_p->type != out_p->type";
    if (in->type != IMTYPE_16S) throw "kvSimplify - in_p->type != 16S";
    if (in->numPlane != 3) throw "kvSimplify - in_p->numPlane != 3";
    // Sizes divide by it.
    if (in->origImInfo.dec < 1) throw "kvSimplify - in_p->origImInfo.dec < 1";
    KVPImClone(in, out, 1);

    const KvSimplifyTiles t = kvSimplifyTiles(in->width, in->height);
    CBlockProcKVP bp;
    bp.init(in, nullptr, out, t.width, t.height, true, t.overlap, t.border, 0);
    const int dec = in->origImInfo.dec;
    const int raisedStyle = simplifyEdgeMode(style, dec);
    run.progress.set(1.0f, bp.tileCount());

    const float d = (float)dec;
    const float radius = simplifyRadius(in->width, in->height, simplifySize);
    while (bp.getABlock()) {
      GIMG<float> r = kvFloatView(bp.m_block[0]), g = kvFloatView(bp.m_block[1]), b = kvFloatView(bp.m_block[2]);
      GIMG<float>* planes[3] = {&r, &g, &b};
      // At decimation 2 the two luma sizes and the edge width shrink to a quarter, the last two
      // edge parameters to a half.
      simplifyRGBMain(planes, colourMode, simplifyStrength, radius, kernel1, kernel2, kernel3, kernel4, lumaStrength,
                      lumaParam1, lumaSize1 / d / d, lumaSize2 / d / d, lumaParam2, raisedStyle, edgeWidth / d / d,
                      edgeStrength, edgeParam1, edgeParam2 / d, edgeParam3 / d);
      bp.doneABlock();
      if (run.progress.progress() == 0) return 0;
    }
    return 1;
  });
}

}  // namespace effecta
