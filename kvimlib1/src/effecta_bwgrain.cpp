// Creative effects: the black-and-white grain steps, scanned film grain and
// simulated grain on the value plane of the working image.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "kvbwlib/bw.h"
#include "kvutils/DataRoot.h"
#include "src/effecta.h"

namespace effecta {

namespace {

constexpr int kGrainBlock = 512;
constexpr int kGrainOverlap = 32;
constexpr int kGrainBorder = 8;
constexpr float kToUnit = 1.0f / 32767.0f;

// The steps index three 16-bit planes.
void checkWorkingImage(const KVPImage* in, const char* text) {
  if (in->type != IMTYPE_16S || in->numPlane != 3) throw text;
}

// The shape-only clone of the grain steps with planes 0 and 1 taken from the
// input (a fresh output would leave them uninitialised; an output that is
// the input keeps them).
void cloneKeepingHueAndSaturation(KVPImage* in, KVPImage* out) {
  KVPImClone(in, out, 1);
  if (in == out) return;
  std::vector<cv::Mat> src, dst;
  wrapPlanesAsMats(in, src);
  wrapPlanesAsMats(out, dst);
  src[0].copyTo(dst[0]);
  src[1].copyTo(dst[1]);
}

// The texture size of the grain scale at decimation d: scale x d x d.
int textureSize(int grainScale, int decimation) {
  const int64_t size = (int64_t)grainScale * decimation * decimation;
  if (size < 1 || size > INT_MAX) throw "kvBWAddGrain - grainScale * dec * dec out of range";
  return (int)size;
}

}  // namespace

int kvBWAddGrain(KVProgress* progress, KVPImage* in, KVPImage* out, int grainType, float strength, int grainScale,
                 const char* grainFolder) {
  static constexpr KvCreativeSpec spec{"kvBWAddGrain", KvHandlerSet::Record, false};
  return kvRunCreative(spec, progress, [&](KvCreativeRun& run) -> int {
    if (!in || !out) throw "kvBWAddGrain - in_p->type != out_p->type";
    checkWorkingImage(in, "kvBWAddGrain - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    grainResponseTableOf(grainType, true);  // the float form's types, before any file is read
    const int size = textureSize(grainScale, in->origImInfo.dec);
    const std::string folder = grainFolder ? std::string(grainFolder) : kvLibDataFolder("Ambrel 5/Grain");
    // Tiles overlap: when out is in, the value plane is read from a copy.
    const cv::Mat value = kvInputPlaneKept(in, out, 2);
    cloneKeepingHueAndSaturation(in, out);
    std::vector<cv::Mat> outPlanes;
    wrapPlanesAsMats(out, outPlanes);

    CBlockProcP1 bp;
    std::srand(0);  // the quilts draw their patches from the C generator, on this thread
    bp.init(value, outPlanes[2], kGrainBlock, kGrainBlock, false, kGrainOverlap, kGrainBorder, 1);
    run.progress.set(1.0f, bp.m_tilesX * bp.m_tilesY);
    // The file is decoded once; every block quilts a texture of its own
    // from it (the same textures as reading it anew for each block).
    const cv::Mat scan = readGrainScan(grainType, folder.c_str());
    cv::Mat grainTile, grain, work;
    while (cv::Mat* block = bp.getABlock()) {
      grainTextureFromScan(scan, grainTile, size);
      grainTile.convertTo(grain, CV_32F, kToUnit);
      // A block smaller than the texture takes its top-left part.
      const cv::Rect part(0, 0, block->cols, block->rows);
      applyGrain32F(*block, grain(part), work, strength, grainType);
      // The value plane stays on 0..1 (0..32767 once written back).
      cv::max(work, 0.0, work);
      cv::min(work, 1.0, work);
      work.copyTo(*block);
      bp.doneABlock();
      if (run.progress.progress() == 0) return 0;
    }
    return 1;
  });
}

int kvBWAddSimGrain(KVProgress* progress, KVPImage* in, KVPImage* out) {
  static constexpr KvCreativeSpec spec{"kvBWAddSimGrain", KvHandlerSet::Record, false};
  return kvRunCreative(spec, progress, [&](KvCreativeRun&) -> int {
    if (!in || !out) throw "kvBWAddSimGrain- in_p->type != out_p->type";
    checkWorkingImage(in, "kvBWAddSimGrain - in_p->type != IMTYPE_16S || in_p->numPlane != 3");
    cloneKeepingHueAndSaturation(in, out);
    std::vector<cv::Mat> planes;
    wrapPlanesAsMats(out, planes);
    hilbertFillNoise(planes[2], 100, 100, 1);
    return 1;
  });
}

}  // namespace effecta
