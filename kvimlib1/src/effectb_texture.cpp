// The texture synthesis effect (compiled in, not exported): the input
// copied into the output, then covered with patches of an exemplar.

#include "KVEffectParams.h"
#include "src/KVPImageRecord.h"
#include "src/TextureSynthesizer.h"
#include "src/effectb.h"

namespace {
const int kPatch = 256, kOverlap = 48, kCandidates = 64;
const float kTolerance = 0.1f;
}  // namespace

int kvbTextureSynthesis(void** slot, KVProgress* progress, KVPImage* in, KVPImage* exemplar, KVPImage* out,
                        const TextureSynthesisParams* params) {
  // The cache expects one output plane, so three-plane outputs are computed
  // on every call.
  static constexpr KvEffectSpec spec{
      "kvbTextureSynthesis", "!in_p || !out_p ", (int)sizeof(TextureSynthesisParams), 1, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [&](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "kvbTextureSynthesis - in_p->type != 16S";
        // Three planes are synthesised, and candidates are drawn modulo the
        // exemplar's sides minus the patch size.
        if (i->numPlane != 3) throw "kvbTextureSynthesis - in_p->numPlane != 3";
        if (!exemplar) throw "kvbTextureSynthesis - !tex_p";
        if (exemplar->type != IMTYPE_16S || exemplar->numPlane != 3)
          throw "kvbTextureSynthesis - tex_p->type != 16S || tex_p->numPlane != 3";
        if (exemplar->width <= kPatch || exemplar->height <= kPatch)
          throw "kvbTextureSynthesis - tex_p->width <= 256 || tex_p->height <= 256";
      },
      [&](KvEffectRun&) -> int {
        KVPImClone(in, out, 0);
        std::vector<cv::Mat> texturePlanes, outPlanes;
        wrapPlanesAsMats(exemplar, texturePlanes);
        wrapPlanesAsMats(out, outPlanes);
        TextureSynthesizer synthesizer(out->width, out->height, kPatch, kOverlap, kCandidates, kTolerance);
        synthesizer.synthesize(texturePlanes, outPlanes, 3);
        return 1;
      });
}
