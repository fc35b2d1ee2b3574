// The border effect: a frame round the full-size image, painted plane by
// plane into a copy of the input.

#include <vector>

#include "KVEffectParams.h"
#include "kvbwlib/bw.h"
#include "src/KVPImageRecord.h"
#include "src/effectb.h"

KV_EXPORT int kvbAddBorder(void** slot, KVProgress* progress, KVPImage* in, KVPImage* out,
                           const BorderParams* params) {
  // The cache expects one output plane, so a colour image is painted on
  // every call.
  static constexpr KvEffectSpec spec{"kvbAddBorder", "!in_p || !out_p ", (int)sizeof(BorderParams), 1, 0, nullptr};
  return kvRunEffect(
      spec, slot, progress, in, out, params,
      [](const KVPImage* i, const KVPImage*) {
        if (i->type != IMTYPE_16S) throw "in_p->type != 16S";
        // The record holds three colours.
        if (i->numPlane > 3) throw "kvbAddBorder - in_p->numPlane > 3";
      },
      [&](KvEffectRun& run) -> int {
        KVPImClone(in, out, 0);
        std::vector<cv::Mat> ip, op;
        wrapPlanesAsMats(in, ip);
        wrapPlanesAsMats(out, op);
        const BorderParams& p = *params;
        const int colour[3] = {p.rValue, p.gValue, p.bValue};
        const KVROI& r = in->origImInfo;
        run.progress.set(1.0f, in->numPlane);
        for (int k = 0; k < in->numPlane; ++k) {
          addBorderPlanes(ip[k], op[k], p.borderType, p.borderSize, p.borderSpread, p.borderClean, p.borderSeed, r.dec,
                          r.x, r.y, r.height, r.width, colour[k]);
          if (run.progress.progress() == 0) return 0;
        }
        return 1;
      });
}
